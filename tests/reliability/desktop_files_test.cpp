// The desktop's own files: the photo library's copies and the saved mail on
// a full disk and with links at their names, the settings file as a pipe,
// a huge file or with hostile values, the pictures folder asked of the
// system without a shell, and the mail's plain text.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>

#include "engine/render/image_io.h"
#include "engine/utc.h"
#include "platform/sdl/desktop_platform.h"
#include "platform/sdl/settings.h"
#include "tests/support/files.h"

namespace fs = std::filesystem;
using namespace nb;
using nbtest::DiskFull;
using nbtest::put;

namespace {

struct DesktopFiles : ::testing::Test {
  fs::path dir = fs::temp_directory_path() / ("nb_desktop_files_" + std::to_string(::getpid()));
  std::string stamp;
  std::unique_ptr<DesktopPlatform> plat;
  fs::path card;
  void SetUp() override {
    fs::remove_all(dir);
    fs::create_directories(dir / "pictures");
    DesktopConfig c;
    c.docs = (dir / "docs").string();
    c.pictures = (dir / "pictures").string();
    c.scripted = true;
    plat = std::make_unique<DesktopPlatform>(c);
    stamp = isoUtc(c.epoch);
    for (char& ch : stamp)
      if (ch == ':') ch = '-';
    Image img;
    img.resize(300, 200);
    for (size_t i = 0; i < img.px.size(); ++i) img.px[i] = uint8_t(i * 31 % 251);
    for (size_t i = 3; i < img.px.size(); i += 4) img.px[i] = 255;
    card = dir / "docs/postcard.jpg";
    ASSERT_TRUE(writeJpeg(img, 0, 0, 300, 200, card.string(), 90));
  }
  void TearDown() override { fs::remove_all(dir); }
  std::vector<std::string> names(const fs::path& d) {
    std::vector<std::string> out;
    if (fs::exists(d))
      for (auto& e : fs::directory_iterator(d)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  MailRequest mail() {
    MailRequest m;
    m.subject = "Greetings";
    m.body = "<p>hi</p>";
    m.isBodyHtml = true;
    m.attachments.push_back({card.string(), "image/jpg"});
    return m;
  }
};

} // namespace

// The photo library and the saved mail take a new name each: a file or a
// link (dangling or not) at the first name is passed over, never written
// through, and a full disk leaves no file at all.
TEST_F(DesktopFiles, LibraryAndMailNeverWriteThroughLinksOrLeavePartFiles) {
  struct Case {
    const char* what;
    fs::path folder;
    std::string first, second;
    std::function<bool()> write;
  };
  const std::vector<Case> cases = {
      {"photo library", dir / "pictures", "nubik-" + stamp + ".jpg", "nubik-" + stamp + "-2.jpg",
       [&] { return plat->saveToPhotoLibrary(card.string()); }},
      {"saved mail", dir / "docs/mail", "card-" + stamp + ".eml", "card-" + stamp + "-2.eml", [&] {
         plat->showMail(mail());
         return fs::exists(dir / "docs/mail" / ("card-" + stamp + "-2.eml"));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::create_directories(c.folder);
    fs::path outside = dir / "outside";
    fs::create_symlink(outside, c.folder / c.first);
    EXPECT_TRUE(c.write());
    EXPECT_FALSE(fs::exists(outside)) << "written through the dangling link";
    EXPECT_TRUE(fs::is_symlink(c.folder / c.first));
    EXPECT_GT(fs::file_size(c.folder / c.second), 1000u);
    fs::remove_all(c.folder);
    fs::create_directories(c.folder);
    {
      DiskFull full(8192);
      c.write();
    }
    EXPECT_EQ(names(c.folder), std::vector<std::string>{});
  }
}

// The settings file: read only when it is a regular file of a few
// kilobytes; each value at most 256 bytes; store links only https://.
TEST_F(DesktopFiles, SettingsFileThatCannotBeUsedGivesTheDefaults) {
  const AppSettings d;
  fs::path p = dir / "nubik.json";
  struct Case {
    const char* what;
    std::function<void()> make;
    std::string displayName, ios;
  };
  const std::vector<Case> cases = {
      {"a pipe", [&] { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); }, d.displayName, d.iosStoreLink},
      {"a link", [&] {
         put(dir / "real.json", R"({"displayName": "Linked"})");
         fs::create_symlink(dir / "real.json", p);
       }, d.displayName, d.iosStoreLink},
      {"a folder", [&] { fs::create_directories(p); }, d.displayName, d.iosStoreLink},
      {"a 50 MB display name", [&] { put(p, "{\"displayName\": \"" + std::string(50 << 20, 'N') + "\"}"); },
       d.displayName, d.iosStoreLink},
      {"a 300-character display name", [&] { put(p, "{\"displayName\": \"" + std::string(300, 'N') + "\"}"); },
       d.displayName, d.iosStoreLink},
      {"a 256-character display name", [&] { put(p, "{\"displayName\": \"" + std::string(256, 'N') + "\"}"); },
       std::string(256, 'N'), d.iosStoreLink},
      {"a javascript: store link", [&] { put(p, R"x({"iosStoreLink": "javascript:alert(1)"})x"); }, d.displayName,
       d.iosStoreLink},
      {"an http: store link", [&] { put(p, R"({"iosStoreLink": "http://x/ios"})"); }, d.displayName, d.iosStoreLink},
      {"an https: store link", [&] { put(p, R"({"iosStoreLink": "https://x/ios"})"); }, d.displayName,
       "https://x/ios"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(p);
    c.make();
    std::vector<std::string> log;
    auto read = std::async(std::launch::async, [&] { return loadSettings(p.string(), [&](const std::string& l) { log.push_back(l); }); });
    if (read.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      ADD_FAILURE() << "still reading after 10 s";
      std::ofstream unblock(p);
    }
    AppSettings s = read.get();
    EXPECT_EQ(s.displayName, c.displayName);
    EXPECT_EQ(s.iosStoreLink, c.ios);
    EXPECT_EQ(log.size(), c.displayName == d.displayName && c.ios == d.iosStoreLink ? 1u : 0u);
  }
}

// The pictures folder is asked of xdg-user-dir with an argument vector: a
// quote in the folder on PATH runs nothing.
TEST_F(DesktopFiles, PicturesFolderIsAskedWithoutAShell) {
  fs::path bin = dir / "it's; touch marker; '";
  fs::create_directories(bin);
  put(bin / "xdg-user-dir", "#!/bin/sh\necho /srv/pictures-of-$1\n");
  fs::permissions(bin / "xdg-user-dir", fs::perms::owner_all);
  const char* oldPath = std::getenv("PATH");
  std::string keep = oldPath ? oldPath : "";
  ::setenv("PATH", (bin.string() + ":/usr/bin:/bin").c_str(), 1);
  fs::path cwd = fs::current_path();
  fs::current_path(dir);
  std::string got = picturesFolder();
  fs::current_path(cwd);
  ::setenv("PATH", keep.c_str(), 1);
  EXPECT_EQ(got, "/srv/pictures-of-PICTURES");
  EXPECT_FALSE(fs::exists(dir / "marker"));
}

// The mail's plain text: character references decoded, as the web's is.
TEST(DesktopMailText, EntitiesAreDecoded) {
  struct Case {
    const char* html;
    const char* text;
  };
  const std::vector<Case> cases = {
      {"Tom &amp; Jerry", "Tom & Jerry"},
      {"&lt;b&gt; &quot;q&quot; &#39;s&#39; &apos;", "<b> \"q\" 's' '"},
      {"caf&#233; &#x263A;", "caf\xC3\xA9 \xE2\x98\xBA"},
      {"<a href=\"https://x/a?b=1&amp;c=2\">store</a>", "store: https://x/a?b=1&c=2"},
      {"&unknown; & &#xZZ; &amp", "&unknown; & &#xZZ; &amp"},
      {"&#0; &#xD800;", "\xEF\xBF\xBD \xEF\xBF\xBD"},
  };
  for (const Case& c : cases) EXPECT_EQ(htmlToText(c.html), c.text) << c.html;
}
