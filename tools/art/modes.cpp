#include "tools/art/catalog.h"

namespace nb::art {

std::vector<Job> modeJobs() { return {}; }

}  // namespace nb::art
