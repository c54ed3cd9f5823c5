// Where microphone samples arrive: 16-bit mono at rate(). The platform
// backend pushes them on the app thread (the headless backend once per
// virtual frame, from the runner's mic file or silence); recorders
// subscribe. The engine owns one hub.
#pragma once
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace nb {

class CaptureHub {
 public:
  using Sink = std::function<void(const int16_t* mono, int n)>;

  explicit CaptureHub(int rate = 44100) : rate_(rate) {}
  int rate() const { return rate_; }

  // Returns an id for unsubscribe().
  int subscribe(Sink sink) {
    sinks_.emplace_back(++lastId_, std::move(sink));
    return lastId_;
  }
  void unsubscribe(int id) {
    for (auto it = sinks_.begin(); it != sinks_.end(); ++it)
      if (it->first == id) {
        sinks_.erase(it);
        return;
      }
  }
  // True while someone listens; a backend may keep the microphone closed
  // otherwise.
  bool listening() const { return !sinks_.empty(); }

  // Hands `n` samples to every subscriber, in subscription order.
  void pushCapture(const int16_t* mono, int n) {
    if (n <= 0) return;
    auto sinks = sinks_;  // a sink may unsubscribe while it runs
    for (auto& s : sinks) s.second(mono, n);
  }

 private:
  int rate_;
  int lastId_ = 0;
  std::vector<std::pair<int, Sink>> sinks_;
};

}  // namespace nb
