// A minimal device for engine tests: fixed clock, no assets, console kept.
#pragma once
#include <string>
#include <vector>

#include "engine/engine.h"

struct FakePlatform : nb::Platform {
  double wallClock() const override { return 1000; }
  std::string documentsDir() const override { return "/tmp"; }
  std::string assetsDir() const override { return "/nonexistent"; }
  void print(const std::string& l) override { lines.push_back(l); }
  std::vector<std::string> lines;
};

// A sheet of n frames, each trimmed out of a 720 x 960 picture, without a texture.
inline nb::SheetRef fakeSheet(int n, const std::string& path = "imgs/fake.png") {
  auto s = std::make_shared<nb::Sheet>();
  s->path = path;
  for (int i = 0; i < n; ++i) {
    nb::Frame f;
    f.x = i * 10, f.y = 0, f.width = 100, f.height = 200;
    f.trimmed = true;
    f.sourceX = 300, f.sourceY = 400, f.sourceWidth = 720, f.sourceHeight = 960;
    s->frames.push_back(f);
  }
  return s;
}

inline void steps(nb::Engine& e, int n) {
  for (int i = 0; i < n; ++i) e.step();
}
