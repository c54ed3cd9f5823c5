// nubik_art: draws every picture of the app into the asset tree.
//   nubik_art --out DIR [--gallery DIR] [--jobs N] [--only NAME]...
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tools/art/catalog.h"

// The exit code is 0 when everything was drawn, 1 when a job or the mockups threw, and 2 when the
// command line is unusable.
int main(int argc, char** argv) {
  nb::art::Out out;
  // hardware_concurrency may return 0 when the count is unknown, so at least one thread is forced.
  unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  std::vector<std::string> only;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "nubik_art: %s needs a value\n", a.c_str());
        std::exit(2);
      }
      // Advancing i here makes the loop skip the value, which would otherwise be read as an
      // option.
      return argv[++i];
    };
    if (a == "--out")
      out.root = next();
    else if (a == "--gallery")
      out.gallery = next();
    else if (a == "--jobs")
      threads = unsigned(std::max(1, std::atoi(next().c_str())));
    else if (a == "--only")
      only.push_back(next());
    else {
      std::fprintf(stderr, "usage: nubik_art --out DIR [--gallery DIR] [--jobs N] [--only NAME]\n");
      return 2;
    }
  }
  if (out.root.empty()) {
    std::fprintf(stderr, "nubik_art: --out DIR is required\n");
    return 2;
  }
  auto start = std::chrono::steady_clock::now();
  std::vector<nb::art::Job> jobs;
  for (nb::art::Job& j : nb::art::jobs())
    if (only.empty() || std::find(only.begin(), only.end(), j.name) != only.end()) jobs.push_back(std::move(j));
  if (!out.gallery.empty()) jobs.push_back({"anatomy", nb::art::anatomyGallery});

  // Each worker takes the next index in one atomic step, so no two run the same job; jobs must not
  // change size while the pool runs.
  std::atomic<size_t> nextJob{0};
  std::mutex m;
  std::vector<std::string> errors;
  auto worker = [&] {
    for (size_t i; (i = nextJob++) < jobs.size();) {
      try {
        jobs[i].run(out);
      } catch (const std::exception& e) {
        // An exception leaving a thread would end the process, so it becomes a line in errors,
        // which the workers share under m.
        std::lock_guard<std::mutex> l(m);
        errors.push_back(jobs[i].name + ": " + e.what());
      }
    }
  };
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < std::min<size_t>(threads, jobs.size()); ++t) pool.emplace_back(worker);
  for (std::thread& t : pool) t.join();
  // The mockups wait for the join and are skipped after any failure or with --only.
  if (errors.empty() && only.empty() && !out.gallery.empty()) {
    try {
      nb::art::mockups(out);
    } catch (const std::exception& e) {
      errors.push_back(std::string("mockups: ") + e.what());
    }
  }
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  for (const std::string& e : errors) std::fprintf(stderr, "nubik_art: %s\n", e.c_str());
  std::printf("nubik_art: %zu jobs in %.1f s\n", jobs.size(), secs);
  return errors.empty() ? 0 : 1;
}
