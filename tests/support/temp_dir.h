// Temporary folders for tests, benchmarks and the desktop probe. Each one is
// new and empty, made under $TMPDIR (or the system's temporary folder) with a
// unique name, since other builds run the same tests at the same time.
//   makeTempDir(prefix)  a new folder "<prefix>XXXXXX"; empty path if none
//   freshDir(tag)        a new folder named after the running test and `tag`
//   TempDir              a fresh folder removed, with everything in it, at the end
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace nbtest {

inline std::filesystem::path makeTempDir(const std::string& prefix) {
  const char* t = std::getenv("TMPDIR");
  std::filesystem::path root = t && *t ? std::filesystem::path(t) : std::filesystem::temp_directory_path();
  std::string tmpl = (root / (prefix + "XXXXXX")).string();
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back(0);
  if (!mkdtemp(buf.data())) return {};
  return std::filesystem::path(buf.data());
}

inline std::filesystem::path freshDir(const std::string& tag) {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string("nb_") + (info ? info->test_suite_name() : "x") + "_" + (info ? info->name() : "x") +
                     "_" + tag + "_";
  for (char& c : name)
    if (!std::isalnum((unsigned char)c) && c != '_') c = '_';
  std::filesystem::path d = makeTempDir(name);
  if (d.empty()) throw std::runtime_error("cannot make a temporary folder for " + name);
  return d;
}

struct TempDir {
  std::string path;
  explicit TempDir(const std::string& tag = "tmp") : path(freshDir(tag).string()) {}
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() {
    std::error_code ec;
    std::filesystem::permissions(path, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(path, ec);
  }
  std::string file(const std::string& name) const { return path + "/" + name; }
};

} // namespace nbtest
