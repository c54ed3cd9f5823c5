#include "core/record.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sstream>
#include <unistd.h>

namespace nb {

using json = nlohmann::json;

const std::array<const char*, 17> kRecordKeys = {
    "music",        "starStage",     "levelSalute",   "levelFelicita", "levelEnerigia", "levelFame",
    "timeSalute",   "timeFelicita",  "timeEnerigia",  "timeFame",      "levelSorriso",  "rotolo_Score",
    "pulizia_Score", "corsa_Score",  "countJigsaw",   "puzzleOpen",    "pieces"};

// ---- real file operations -------------------------------------------------

static std::string errnoText(const char* what) {
  return std::string(what) + ": " + std::strerror(errno);
}

ReadStatus FileOps::readFile(const std::string& path, std::string& bytes, std::string& error) {
  int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) {
    if (errno == ENOENT) return ReadStatus::Missing;
    error = errnoText("open");
    return ReadStatus::Failed;
  }
  bytes.clear();
  char buf[8192];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      error = errnoText("read");
      ::close(fd);
      return ReadStatus::Failed;
    }
    bytes.append(buf, size_t(n));
  }
  ::close(fd);
  return ReadStatus::Ok;
}

std::string FileOps::writeFile(const std::string& path, const std::string& bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return errnoText("open");
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      std::string e = errnoText("write");
      ::close(fd);
      return e;
    }
    done += size_t(n);
  }
#ifndef __EMSCRIPTEN__
  // The bytes must be on disk before the rename makes them the record;
  // the browser store has no such step.
  if (::fsync(fd) != 0) {
    std::string e = errnoText("fsync");
    ::close(fd);
    return e;
  }
#endif
  if (::close(fd) != 0) return errnoText("close");
  return "";
}

std::string FileOps::renameFile(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return errnoText("rename");
#ifndef __EMSCRIPTEN__
  // Make the new directory entry itself durable. A folder that cannot be
  // opened or flushed does not undo the rename, so failures are ignored.
  std::string dir = ".";
  size_t slash = to.rfind('/');
  if (slash != std::string::npos) dir = slash == 0 ? "/" : to.substr(0, slash);
  int fd = ::open(dir.c_str(), O_RDONLY);
  if (fd >= 0) {
    (void)::fsync(fd);
    ::close(fd);
  }
#endif
  return "";
}

void FileOps::removeFile(const std::string& path) { ::unlink(path.c_str()); }

// ---- record <-> JSON ------------------------------------------------------

// Whole values are written as integers so the file reads 100, not 100.0.
static json num(double v) {
  if (std::isfinite(v) && v == std::floor(v) && std::fabs(v) < 9007199254740992.0)
    return json(int64_t(v));
  return json(v);
}

Record defaultRecord(const std::function<double()>& now) {
  Record r;
  auto stamp = [&] { return now ? int64_t(std::floor(now())) : int64_t(0); };
  r.timeSalute = stamp();
  r.timeFelicita = stamp();
  r.timeEnerigia = stamp();
  r.timeFame = stamp();
  return r;
}

json recordToJson(const Record& r) {
  json j = r.extra.is_object() ? r.extra : json::object();
  j["music"] = r.music;
  j["starStage"] = num(r.starStage);
  j["levelSalute"] = num(r.levelSalute);
  j["levelFelicita"] = num(r.levelFelicita);
  j["levelEnerigia"] = num(r.levelEnerigia);
  j["levelFame"] = num(r.levelFame);
  j["timeSalute"] = r.timeSalute;
  j["timeFelicita"] = r.timeFelicita;
  j["timeEnerigia"] = r.timeEnerigia;
  j["timeFame"] = r.timeFame;
  j["levelSorriso"] = num(r.levelSorriso);
  j["rotolo_Score"] = num(r.rotolo_Score);
  j["pulizia_Score"] = num(r.pulizia_Score);
  j["corsa_Score"] = num(r.corsa_Score);
  j["countJigsaw"] = r.countJigsaw;
  j["puzzleOpen"] = r.puzzleOpen;
  j["pieces"] = r.pieces;
  return j;
}

namespace {

std::string show(const json& v) { return v.dump(); }

// Reads one field of a record, writing a line for each repair.
struct Reader {
  const json& obj;
  const Console& console;

  void repaired(const char* key, const std::string& why) const {
    if (console) console(std::string("myTable.json: ") + key + " " + why);
  }

  // The value under `key`, or null after reporting it missing.
  const json* get(const char* key, const std::string& fallback) const {
    auto it = obj.find(key);
    if (it == obj.end()) {
      repaired(key, "missing, set to " + fallback);
      return nullptr;
    }
    return &*it;
  }

  void text(const char* key, std::string& out) const {
    const json* v = get(key, show(out));
    if (!v) return;
    if (v->is_string()) out = v->get<std::string>();
    else repaired(key, "is " + show(*v) + ", not text; set to " + show(out));
  }

  // Any finite number.
  void number(const char* key, double& out) const {
    const json* v = get(key, show(num(out)));
    if (!v) return;
    if (v->is_number() && std::isfinite(v->get<double>())) out = v->get<double>();
    else repaired(key, "is " + show(*v) + ", not a number; set to " + show(num(out)));
  }

  // A level: a number clamped to 0..100; not a number (or NaN) takes the default.
  void level(const char* key, double& out) const {
    const json* v = get(key, show(num(out)));
    if (!v) return;
    double d = v->is_number() ? v->get<double>() : NAN;
    if (std::isnan(d)) {
      repaired(key, "is " + show(*v) + ", not a number; set to " + show(num(out)));
      return;
    }
    out = d < 0 ? 0.0 : d > 100 ? 100.0 : d;
    if (out != d) repaired(key, "is " + show(*v) + ", outside 0 to 100; set to " + show(num(out)));
  }

  // Whole seconds since the epoch; a fraction is dropped. Values beyond a
  // few million years cannot be a clock reading and take the default.
  void stamp(const char* key, int64_t& out) const {
    const json* v = get(key, std::to_string(out));
    if (!v) return;
    double d = v->is_number() ? v->get<double>() : NAN;
    if (!std::isfinite(d) || std::fabs(d) > 1e14) {
      repaired(key, "is " + show(*v) + ", not a time in seconds; set to " + std::to_string(out));
      return;
    }
    if (v->is_number_integer()) {
      out = v->get<int64_t>();
      return;
    }
    out = int64_t(std::floor(d));
    if (double(out) != d) repaired(key, "is " + show(*v) + ", not whole seconds; set to " + std::to_string(out));
  }

  static bool whole(const json& v, int& out) {
    if (!v.is_number()) return false;
    double d = v.get<double>();
    if (!std::isfinite(d) || d != std::floor(d) || d < -2147483648.0 || d > 2147483647.0) return false;
    out = int(d);
    return true;
  }

  void count(const char* key, int& out) const {
    const json* v = get(key, std::to_string(out));
    if (!v) return;
    if (!whole(*v, out)) repaired(key, "is " + show(*v) + ", not a whole number; set to " + std::to_string(out));
  }

  // Fills `out` from a JSON array of whole numbers; elements that are absent
  // or not whole numbers keep the value `out` already holds (the default).
  // Returns what was wrong, or "".
  template <size_t N>
  static std::string row(const json& v, std::array<int, N>& out) {
    if (!v.is_array()) return "not an array";
    std::string why;
    if (v.size() != N) why = "has " + std::to_string(v.size()) + " elements, not " + std::to_string(N);
    int bad = 0;
    for (size_t i = 0; i < N && i < v.size(); ++i)
      if (!whole(v[i], out[i])) ++bad;
    if (bad) why += std::string(why.empty() ? "" : ", ") + std::to_string(bad) + " not whole numbers";
    return why;
  }

  void puzzle(const char* key, std::array<int, kPictures>& out) const {
    const json* v = get(key, show(json(out)));
    if (!v) return;
    std::array<int, kPictures> got = out;
    std::string why = row(*v, got);
    if (why == "not an array") {
      repaired(key, "is " + show(*v) + ", not an array; set to " + show(json(out)));
      return;
    }
    out = got;
    if (!why.empty()) repaired(key, why + "; repaired to " + show(json(out)));
  }

  void pieces(const char* key, std::array<std::array<int, kPieces>, kPictures>& out) const {
    const json* v = get(key, "all 0");
    if (!v) return;
    if (!v->is_array()) {
      repaired(key, "is " + show(*v) + ", not an array; set to all 0");
      return;
    }
    std::string why;
    if (v->size() != kPictures)
      why = "has " + std::to_string(v->size()) + " pictures, not " + std::to_string(kPictures);
    for (size_t n = 0; n < kPictures && n < v->size(); ++n) {
      std::string w = row((*v)[n], out[n]);
      if (!w.empty()) why += std::string(why.empty() ? "" : ", ") + "picture " + std::to_string(n + 1) + " " + w;
    }
    if (!why.empty()) repaired(key, why + "; padded with 0 where missing");
  }
};

} // namespace

Record recordFromJson(const json& obj, int64_t now, const Console& console) {
  Record r;
  r.timeSalute = r.timeFelicita = r.timeEnerigia = r.timeFame = now;
  if (!obj.is_object()) return r;
  Reader in{obj, console};
  in.text("music", r.music);
  in.number("starStage", r.starStage);
  in.level("levelSalute", r.levelSalute);
  in.level("levelFelicita", r.levelFelicita);
  in.level("levelEnerigia", r.levelEnerigia);
  in.level("levelFame", r.levelFame);
  in.stamp("timeSalute", r.timeSalute);
  in.stamp("timeFelicita", r.timeFelicita);
  in.stamp("timeEnerigia", r.timeEnerigia);
  in.stamp("timeFame", r.timeFame);
  in.number("levelSorriso", r.levelSorriso);
  in.number("rotolo_Score", r.rotolo_Score);
  in.number("pulizia_Score", r.pulizia_Score);
  in.number("corsa_Score", r.corsa_Score);
  in.count("countJigsaw", r.countJigsaw);
  in.puzzle("puzzleOpen", r.puzzleOpen);
  in.pieces("pieces", r.pieces);
  for (auto it = obj.begin(); it != obj.end(); ++it) {
    bool known = false;
    for (const char* k : kRecordKeys) known = known || it.key() == k;
    if (!known) r.extra[it.key()] = it.value();
  }
  return r;
}

// ---- the store ------------------------------------------------------------

RecordStore::RecordStore(RecordStoreDef def) : def_(std::move(def)) {}

int64_t RecordStore::now() const {
  return def_.clock ? int64_t(std::floor(def_.clock())) : 0;
}

// Keeps a file that cannot be used as "myTable.json.bad" before the defaults
// are saved over it, so the player's progress can still be recovered by hand.
// With the bytes at hand they are copied; otherwise the file is moved.
void RecordStore::keepBad(const std::string* bytes) {
  std::string err = bytes ? def_.files.write(badPath(), *bytes) : def_.files.rename(path(), badPath());
  if (err.empty()) say("myTable.json does not hold a record; kept it as myTable.json.bad");
  else say("myTable.json does not hold a record and could not be kept as myTable.json.bad (" + err + ")");
}

Record RecordStore::load() {
  std::string bytes, err;
  ReadStatus st = def_.files.read(path(), bytes, err);
  if (st == ReadStatus::Ok) {
    json j = json::parse(bytes, nullptr, false);
    if (!j.is_discarded() && j.is_object()) return recordFromJson(j, now(), def_.console);
    keepBad(&bytes);
  } else if (st == ReadStatus::Failed) {
    say("myTable.json could not be read (" + err + ")");
    keepBad(nullptr);
  }
  Record r = defaultRecord(def_.clock);
  save(r);
  say("ho salvato i dati");
  return r;
}

bool RecordStore::save(const Record& r) {
  std::string text = recordToJson(r).dump();
  std::string err = def_.files.write(tempPath(), text);
  if (err.empty()) {
    err = def_.files.rename(tempPath(), path());
    if (err.empty()) return true;
  }
  def_.files.remove(tempPath());
  say("myTable.json not saved (" + err + ")");
  return false;
}

} // namespace nb
