// Delivery of the lifecycle events "applicationStart", "applicationSuspend"
// and "applicationResume" to their handlers.
//
// The application handler is registered once at start-up and stays for the
// whole run. Scenes register their suspend handler under the one name
// `onSystemEvent`: registering binds the name to the new handler and adds it
// to the listeners; unregistering removes whatever handler the name holds at
// that moment. Once a scene has registered, the name no longer holds the
// application handler, so no scene can remove it.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace nb {

inline constexpr const char* kApplicationStart = "applicationStart";
inline constexpr const char* kApplicationSuspend = "applicationSuspend";
inline constexpr const char* kApplicationResume = "applicationResume";

class SystemEvents {
public:
  using Handler = std::function<void(const std::string& type)>;

  // Binds `onSystemEvent` to `h` and adds it to the listeners.
  void registerHandler(Handler h);
  // Removes the handler that `onSystemEvent` holds now from the listeners.
  // The name keeps holding it; removing it again does nothing.
  void unregisterHandler();
  // Every listener receives the event, in the order they were registered.
  // A handler registered during the delivery first hears the next event; one
  // removed during it before its turn is skipped.
  void dispatch(const std::string& type);

  size_t listenerCount() const { return listeners_.size(); }
  // Whether the handler that `onSystemEvent` holds is still listening.
  bool nameIsRegistered() const;

private:
  struct Entry {
    uint64_t id;
    Handler fn;
  };
  std::vector<Entry> listeners_;
  uint64_t nameId_ = 0; // id the name holds; 0 = never bound
  uint64_t nextId_ = 1;

  bool listening(uint64_t id) const;
};

} // namespace nb
