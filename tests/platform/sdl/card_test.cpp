// The greeting card on the desktop: a saved card lands in the pictures
// folder as a JPEG of the card area, and a sent card becomes a MIME message
// that a mail reader (Python's email package) parses with both attachments.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <dirent.h>
#include <algorithm>
#include <filesystem>
#include <optional>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "engine/render/image_io.h"
#include "platform/sdl/desktop_platform.h"
#include "platform/sdl/mail.h"
#include "tests/support/desktop_fixture.h"

namespace nb {
namespace {

// A folder that can't be opened gives an empty list, so a missing folder shows up as a wrong count
// in the caller. Names must be longer than the extension: that keeps out a file called just ".jpg"
// and stops the unsigned subtraction from wrapping. The match is case-sensitive and the order is
// whatever readdir returns, so callers check for a size of one before they use the first entry.
std::vector<std::string> filesIn(const std::string& dir, const std::string& ext) {
  std::vector<std::string> out;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n.size() > ext.size() && n.compare(n.size() - ext.size(), ext.size(), ext) == 0) out.push_back(dir + "/" + n);
    }
    closedir(d);
  }
  return out;
}

std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Reads a message the way a mail program does and lists what it found.
const char* kReader = R"(
import email, email.policy, json, sys
m = email.message_from_bytes(open(sys.argv[1], 'rb').read(), policy=email.policy.default)
out = {'subject': m['subject'], 'to': m['to'], 'parts': []}
for p in m.walk():
    if p.is_multipart():
        continue
    d = {'type': p.get_content_type(), 'name': p.get_filename(), 'size': len(p.get_payload(decode=True))}
    if p.get_content_maintype() == 'text':
        d['text'] = p.get_content()
    out['parts'].append(d)
print(json.dumps(out))
)";

// Writes two attachments, builds a message around them, and lets Python take it apart again. The
// factor 37 is odd, so i * 37 runs through all 256 byte values in the first 256 steps. The files
// therefore hold zeros, line breaks and bytes above 127, which a careless transfer encoding would
// change or drop.
TEST(CardMail, MimeMessageRoundTripsThroughAMailReader) {
  std::string dir = fixture::tempDir("mail");
  std::string pic = dir + "/postcard.jpg", snd = dir + "/audiofile.aif";
  std::string bytes;
  for (int i = 0; i < 1000; ++i) bytes += char(i * 37);
  std::ofstream(pic, std::ios::binary) << bytes;
  std::ofstream(snd, std::ios::binary) << bytes.substr(0, 301);
  MailRequest m;
  m.subject = "Greetings from Nubik";
  m.isBodyHtml = true;
  m.body = "<html><body>Created with 'Nubik' app. Download it now !<br><a href=\"x\">iOS version</a></body></html>";
  // The third file is never written. Its path must come back in `missing` while the message is
  // still built from the rest, which is why three parts are expected below: the body and two
  // attachments.
  m.attachments = {{pic, "image/jpg"}, {snd, "audio/aif"}, {dir + "/gone.wav", "audio/wav"}};
  std::string missing;
  // The stream is a temporary that closes at the semicolon, so the whole message is on disk before
  // Python opens it. The same call fills `missing`.
  std::ofstream(dir + "/m.eml", std::ios::binary) << mimeMessage(m, 1798000000, missing);
  EXPECT_EQ(missing, dir + "/gone.wav");
  fixture::Child c = fixture::run({"/usr/bin/python3", "-c", kReader, dir + "/m.eml"}, {}, 30);
  ASSERT_EQ(c.status, 0) << c.err;
  nlohmann::json r = nlohmann::json::parse(c.out);
  EXPECT_EQ(r["subject"], "Greetings from Nubik");
  ASSERT_EQ(r["parts"].size(), 3u);
  EXPECT_EQ(r["parts"][0]["type"], "text/html");
  EXPECT_EQ(r["parts"][0]["text"], m.body);
  EXPECT_EQ(r["parts"][1]["name"], "postcard.jpg");
  EXPECT_EQ(r["parts"][1]["type"], "image/jpg");
  EXPECT_EQ(r["parts"][1]["size"], 1000);
  EXPECT_EQ(r["parts"][2]["name"], "audiofile.aif");
  EXPECT_EQ(r["parts"][2]["type"], "audio/aif");
  EXPECT_EQ(r["parts"][2]["size"], 301);
  std::system(("rm -rf '" + dir + "'").c_str());
}

TEST(CardPictures, TheUsersPicturesFolder) {
  std::string dir = fixture::tempDir("xdg");
  const char* oldPath = std::getenv("PATH");
  const char* oldHome = std::getenv("HOME");
  // Copied into strings before setenv runs, because setenv may invalidate the pointers getenv
  // returned.
  std::string keepPath = oldPath ? oldPath : "", keepHome = oldHome ? oldHome : "";
  setenv("HOME", dir.c_str(), 1);
  // This folder does not exist yet, so the first check runs without the tool even on a machine
  // that has a real xdg-user-dir installed.
  setenv("PATH", (dir + "/bin").c_str(), 1);
  EXPECT_EQ(picturesFolder(), dir + "/Pictures"); // no xdg-user-dir
  std::filesystem::create_directories(dir + "/bin");
  auto tool = [&](const std::string& says) {
    std::ofstream(dir + "/bin/xdg-user-dir") << "#!/bin/sh\necho '" << says << "'\n";
    std::filesystem::permissions(dir + "/bin/xdg-user-dir", std::filesystem::perms::owner_all);
  };
  tool(dir + "/Bilder");
  EXPECT_EQ(picturesFolder(), dir + "/Bilder");
  tool(dir); // no pictures folder of its own: the home folder
  EXPECT_EQ(picturesFolder(), dir + "/Pictures");
  setenv("PATH", keepPath.c_str(), 1);
  setenv("HOME", keepHome.c_str(), 1);
  std::filesystem::remove_all(dir);
}

// Without a file chooser the library is a list of the pictures folder's
// newest pictures; without a camera the camera hands back nothing.
TEST(CardPictures, ListOfThePicturesFolderWithoutAChooser) {
  std::string dir = fixture::tempDir("pick");
  const char* oldPath = std::getenv("PATH");
  const char* oldHome = std::getenv("HOME");
  std::string keepPath = oldPath ? oldPath : "", keepHome = oldHome ? oldHome : "";
  setenv("HOME", dir.c_str(), 1);
  setenv("PATH", (dir + "/bin").c_str(), 1); // no zenity, no xdg-user-dir
  std::filesystem::create_directories(dir + "/Pictures");
  // The upper-case extension must count as a picture and the text file must not, which leaves two
  // picture buttons and Cancel.
  for (const char* n : {"a.jpg", "b.PNG", "notes.txt"}) std::ofstream(dir + "/Pictures/" + n) << "x";
  DesktopConfig cfg;
  cfg.docs = dir + "/docs";
  DesktopPlatform p(cfg);
  std::vector<std::string> got;
  p.pickPhoto(PhotoSource::Library, [&](std::string path) { got.push_back(path); });
  std::optional<AlertRequest> a = p.takeAlert();
  ASSERT_TRUE(a);
  ASSERT_EQ(a->buttons.size(), 3u);
  EXPECT_EQ(a->buttons.back(), "Cancel");
  // The files are written at almost the same moment, so which one counts as newest is not certain.
  // The names are sorted to compare them without depending on that order.
  std::vector<std::string> names = {a->buttons[0], a->buttons[1]};
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a.jpg", "b.PNG"}));
  // Button numbers count from 1: 2 picks buttons[1], and 3 is Cancel, the last of the three. 0
  // stands for no button and hands back an empty path just as Cancel does. The answers arrive in
  // the order of these calls.
  a->onButton(2);
  a->onButton(3);
  a->onButton(0);
  EXPECT_EQ(got, (std::vector<std::string>{dir + "/Pictures/" + a->buttons[1], "", ""}));
  // The empty answer is expected just where no camera exists. It must come before pickPhoto
  // returns, since `got` is read straight after the call.
  if (!p.hasCamera()) {
    got.clear();
    p.pickPhoto(PhotoSource::Camera, [&](std::string path) { got.push_back(path); });
    EXPECT_EQ(got, std::vector<std::string>{""});
  }
  setenv("PATH", keepPath.c_str(), 1);
  setenv("HOME", keepHome.c_str(), 1);
  std::filesystem::remove_all(dir);
}

TEST(CardDesktop, SavedAndSentCards) {
  if (fixture::Xvfb::program().empty()) GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb): skipped";
  fixture::Xvfb x;
  std::string why;
  ASSERT_TRUE(x.start(why, 1280, 1100)) << why;
  std::string dir = fixture::tempDir("card");
  // The microphone's input: 2 s of a tone, 16-bit mono at 44.1 kHz.
  std::string in = dir + "/in.raw";
  {
    std::ofstream f(in, std::ios::binary);
    for (int n = 0; n < 2 * 44100; ++n) {
      int16_t s = int16_t(9000 * std::sin(2 * M_PI * 600 * n / 44100.0));
      f.write(reinterpret_cast<const char*>(&s), 2);
    }
  }
  std::ofstream(dir + "/script.txt") << "wait 300\n"
                                        "tap 340 62\n"    // the card
                                        "wait 300\n"
                                        "tap 306 862\n"   // backgrounds
                                        "tap 612 750\n"   // birthday
                                        "tap 234 60\n"    // record
                                        "wait 1000\n"
                                        "tap 234 60\n"
                                        "tap 537 106\n"   // save
                                        "alert 1\n"
                                        "tap 687 106\n"   // send
                                        "alert 1\n"
                                        "wait 200\n"
                                        "dump " + dir + "/d.json\n";
  std::string pictures = dir + "/Pictures/Nubik";
  // A nullopt takes the variable out of the child's environment. With WAYLAND_DISPLAY or
  // SDL_VIDEODRIVER inherited, the window could open on the developer's own desktop and not on the
  // private X server.
  fixture::Child c = fixture::run(
      {NB_NUBIK, "--desktop-test", "--script", dir + "/script.txt", "--assets", NB_ASSETS, "--docs", dir + "/docs",
       "--pictures", pictures, "--window", "768x1024"},
      {{"DISPLAY", x.display()}, {"WAYLAND_DISPLAY", std::nullopt}, {"SDL_VIDEODRIVER", std::nullopt},
       {"SDL_VIDEO_X11_FORCE_EGL", "1"}, {"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", dir + "/out.raw"},
       {"SDL_DISKAUDIOFILEIN", in}},
      120);
  ASSERT_FALSE(c.timedOut);
  ASSERT_EQ(c.status, 0) << c.out << c.err;
  // The saved card: one JPEG of the card area (768 x 577 canvas units).
  auto saved = filesIn(pictures, ".jpg");
  ASSERT_EQ(saved.size(), 1u) << c.out;
  TextureRef t = decodeImageFile(saved[0]);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->width, 768);
  EXPECT_NEAR(t->height, 577, 1);
  // The birthday poster's warm paper, not the screen's lilac around it.
  const uint8_t* px = &t->pixels[(size_t(t->height / 2) * t->width + 20) * 4];
  EXPECT_GT(px[0], 200);
  EXPECT_GT(px[0], px[2]);
  // The sent card: a MIME message with the picture and the message.
  auto mails = filesIn(dir + "/docs/mail", ".eml");
  ASSERT_EQ(mails.size(), 1u) << c.out;
  fixture::Child r = fixture::run({"/usr/bin/python3", "-c", kReader, mails[0]}, {}, 30);
  ASSERT_EQ(r.status, 0) << r.err;
  nlohmann::json m = nlohmann::json::parse(r.out);
  EXPECT_EQ(m["subject"], "Greetings from Nubik");
  ASSERT_EQ(m["parts"].size(), 3u) << r.out;
  EXPECT_EQ(m["parts"][0]["type"], "text/html");
  EXPECT_NE(m["parts"][0]["text"].get<std::string>().find("Download it now !"), std::string::npos);
  EXPECT_EQ(m["parts"][1]["name"], "postcard.jpg");
  EXPECT_EQ(m["parts"][1]["type"], "image/jpg");
  EXPECT_EQ(m["parts"][1]["size"].get<size_t>(), slurp(dir + "/docs/postcard.jpg").size());
  EXPECT_EQ(m["parts"][2]["name"], "audiofile.aif");
  EXPECT_EQ(m["parts"][2]["type"], "audio/aif");
  // The taps on record are about 1 s apart, which is 88200 bytes of 16-bit mono at 44.1 kHz. The
  // bound is loose to allow for timing, yet an empty recording stays far below it.
  EXPECT_GT(m["parts"][2]["size"].get<size_t>(), 20000u);
  // After a failure the folder stays on disk, so the card, the message and the dump can be looked
  // at.
  if (!HasFailure()) std::system(("rm -rf '" + dir + "'").c_str());
}

}  // namespace
}  // namespace nb
