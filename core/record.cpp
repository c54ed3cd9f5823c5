#include "core/record.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#ifndef __EMSCRIPTEN__
#include <sys/syscall.h>
#endif

namespace nb {

using json = nlohmann::json;

const std::array<const char*, 17> kRecordKeys = {
    "music",        "starStage",     "levelSalute",   "levelFelicita", "levelEnerigia", "levelFame",
    "timeSalute",   "timeFelicita",  "timeEnerigia",  "timeFame",      "levelSorriso",  "rotolo_Score",
    "pulizia_Score", "corsa_Score",  "countJigsaw",   "puzzleOpen",    "pieces"};

int64_t wholeSeconds(double v) {
  if (std::isnan(v)) return 0;
  if (v > kMaxSeconds) v = kMaxSeconds;
  if (v < -kMaxSeconds) v = -kMaxSeconds;
  return int64_t(std::floor(v));
}

// ---- real file operations -------------------------------------------------

static std::string errnoText(const char* what) {
  return std::string(what) + ": " + std::strerror(errno);
}

ReadStatus FileOps::readFile(const std::string& path, std::string& bytes, std::string& error) {
  // No link is followed and nothing blocks: a pipe or a device in the
  // record's place is refused, not waited on or read without end.
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return ReadStatus::Missing;
    if (errno == ELOOP) {
      error = "a link, not a file";
      return ReadStatus::Refused;
    }
    error = errnoText("open");
    return ReadStatus::Failed;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    error = errnoText("stat");
    ::close(fd);
    return ReadStatus::Failed;
  }
  if (!S_ISREG(st.st_mode)) {
    error = S_ISDIR(st.st_mode) ? "a folder, not a file" : "not a regular file";
    ::close(fd);
    return ReadStatus::Refused;
  }
  auto tooLarge = [&] {
    error = "larger than " + std::to_string(kMaxRecordBytes / 1024) + " KB";
    ::close(fd);
    return ReadStatus::Refused;
  };
  if (st.st_size > off_t(kMaxRecordBytes)) return tooLarge();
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
    if (bytes.size() > kMaxRecordBytes) return tooLarge(); // grew while read
  }
  ::close(fd);
  return ReadStatus::Ok;
}

std::string FileOps::writeFile(const std::string& path, const std::string& bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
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
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    (void)::fsync(fd);
    ::close(fd);
  }
#endif
  return "";
}

std::string FileOps::renameNewFile(const std::string& from, const std::string& to) {
#ifdef __EMSCRIPTEN__
  // The browser's file system has one writer, this page.
  struct stat st {};
  if (::lstat(to.c_str(), &st) == 0) return std::string("rename: ") + kNameTakenText;
  return renameFile(from, to);
#else
  // The kernel refuses a name that is taken, in the same step as the
  // rename; where the file system cannot do that, a hard link does the same.
  constexpr unsigned kNoReplace = 1; // RENAME_NOREPLACE
  if (::syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), kNoReplace) == 0) return "";
  if (errno == EEXIST) return std::string("rename: ") + kNameTakenText;
  if (errno != EINVAL && errno != ENOSYS) return errnoText("rename");
  if (::link(from.c_str(), to.c_str()) != 0)
    return errno == EEXIST ? std::string("rename: ") + kNameTakenText : errnoText("link");
  ::unlink(from.c_str());
  return "";
#endif
}

void FileOps::removeFile(const std::string& path) {
  if (::unlink(path.c_str()) != 0 && (errno == EISDIR || errno == EPERM)) ::rmdir(path.c_str());
}

std::vector<std::string> FileOps::listDir(const std::string& dir) {
  std::vector<std::string> out;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return out;
  while (dirent* e = ::readdir(d)) {
    std::string n = e->d_name;
    if (n != "." && n != "..") out.push_back(n);
  }
  ::closedir(d);
  return out;
}

// ---- record <-> JSON ------------------------------------------------------

// Whole values are written as integers so the file reads 100, not 100.0.
static json num(double v) {
  if (std::isfinite(v) && v == std::floor(v) && std::fabs(v) < 9007199254740992.0)
    return json(int64_t(v));
  return json(v);
}

Record defaultRecord(const std::function<double()>& now) {
  Record r;
  auto stamp = [&] { return now ? wholeSeconds(now()) : int64_t(0); };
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

json decodeRecordText(const std::string& bytes) {
  // Numbers a double cannot hold, and the bare words other writers use for
  // them, become text: the field that holds one is repaired alone instead
  // of the whole file being refused.
  std::string text;
  text.reserve(bytes.size() + 16);
  size_t i = 0, n = bytes.size();
  auto quoted = [&](size_t from, size_t to) {
    text += '"';
    text.append(bytes, from, to - from);
    text += '"';
  };
  while (i < n) {
    char c = bytes[i];
    if (c == '"') {
      // A lone half of a surrogate pair (\ud800) would make the whole file
      // unreadable: it becomes U+FFFD and only its own value is repaired.
      size_t j = i + 1;
      text += '"';
      auto surrogate = [&](size_t at, unsigned lo, unsigned hi) {
        if (at + 6 > n || bytes[at] != '\\' || (bytes[at + 1] != 'u' && bytes[at + 1] != 'U')) return false;
        std::string hex = bytes.substr(at + 2, 4);
        if (hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return false;
        unsigned v = unsigned(std::strtoul(hex.c_str(), nullptr, 16));
        return v >= lo && v <= hi;
      };
      while (j < n && bytes[j] != '"') {
        if (bytes[j] != '\\') {
          text += bytes[j++];
        } else if (surrogate(j, 0xD800, 0xDBFF) && surrogate(j + 6, 0xDC00, 0xDFFF)) {
          text.append(bytes, j, 12);
          j += 12;
        } else if (surrogate(j, 0xD800, 0xDFFF)) {
          text += "\\ufffd";
          j += 6;
        } else {
          text.append(bytes, j, std::min<size_t>(2, n - j));
          j += 2;
        }
      }
      if (j < n) text += '"';
      i = std::min(n, j + 1);
    } else if (c == '-' && bytes.compare(i + 1, 8, "Infinity") == 0) {
      quoted(i, i + 9);
      i += 9;
    } else if (c == '-' && bytes.compare(i + 1, 3, "NaN") == 0) {
      quoted(i, i + 4);
      i += 4;
    } else if (c == '-' || (c >= '0' && c <= '9')) {
      size_t j = i;
      while (j < n && std::strchr("0123456789+-.eE", bytes[j]) && bytes[j]) ++j;
      std::string tok = bytes.substr(i, j - i);
      char* end = nullptr;
      double v = std::strtod(tok.c_str(), &end);
      if (end && *end == 0 && std::isinf(v)) quoted(i, j);
      else text += tok;
      i = j;
    } else if (bytes.compare(i, 3, "NaN") == 0 || bytes.compare(i, 8, "Infinity") == 0) {
      size_t len = bytes[i] == 'N' ? 3 : 8;
      quoted(i, i + len);
      i += len;
    } else {
      text += c;
      ++i;
    }
  }
  // Parsing keeps its own stack on the heap, but copying, printing and
  // comparing values recurse: nothing deeper than a record needs is kept.
  json::parser_callback_t shallow = [](int depth, json::parse_event_t, json&) { return depth <= kMaxParseDepth; };
  return json::parse(text, shallow, false);
}

namespace {

// A value as a console line shows it: short, whatever the file holds.
std::string show(const json& v) {
  std::string s = v.dump(-1, ' ', false, json::error_handler_t::replace);
  if (s.size() > 48) s = s.substr(0, 40) + "...";
  return s;
}

// Levels of nesting below `v` (a scalar is 0); stops counting past `limit`.
int depthOf(const json& v, int limit) {
  if (!v.is_structured() || limit < 0) return 0;
  int d = 0;
  for (const json& e : v) {
    d = std::max(d, 1 + depthOf(e, limit - 1));
    if (d > limit) break;
  }
  return v.empty() ? 1 : d;
}

// Reads one field of a record, writing a line for each repair.
struct Reader {
  const json& obj;
  const Console& console;
  int64_t now;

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
    // U+FFFD stands for what could not be read (a lone surrogate).
    if (v->is_string() && v->get_ref<const std::string&>().size() <= 256 &&
        v->get_ref<const std::string&>().find("\xEF\xBF\xBD") == std::string::npos)
      out = v->get<std::string>();
    else repaired(key, "is " + show(*v) + ", not a short text; set to " + show(out));
  }

  // A finite number within lo..hi; anything else takes the default.
  void number(const char* key, double& out, double lo = -1e300, double hi = 1e300) const {
    const json* v = get(key, show(num(out)));
    if (!v) return;
    double d = v->is_number() ? v->get<double>() : NAN;
    if (!std::isfinite(d)) repaired(key, "is " + show(*v) + ", not a number; set to " + show(num(out)));
    else if (d < lo || d > hi)
      repaired(key, "is " + show(*v) + ", outside " + show(num(lo)) + " to " + show(num(hi)) + "; set to " +
                        show(num(out)));
    else out = d;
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
  // few million years cannot be a clock reading and take the default; a
  // moment more than a day ahead of now counts as now, or the decay would
  // stop until then.
  void stamp(const char* key, int64_t& out) const {
    const json* v = get(key, std::to_string(out));
    if (!v) return;
    double d = v->is_number() ? v->get<double>() : NAN;
    if (!std::isfinite(d) || std::fabs(d) > 1e14) {
      repaired(key, "is " + show(*v) + ", not a time in seconds; set to " + std::to_string(out));
      return;
    }
    int64_t t = v->is_number_integer() ? v->get<int64_t>() : int64_t(std::floor(d));
    if (t > now + 86400) {
      out = now;
      repaired(key, "is " + show(*v) + ", more than a day ahead; set to " + std::to_string(out));
      return;
    }
    out = t;
    if (!v->is_number_integer() && double(out) != d)
      repaired(key, "is " + show(*v) + ", not whole seconds; set to " + std::to_string(out));
  }

  static bool whole(const json& v, int& out, int lo, int hi) {
    if (!v.is_number()) return false;
    double d = v.get<double>();
    if (!std::isfinite(d) || d != std::floor(d) || d < lo || d > hi) return false;
    out = int(d);
    return true;
  }

  void count(const char* key, int& out, int lo, int hi) const {
    const json* v = get(key, std::to_string(out));
    if (!v) return;
    if (!whole(*v, out, lo, hi))
      repaired(key, "is " + show(*v) + ", not a whole number from " + std::to_string(lo) + " to " +
                        std::to_string(hi) + "; set to " + std::to_string(out));
  }

  // Fills `out` from a JSON array of 0s and 1s; elements that are absent or
  // hold anything else keep the value `out` already holds (the default).
  // Returns what was wrong, or "".
  template <size_t N>
  static std::string row(const json& v, std::array<int, N>& out) {
    if (!v.is_array()) return "not an array";
    std::string why;
    if (v.size() != N) why = "has " + std::to_string(v.size()) + " elements, not " + std::to_string(N);
    int bad = 0;
    for (size_t i = 0; i < N && i < v.size(); ++i)
      if (!whole(v[i], out[i], 0, 1)) ++bad;
    if (bad) why += std::string(why.empty() ? "" : ", ") + std::to_string(bad) + " not 0 or 1";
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
    if (!why.empty()) repaired(key, why + "; repaired to " + json(out).dump());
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
    if (!why.empty()) repaired(key, why + "; 0 where missing or wrong");
  }
};

} // namespace

Record recordFromJson(const json& obj, int64_t now, const Console& console) {
  Record r;
  r.timeSalute = r.timeFelicita = r.timeEnerigia = r.timeFame = now;
  if (!obj.is_object()) return r;
  Reader in{obj, console, now};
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
  // Scores are shown and compared as whole numbers by the games.
  in.number("rotolo_Score", r.rotolo_Score, 0, 1e9);
  in.number("pulizia_Score", r.pulizia_Score);
  in.number("corsa_Score", r.corsa_Score, 0, 1e9);
  // Each finished game adds 1; the jigsaw check divides it by 4.
  in.count("countJigsaw", r.countJigsaw, 0, 1000000);
  in.puzzle("puzzleOpen", r.puzzleOpen);
  in.pieces("pieces", r.pieces);
  size_t kept = 0;
  int dropped = 0;
  for (auto it = obj.begin(); it != obj.end(); ++it) {
    bool known = false;
    for (const char* k : kRecordKeys) known = known || it.key() == k;
    if (known) continue;
    size_t size = it.key().size() + (depthOf(it.value(), kMaxExtraDepth) > kMaxExtraDepth
                                          ? kMaxExtraBytes + 1
                                          : it.value().dump(-1, ' ', false, json::error_handler_t::replace).size());
    if (kept + size > kMaxExtraBytes) {
      ++dropped;
      continue;
    }
    kept += size;
    r.extra[it.key()] = it.value();
  }
  if (dropped && console)
    console("myTable.json: " + std::to_string(dropped) + " unknown key" + (dropped == 1 ? "" : "s") +
            " dropped (nested too deep or too large)");
  return r;
}

// ---- the store ------------------------------------------------------------

RecordStore::RecordStore(RecordStoreDef def) : def_(std::move(def)) {}

RecordStore::RecordStore(RecordStore&& o) noexcept
    : def_(std::move(o.def_)), lockFd_(o.lockFd_), saving_(o.saving_), tempCount_(o.tempCount_) {
  o.lockFd_ = -1;
}

RecordStore& RecordStore::operator=(RecordStore&& o) noexcept {
  if (this != &o) {
    if (lockFd_ >= 0) ::close(lockFd_);
    def_ = std::move(o.def_);
    lockFd_ = o.lockFd_;
    saving_ = o.saving_;
    tempCount_ = o.tempCount_;
    o.lockFd_ = -1;
  }
  return *this;
}

RecordStore::~RecordStore() {
  if (lockFd_ >= 0) ::close(lockFd_);
}

int64_t RecordStore::now() const { return def_.clock ? wholeSeconds(def_.clock()) : 0; }

bool RecordStore::isTempName(const std::string& name) { return name.rfind("myTable.json.tmp", 0) == 0; }

// Makes `dir` and its missing parents.
static void makeDirs(const std::string& dir) {
  for (size_t i = 1; i <= dir.size(); ++i)
    if (i == dir.size() || dir[i] == '/') ::mkdir(dir.substr(0, i).c_str(), 0755);
}

// One app at a time writes a documents folder: the lock lives as long as
// the store and goes with the process, however it ends. A lock file that
// cannot be opened (a folder in its place) means no saving: without it,
// two apps could write the folder at once.
std::string RecordStore::lockFolder() {
#ifdef __EMSCRIPTEN__
  return "";
#else
  std::string err;
  for (int attempt = 0; attempt < 2 && lockFd_ < 0; ++attempt) {
    lockFd_ = ::open(lockPath().c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (lockFd_ < 0) err = errnoText("open");
    if (lockFd_ < 0 && errno == ELOOP) ::unlink(lockPath().c_str());
  }
  if (lockFd_ < 0)
    return "myTable.json.lock cannot be opened (" + err + "); this Nubik will not save";
  if (::flock(lockFd_, LOCK_EX | LOCK_NB) == 0) return "";
  ::close(lockFd_);
  lockFd_ = -1;
  return "myTable.json is in use by another Nubik on this folder; this one will not save";
#endif
}

void RecordStore::removeStaleTemps() {
  for (const std::string& n : def_.files.list(def_.dir))
    if (isTempName(n)) def_.files.remove(def_.dir + "/" + n);
}

namespace {

// Decimal numbers of any length, as text without leading zeros.
std::string canonical(const std::string& digits) {
  size_t nz = digits.find_first_not_of('0');
  return nz == std::string::npos ? "0" : digits.substr(nz);
}

bool numberLess(const std::string& a, const std::string& b) {
  return a.size() != b.size() ? a.size() < b.size() : a < b;
}

std::string plusOne(std::string n) {
  for (size_t i = n.size(); i-- > 0;) {
    if (n[i] != '9') {
      ++n[i];
      return n;
    }
    n[i] = '0';
  }
  return "1" + n;
}

} // namespace

std::string RecordStore::moveAside(std::string& name) {
  const std::string base = "myTable.json.bad.";
  // Every numbered copy counts, whatever the length of its number.
  std::vector<std::pair<std::string, std::string>> taken; // number, name
  std::string last = "0";
  for (const std::string& n : def_.files.list(def_.dir)) {
    if (n.rfind(base, 0) != 0 || n.size() == base.size()) continue;
    if (n.find_first_not_of("0123456789", base.size()) != std::string::npos) continue;
    std::string k = canonical(n.substr(base.size()));
    taken.push_back({k, n});
    if (numberLess(last, k)) last = k;
  }
  // A name that turns out to be taken (made since the folder was listed,
  // or not listed) is never replaced: the next number is tried.
  std::string err;
  for (int attempt = 0; attempt < 16; ++attempt) {
    last = plusOne(last);
    name = base + last;
    err = def_.files.renameNew(path(), def_.dir + "/" + name);
    if (err.empty() || err.find(kNameTakenText) == std::string::npos) break;
  }
  if (!err.empty()) return err;
  std::sort(taken.begin(), taken.end(), [](const auto& a, const auto& b) { return numberLess(b.first, a.first); });
  for (size_t i = kKeptBadCopies - 1; i < taken.size(); ++i) def_.files.remove(def_.dir + "/" + taken[i].second);
  return "";
}

Record RecordStore::load() {
  makeDirs(def_.dir);
  if (std::string why = lockFolder(); !why.empty()) {
    saving_ = false;
    say(why);
  } else {
    removeStaleTemps();
  }
  std::string bytes, err;
  ReadStatus st = def_.files.read(path(), bytes, err);
  std::string why;
  if (st == ReadStatus::Ok) {
    json j = decodeRecordText(bytes);
    if (!j.is_discarded() && j.is_object()) return recordFromJson(j, now(), def_.console);
    why = "does not hold a record";
  } else if (st == ReadStatus::Refused) {
    why = "is " + err;
  } else if (st == ReadStatus::Failed) {
    // Perhaps only for now: the file stays as it is and is not written.
    if (saving_) say("myTable.json could not be read (" + err + "); running on defaults without saving");
    saving_ = false;
  }
  if (!why.empty() && saving_) {
    std::string name;
    std::string moveErr = moveAside(name);
    if (moveErr.empty()) {
      say("myTable.json " + why + "; kept it as " + name);
    } else {
      say("myTable.json " + why + " and could not be kept aside (" + moveErr +
          "); running on defaults without saving");
      saving_ = false;
    }
  }
  Record r = defaultRecord(def_.clock);
  if (saving_) {
    save(r);
    say("ho salvato i dati");
  }
  return r;
}

bool RecordStore::save(const Record& r) {
  if (!saving_) return false;
  std::string text = recordToJson(r).dump(-1, ' ', false, json::error_handler_t::replace);
  std::string err, tmp;
  // A name of our own each time; one taken by something else is skipped.
  for (int attempt = 0; attempt < 4; ++attempt) {
    tmp = path() + ".tmp." + std::to_string(long(::getpid())) + "." + std::to_string(++tempCount_);
    err = def_.files.write(tmp, text);
    if (err.rfind("open: ", 0) != 0 || err.find(std::strerror(EEXIST)) == std::string::npos) break;
    tmp.clear();
  }
  if (err.empty()) {
    err = def_.files.rename(tmp, path());
    if (err.empty()) return true;
  }
  if (!tmp.empty()) def_.files.remove(tmp);
  say("myTable.json not saved (" + err + ")");
  return false;
}

} // namespace nb
