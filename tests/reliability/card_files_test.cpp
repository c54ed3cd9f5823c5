// The card's files in the whole app: the card picture, the voice message and
// the photo library's copy, on a full disk and with links planted at every
// name they are written under.

#include "tests/support/card_fixture.h"
#include "tests/support/files.h"

using namespace cardtest;
using nbtest::DiskFull;
using nbtest::slurp;

namespace {

class CardFiles : public CardTest {
public:
  using CardTest::tapObj;
  void record(double t) {
    tapObj("micBtn");
    ms(t);
    tapObj("micBtn");
  }
  void press(int button) {
    std::string why;
    ASSERT_TRUE(plat->alert);
    ASSERT_TRUE(plat->pressAlert(button, why)) << why;
  }
  std::vector<std::string> leftovers() {
    std::vector<std::string> out;
    for (auto& e : fs::recursive_directory_iterator(docs)) {
      std::string n = e.path().filename().string();
      if (n.find(".tmp.") != std::string::npos) out.push_back(n);
    }
    return out;
  }
};

} // namespace

// A full disk when the card is saved or sent: the user is told the card
// was not saved, no mail goes with a cut picture, nothing partial is left.
TEST_F(CardFiles, FullDiskTellsTheUserAndAttachesNothingCut) {
  struct Case {
    const char* what;
    std::function<void(CardFiles&)> act;
  };
  const std::vector<Case> cases = {
      {"saved to the library", [](CardFiles& t) {
         t.tapObj("save");
         t.press(1);
       }},
      {"sent", [](CardFiles& t) { t.tapObj("send"); }},
      {"sent with the voice message", [](CardFiles& t) { t.tapObj("send"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    open();
    if (std::string(c.what).find("voice") != std::string::npos) record(1000);
    {
      DiskFull full(8192);
      c.act(*this);
    }
    ASSERT_TRUE(plat->alert);
    EXPECT_EQ(plat->alert->message, "The card could not be saved. There may be no room left on this device.");
    EXPECT_TRUE(consoleHas("the card was not saved"));
    EXPECT_TRUE(plat->mails.empty());
    EXPECT_TRUE(plat->photoWrites.empty());
    EXPECT_FALSE(fs::exists(docs / "postcard.jpg"));
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
    host.reset();
    plat.reset();
  }
}

// The library's copy fails after the card was written: the user is told.
TEST_F(CardFiles, LibraryThatCannotKeepTheCardTellsTheUser) {
  open({768, 1024, "simulator"}, [](const fs::path& d) { std::ofstream(d / "photo-library") << "a file"; });
  tapObj("save");
  press(1);
  ASSERT_EQ(plat->photoWrites.size(), 1u);
  EXPECT_EQ(plat->photoWrites[0].kept, "");
  ASSERT_TRUE(plat->alert);
  EXPECT_TRUE(consoleHas("card: the photo library did not take the card; the card was not saved"));
}

// A voice message cut by a full disk is removed, never offered or sent.
TEST_F(CardFiles, RecordingCutByAFullDiskIsNotSent) {
  open();
  {
    DiskFull full(8192);
    record(2000);
  }
  EXPECT_TRUE(consoleHas("recorder: the recording was not saved (write: "));
  EXPECT_FALSE(fs::exists(docs / app().dataFileName));
  EXPECT_EQ(obj("playBtn")->sequenceName(), "playOFF");
  tapObj("send");
  EXPECT_FALSE(plat->alert);
  ASSERT_EQ(plat->mails.size(), 1u);
  ASSERT_EQ(plat->mails[0].req.attachments.size(), 1u);
  EXPECT_EQ(plat->mails[0].req.attachments[0].path, (docs / "postcard.jpg").string());
}

// Links at the card, the voice message, the library's temporary copy and
// the library's file: each is replaced by a file of its own; nothing
// outside the folder is written or made.
TEST_F(CardFiles, LinksAtEveryNameTheCardWritesLeadNowhere) {
  fs::path outside = fs::temp_directory_path() / ("nb_card_outside_" + std::to_string(::getpid()));
  fs::remove_all(outside);
  fs::create_directories(outside);
  std::ofstream(outside / "file") << "outside";
  const std::vector<std::string> names = {"postcard.jpg", "audiofile.aif", "card-for-library.jpg",
                                          "photo-library/card-1.jpg"};
  open({768, 1024, "simulator"}, [&](const fs::path& d) {
    fs::create_directories(d / "photo-library");
    for (size_t i = 0; i < names.size(); ++i)
      fs::create_symlink(i % 2 ? outside / "file" : outside / ("new-" + std::to_string(i)), d / names[i]);
  });
  ASSERT_EQ(app().dataFileName, "audiofile.aif");
  record(1000);
  tapObj("save");
  press(1);
  tapObj("send");
  press(1);
  EXPECT_EQ(slurp(outside / "file"), "outside");
  std::vector<std::string> there;
  for (auto& e : fs::directory_iterator(outside)) there.push_back(e.path().filename().string());
  EXPECT_EQ(there, std::vector<std::string>{"file"});
  ASSERT_EQ(plat->mails.size(), 1u);
  EXPECT_EQ(plat->mails[0].req.attachments.size(), 2u);
  for (auto& a : plat->mails[0].req.attachments) {
    EXPECT_FALSE(fs::is_symlink(a.path)) << a.path;
    EXPECT_GT(fs::file_size(a.path), 1000u) << a.path;
  }
  EXPECT_FALSE(fs::is_symlink(docs / "photo-library/card-1.jpg"));
  EXPECT_GT(fs::file_size(docs / "photo-library/card-1.jpg"), 1000u);
  fs::remove_all(outside);
}
