#include "tools/art/catalog.h"

namespace nb::art {

std::vector<Job> homeJobs() { return {}; }

}  // namespace nb::art
