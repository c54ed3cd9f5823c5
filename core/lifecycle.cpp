#include "core/lifecycle.h"

#include <algorithm>

namespace nb {

void SystemEvents::registerHandler(Handler h) {
  nameId_ = nextId_++;
  listeners_.push_back({nameId_, std::move(h)});
}

void SystemEvents::unregisterHandler() {
  uint64_t id = nameId_;
  listeners_.erase(std::remove_if(listeners_.begin(), listeners_.end(), [id](const Entry& e) { return e.id == id; }),
                   listeners_.end());
}

bool SystemEvents::listening(uint64_t id) const {
  for (const Entry& e : listeners_)
    if (e.id == id) return true;
  return false;
}

bool SystemEvents::nameIsRegistered() const { return nameId_ != 0 && listening(nameId_); }

void SystemEvents::dispatch(const std::string& type) {
  // Handlers may register or remove handlers while they run, so deliver
  // over a copy and re-check each entry before its turn.
  std::vector<Entry> now = listeners_;
  for (Entry& e : now)
    if (listening(e.id) && e.fn) e.fn(type);
}

} // namespace nb
