// Shared fixtures for the core tests: a throw-away documents folder and a
// small in-memory platform with a settable clock.
#pragma once
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/app_core.h"
#include "tests/support/temp_dir.h"

namespace nbtest {

inline std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void writeAll(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

inline bool exists(const std::string& path) { return std::filesystem::exists(path); }

struct FakePlatform : nb::Platform {
  nb::DeviceInfo info;
  double clock = 1798078508; // 2026-12-24T02:15:08Z
  std::string docs;
  std::vector<std::string> lines;
  std::vector<nb::Notification> pending;
  int scheduled = 0, cancels = 0;

  nb::DeviceInfo device() const override { return info; }
  double wallClock() const override { return clock; }
  std::string documentsDir() const override { return docs; }
  std::string assetsDir() const override { return "."; }
  void print(const std::string& line) override { lines.push_back(line); }
  void scheduleNotification(const nb::Notification& n) override {
    pending.push_back(n);
    ++scheduled;
  }
  void cancelAllNotifications() override {
    pending.clear();
    ++cancels;
  }
  std::vector<nb::Notification> pendingNotifications() const override { return pending; }

  int count(const std::string& line) const {
    int n = 0;
    for (const auto& l : lines) n += l == line;
    return n;
  }
};

// An app core on a fake platform in its own folder. `files` counts the
// temporary writes, so saves can be counted.
struct CoreFixture : ::testing::Test {
  TempDir dir;
  FakePlatform plat;
  int writes = 0;

  CoreFixture() { plat.docs = dir.path; }

  nb::FileOps countingFiles() {
    nb::FileOps f;
    f.write = [this](const std::string& p, const std::string& b) {
      ++writes;
      return nb::FileOps::writeFile(p, b);
    };
    return f;
  }

  std::unique_ptr<nb::AppCore> make(nb::FileOps files) {
    nb::AppCoreDef d;
    d.platform = &plat;
    d.files = std::move(files);
    return std::make_unique<nb::AppCore>(std::move(d));
  }
  std::unique_ptr<nb::AppCore> make() { return make(countingFiles()); }

  // A launch up to the point where the home scene would be requested.
  std::unique_ptr<nb::AppCore> launch() {
    auto a = make();
    a->loadState();
    a->finishStart();
    return a;
  }

  // Temporary files of the record store left in the folder.
  size_t tempFiles() const {
    size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path))
      n += nb::RecordStore::isTempName(e.path().filename().string());
    return n;
  }

  nlohmann::json fileJson() const { return nlohmann::json::parse(readAll(dir.file("myTable.json"))); }
};

} // namespace nbtest
