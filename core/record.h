// The saved record `myTable` and its file "myTable.json" in the documents
// folder: everything the app remembers between launches.
//
// The record is loaded once at start-up and saved whole after every change.
// A save never tears the file: it is written to a temporary file in the same
// folder, flushed to disk and renamed over "myTable.json". A file that does
// not decode is kept as "myTable.json.bad" before the defaults replace it; a
// record with a bad field has that one field repaired and keeps the rest,
// unknown keys included.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

namespace nb {

// A console sink: one call per line, without the newline.
using Console = std::function<void(const std::string&)>;

// Result of reading a whole file.
enum class ReadStatus { Ok, Missing, Failed };

// File operations used by the record store. The defaults work on the real
// file system; a test swaps one of them to simulate a full disk or a crash.
// Operations that can fail return "" on success, else the reason.
struct FileOps {
  // Reads the file whole into `bytes`; on Failed, `error` says why.
  std::function<ReadStatus(const std::string& path, std::string& bytes, std::string& error)> read = readFile;
  // Creates or truncates the file, writes `bytes` and flushes them to disk.
  std::function<std::string(const std::string& path, const std::string& bytes)> write = writeFile;
  // Replaces `to` by `from` in one step (both in the same folder).
  std::function<std::string(const std::string& from, const std::string& to)> rename = renameFile;
  // Deletes a file; a missing file is not an error.
  std::function<void(const std::string& path)> remove = removeFile;

  static ReadStatus readFile(const std::string& path, std::string& bytes, std::string& error);
  static std::string writeFile(const std::string& path, const std::string& bytes);
  static std::string renameFile(const std::string& from, const std::string& to);
  static void removeFile(const std::string& path);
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

// Reads a record from a decoded JSON object. A field that is missing or of
// the wrong type takes its default (time stamps: `now`), a level is clamped
// to 0..100, an array is padded with defaults or cut to length. Each repaired
// field writes one line to `console`. Unknown keys go to `extra`.
Record recordFromJson(const nlohmann::json& obj, int64_t now, const Console& console);

// Loads and saves the record in one folder.
struct RecordStoreDef {
  std::string dir;                 // documents folder, no trailing slash
  FileOps files;                   // real file system unless replaced
  Console console;                 // where diagnostics go
  std::function<double()> clock;   // wall clock, seconds since the epoch
};

class RecordStore {
public:
  RecordStore() = default;
  explicit RecordStore(RecordStoreDef def);

  // Loads "myTable.json". With no file, or one that does not decode to a
  // JSON object (kept first as "myTable.json.bad"), the defaults are built,
  // saved at once, and "ho salvato i dati" is written.
  Record load();

  // Writes the whole record over "myTable.json" atomically. On failure a
  // console line gives the reason, the file keeps its previous content, and
  // false is returned; the caller's record is untouched, so the next save
  // writes it again.
  bool save(const Record& r);

  std::string path() const { return def_.dir + "/myTable.json"; }
  std::string badPath() const { return path() + ".bad"; }
  std::string tempPath() const { return path() + ".tmp"; }
  const RecordStoreDef& def() const { return def_; }

private:
  void say(const std::string& line) const { if (def_.console) def_.console(line); }
  int64_t now() const;
  void keepBad(const std::string* bytes);

  RecordStoreDef def_;
};

} // namespace nb
