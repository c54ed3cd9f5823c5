// Every file the app writes besides its record, on a full disk and with
// links planted at its names, and every file it reads from outside (photos,
// the camera's file) with a pipe, a device, a link or a folder in its place.
// A full disk is the process's file size limit: each write past it fails
// as it would on a disk with that much room left.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <thread>

#include "engine/audio/wav.h"
#include "engine/engine.h"
#include "engine/files.h"
#include "engine/render/image_io.h"
#include "engine/render/picture.h"
#include "platform/headless/headless.h"
#include "tests/support/files.h"

namespace fs = std::filesystem;
using namespace nb;
using nbtest::DiskFull;
using nbtest::put;
using nbtest::slurp;

namespace nbfiles {

struct TempDir {
  fs::path path = fs::temp_directory_path() / ("nb_files_" + std::to_string(::getpid()));
  TempDir() {
    fs::remove_all(path);
    fs::create_directories(path);
  }
  ~TempDir() { fs::remove_all(path); }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (auto& e : fs::directory_iterator(path)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
};

Image picture(int w, int h) {
  Image img;
  img.resize(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = img.at(x, y);
      p[0] = uint8_t(x * 7 + y), p[1] = uint8_t(y * 3), p[2] = uint8_t(x ^ y), p[3] = 255;
    }
  return img;
}

// A writer of one of the app's files: writes `name` in `dir`; true when it
// says it succeeded.
struct Writer {
  const char* what;
  std::function<bool(const fs::path& file)> write;
  bool replacesWhatIsThere; // else the old file is removed first or a new name used
};

std::vector<Writer> writers() {
  return {
      {"the card (JPEG)", [](const fs::path& f) { return writeJpeg(picture(300, 200), 0, 0, 300, 200, f.string(), 90); }, true},
      {"a picture (PNG)", [](const fs::path& f) { return writePng(picture(300, 200), f.string()); }, true},
      {"the recording",
       [](const fs::path& f) {
         PcmWriter w;
         std::string err;
         if (!w.open(f.string(), PcmFileType::Aiff, 44100, 1, err)) return false;
         std::vector<int16_t> s(44100, 1234);
         for (int i = 0; i < 4; ++i) w.write(s.data(), int(s.size()));
         return w.close();
       },
       false},
      {"the headless photo library",
       [](const fs::path& f) {
         // `f` is docs/photo-library/card-1.jpg in the test's folder.
         fs::path root = f.parent_path().parent_path().parent_path();
         writeJpeg(picture(300, 200), 0, 0, 300, 200, (root / "source.jpg").string(), 90);
         HeadlessConfig c;
         c.docs = (root / "docs").string();
         HeadlessPlatform p(c);
         return p.saveToPhotoLibrary((root / "source.jpg").string());
       },
       true},
  };
}

} // namespace nbfiles

using namespace nbfiles;

// Each writer on a full disk: it says so, the file at the name is what was
// there before (or nothing), and no partial or temporary file is left.
TEST(AppFiles, FullDiskLeavesNoPartialFile) {
  for (const Writer& w : writers()) {
    SCOPED_TRACE(w.what);
    TempDir dir;
    fs::path file = dir.path / "out";
    bool library = std::string(w.what).find("library") != std::string::npos;
    if (library) {
      fs::create_directories(dir.path / "docs/photo-library");
      file = dir.path / "docs/photo-library/card-1.jpg";
    }
    put(file, "before");
    if (library) {
      ASSERT_TRUE(writeJpeg(picture(300, 200), 0, 0, 300, 200, (dir.path / "source.jpg").string(), 90));
    }
    bool ok;
    {
      DiskFull full(4096);
      ok = w.write(file);
    }
    EXPECT_FALSE(ok);
    if (w.replacesWhatIsThere) EXPECT_EQ(slurp(file), "before");
    else EXPECT_FALSE(fs::exists(file));
    for (auto& e : fs::recursive_directory_iterator(dir.path))
      EXPECT_EQ(e.path().filename().string().find(".tmp."), std::string::npos) << e.path();
    // With room again the same writer succeeds.
    EXPECT_TRUE(w.write(file));
    EXPECT_GT(fs::file_size(file), 1000u);
  }
}

// A link at the name, to a file outside or dangling to a name outside: the
// link itself is replaced, nothing outside is written or made.
TEST(AppFiles, LinksAtTheirNamesAreNotFollowed) {
  for (const Writer& w : writers()) {
    for (bool dangling : {false, true}) {
      SCOPED_TRACE(std::string(w.what) + (dangling ? ", dangling link" : ", link to a file"));
      TempDir dir;
      fs::path outside = dir.path / "outside";
      if (!dangling) put(outside, "outside");
      fs::path file = dir.path / "out";
      bool library = std::string(w.what).find("library") != std::string::npos;
      if (library) {
        fs::create_directories(dir.path / "docs/photo-library");
        file = dir.path / "docs/photo-library/card-1.jpg";
      }
      fs::create_symlink(outside, file);
      EXPECT_TRUE(w.write(file));
      EXPECT_FALSE(fs::is_symlink(file));
      EXPECT_GT(fs::file_size(file), 1000u);
      if (dangling) EXPECT_FALSE(fs::exists(outside));
      else EXPECT_EQ(slurp(outside), "outside");
    }
  }
}

// A new file under a free name: a file or a link already there is never
// written, and a full disk leaves nothing.
TEST(AppFiles, NewFileNeverTakesATakenName) {
  TempDir dir;
  fs::path outside = dir.path / "outside";
  fs::create_symlink(outside, dir.path / "dangling");
  put(dir.path / "file", "old");
  EXPECT_EQ(writeFileNew((dir.path / "dangling").string(), "new"), kNameTaken);
  EXPECT_EQ(writeFileNew((dir.path / "file").string(), "new"), kNameTaken);
  EXPECT_FALSE(fs::exists(outside));
  EXPECT_EQ(slurp(dir.path / "file"), "old");
  {
    DiskFull full(4096);
    EXPECT_NE(writeFileNew((dir.path / "big").string(), std::string(20000, 'x')), "");
  }
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"dangling", "file"}));
  EXPECT_EQ(writeFileNew((dir.path / "big").string(), "fits"), "");
  EXPECT_EQ(slurp(dir.path / "big"), "fits");
}

// What is read from outside is read only when it is a regular file of a
// bounded size, and nothing blocks: a pipe with no writer returns at once.
TEST(AppFiles, PhotosThatAreNotFilesAreRefusedAtOnce) {
  TempDir dir;
  fs::path photo = dir.path / "photo.jpg";
  ASSERT_TRUE(writeJpeg(picture(64, 48), 0, 0, 64, 48, photo.string(), 90));
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> make;
    const char* why;
  };
  PictureLimits small;
  small.maxBytes = 1000;
  const std::vector<Case> cases = {
      {"a pipe", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); }, "the picture is not a file"},
      {"a link to the photo", [&](const fs::path& p) { fs::create_symlink(photo, p); }, "the picture is not a file"},
      {"a link to /dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }, "the picture is not a file"},
      {"a folder", [](const fs::path& p) { fs::create_directories(p); }, "the picture is not a file"},
      {"missing", [](const fs::path&) {}, "the picture cannot be read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::path p = dir.path / "picked";
    fs::remove_all(p);
    c.make(p);
    std::string why;
    auto done = std::async(std::launch::async, [&] { return loadOutsidePicture(p.string(), {}, why) != nullptr; });
    if (done.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      ADD_FAILURE() << "still reading after 10 s";
      std::ofstream unblock(p); // a writer lets a blocked reader finish
    }
    EXPECT_FALSE(done.get());
    EXPECT_EQ(why, c.why);
  }
  std::string why;
  EXPECT_FALSE(loadOutsidePicture(photo.string(), small, why));
  EXPECT_EQ(why, "the picture file is too large");
  EXPECT_TRUE(loadOutsidePicture(photo.string(), {}, why)) << why;
}

// The engine's console keeps the newest lines only, each cut to a bounded
// length: a long run does not grow the memory line by line.
TEST(AppFiles, ConsoleKeepsABoundedNumberOfLines) {
  HeadlessConfig c;
  c.echo = false;
  HeadlessPlatform p(c);
  Engine e(p);
  for (int i = 0; i < 10 * int(Engine::kConsoleKept); ++i) e.print("line " + std::to_string(i));
  e.print(std::string(1 << 20, 'x'));
  const auto& kept = e.console();
  EXPECT_GE(kept.size(), Engine::kConsoleKept);
  EXPECT_LE(kept.size(), 2 * Engine::kConsoleKept);
  EXPECT_EQ(kept[kept.size() - 2], "line " + std::to_string(10 * Engine::kConsoleKept - 1));
  EXPECT_LE(kept.back().size(), Engine::kConsoleLineBytes + 3);
  size_t bytes = 0;
  for (const std::string& l : kept) bytes += l.size();
  EXPECT_LT(bytes, 2 * Engine::kConsoleKept * 16 + Engine::kConsoleLineBytes + 3);
}
