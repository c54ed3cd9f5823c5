// The saved record `myTable` and its file "myTable.json" in the documents
// folder: everything the app remembers between launches.
//
// The record is loaded once at start-up and saved whole after every change.
// A save never tears the file: it is written to a temporary file of its own
// (created exclusively in the same folder), flushed to disk and renamed over
// "myTable.json". Only a regular file of at most 1 MB is read, without
// following links and without blocking. A file that cannot be used is moved
// aside as "myTable.json.bad.N" (numbered, the last ten kept) before the
// defaults replace it; a record with a bad field has that one field repaired
// and keeps the rest, small unknown keys included. One running app holds the
// documents folder: a second one on the same folder reads but never writes,
// and so does an app that cannot open the folder's lock file at all.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace nb {

// A console sink: one call per line, without the newline.
using Console = std::function<void(const std::string&)>;

// What renameNew's reason ends in when the new name is taken.
constexpr const char* kNameTakenText = "name already taken";

// Result of reading a whole file.
// Refused: something is there but it is not a record file (a link, a
// folder, a device, a pipe, or more than kMaxRecordBytes).
enum class ReadStatus { Ok, Missing, Failed, Refused };

// Largest file the reader accepts; a record with its unknown keys is a few
// kilobytes.
constexpr size_t kMaxRecordBytes = 1 << 20;

// `v` seconds as a whole number of seconds (towards the past), within
// +-kMaxSeconds; NaN gives 0. Every clock reading goes through it.
constexpr double kMaxSeconds = 1e15;
int64_t wholeSeconds(double v);

// File operations used by the record store. The defaults work on the real
// file system; a test swaps one of them to simulate a full disk or a crash.
// Operations that can fail return "" on success, else the reason.
struct FileOps {
  // Reads a regular file of at most kMaxRecordBytes whole into `bytes`,
  // without following a link and without blocking; on Failed or Refused,
  // `error` says why.
  std::function<ReadStatus(const std::string& path, std::string& bytes, std::string& error)> read = readFile;
  // Creates the file (never an existing one, never through a link), writes
  // `bytes` and flushes them to disk.
  std::function<std::string(const std::string& path, const std::string& bytes)> write = writeFile;
  // Replaces `to` by `from` in one step (both in the same folder).
  std::function<std::string(const std::string& from, const std::string& to)> rename = renameFile;
  // Gives `from` the name `to` only if nothing has that name (not even a
  // dangling link); when something has, the reason ends in kNameTakenText.
  std::function<std::string(const std::string& from, const std::string& to)> renameNew = renameNewFile;
  // Deletes a file, a link or an empty folder; a missing one is not an error.
  std::function<void(const std::string& path)> remove = removeFile;
  // The names in a folder (not "." and ".."); empty when it cannot be read.
  std::function<std::vector<std::string>(const std::string& dir)> list = listDir;

  static ReadStatus readFile(const std::string& path, std::string& bytes, std::string& error);
  static std::string writeFile(const std::string& path, const std::string& bytes);
  static std::string renameFile(const std::string& from, const std::string& to);
  static std::string renameNewFile(const std::string& from, const std::string& to);
  static void removeFile(const std::string& path);
  static std::vector<std::string> listDir(const std::string& dir);
};

// Number of jigsaw pictures and of pieces per picture.
constexpr int kPictures = 10;
constexpr int kPieces = 16;

// The saved record. Levels are 0..100; time stamps are whole seconds since
// the epoch. In the app's terms pictures and pieces are counted from 1: use
// picture(n) and piece(n, k), which map n = 1 to the first element.
struct Record {
  std::string music = "on";
  double starStage = 1;
  double levelSalute = 100;   // health
  double levelFelicita = 100; // happiness
  double levelEnerigia = 100; // energy
  double levelFame = 100;     // hunger: 100 well fed, 0 starving
  int64_t timeSalute = 0;     // moment each level decays from, seconds
  int64_t timeFelicita = 0;
  int64_t timeEnerigia = 0;
  int64_t timeFame = 0;
  double levelSorriso = 100;
  double rotolo_Score = 0; // best toilet-roll score
  double pulizia_Score = 0;
  double corsa_Score = 0;  // best race distance
  int countJigsaw = 4;     // each multiple of 4 unlocks a picture
  std::array<int, kPictures> puzzleOpen{1};                   // 1 = unlocked
  std::array<std::array<int, kPieces>, kPictures> pieces{};  // 1 = placed
  // Keys this version of the app does not know, kept as read and written
  // back on every save. Always a JSON object.
  nlohmann::json extra = nlohmann::json::object();

  // 1-based access: picture(1) is the first picture.
  int& picture(int n) { return puzzleOpen.at(n - 1); }
  int picture(int n) const { return puzzleOpen.at(n - 1); }
  int& piece(int n, int k) { return pieces.at(n - 1).at(k - 1); }
  int piece(int n, int k) const { return pieces.at(n - 1).at(k - 1); }
};

// The 17 keys of the file, in the order the defaults list them.
extern const std::array<const char*, 17> kRecordKeys;

// The default record; `now` gives the current time in seconds and is asked
// once per time stamp.
Record defaultRecord(const std::function<double()>& now);

// The record as the file holds it (the 17 keys plus any unknown ones).
// Whole-valued numbers are written as JSON integers.
nlohmann::json recordToJson(const Record& r);

// Reads a record from a decoded JSON object. A field that is missing, of
// the wrong type or out of range takes its default (time stamps: `now`), a
// level is clamped to 0..100, a time stamp more than a day ahead of `now`
// counts as `now`, an array is padded with defaults or cut to length and
// its elements other than 0 and 1 take their defaults. Each repaired field
// writes one line to `console`. Unknown keys go to `extra` while they are
// small (kMaxExtraDepth levels, kMaxExtraBytes in all); one line says how
// many were dropped.
constexpr int kMaxExtraDepth = 8;
constexpr size_t kMaxExtraBytes = 64 * 1024;
Record recordFromJson(const nlohmann::json& obj, int64_t now, const Console& console);

// Decodes the bytes of a record file: a number too large for a double
// (1e999) or a bare NaN/Infinity is read as the text it was written as, so
// only its own field is repaired; values nested deeper than kMaxParseDepth
// are dropped while parsing. Gives a discarded value when the bytes are not
// JSON at all.
constexpr int kMaxParseDepth = 32;
nlohmann::json decodeRecordText(const std::string& bytes);

// Loads and saves the record in one folder.
struct RecordStoreDef {
  std::string dir;                 // documents folder, no trailing slash
  FileOps files;                   // real file system unless replaced
  Console console;                 // where diagnostics go
  std::function<double()> clock;   // wall clock, seconds since the epoch
};

// How many ".bad" copies are kept; older ones are deleted. Their numbers
// may have any number of digits.
constexpr int kKeptBadCopies = 10;

class RecordStore {
public:
  RecordStore() = default;
  explicit RecordStore(RecordStoreDef def);
  RecordStore(RecordStore&& o) noexcept;
  RecordStore& operator=(RecordStore&& o) noexcept;
  RecordStore(const RecordStore&) = delete;
  RecordStore& operator=(const RecordStore&) = delete;
  ~RecordStore();

  // Creates the documents folder when missing, takes the folder's lock,
  // removes stale temporary files and loads "myTable.json". With no file,
  // or one that cannot be used (moved first to "myTable.json.bad.N"), the
  // defaults are built, saved at once, and "ho salvato i dati" is written.
  // When the file cannot be read, or cannot be moved aside, or another app
  // holds the folder, or the lock file cannot be opened, the app runs on
  // what it has in memory and never writes the file; one console line says
  // so. A ".bad" copy never replaces anything already at its name.
  Record load();

  // Writes the whole record over "myTable.json" atomically. On failure a
  // console line gives the reason, the file keeps its previous content, and
  // false is returned; the caller's record is untouched, so the next save
  // writes it again. Always false (and silent) once saving is off.
  bool save(const Record& r);

  // False after load() turned saving off (see load()).
  bool saving() const { return saving_; }

  std::string path() const { return def_.dir + "/myTable.json"; }
  std::string lockPath() const { return path() + ".lock"; }
  // Temporary files are named "myTable.json.tmp.<process>.<n>".
  static bool isTempName(const std::string& name);
  const RecordStoreDef& def() const { return def_; }

private:
  void say(const std::string& line) const { if (def_.console) def_.console(line); }
  int64_t now() const;
  // "" when this app holds the folder, else why it does not.
  std::string lockFolder();
  void removeStaleTemps();
  // Moves the file aside under the next free ".bad" number; "" on success.
  std::string moveAside(std::string& name);

  RecordStoreDef def_;
  int lockFd_ = -1;
  bool saving_ = true;
  uint64_t tempCount_ = 0;
};

} // namespace nb
