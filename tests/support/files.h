// Small file helpers for the file tests: a file's bytes, written and read
// whole, and a full disk. A full disk is the process's file size limit:
// each write past it fails as it would on a disk with that much room left.
#pragma once
#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace nbtest {

inline std::string slurp(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), {});
}

inline void put(const std::filesystem::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}

// Files larger than `bytes` cannot be written while it lives.
struct DiskFull {
  rlimit old{};
  explicit DiskFull(rlim_t bytes) {
    ::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &old);
    rlimit r = old;
    r.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &r);
  }
  DiskFull(const DiskFull&) = delete;
  DiskFull& operator=(const DiskFull&) = delete;
  ~DiskFull() { ::setrlimit(RLIMIT_FSIZE, &old); }
};

} // namespace nbtest
