// The record file as a hostile user or a failing disk leaves it: every kind
// of bad file in its place, links and folders where the store writes, two
// apps on one folder, and faults injected into each file operation. After
// each case the app has started, kept what it could not use, and the file
// on disk is a whole record.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <functional>

#include "tests/support/core_helpers.h"

using nbtest::CoreFixture;
using nbtest::exists;
using nbtest::readAll;
using nbtest::writeAll;
using json = nlohmann::json;
namespace fs = std::filesystem;

namespace {

// A sound record whose values differ from the defaults.
json sound() {
  json j = nb::recordToJson(nb::defaultRecord([] { return 1798000000.0; }));
  j["levelSalute"] = 55;
  j["levelFame"] = 42.5;
  j["corsa_Score"] = 345;
  j["countJigsaw"] = 9;
  j["puzzleOpen"][1] = 1;
  j["pieces"][1][3] = 1;
  return j;
}

std::string nested(int depth) { return std::string(size_t(depth), '[') + std::string(size_t(depth), ']'); }

// The sound record's text with the value of `key` replaced by raw text.
std::string withRaw(const std::string& key, const std::string& raw) {
  json j = sound();
  j[key] = "@@";
  std::string s = j.dump();
  return s.replace(s.find("\"@@\""), 4, raw);
}

std::vector<std::string> names(const std::string& dir, const std::string& prefix) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) {
    std::string n = e.path().filename().string();
    if (n.rfind(prefix, 0) == 0) out.push_back(n);
  }
  std::sort(out.begin(), out.end());
  return out;
}

struct StateFiles : CoreFixture {
  // A launch as the app makes it: load, start-up, the start event's decay
  // (four saves).
  std::unique_ptr<nb::AppCore> start(nb::FileOps files = {}) {
    auto a = make(std::move(files));
    a->loadState();
    a->finishStart();
    a->onSystemEvent(nb::kApplicationStart);
    return a;
  }
  // The file is a whole record: a regular file, every key present, levels
  // within 0..100.
  void expectWholeRecord() {
    struct stat st {};
    ASSERT_EQ(::lstat(dir.file("myTable.json").c_str(), &st), 0);
    ASSERT_TRUE(S_ISREG(st.st_mode));
    json j = json::parse(readAll(dir.file("myTable.json")), nullptr, false);
    ASSERT_TRUE(j.is_object());
    for (const char* k : nb::kRecordKeys) EXPECT_TRUE(j.contains(k)) << k;
    for (const char* k : {"levelSalute", "levelFelicita", "levelEnerigia", "levelFame"}) {
      ASSERT_TRUE(j[k].is_number()) << k;
      EXPECT_GE(j[k].get<double>(), 0) << k;
      EXPECT_LE(j[k].get<double>(), 100) << k;
    }
  }
  int linesStarting(const std::string& p) const {
    int n = 0;
    for (const auto& l : plat.lines) n += l.rfind(p, 0) == 0;
    return n;
  }
};

} // namespace

// What a file holds, and what start-up makes of it: with no key, the file
// is moved to the first ".bad" copy and the defaults saved; with a key, that
// field alone is repaired (or dropped) and every other one kept.
TEST_F(StateFiles, HostileFilesTable) {
  const char* Aside = nullptr;
  struct Case {
    const char* name;
    std::function<void(const std::string& path)> make;
    const char* key;
  };
  const std::string valid = sound().dump();
  auto bytes = [](std::string b) { return [b](const std::string& p) { writeAll(p, b); }; };
  std::vector<Case> cases = {
      {"empty", bytes(""), Aside},
      {"binary garbage", bytes(std::string("\x00\xff\xfe\x01{\x80\"", 7) + std::string(200, '\x9c')), Aside},
      {"a 100 MB file", [](const std::string& p) { writeAll(p, "{"); ASSERT_EQ(::truncate(p.c_str(), 100 << 20), 0); }, Aside},
      {"a record over 1 MB", [](const std::string& p) {
         json j = sound();
         j["padding"] = std::string(nb::kMaxRecordBytes, 'x');
         writeAll(p, j.dump());
       }, Aside},
      {"1e5 nested arrays", bytes(nested(100000)), Aside},
      {"1e5 nested arrays in an unknown key", bytes(withRaw("fromLater", nested(100000))), "fromLater"},
      {"a large unknown key", [](const std::string& p) {
         json j = sound();
         j["fromLater"] = std::string(nb::kMaxRecordBytes - 4096, 'x');
         writeAll(p, j.dump());
       }, "fromLater"},
      {"NaN", bytes(withRaw("levelSalute", "NaN")), "levelSalute"},
      {"Infinity", bytes(withRaw("levelFelicita", "Infinity")), "levelFelicita"},
      {"-Infinity", bytes(withRaw("timeFame", "-Infinity")), "timeFame"},
      {"-NaN", bytes(withRaw("levelFame", "-NaN")), "levelFame"},
      {"-NaN in a list", bytes(withRaw("puzzleOpen", "[1,-NaN,0,0,0,0,0,0,0,0]")), "puzzleOpen"},
      {"a lone surrogate", bytes(withRaw("music", "\"\\ud800\"")), "music"},
      {"a lone low surrogate", bytes(withRaw("music", "\"o\\udc00n\"")), "music"},
      {"a surrogate cut short", bytes(withRaw("music", "\"\\ud83d\\u0041\"")), "music"},
      {"a lone surrogate in an unknown key", bytes(withRaw("fromLater", "{\"\\ud800\": \"\\udfff\"}")), "fromLater"},
      {"1e999", bytes(withRaw("levelEnerigia", "1e999")), "levelEnerigia"},
      {"-1e999 in a list", bytes(withRaw("puzzleOpen", "[1,1,-1e999,0,0,0,0,0,0,0]")), "puzzleOpen"},
      {"negative stamp", bytes(withRaw("timeSalute", "-5000000000")), "timeSalute"},
      {"far-future stamp", bytes(withRaw("timeFelicita", "100000000000000")), "timeFelicita"},
      {"unknown keys", bytes(withRaw("fromLater", "{\"a\":[1,2,{\"b\":null}]}")), "fromLater"},
      {"duplicate keys", bytes(valid.substr(0, valid.size() - 1) + ",\"levelSalute\":101}"), "levelSalute"},
      {"invalid UTF-8", bytes(withRaw("music", "\"o\xc3\x28n\"")), Aside},
      {"a link to another file", [this](const std::string& p) {
         writeAll(dir.file("elsewhere.json"), sound().dump());
         ASSERT_EQ(::symlink(dir.file("elsewhere.json").c_str(), p.c_str()), 0);
       }, Aside},
      {"a link to /dev/zero", [](const std::string& p) { ASSERT_EQ(::symlink("/dev/zero", p.c_str()), 0); }, Aside},
      {"a pipe", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); }, Aside},
      {"a folder", [](const std::string& p) { fs::create_directories(p + "/inside"); }, Aside},
  };
  // Every field of the wrong type.
  for (const char* k : nb::kRecordKeys) {
    cases.push_back({k, bytes(withRaw(k, std::string(k) == "music" ? "{\"x\":[1]}" : "\"wrong\"")), k});
  }
  // Truncated at every byte of a valid record.
  for (size_t n = 0; n < valid.size(); ++n) cases.push_back({"truncated", bytes(valid.substr(0, n)), Aside});

  int tried = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir.path);
    fs::create_directories(dir.path);
    plat.lines.clear();
    c.make(dir.file("myTable.json"));
    auto a = make();
    a->loadState();
    ++tried;
    if (c.key == Aside) {
      EXPECT_EQ(names(dir.path, "myTable.json.bad"), std::vector<std::string>{"myTable.json.bad.1"});
      EXPECT_EQ(plat.count("ho salvato i dati"), 1);
      EXPECT_EQ(nb::recordToJson(a->myTable), nb::recordToJson(nb::defaultRecord([&] { return plat.clock; })));
    } else {
      EXPECT_TRUE(names(dir.path, "myTable.json.bad").empty());
      EXPECT_EQ(plat.count("ho salvato i dati"), 0);
      EXPECT_LE(linesStarting("myTable.json"), 1);
      json got = nb::recordToJson(a->myTable), want = sound();
      got.erase(c.key);
      want.erase(c.key);
      EXPECT_EQ(got, want);
    }
    a->finishStart();
    a->onSystemEvent(nb::kApplicationStart);
    expectWholeRecord();
    EXPECT_TRUE(a->store().saving());
  }
  std::printf("hostile state files tried: %d\n", tried);
}

// Cases the table above only starts: what exactly was kept.
TEST_F(StateFiles, RefusedFilesAreKeptWithoutBeingRead) {
  // A link: the link is moved aside, the file it points to is untouched.
  writeAll(dir.file("elsewhere.json"), "precious");
  ASSERT_EQ(::symlink(dir.file("elsewhere.json").c_str(), dir.file("myTable.json").c_str()), 0);
  {
    auto a = start();
    EXPECT_EQ(plat.lines[0], "myTable.json is a link, not a file; kept it as myTable.json.bad.1");
  }
  EXPECT_EQ(readAll(dir.file("elsewhere.json")), "precious");
  EXPECT_TRUE(fs::is_symlink(dir.file("myTable.json.bad.1")));
  // 100 MB: refused by its size, moved whole.
  fs::remove(dir.file("myTable.json"));
  writeAll(dir.file("myTable.json"), "{");
  ASSERT_EQ(::truncate(dir.file("myTable.json").c_str(), 100 << 20), 0);
  plat.lines.clear();
  {
    auto a = start();
    EXPECT_EQ(plat.lines[0], "myTable.json is larger than 1024 KB; kept it as myTable.json.bad.2");
  }
  EXPECT_EQ(fs::file_size(dir.file("myTable.json.bad.2")), size_t(100) << 20);
}

TEST_F(StateFiles, OutOfRangeNumberRepairsItsFieldAlone) {
  writeAll(dir.file("myTable.json"), withRaw("levelSalute", "1e999"));
  auto a = start();
  EXPECT_EQ(plat.lines[0], "myTable.json: levelSalute is \"1e999\", not a number; set to 100");
  EXPECT_EQ(a->myTable.levelFame, 42.5 - 5); // more than an hour since its care
  EXPECT_EQ(a->myTable.corsa_Score, 345);
}

TEST_F(StateFiles, DeepUnknownKeyIsDroppedAndTheRestKept) {
  json j = sound();
  j["small"] = {1, 2};
  std::string text = j.dump();
  text.insert(text.size() - 1, ",\"deep\":" + nested(100000));
  writeAll(dir.file("myTable.json"), text);
  auto a = start();
  EXPECT_EQ(plat.count("myTable.json: 1 unknown key dropped (nested too deep or too large)"), 1);
  json file = json::parse(readAll(dir.file("myTable.json")));
  EXPECT_FALSE(file.contains("deep"));
  EXPECT_EQ(file["small"], json({1, 2}));
  EXPECT_EQ(file["corsa_Score"], 345);
}

// Every copy is kept under its own number, the last ten of them.
TEST_F(StateFiles, BadCopiesAreNumberedAndTheLastTenKept) {
  for (int i = 1; i <= 12; ++i) {
    writeAll(dir.file("myTable.json"), "garbage " + std::to_string(i));
    auto a = start();
  }
  std::vector<std::string> want;
  for (int i = 3; i <= 12; ++i) want.push_back("myTable.json.bad." + std::to_string(i));
  std::sort(want.begin(), want.end());
  EXPECT_EQ(names(dir.path, "myTable.json.bad"), want);
  for (int i = 3; i <= 12; ++i)
    EXPECT_EQ(readAll(dir.file("myTable.json.bad." + std::to_string(i))), "garbage " + std::to_string(i));
}

// The next copy's number is one more than the largest, however many digits
// it has, and a name that is taken (even one the listing missed) is never
// replaced.
TEST_F(StateFiles, BadCopyNamesOfAnyLengthAreCountedAndNeverTaken) {
  struct Case {
    const char* name;
    std::vector<std::string> present; // ".bad." numbers already there
    bool hideFromListing;             // the folder's listing misses them
    std::string next;
  };
  const std::vector<Case> cases = {
      {"9 digits", {"3", "999999999"}, false, "1000000000"},
      {"10 digits", {"3", "1234567890"}, false, "1234567891"},
      {"20 digits", {"99999999999999999999"}, false, "100000000000000000000"},
      {"leading zeros", {"0009"}, false, "10"},
      {"not listed", {"1", "2"}, true, "3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir.path);
    fs::create_directories(dir.path);
    plat.lines.clear();
    for (const std::string& k : c.present) writeAll(dir.file("myTable.json.bad." + k), "copy " + k);
    writeAll(dir.file("myTable.json"), "garbage");
    nb::FileOps files;
    if (c.hideFromListing) files.list = [](const std::string&) { return std::vector<std::string>{}; };
    auto a = start(files);
    EXPECT_EQ(readAll(dir.file("myTable.json.bad." + c.next)), "garbage");
    for (const std::string& k : c.present) EXPECT_EQ(readAll(dir.file("myTable.json.bad." + k)), "copy " + k);
    EXPECT_TRUE(a->store().saving());
  }
}

// A lock file that cannot be opened for writing (a folder in its place)
// means no saving: two apps on the folder would both write. Said once.
TEST_F(StateFiles, LockThatCannotBeHadMeansNoSaving) {
  writeAll(dir.file("myTable.json"), sound().dump());
  fs::create_directories(dir.file("myTable.json.lock/inside"));
  auto first = start();
  auto second = start();
  for (auto* a : {first.get(), second.get()}) {
    EXPECT_FALSE(a->store().saving());
    a->myTable.corsa_Score = 1;
    EXPECT_FALSE(a->save());
  }
  EXPECT_EQ(plat.count("myTable.json.lock cannot be opened (open: Is a directory); this Nubik will not save"), 2);
  EXPECT_EQ(linesStarting("myTable.json"), 2);
  EXPECT_EQ(json::parse(readAll(dir.file("myTable.json"))), sound());
}

// No copy can be made: the original stays as it was, the app runs on the
// defaults in memory and never writes over it, and says so once.
TEST_F(StateFiles, NoCopyPossibleLeavesTheOriginalAndDoesNotSave) {
  const std::string original = "{\"levelFame\": 42, \"torn";
  writeAll(dir.file("myTable.json"), original);
  nb::FileOps files;
  files.renameNew = [](const std::string&, const std::string&) -> std::string {
    return "rename: Read-only file system";
  };
  auto a = start(files);
  EXPECT_EQ(readAll(dir.file("myTable.json")), original);
  EXPECT_EQ(plat.lines[0], "myTable.json does not hold a record and could not be kept aside (rename: Read-only "
                           "file system); running on defaults without saving");
  EXPECT_EQ(linesStarting("myTable.json"), 1);
  EXPECT_EQ(a->levelFame, 100 - 3.5);
  EXPECT_FALSE(a->save());
  EXPECT_EQ(readAll(dir.file("myTable.json")), original);
}

// A full disk while an unusable file is put aside: the copy is the whole
// file, never the part of it that fitted.
TEST_F(StateFiles, FullDiskKeepsTheUnusableFileWhole) {
  const std::string original = "{\"levelFame\": 42, \"torn" + std::string(3000, 'x');
  writeAll(dir.file("myTable.json"), original);
  nb::FileOps files;
  files.write = [](const std::string& p, const std::string& b) -> std::string {
    nb::FileOps::writeFile(p, b.substr(0, b.size() / 3));
    return "write: No space left on device";
  };
  auto a = start(files);
  EXPECT_EQ(names(dir.path, "myTable.json.bad"), std::vector<std::string>{"myTable.json.bad.1"});
  EXPECT_EQ(readAll(dir.file("myTable.json.bad.1")), original);
  EXPECT_GT(plat.count("myTable.json not saved (write: No space left on device)"), 0);
  EXPECT_EQ(tempFiles(), 0u);
}

TEST_F(StateFiles, LinksWhereTheStoreWritesLeadNowhere) {
  writeAll(dir.file("outside"), "outside");
  for (const char* n : {"myTable.json.tmp", "myTable.json.bad", "myTable.json.bad.1"})
    ASSERT_EQ(::symlink(dir.file("outside").c_str(), dir.file(n).c_str()), 0);
  // A temporary file's own name planted in advance is skipped, not followed.
  const std::string next = "myTable.json.tmp." + std::to_string(long(::getpid())) + ".1";
  ASSERT_EQ(::symlink(dir.file("outside").c_str(), dir.file(next).c_str()), 0);
  {
    nb::FileOps files;
    files.list = [](const std::string&) { return std::vector<std::string>{}; }; // stale files stay
    writeAll(dir.file("myTable.json"), "garbage");
    auto a = start(files);
    a->myTable.levelFame = 7;
    EXPECT_TRUE(a->save());
  }
  EXPECT_EQ(readAll(dir.file("outside")), "outside");
  EXPECT_EQ(json::parse(readAll(dir.file("myTable.json")))["levelFame"], 7);
}

TEST_F(StateFiles, FolderAtTheTemporaryNameDoesNotStopSaving) {
  fs::create_directories(dir.file("myTable.json.tmp/full"));
  writeAll(dir.file("myTable.json"), sound().dump());
  auto a = start();
  a->myTable.levelFame = 12;
  EXPECT_TRUE(a->save());
  EXPECT_EQ(json::parse(readAll(dir.file("myTable.json")))["levelFame"], 12);
  EXPECT_EQ(linesStarting("myTable.json"), 0);
}

TEST_F(StateFiles, SecondAppOnTheFolderDoesNotWrite) {
  auto first = start();
  first->myTable.corsa_Score = 10;
  ASSERT_TRUE(first->save());
  plat.lines.clear();
  auto second = start();
  EXPECT_EQ(plat.count("myTable.json is in use by another Nubik on this folder; this one will not save"), 1);
  EXPECT_EQ(second->myTable.corsa_Score, 10);
  second->myTable.corsa_Score = 99;
  EXPECT_FALSE(second->save());
  EXPECT_EQ(json::parse(readAll(dir.file("myTable.json")))["corsa_Score"], 10);
  first->myTable.corsa_Score = 11;
  EXPECT_TRUE(first->save());
  first.reset();
  second.reset();
  auto third = start();
  EXPECT_TRUE(third->save());
  EXPECT_EQ(third->myTable.corsa_Score, 11);
}

TEST_F(StateFiles, MissingDocumentsFolderIsCreated) {
  plat.docs = dir.file("a/b/docs");
  auto a = start();
  EXPECT_TRUE(exists(dir.file("a/b/docs/myTable.json")));
  EXPECT_EQ(plat.count("ho salvato i dati"), 1);
}

// Faults through the file seam. After each the file is the old record,
// whole; the record in memory is kept and written by the next save; one
// console line says what happened.
TEST_F(StateFiles, InjectedFaultsKeepTheOldRecordWhole) {
  enum Fault { None, NoSpace, FlushFails, RenameFails };
  Fault fault = None;
  nb::FileOps files;
  files.write = [&](const std::string& p, const std::string& b) -> std::string {
    if (fault == NoSpace) {
      nb::FileOps::writeFile(p, b.substr(0, b.size() / 3));
      return "write: No space left on device";
    }
    std::string e = nb::FileOps::writeFile(p, b);
    return e.empty() && fault == FlushFails ? "fsync: Input/output error" : e;
  };
  files.rename = [&](const std::string& f, const std::string& t) {
    return fault == RenameFails ? std::string("rename: Input/output error") : nb::FileOps::renameFile(f, t);
  };
  writeAll(dir.file("myTable.json"), sound().dump());
  auto a = start(files);
  double fame = a->myTable.levelFame;
  const struct { Fault f; const char* line; } cases[] = {
      {NoSpace, "myTable.json not saved (write: No space left on device)"},
      {FlushFails, "myTable.json not saved (fsync: Input/output error)"},
      {RenameFails, "myTable.json not saved (rename: Input/output error)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const std::string before = readAll(dir.file("myTable.json"));
    fault = c.f;
    plat.lines.clear();
    a->myTable.levelFame = a->levelFame = fame = fame - 1;
    EXPECT_FALSE(a->save());
    EXPECT_EQ(plat.lines, std::vector<std::string>{c.line});
    EXPECT_EQ(readAll(dir.file("myTable.json")), before);
    EXPECT_EQ(tempFiles(), 0u);
    EXPECT_EQ(a->myTable.levelFame, fame);
    fault = None;
    a->myTable.corsa_Score += 1;
    EXPECT_TRUE(a->save());
    json now = json::parse(readAll(dir.file("myTable.json")));
    EXPECT_EQ(now["levelFame"].get<double>(), fame);
    EXPECT_EQ(now["corsa_Score"], a->myTable.corsa_Score);
  }
}

// A read that fails leaves the file where it is and writes nothing over it.
TEST_F(StateFiles, FailedReadRunsOnDefaultsWithoutSaving) {
  writeAll(dir.file("myTable.json"), sound().dump());
  const std::string before = readAll(dir.file("myTable.json"));
  nb::FileOps files;
  files.read = [](const std::string&, std::string&, std::string& e) {
    e = "read: Input/output error";
    return nb::ReadStatus::Failed;
  };
  auto a = start(files);
  EXPECT_EQ(plat.lines[0], "myTable.json could not be read (read: Input/output error); running on defaults without "
                           "saving");
  EXPECT_EQ(linesStarting("myTable.json"), 1);
  EXPECT_FALSE(a->save());
  EXPECT_EQ(readAll(dir.file("myTable.json")), before);
  EXPECT_TRUE(names(dir.path, "myTable.json.bad").empty());
}
