// Sounds opened from the asset tree or from the documents folder (the voice
// recording), and how the dump names them.
#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

#include "engine/audio/wav.h"
#include "engine/engine.h"
#include "engine/host.h"
#include "tests/support/temp_dir.h"

using namespace nb;
namespace fs = std::filesystem;

namespace {

// A platform over two real folders on disk, so that the engine opens actual files and the same
// relative path can be looked up in either place.
struct TwoFolders : Platform {
  fs::path root;
  TwoFolders() {
    root = nbtest::freshDir("sound_files");
    fs::create_directories(root / "assets" / "sounds");
    fs::create_directories(root / "docs");
  }
  // This also runs when an ASSERT leaves the test early. Each test declares the platform before
  // its Host, so the Host is destroyed first, while the folders still exist.
  ~TwoFolders() override { fs::remove_all(root); }
  double wallClock() const override { return 1000; }
  std::string documentsDir() const override { return (root / "docs").string(); }
  std::string assetsDir() const override { return (root / "assets").string(); }
  // Printed text is dropped; the tests read messages from the engine's console instead.
  void print(const std::string&) override {}
};

// An ASSERT in a helper returns from the helper only: the test is marked failed, but its body goes
// on.
void writeTone(const std::string& path, int frames) {
  Pcm p;
  p.rate = 22050;
  p.samples.assign(size_t(frames), 0.25f);
  std::string err;
  ASSERT_TRUE(writePcmFile(path, pcmFileTypeFor(path), p, err)) << err;
}

} // namespace

TEST(SoundFiles, EachFolderIsReadOnlyWhenAskedFor) {
  TwoFolders dev;
  writeTone(dev.documentsDir() + "/audiofile.wav", 2205);
  writeTone(dev.assetsDir() + "/sounds/click.wav", 441);
  Host host(dev, {});
  Engine& e = host.eng;

  // The two files differ in length, 2205 frames against 441, so the frame count also shows which
  // one was opened.
  struct Case { const char* path; Folder from; bool stream; int64_t frames; };
  const Case found[] = {
      {"audiofile.wav", Folder::Documents, true, 2205},
      {"audiofile.wav", Folder::Documents, false, 2205},
      {"sounds/click.wav", Folder::Assets, true, 441},
      {"sounds/click.wav", Folder::Assets, false, 441},
  };
  for (const Case& c : found) {
    SCOPED_TRACE(std::string(c.path) + (c.stream ? " streamed" : " whole"));
    SoundRef s = c.stream ? e.loadStream(c.path, c.from) : e.loadSound(c.path, c.from);
    ASSERT_NE(s, nullptr);
    // The sound keeps the full path of the file, though it was asked for by a relative one.
    EXPECT_EQ(s->path, e.pathIn(c.from, c.path));
    EXPECT_EQ(s->frames, c.frames);
    EXPECT_EQ(s->streamed, c.stream);
  }

  // The default is the asset tree: the recording is not found there, and
  // an asset is not found among the documents.
  size_t before = e.console().size();
  // No folder is passed here, which is what tests the default.
  EXPECT_EQ(e.loadStream("audiofile.wav"), nullptr);
  EXPECT_EQ(e.loadSound("sounds/click.wav", Folder::Documents), nullptr);
  // Each failed load must add exactly one console line. This is an ASSERT because the checks below
  // index those two lines.
  ASSERT_EQ(e.console().size(), before + 2);
  EXPECT_NE(e.console()[before].find(e.pathIn(Folder::Assets, "audiofile.wav")), std::string::npos);
  EXPECT_NE(e.console()[before + 1].find(e.pathIn(Folder::Documents, "sounds/click.wav")), std::string::npos);
}

TEST(SoundFiles, DumpNamesPlayingSoundsRelativeToTheirFolder) {
  TwoFolders dev;
  // At 22050 samples a second both sounds last one second, and no frame is stepped before the
  // dump, so both are still playing when it is read.
  writeTone(dev.documentsDir() + "/audiofile.wav", 22050);
  writeTone(dev.assetsDir() + "/sounds/click.wav", 22050);
  Host host(dev, {});
  Engine& e = host.eng;
  PlayOptions o;
  // Fixed channels make it certain which entry belongs to which sound.
  o.channel = 7;
  e.play(e.loadStream("audiofile.wav", Folder::Documents), o);
  o.channel = 8;
  e.play(e.loadSound("sounds/click.wav"), o);
  nlohmann::json ch = host.channelsJson();
  ASSERT_EQ(ch.size(), 2u);
  EXPECT_EQ(ch[0]["channel"], 7);
  EXPECT_EQ(ch[0]["sound"], "audiofile.wav");
  // Only the folder's own path is taken off; the "sounds/" below it stays.
  EXPECT_EQ(ch[1]["sound"], "sounds/click.wav");
}
