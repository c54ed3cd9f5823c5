#include "tools/art/catalog.h"

namespace nb::art {

std::vector<Job> helpJobs() { return {}; }

}  // namespace nb::art
