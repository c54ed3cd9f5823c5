/*
 * Writes small files through a temporary sibling and reads files back under a size limit, on plain
 * POSIX descriptors. Both whole-file writers share one path: fill and flush the temporary file,
 * give it its final name by rename or link, then flush the folder. That order matters, since a
 * name given before the flush could point at incomplete data after a crash. Errors travel as text,
 * with an empty string meaning success, and errno is turned into text before another call can
 * change it.
 */
#include "engine/files.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nb {

const char* const kNameTaken = "name taken";

namespace {

std::string errnoText(const char* what, int e) { return std::string(what) + ": " + std::strerror(e); }

// The part before the last slash: "a/b.txt" gives "a", "/b.txt" gives "/", and a bare "b.txt"
// gives "." for the working folder.
std::string folderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Makes a rename or link in `path`'s folder durable; a folder that cannot
// be flushed does not undo it, so failures are ignored.
void syncFolder(const std::string& path) {
#ifndef __EMSCRIPTEN__
  int fd = ::open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    (void)::fsync(fd);
    ::close(fd);
  }
#else
  (void)path;
#endif
}

// Writes `bytes` to a new temporary file beside `path`; its name goes to
// `tmp`. "" on success; on failure nothing is left behind.
std::string writeTemp(const std::string& path, const std::string& bytes, std::string& tmp) {
  std::string err;
  int fd = -1;
  // A free name of our own: one taken by another writer is skipped.
  for (int k = 1; k <= 64 && fd < 0; ++k) {
    tmp = path + ".tmp." + std::to_string(long(::getpid())) + "." + std::to_string(k);
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    // Only a taken name moves on to the next number; a missing folder or denied access would fail
    // for each of them.
    if (fd < 0 && errno != EEXIST) return errnoText("open", errno);
  }
  if (fd < 0) return errnoText("open", EEXIST);
  err = writeAll(fd, bytes.data(), bytes.size());
  // Runs even after a failed write so the descriptor is released; the write error, being the
  // earlier cause, is the one reported.
  std::string closed = syncAndClose(fd);
  if (err.empty()) err = closed;
  if (!err.empty()) ::unlink(tmp.c_str());
  return err;
}

} // namespace

std::string writeAll(int fd, const void* bytes, size_t n) {
  const char* p = static_cast<const char*>(bytes);
  size_t done = 0;
  while (done < n) {
    ssize_t w = ::write(fd, p + done, n - done);
    if (w < 0) {
      if (errno == EINTR) continue;
      return errnoText("write", errno);
    }
    // Without this a write that takes no bytes would repeat forever; it is reported as a full
    // disk.
    if (w == 0) return errnoText("write", ENOSPC);
    done += size_t(w);
  }
  return "";
}

std::string syncAndClose(int fd) {
  std::string err;
#ifndef __EMSCRIPTEN__
  if (::fsync(fd) != 0) err = errnoText("fsync", errno);
#endif
  if (::close(fd) != 0 && err.empty()) err = errnoText("close", errno);
  return err;
}

int createFileExclusive(const std::string& path, bool replace, std::string& error) {
  if (replace && ::unlink(path.c_str()) != 0 && errno != ENOENT) {
    error = errnoText("unlink", errno);
    return -1;
  }
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) error = errnoText("open", errno);
  return fd;
}

bool endsWithNoCase(const std::string& s, const char* suffix) {
  size_t n = std::strlen(suffix);
  // Keeps the index below from wrapping around. "A.MP3" with ".mp3" compares from index 5 - 4 = 1.
  if (s.size() < n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(s[s.size() - n + i])) != suffix[i]) return false;
  return true;
}

std::string writeFileReplacing(const std::string& path, const std::string& bytes) {
  std::string tmp;
  std::string err = writeTemp(path, bytes, tmp);
  if (!err.empty()) return err;
  // rename() replaces a link at `path` itself, never what it points to.
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    err = errnoText("rename", errno);
    ::unlink(tmp.c_str());
    return err;
  }
  syncFolder(path);
  return "";
}

std::string writeFileNew(const std::string& path, const std::string& bytes) {
  std::string tmp;
  std::string err = writeTemp(path, bytes, tmp);
  if (!err.empty()) return err;
  // link() takes the name only when it is free, dangling links included.
  int r = ::link(tmp.c_str(), path.c_str());
  // Saved at once, because the unlink that follows may overwrite errno.
  int e = errno;
  ::unlink(tmp.c_str());
  if (r != 0) return e == EEXIST ? std::string(kNameTaken) : errnoText("link", e);
  syncFolder(path);
  return "";
}

FileRead readRegularFile(const std::string& path, size_t maxBytes, std::string& bytes, std::string& why) {
  bytes.clear();
  // O_NONBLOCK keeps the open from waiting for a writer when the path is a pipe; O_NOFOLLOW makes
  // a link in the last place fail with ELOOP.
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) {
      why = "missing";
      return FileRead::Missing;
    }
    if (errno == ELOOP) {
      why = "a link, not a file";
      return FileRead::Refused;
    }
    why = errnoText("open", errno);
    return FileRead::Failed;
  }
  struct stat st {};
  // Asks the open descriptor, not the path, so the file checked is the one read even if the name
  // changes meanwhile.
  if (::fstat(fd, &st) != 0) {
    why = errnoText("stat", errno);
    ::close(fd);
    return FileRead::Failed;
  }
  // Closes the descriptor, so callers must return its result at once and not touch fd again.
  auto refuse = [&](std::string w) {
    why = std::move(w);
    bytes.clear();
    ::close(fd);
    return FileRead::Refused;
  };
  if (!S_ISREG(st.st_mode)) return refuse(S_ISDIR(st.st_mode) ? "a folder, not a file" : "not a regular file");
  std::string tooLarge = "larger than " + std::to_string(maxBytes) + " bytes";
  // The limit itself is allowed: with maxBytes 100, a file of 100 bytes is read and one of 101 is
  // refused before anything is reserved.
  if (uint64_t(st.st_size) > maxBytes) return refuse(tooLarge);
  bytes.reserve(size_t(st.st_size));
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      why = errnoText("read", errno);
      bytes.clear();
      ::close(fd);
      return FileRead::Failed;
    }
    if (bytes.size() + size_t(n) > maxBytes) return refuse(tooLarge); // grew while read
    bytes.append(buf, size_t(n));
  }
  ::close(fd);
  return FileRead::Ok;
}

} // namespace nb
