// The saved record: first launch, reload, round trips, and the faults a file
// on a real device can show (torn, garbage, damaged fields, crashes, a folder
// that went away).
#include <filesystem>

#include "tests/support/core_helpers.h"

using nbtest::CoreFixture;
using nbtest::exists;
using nbtest::readAll;
using nbtest::writeAll;
using json = nlohmann::json;

namespace {

// Builds the whole record expected from a first launch at time t: the four stamps equal t, and the
// pieces are ten rows of sixteen zeros. The tests compare complete JSON values against it, so a
// key that is added, dropped or renamed in the saved record fails here as well.
json defaultsAt(int64_t t) {
  json pieces = json::array();
  for (int i = 0; i < 10; ++i) pieces.push_back(json(std::vector<int>(16, 0)));
  return {{"music", "on"},      {"starStage", 1},      {"levelSalute", 100},   {"levelFelicita", 100},
          {"levelEnerigia", 100}, {"levelFame", 100},  {"timeSalute", t},      {"timeFelicita", t},
          {"timeEnerigia", t},  {"timeFame", t},       {"levelSorriso", 100},  {"rotolo_Score", 0},
          {"pulizia_Score", 0}, {"corsa_Score", 0},    {"countJigsaw", 4},
          {"puzzleOpen", {1, 0, 0, 0, 0, 0, 0, 0, 0, 0}}, {"pieces", pieces}};
}

// A complete record whose values all differ from the defaults, plus a key
// the app does not know.
json sample() {
  // The stamps use a fixed past time instead of the test clock, so a stamp that was kept can be
  // told from one that a repair set to the current time.
  json j = defaultsAt(1700000000);
  j["music"] = "off";
  j["levelSalute"] = 55;
  j["levelFelicita"] = 66.25;
  j["levelEnerigia"] = 77;
  j["levelFame"] = 42;
  j["timeFame"] = 1700000500;
  j["rotolo_Score"] = 12;
  j["corsa_Score"] = 345;
  j["countJigsaw"] = 9;
  j["puzzleOpen"] = {1, 1, 0, 0, 0, 0, 0, 0, 0, 0};
  // The JSON arrays count from 0 while piece() counts from 1, so this cell is the one read back as
  // piece(2, 4).
  j["pieces"][1][3] = 1;
  j["fromLaterVersion"] = {{"x", 1}};
  return j;
}

} // namespace

TEST_F(CoreFixture, FirstLaunchWritesDefaultsOnce) {
  auto a = launch();
  // The stamps hold whole seconds, so the clock's fraction is cut off. The comparison needs the
  // clock to stand still between the launch and this line.
  json expect = defaultsAt(int64_t(plat.clock));
  json got = fileJson();
  EXPECT_EQ(got, expect);
  // Counting the keys also guards the expected value itself: a key added to both sides would still
  // pass the comparison above.
  EXPECT_EQ(got.size(), 17u);
  EXPECT_EQ(plat.count("ho salvato i dati"), 1);
  EXPECT_EQ(writes, 1);
  // The record line comes before the recording file name line.
  ASSERT_GE(plat.lines.size(), 2u);
  EXPECT_EQ(plat.lines[0], "ho salvato i dati");
  EXPECT_EQ(plat.lines[1], "audiofile.aif");
  EXPECT_EQ(a->countJigsaw, 4);
  EXPECT_EQ(a->levelFame, 100);
  EXPECT_EQ(a->myTable.picture(1), 1);
  EXPECT_EQ(a->myTable.picture(2), 0);
  EXPECT_FALSE(a->sonoTriste);
}

TEST_F(CoreFixture, SecondLaunchLoadsWithoutSaving) {
  writeAll(dir.file("myTable.json"), sample().dump());
  std::string before = readAll(dir.file("myTable.json"));
  auto a = launch();
  EXPECT_EQ(plat.count("ho salvato i dati"), 0);
  EXPECT_EQ(writes, 0);
  // Comparing raw bytes is stricter than comparing parsed JSON: rewriting the same values with
  // other spacing or key order would fail.
  EXPECT_EQ(readAll(dir.file("myTable.json")), before);
  EXPECT_EQ(a->levelSalute, 55);
  EXPECT_EQ(a->levelFelicita, 66.25);
  EXPECT_EQ(a->levelEnerigia, 77);
  EXPECT_EQ(a->levelFame, 42);
  EXPECT_EQ(a->countJigsaw, 9);
  EXPECT_EQ(a->myTable.music, "off");
  EXPECT_EQ(a->myTable.timeFame, 1700000500);
  EXPECT_EQ(a->myTable.corsa_Score, 345);
  EXPECT_EQ(a->myTable.piece(2, 4), 1);
  EXPECT_EQ(a->myTable.picture(2), 1);
  // rfind with position 0 matches only at the start of the line, so npos means the line does not
  // begin with the file name, as repair and kept-aside messages do.
  for (const auto& l : plat.lines) EXPECT_EQ(l.rfind("myTable.json", 0), std::string::npos) << l;
}

TEST_F(CoreFixture, RoundTripKeepsFractionsAndUnknownKeys) {
  writeAll(dir.file("myTable.json"), sample().dump());
  {
    // The inner block ends the first app before the second launch, so the values checked below can
    // only have come through the file.
    auto a = launch();
    a->myTable.levelFame = a->levelFame = 96.5;
    // The last cell of the last picture, pieces[9][15] in the file, would show an index that is
    // off by one. 96.5 is exact in binary, so the level can be compared without a tolerance.
    a->myTable.piece(10, 16) = 1;
    ASSERT_TRUE(a->save());
  }
  json file = fileJson();
  EXPECT_EQ(file["fromLaterVersion"], json({{"x", 1}}));
  EXPECT_EQ(file["levelFame"].get<double>(), 96.5);
  auto b = launch();
  EXPECT_EQ(b->levelFame, 96.5);
  EXPECT_EQ(b->myTable.levelFelicita, 66.25);
  EXPECT_EQ(b->myTable.piece(10, 16), 1);
  json want = sample();
  want["levelFame"] = 96.5;
  want["pieces"][9][15] = 1;
  EXPECT_EQ(nb::recordToJson(b->myTable), want);
}

// A file that is there but holds no record: it is moved aside under the
// next number, never over an earlier copy, then the defaults replace it.
TEST_F(CoreFixture, UndecodableFileIsKeptAsBadThenDefaults) {
  // The first three are no complete JSON text: empty, cut off inside a key, and stray bytes. The
  // other four parse, but their top level is not an object, which is refused in the same way.
  const std::string cases[] = {"",        "{\"levelFame\": 42, \"timeFa", "\x01\x02garbage\xff",
                               "[1, 2, 3]", "null", "42", "\"text\""};
  int n = 0;
  for (const std::string& bytes : cases) {
    SCOPED_TRACE(bytes);
    ++n;
    writeAll(dir.file("myTable.json"), bytes);
    plat.lines.clear();
    auto a = make();
    a->loadState();
    // The rounds share one folder, so the copies pile up and the number must rise: the third case
    // has to land in .bad.3 with .bad.1 and .bad.2 already there.
    const std::string bad = "myTable.json.bad." + std::to_string(n);
    EXPECT_EQ(readAll(dir.file(bad)), bytes);
    EXPECT_EQ(fileJson(), defaultsAt(int64_t(plat.clock)));
    ASSERT_GE(plat.lines.size(), 2u);
    EXPECT_EQ(plat.lines[0], "myTable.json does not hold a record; kept it as " + bad);
    EXPECT_EQ(plat.lines[1], "ho salvato i dati");
  }
  // Checked again after the last round, because a later launch could have overwritten a copy that
  // was right when first read.
  for (int k = 1; k <= n; ++k) EXPECT_EQ(readAll(dir.file("myTable.json.bad." + std::to_string(k))), cases[k - 1]);
}

// Each damaged field is repaired alone, with one console line naming it;
// every other field and the unknown key are kept.
TEST_F(CoreFixture, DamagedFieldsAreRepairedOneByOne) {
  const int64_t now = int64_t(plat.clock);
  // The tenth row of the sample is all zeros, so dropping it and padding with zeros gives the
  // sample back.
  json pad9 = sample()["pieces"];
  pad9.erase(pad9.end() - 1);
  json shortRow = sample()["pieces"];
  shortRow[1] = {0, 0, 0, 1}; // picture 2 keeps its placed piece 4
  // Levels are clamped (140.5 gives 100, -3 gives 0), while counts and scores out of range return
  // to their defaults. A fractional stamp is cut to whole seconds, but one 86401 seconds ahead
  // becomes now. In arrays each bad entry alone takes its default: a first puzzleOpen entry of -1
  // becomes 1, a last one of 1e9 becomes 0. Short arrays are padded and long ones cut.
  struct Case {
    const char* key;
    json bad;   // null with missing = true: the key is removed
    bool missing;
    json fixed; // what the record then holds
  } cases[] = {
      {"levelFame", nullptr, true, 100},
      {"timeSalute", nullptr, true, now},
      {"pieces", nullptr, true, defaultsAt(0)["pieces"]},
      {"levelSalute", "high", false, 100},
      {"levelFelicita", 140.5, false, 100},
      {"levelEnerigia", -3, false, 0},
      {"timeFame", "yesterday", false, now},
      {"timeFelicita", 1.5e20, false, now},
      {"timeEnerigia", 1700000000.75, false, 1700000000},
      {"countJigsaw", 4.5, false, 4},
      {"countJigsaw", "7", false, 4},
      {"countJigsaw", -4, false, 4},
      {"countJigsaw", 2147483647, false, 4},
      {"timeSalute", now + 86401, false, now},
      {"timeSalute", 1e14, false, now},
      {"corsa_Score", -1, false, 0},
      {"rotolo_Score", 1e300, false, 0},
      {"music", std::string(300, 'x'), false, "on"},
      {"puzzleOpen", {1, 2, 0, 0, 0, 0, 0, 0, 0, 0}, false, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"puzzleOpen", {-1, 1, 0, 0, 0, 0, 0, 0, 0, 1e9}, false, {1, 1, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"music", 1, false, "on"},
      {"corsa_Score", nullptr, false, 0},
      {"starStage", json::array(), false, 1},
      {"puzzleOpen", {1, 1}, false, {1, 1, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"puzzleOpen", {1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 1, 1}, false, {1, 1, 1, 0, 0, 0, 0, 0, 0, 0}},
      {"puzzleOpen", {1, "x", 1, 0, 0, 0, 0, 0, 0, 0}, false, {1, 0, 1, 0, 0, 0, 0, 0, 0, 0}},
      {"puzzleOpen", "all", false, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"pieces", pad9, false, sample()["pieces"]},
      {"pieces", shortRow, false, sample()["pieces"]},
      {"pieces", 0, false, defaultsAt(0)["pieces"]},
      {"pieces", [] {
         // Three faults in one field: two cells that are neither 0 nor 1, and an eleventh row.
         // They must still give a single console line, since lines are counted per key.
         json p = sample()["pieces"];
         p[4][0] = 2;
         p[5][15] = -1;
         p.push_back(p[0]);
         return p;
       }(), false, sample()["pieces"]},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " = " + c.bad.dump());
    json file = sample();
    // An absent key and a key holding null are separate cases: corsa_Score stays in the file as
    // null.
    if (c.missing) file.erase(c.key);
    else file[c.key] = c.bad;
    writeAll(dir.file("myTable.json"), file.dump());
    plat.lines.clear();
    auto a = make();
    a->loadState();
    std::vector<std::string> repairs;
    for (const auto& l : plat.lines)
      if (l.rfind("myTable.json: ", 0) == 0) repairs.push_back(l);
    ASSERT_EQ(repairs.size(), 1u);
    // The space after the key makes the whole name match, not just the beginning of a longer one.
    EXPECT_EQ(repairs[0].rfind(std::string("myTable.json: ") + c.key + " ", 0), 0u) << repairs[0];
    // Only the damaged key may differ from the sample, so this also catches a repair that disturbs
    // a neighbour or drops fromLaterVersion.
    json want = sample();
    want[c.key] = c.fixed;
    EXPECT_EQ(nb::recordToJson(a->myTable), want);
    EXPECT_FALSE(exists(dir.file("myTable.json.bad.1")));
    // Loading repairs the record in memory only; no save is reported for it.
    EXPECT_EQ(plat.count("ho salvato i dati"), 0);
  }
}

TEST_F(CoreFixture, SeveralDamagedFieldsGiveOneLineEach) {
  json file = sample();
  file.erase("levelFame");
  file.erase("music");
  // A boolean does not pass as the number 0; the count returns to 4.
  file["countJigsaw"] = false;
  writeAll(dir.file("myTable.json"), file.dump());
  auto a = make();
  a->loadState();
  int repairs = 0;
  for (const auto& l : plat.lines) repairs += l.rfind("myTable.json: ", 0) == 0;
  EXPECT_EQ(repairs, 3);
  EXPECT_EQ(a->levelFame, 100);
  EXPECT_EQ(a->countJigsaw, 4);
  EXPECT_EQ(a->levelSalute, 55);
}

// The process dies after the temporary file was (partly or wholly) written
// and before it was renamed over the record: the old record stays whole.
TEST_F(CoreFixture, CrashBeforeRenameLeavesOldFileWhole) {
  // Thrown in place of the process dying. It does not derive from std::exception, so a handler for
  // that type would not stop it.
  struct Crash {};
  enum class When { MidWrite, AfterWrite };
  for (When when : {When::MidWrite, When::AfterWrite}) {
    SCOPED_TRACE(int(when));
    writeAll(dir.file("myTable.json"), sample().dump());
    const std::string before = readAll(dir.file("myTable.json"));
    nb::FileOps files;
    if (when == When::MidWrite)
      files.write = [](const std::string& p, const std::string& b) -> std::string {
        // Leaves half of the bytes under the path given, as a write cut short would.
        nbtest::writeAll(p, b.substr(0, b.size() / 2));
        throw Crash{};
      };
    else
      files.rename = [](const std::string&, const std::string&) -> std::string { throw Crash{}; };
    auto a = make(files);
    // The throwing operation is already in place, so this load also relies on a sound record being
    // read without a save.
    a->loadState();
    a->myTable.levelFame = a->levelFame = 3;
    EXPECT_THROW(a->save(), Crash);
    // The temporary file has to be left behind here, or the clean-up by the next launch would have
    // nothing to prove.
    EXPECT_EQ(tempFiles(), 1u);
    EXPECT_EQ(readAll(dir.file("myTable.json")), before);
    a.reset(); // the process is gone, and its hold on the folder with it

    // The next launch finds the old record, complaint-free, and removes the
    // stale temporary file before anything else.
    plat.lines.clear();
    // Made without the replaced operations, so its save below can run to the end.
    auto b = make();
    b->loadState();
    EXPECT_EQ(b->levelFame, 42);
    EXPECT_EQ(plat.lines, std::vector<std::string>{"audiofile.aif"});
    EXPECT_EQ(tempFiles(), 0u);
    ASSERT_TRUE(b->save());
    EXPECT_EQ(tempFiles(), 0u);
  }
}

TEST_F(CoreFixture, FailedSaveIsReportedAndRetriedAtNextSave) {
  auto a = launch();
  // The record goes with the folder, so what is read back later must come from memory.
  std::filesystem::remove_all(dir.path); // the documents folder went away
  plat.lines.clear();
  a->myTable.levelFame = a->levelFame = 61;
  EXPECT_FALSE(a->save());
  EXPECT_EQ(plat.lines, std::vector<std::string>{"myTable.json not saved (open: No such file or directory)"});
  EXPECT_EQ(a->myTable.levelFame, 61);

  std::filesystem::create_directory(dir.path);
  a->myTable.corsa_Score = 20;
  EXPECT_TRUE(a->save());
  // 61 was set before the failed save and is not set again, so finding it here shows that the
  // failure lost nothing.
  EXPECT_EQ(fileJson()["levelFame"], 61);
  EXPECT_EQ(fileJson()["corsa_Score"], 20);
}

TEST_F(CoreFixture, FailedRenameKeepsOldFileAndDropsTemp) {
  writeAll(dir.file("myTable.json"), sample().dump());
  const std::string before = readAll(dir.file("myTable.json"));
  nb::FileOps files;
  // The returned text is the error, and it appears in brackets in the console line below.
  files.rename = [](const std::string&, const std::string&) { return std::string("rename: No space left on device"); };
  auto a = make(files);
  a->loadState();
  plat.lines.clear();
  EXPECT_FALSE(a->save());
  EXPECT_EQ(plat.lines, std::vector<std::string>{"myTable.json not saved (rename: No space left on device)"});
  EXPECT_EQ(readAll(dir.file("myTable.json")), before);
  // Unlike in the crash test, save() regains control after the failure and can remove its
  // temporary file itself, without waiting for the next launch.
  EXPECT_EQ(tempFiles(), 0u);
}
