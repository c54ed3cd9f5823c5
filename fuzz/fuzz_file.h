// The readers that take a path get the fuzzer's bytes through one file of
// this process.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

inline std::string fuzzFile(const uint8_t* data, size_t size, const char* suffix) {
  std::string path = "/tmp/nb_fuzz_" + std::to_string(long(::getpid())) + suffix;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return path;
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);
  return path;
}
