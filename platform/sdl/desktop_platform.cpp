/*
 * Gives the app its desktop services: console lines, clock, notifications, alerts, photos, mail
 * and the helper programs behind them. Little of it finishes in the call that asks: an alert waits
 * in alert_ until the window loop takes it, while notifications and running helpers wait in lists
 * that poll goes through, so poll has to be called regularly for their lines and callbacks to
 * come. A scripted configuration replaces the clock, the camera and the picture choices with
 * preset values, leaves alerts for the script to press and starts no mail program.
 */
#include "platform/sdl/desktop_platform.h"

#include "engine/files.h"
#include "engine/script.h"
#include "engine/utc.h"
#include "platform/sdl/camera.h"
#include "platform/sdl/mail.h"

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <algorithm>
#include <fstream>

// posix_spawn takes the environment as an argument; passing this one lets helpers inherit the
// display and session variables.
extern char** environ;

namespace nb {


namespace {

// UTF-8 for one code point (a bad one gives U+FFFD).
void appendUtf8(std::string& out, unsigned long c) {
  // Zero counts as bad too, so a reference such as &#0; cannot put a NUL into the text. D800 to
  // DFFF are surrogate halves, which have no UTF-8 form.
  if (c == 0 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += char(0xC0 | (c >> 6));
    out += char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    // Example: U+20AC gives E2 82 AC, from its top 4, middle 6 and low 6 bits.
    out += char(0xE0 | (c >> 12));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  } else {
    out += char(0xF0 | (c >> 18));
    out += char(0x80 | ((c >> 12) & 0x3F));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  }
}

// `s` with its character references decoded: the named ones an escaped
// text uses and numeric ones; anything else is kept as written.
std::string decodeEntities(const std::string& s) {
  static const struct { const char* name; const char* text; } kNamed[] = {
      {"amp", "&"}, {"lt", "<"}, {"gt", ">"}, {"quot", "\""}, {"apos", "'"}, {"nbsp", "\xC2\xA0"}};
  std::string out;
  for (size_t i = 0; i < s.size();) {
    size_t semi = s[i] == '&' ? s.find(';', i) : std::string::npos;
    // An ampersand with no semicolon within ten characters is plain text. The limit also leaves at
    // most eight digits after &#, which strtoul can hold even where long has 32 bits.
    if (semi == std::string::npos || semi - i > 10) {
      out += s[i++];
      continue;
    }
    std::string ref = s.substr(i + 1, semi - i - 1);
    bool done = false;
    if (ref.size() > 1 && ref[0] == '#') {
      bool hex = ref[1] == 'x' || ref[1] == 'X';
      std::string digits = ref.substr(hex ? 2 : 1);
      // Checked by hand because strtoul would accept a sign or leading spaces and stop quietly at
      // the first wrong character.
      if (!digits.empty() && digits.find_first_not_of(hex ? "0123456789abcdefABCDEF" : "0123456789") == std::string::npos) {
        appendUtf8(out, std::strtoul(digits.c_str(), nullptr, hex ? 16 : 10));
        done = true;
      }
    } else {
      for (auto& n : kNamed)
        if (ref == n.name) {
          out += n.text;
          done = true;
        }
    }
    // An unknown reference gives up just its ampersand here; the scan goes on right behind it, so
    // a valid reference further along is still found.
    if (done) i = semi + 1;
    else out += s[i++];
  }
  return out;
}

}  // namespace

// Copies the text between tags with references decoded, turns br and p tags into line breaks and
// puts a link's target behind its text: <a href="page">Card</a> becomes "Card: page". Other tags
// vanish.
std::string htmlToText(const std::string& html) {
  std::string out, href;
  for (size_t i = 0; i < html.size();) {
    if (html[i] != '<') {
      size_t next = html.find('<', i);
      if (next == std::string::npos) next = html.size();
      out += decodeEntities(html.substr(i, next - i));
      i = next;
      continue;
    }
    size_t end = html.find('>', i);
    // A tag that is not closed ends the conversion; what came before it is returned.
    if (end == std::string::npos) break;
    std::string tag = html.substr(i + 1, end - i - 1);
    for (char& c : tag) c = char(std::tolower((unsigned char)c));
    if (tag == "br" || tag == "br/" || tag == "br /" || tag == "p" || tag == "/p") {
      out += '\n';
    } else if (tag.rfind("a ", 0) == 0) {
      size_t h = tag.find("href=");
      href.clear();
      if (h != std::string::npos && h + 5 < tag.size()) {
        // The lower-cased tag serves for matching alone; the target is cut from html so that it
        // keeps its case. The tag starts at i + 1, and 5 skips "href=". In <a href="P"> h is 2, so
        // the quote is at i + 8 and the target starts at i + 9.
        char q = html[i + 1 + h + 5];
        size_t from = i + 1 + h + 5 + (q == '"' || q == '\'' ? 1 : 0);
        size_t to = (q == '"' || q == '\'') ? html.find(q, from) : html.find_first_of(" >", from);
        if (to != std::string::npos) href = decodeEntities(html.substr(from, to - from));
      }
    } else if (tag == "/a" && !href.empty()) {
      out += ": " + href;
      // Cleared so that a stray closing tag does not repeat the target.
      href.clear();
    }
    i = end + 1;
  }
  return out;
}

// An empty variable counts as unset. With neither XDG_DATA_HOME nor HOME the folder is placed
// under the current directory.
std::string defaultDocumentsDir() {
  const char* x = std::getenv("XDG_DATA_HOME");
  if (x && *x) return std::string(x) + "/nubik";
  const char* h = std::getenv("HOME");
  return std::string(h && *h ? h : ".") + "/.local/share/nubik";
}

bool makeDirs(const std::string& path) {
  if (path.empty()) return false;
  struct stat st;
  if (stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  size_t slash = path.find_last_of('/');
  // The result for the parent is not needed: if it could not be made, the mkdir below fails as
  // well.
  if (slash != std::string::npos && slash > 0) makeDirs(path.substr(0, slash));
  // The second look accepts a folder that exists by now, made meanwhile by another process or, for
  // a path like "a/b/", by the call for the parent "a/b".
  return mkdir(path.c_str(), 0755) == 0 || (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode));
}

namespace {

// The program's path when it is on PATH, else "".
std::string onPath(const std::string& name) {
  const char* p = std::getenv("PATH");
  std::string path = p ? p : "";
  size_t from = 0;
  while (from <= path.size()) {
    size_t to = path.find(':', from);
    if (to == std::string::npos) to = path.size();
    std::string dir = path.substr(from, to - from);
    // Empty entries, which a shell reads as the current directory, are skipped.
    if (!dir.empty()) {
      std::string f = dir + "/" + name;
      if (access(f.c_str(), X_OK) == 0) return f;
    }
    from = to + 1;
  }
  return "";
}

// What a program prints, run with an argument vector (no shell) and its
// errors dropped; false when it cannot be started or does not end well.
bool runForOutput(const std::vector<std::string>& args, std::string& out) {
  // The argument vector wants writable char pointers, so they point into this copy, which has to
  // outlive the spawn call.
  std::vector<std::string> a = args;
  std::vector<char*> argv;
  for (auto& s : a) argv.push_back(s.data());
  argv.push_back(nullptr);
  int fds[2];
  if (pipe(fds) != 0) return false;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
  posix_spawn_file_actions_addclose(&fa, fds[0]);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int r = posix_spawn(&pid, a[0].c_str(), &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  // The parent's write end must go, or the read loop below would never see the end of the output.
  close(fds[1]);
  if (r != 0) {
    close(fds[0]);
    return false;
  }
  char buf[4096];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) != 0) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    // Past 64 KiB the output is still read but dropped, so that the program does not block on a
    // full pipe. The size is tested before appending, so out can end up to 4095 bytes over the
    // limit.
    if (out.size() < 65536) out.append(buf, size_t(n));
  }
  close(fds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The largest picture file the photo library copies.
constexpr size_t kMaxLibraryFile = size_t(64) << 20;

}  // namespace

// wall_ is the clock of scripted runs: it starts at the configured epoch and stands in for system
// time in wallClock.
DesktopPlatform::DesktopPlatform(DesktopConfig c) : cfg_(std::move(c)) {
  wall_ = cfg_.epoch;
  makeDirs(cfg_.docs);
}

DesktopPlatform::~DesktopPlatform() {
  // Collects helpers that have already ended without waiting for the others: a mail window may
  // stay open after the app closes.
  for (const Helper& c : children_) waitpid(c.pid, nullptr, WNOHANG);
}

std::string picturesFolder() {
  const char* h = std::getenv("HOME");
  std::string home = h && *h ? h : ".";
  std::string prog = onPath("xdg-user-dir");
  std::string out;
  // Waits for xdg-user-dir to finish. Its answer counts only as a single absolute path other than
  // the home folder; otherwise Pictures under home is used.
  if (!prog.empty() && runForOutput({prog, "PICTURES"}, out)) {
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    // Without a pictures folder of its own it names the home folder.
    if (!out.empty() && out[0] == '/' && out.find('\n') == std::string::npos && out != home && out != home + "/")
      return out;
  }
  return home + "/Pictures";
}

// Starts a helper and returns at once. True means it started, not that it succeeded: poll notices
// its end, prints onFailure if it failed and then calls done with its output. On false neither
// happens, so the caller can try another way.
bool DesktopPlatform::spawn(const std::vector<std::string>& args, const std::string& onFailure,
                            std::function<void(bool, const std::string&)> done) {
  std::vector<std::string> a = args;
  std::vector<char*> argv;
  for (auto& s : a) argv.push_back(s.data());
  argv.push_back(nullptr);
  // Without done both stay -1 and the helper keeps this process's own stdout.
  int fds[2] = {-1, -1};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (done) {
    if (pipe(fds) != 0) return false;
    // poll reads this end from the frame loop, which must not stall while the helper is silent.
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
    // Keeps helpers started later from inheriting this end.
    fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
  }
  pid_t pid = 0;
  int r = posix_spawn(&pid, a[0].c_str(), &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (fds[1] >= 0) close(fds[1]);
  if (r != 0) {
    if (fds[0] >= 0) close(fds[0]);
    return false;
  }
  Helper h;
  h.pid = pid;
  h.onFailure = onFailure;
  h.outFd = fds[0];
  h.done = std::move(done);
  children_.push_back(std::move(h));
  return true;
}

bool DesktopPlatform::hasCamera() const { return cfg_.scripted ? cameraPresent : v4l2HasCamera(); }

// The chooser used when zenity is missing or does not start: an alert with up to eight pictures as
// buttons. done gets the chosen path, or "" at once when the folder holds no pictures.
void DesktopPlatform::pickFromList(const std::string& folder, std::function<void(std::string)> done) {
  std::vector<std::pair<long, std::string>> found;
  if (DIR* d = opendir(folder.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name, low = n;
      for (char& c : low) c = char(std::tolower((unsigned char)c));
      auto ends = [&](const char* x) {
        std::string t = x;
        // The name must be longer than the ending, so a file called just ".jpg" is not a picture.
        return low.size() > t.size() && low.compare(low.size() - t.size(), t.size(), t) == 0;
      };
      if (!ends(".jpg") && !ends(".jpeg") && !ends(".png")) continue;
      struct stat st;
      // stat follows links, so a link to a regular file is offered too.
      if (stat((folder + "/" + n).c_str(), &st) == 0 && S_ISREG(st.st_mode)) found.push_back({(long)st.st_mtime, n});
    }
    closedir(d);
  }
  if (found.empty()) {
    print("photo library: no pictures in " + folder);
    done("");
    return;
  }
  std::sort(found.begin(), found.end(), [](auto& a, auto& b) { return a.first > b.first; });
  if (found.size() > 8) found.resize(8);
  AlertRequest a;
  a.title = "Choose a picture";
  a.message = "The newest pictures in " + folder + ":";
  for (auto& f : found) a.buttons.push_back(f.second);
  a.buttons.push_back("Cancel");
  // Captured by value, since the button is pressed after this function has returned. Buttons count
  // from 1: with eight pictures, 1 to 8 pick one and 9 is Cancel. Cancel stays last because the
  // window loop treats a closed box as the last button.
  a.onButton = [folder, found, done](int b) {
    done(b >= 1 && b <= (int)found.size() ? folder + "/" + found[size_t(b - 1)].second : "");
  };
  showAlert(std::move(a));
}

DeviceInfo DesktopPlatform::device() const {
  DeviceInfo d;
  // The desktop app is the app's desktop simulator: recordings are
  // "audiofile.aif", and the device is neither Android nor tall.
  d.platformName = "simulator";
  d.isSimulator = true;
  d.isAndroid = false;
  d.isTall = false;
  d.pixelWidth = cfg_.pixelWidth;
  d.pixelHeight = cfg_.pixelHeight;
  return d;
}

// Seconds since 1970 in UTC, the same scale as the notification times that poll compares with it.
double DesktopPlatform::wallClock() const {
  if (cfg_.scripted) return wall_;
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

void DesktopPlatform::print(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  // Flushed per line, as stdout into a pipe or file would otherwise hold lines back.
  std::fflush(stdout);
}

void DesktopPlatform::scheduleNotification(const Notification& n) {
  // Held in memory until its time comes or it is cancelled. One whose time has already passed is
  // printed at the next poll.
  notes_.push_back(n);
  print("notification scheduled for " + isoUtc(n.at) + " (badge " + std::to_string(n.badge) + "): " + n.alert);
}

void DesktopPlatform::cancelAllNotifications() {
  if (!notes_.empty()) print("notifications cancelled: " + std::to_string(notes_.size()));
  notes_.clear();
}

void DesktopPlatform::poll() {
  double now = wallClock();
  for (size_t i = 0; i < notes_.size();) {
    if (notes_[i].at <= now) {
      print("notification: " + notes_[i].alert);
      // The next entry moves into this place, so i stays.
      notes_.erase(notes_.begin() + long(i));
    } else {
      ++i;
    }
  }
  for (size_t i = 0; i < children_.size();) {
    Helper& c = children_[i];
    // The pipe is drained on every poll while the helper runs, so that a long output cannot fill
    // it and block the helper.
    if (c.outFd >= 0) {
      char buf[4096];
      ssize_t n;
      while ((n = read(c.outFd, buf, sizeof buf)) > 0) c.out.append(buf, size_t(n));
    }
    int status = 0;
    pid_t r = waitpid(c.pid, &status, WNOHANG);
    // Zero means that it is still running.
    if (r == 0) {
      ++i;
      continue;
    }
    // Being killed by a signal, or a failed waitpid, counts as failure just like a non-zero exit.
    bool failed = r < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0;
    if (failed && !c.onFailure.empty()) print(c.onFailure);
    if (c.outFd >= 0) close(c.outFd);
    // Moved out and erased before the callback runs: done may start another helper, and growing
    // children_ would leave c dangling.
    Helper done = std::move(c);
    children_.erase(children_.begin() + long(i));
    if (done.done) done.done(!failed, done.out);
  }
}

// One alert waits at a time and a newer one takes its place. Scripted runs also keep a list of all
// that were shown.
void DesktopPlatform::showAlert(AlertRequest req) {
  if (cfg_.scripted) alertsShown.push_back(req);
  if (alert_) print("alert: \"" + alert_->title + "\" replaced by a newer alert");
  alert_ = std::move(req);
}

std::optional<AlertRequest> DesktopPlatform::takeAlert() {
  if (cfg_.scripted) return std::nullopt;  // the script presses the buttons
  std::optional<AlertRequest> a = std::move(alert_);
  // A moved-from optional still counts as holding a value; without the reset the loop would be
  // given an emptied alert again on its next pass.
  alert_.reset();
  return a;
}

bool DesktopPlatform::pressAlert(int n, std::string& why) {
  // The prefix reaches the free function, which this member's name would hide. It works on the
  // waiting alert itself.
  return nb::pressAlert(alert_, n, why);
}

// Passes done the path of a picture, or "" for none. Scripted runs and the camera answer before
// this returns; the library usually answers later, from poll or from an alert button.
void DesktopPlatform::pickPhoto(PhotoSource src, std::function<void(std::string)> done) {
  std::string pic;
  if (cfg_.scripted) {
    pic = src == PhotoSource::Camera ? (cameraPresent ? cameraPicture : "") : libraryPicture;
    if (done) done(pic);
    return;
  }
  if (!done) return;
  if (src == PhotoSource::Camera) {
    std::string path = cfg_.docs + "/camera.jpg", why;
    if (v4l2Capture(path, why)) return done(path);
    print("camera: " + why);
    return done("");
  }
  std::string folder = picturesFolder();
  if (std::string zenity = onPath("zenity"); !zenity.empty()) {
    std::vector<std::string> args = {zenity, "--file-selection", "--title=Choose a picture",
                                     "--file-filter=Pictures | *.jpg *.jpeg *.png *.JPG *.JPEG *.PNG",
                                     "--filename=" + folder + "/"};
    // zenity exits with a non-zero status when the user cancels, so that becomes "" here, and the
    // empty failure text keeps a cancel off the console. The callback holds its own copy of done,
    // which leaves the original for the list below if the start fails.
    bool started = spawn(args, "", [done](bool ok, const std::string& out) {
      std::string path = out;
      while (!path.empty() && (path.back() == '\n' || path.back() == '\r')) path.pop_back();
      done(ok ? path : "");
    });
    if (started) return;
  }
  pickFromList(folder, std::move(done));
}

bool DesktopPlatform::saveToPhotoLibrary(const std::string& jpegPath) {
  photoWrites.push_back(jpegPath);
  // Looked up at the first save and kept, so later saves do not run xdg-user-dir again. Without a
  // pictures folder or leave to use the user's own, as in test mode, copies go to photos under the
  // documents folder.
  if (cfg_.pictures.empty() && cfg_.userPictures) cfg_.pictures = picturesFolder() + "/Nubik";
  std::string dir = cfg_.pictures.empty() ? cfg_.docs + "/photos" : cfg_.pictures;
  if (!makeDirs(dir)) {
    print("photo library: cannot make " + dir);
    return false;
  }
  std::string stamp = isoUtc(wallClock());
  // Some file systems refuse colons in names.
  for (char& c : stamp)
    if (c == ':') c = '-';
  std::string bytes, why;
  if (readRegularFile(jpegPath, kMaxLibraryFile, bytes, why) != FileRead::Ok) {
    print("photo library: cannot read " + jpegPath + " (" + why + ")");
    return false;
  }
  // A new file under a free name, whole or not at all: a name already
  // taken (a file, a link) is never written through.
  std::string to, err = kNameTaken;
  // err starts as "taken" to enter the loop, and any other result leaves it, success being an
  // empty err. The second try ends in -2.jpg and the last in -100.jpg; if all are taken, nothing
  // is saved.
  for (int k = 1; k <= 100 && err == kNameTaken; ++k) {
    to = dir + "/nubik-" + stamp + (k == 1 ? "" : "-" + std::to_string(k)) + ".jpg";
    err = writeFileNew(to, bytes);
  }
  if (!err.empty()) {
    print("photo library: cannot save " + jpegPath + " as " + to + " (" + err + "); not saved");
    return false;
  }
  print("photo library: saved " + to);
  return true;
}

bool DesktopPlatform::canSendMail() const { return cfg_.scripted || !onPath("xdg-email").empty(); }

// Records and prints the mail, saves it as a message file, then tries xdg-email and after it
// xdg-open. Failing to save does not stop the first of these.
void DesktopPlatform::showMail(const MailRequest& m) {
  mails.push_back(m);
  std::string line = "mail: \"" + m.subject + "\"";
  for (auto& a : m.attachments) line += " + " + a.path + " (" + a.type + ")";
  print(line);
  // The whole message, kept where the user can find it.
  std::string dir = cfg_.docs + "/mail";
  std::string file;
  if (makeDirs(dir)) {
    std::string stamp = isoUtc(wallClock());
    for (char& c : stamp)
      if (c == ':') c = '-';
    std::string missing;
    std::string text = mimeMessage(m, wallClock(), missing);
    if (!missing.empty()) print("mail: left out what cannot be read: " + missing);
    // A new file, whole or not at all, never through a link at its name.
    std::string err = kNameTaken;
    for (int k = 1; k <= 100 && err == kNameTaken; ++k) {
      file = dir + "/card-" + stamp + (k == 1 ? "" : "-" + std::to_string(k)) + ".eml";
      err = writeFileNew(file, text);
    }
    if (!err.empty()) {
      print("mail: cannot write " + file + " (" + err + ")");
      // Emptied so that nothing below names or opens a file that was not written.
      file.clear();
    } else {
      print("mail: the message is in " + file);
    }
  } else {
    print("mail: cannot make " + dir);
  }
  if (cfg_.scripted) return;
  std::string where = file.empty() ? "" : " The message is in " + file + ".";
  // Given to spawn as its failure line, so poll prints it if the mail program starts but ends
  // badly; by then the next program is no longer tried.
  std::string failed = "mail: the mail program did not take the card." + where;
  // A compose window with the attachments where the desktop has one;
  // else the saved message, opened by whatever handles mail files.
  if (std::string prog = onPath("xdg-email"); !prog.empty()) {
    // The body is passed as plain text, so an HTML one is converted first.
    std::vector<std::string> args = {prog, "--subject", m.subject, "--body", m.isBodyHtml ? htmlToText(m.body) : m.body};
    for (auto& a : m.attachments) args.insert(args.end(), {"--attach", a.path});
    for (auto& t : m.to) args.push_back(t);
    if (spawn(args, failed)) return;
  }
  // This way needs the saved file, since xdg-open is given nothing else.
  if (std::string prog = onPath("xdg-open"); !prog.empty() && !file.empty())
    if (spawn({prog, file}, failed)) return;
  print("mail: no mail program on this desktop (xdg-email, xdg-open)." + where);
}

}  // namespace nb
