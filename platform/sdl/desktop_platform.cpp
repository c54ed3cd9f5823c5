#include "platform/sdl/desktop_platform.h"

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

extern char** environ;

namespace nb {


std::string htmlToText(const std::string& html) {
  std::string out, href;
  for (size_t i = 0; i < html.size();) {
    if (html[i] != '<') {
      out += html[i++];
      continue;
    }
    size_t end = html.find('>', i);
    if (end == std::string::npos) break;
    std::string tag = html.substr(i + 1, end - i - 1);
    for (char& c : tag) c = char(std::tolower((unsigned char)c));
    if (tag == "br" || tag == "br/" || tag == "br /" || tag == "p" || tag == "/p") {
      out += '\n';
    } else if (tag.rfind("a ", 0) == 0) {
      size_t h = tag.find("href=");
      href.clear();
      if (h != std::string::npos && h + 5 < tag.size()) {
        char q = html[i + 1 + h + 5];
        size_t from = i + 1 + h + 5 + (q == '"' || q == '\'' ? 1 : 0);
        size_t to = (q == '"' || q == '\'') ? html.find(q, from) : html.find_first_of(" >", from);
        if (to != std::string::npos) href = html.substr(from, to - from);
      }
    } else if (tag == "/a" && !href.empty()) {
      out += ": " + href;
      href.clear();
    }
    i = end + 1;
  }
  return out;
}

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
  if (slash != std::string::npos && slash > 0) makeDirs(path.substr(0, slash));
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
    if (!dir.empty()) {
      std::string f = dir + "/" + name;
      if (access(f.c_str(), X_OK) == 0) return f;
    }
    from = to + 1;
  }
  return "";
}

bool copyFile(const std::string& from, const std::string& to) {
  std::ifstream in(from, std::ios::binary);
  if (!in) return false;
  std::ofstream out(to, std::ios::binary);
  out << in.rdbuf();
  return bool(out);
}

}  // namespace

DesktopPlatform::DesktopPlatform(DesktopConfig c) : cfg_(std::move(c)) {
  wall_ = cfg_.epoch;
  makeDirs(cfg_.docs);
}

DesktopPlatform::~DesktopPlatform() {
  for (const Helper& c : children_) waitpid(c.pid, nullptr, WNOHANG);
}

std::string picturesFolder() {
  const char* h = std::getenv("HOME");
  std::string home = h && *h ? h : ".";
  std::string prog = onPath("xdg-user-dir");
  if (!prog.empty()) {
    std::string cmd = "'" + prog + "' PICTURES 2>/dev/null";
    if (FILE* p = popen(cmd.c_str(), "r")) {
      char buf[4096];
      std::string out;
      while (fgets(buf, sizeof buf, p)) out += buf;
      pclose(p);
      while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
      // Without a pictures folder of its own it names the home folder.
      if (!out.empty() && out[0] == '/' && out != home && out != home + "/") return out;
    }
  }
  return home + "/Pictures";
}

bool DesktopPlatform::spawn(const std::vector<std::string>& args, const std::string& onFailure,
                            std::function<void(bool, const std::string&)> done) {
  std::vector<std::string> a = args;
  std::vector<char*> argv;
  for (auto& s : a) argv.push_back(s.data());
  argv.push_back(nullptr);
  int fds[2] = {-1, -1};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (done) {
    if (pipe(fds) != 0) return false;
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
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

void DesktopPlatform::pickFromList(const std::string& folder, std::function<void(std::string)> done) {
  std::vector<std::pair<long, std::string>> found;
  if (DIR* d = opendir(folder.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name, low = n;
      for (char& c : low) c = char(std::tolower((unsigned char)c));
      auto ends = [&](const char* x) {
        std::string t = x;
        return low.size() > t.size() && low.compare(low.size() - t.size(), t.size(), t) == 0;
      };
      if (!ends(".jpg") && !ends(".jpeg") && !ends(".png")) continue;
      struct stat st;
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

double DesktopPlatform::wallClock() const {
  if (cfg_.scripted) return wall_;
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

void DesktopPlatform::print(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void DesktopPlatform::scheduleNotification(const Notification& n) {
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
      notes_.erase(notes_.begin() + long(i));
    } else {
      ++i;
    }
  }
  for (size_t i = 0; i < children_.size();) {
    Helper& c = children_[i];
    if (c.outFd >= 0) {
      char buf[4096];
      ssize_t n;
      while ((n = read(c.outFd, buf, sizeof buf)) > 0) c.out.append(buf, size_t(n));
    }
    int status = 0;
    pid_t r = waitpid(c.pid, &status, WNOHANG);
    if (r == 0) {
      ++i;
      continue;
    }
    bool failed = r < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0;
    if (failed && !c.onFailure.empty()) print(c.onFailure);
    if (c.outFd >= 0) close(c.outFd);
    Helper done = std::move(c);
    children_.erase(children_.begin() + long(i));
    if (done.done) done.done(!failed, done.out);
  }
}

void DesktopPlatform::showAlert(AlertRequest req) {
  if (cfg_.scripted) alertsShown.push_back(req);
  if (alert_) print("alert: \"" + alert_->title + "\" replaced by a newer alert");
  alert_ = std::move(req);
}

std::optional<AlertRequest> DesktopPlatform::takeAlert() {
  if (cfg_.scripted) return std::nullopt;  // the script presses the buttons
  std::optional<AlertRequest> a = std::move(alert_);
  alert_.reset();
  return a;
}

bool DesktopPlatform::pressAlert(int n, std::string& why) {
  return nb::pressAlert(alert_, n, why);
}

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
  if (cfg_.pictures.empty() && cfg_.userPictures) cfg_.pictures = picturesFolder() + "/Nubik";
  std::string dir = cfg_.pictures.empty() ? cfg_.docs + "/photos" : cfg_.pictures;
  if (!makeDirs(dir)) {
    print("photo library: cannot make " + dir);
    return false;
  }
  std::string stamp = isoUtc(wallClock());
  for (char& c : stamp)
    if (c == ':') c = '-';
  std::string to = dir + "/nubik-" + stamp + ".jpg";
  for (int k = 2; access(to.c_str(), F_OK) == 0; ++k) to = dir + "/nubik-" + stamp + "-" + std::to_string(k) + ".jpg";
  if (!copyFile(jpegPath, to)) {
    print("photo library: cannot save " + jpegPath + " as " + to);
    return false;
  }
  print("photo library: saved " + to);
  return true;
}

bool DesktopPlatform::canSendMail() const { return cfg_.scripted || !onPath("xdg-email").empty(); }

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
    file = dir + "/card-" + stamp + ".eml";
    for (int k = 2; access(file.c_str(), F_OK) == 0; ++k) file = dir + "/card-" + stamp + "-" + std::to_string(k) + ".eml";
    std::string missing;
    std::ofstream out(file, std::ios::binary);
    out << mimeMessage(m, wallClock(), missing);
    if (!missing.empty()) print("mail: left out what cannot be read: " + missing);
    if (!out) {
      print("mail: cannot write " + file);
      file.clear();
    } else {
      print("mail: the message is in " + file);
    }
  } else {
    print("mail: cannot make " + dir);
  }
  if (cfg_.scripted) return;
  std::string where = file.empty() ? "" : " The message is in " + file + ".";
  std::string failed = "mail: the mail program did not take the card." + where;
  // A compose window with the attachments where the desktop has one;
  // else the saved message, opened by whatever handles mail files.
  if (std::string prog = onPath("xdg-email"); !prog.empty()) {
    std::vector<std::string> args = {prog, "--subject", m.subject, "--body", m.isBodyHtml ? htmlToText(m.body) : m.body};
    for (auto& a : m.attachments) args.insert(args.end(), {"--attach", a.path});
    for (auto& t : m.to) args.push_back(t);
    if (spawn(args, failed)) return;
  }
  if (std::string prog = onPath("xdg-open"); !prog.empty() && !file.empty())
    if (spawn({prog, file}, failed)) return;
  print("mail: no mail program on this desktop (xdg-email, xdg-open)." + where);
}

}  // namespace nb
