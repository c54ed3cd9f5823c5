#!/usr/bin/env bash
# Sets up a fresh machine and runs every test: installs the Debian packages,
# builds with AddressSanitizer + UndefinedBehaviorSanitizer, runs the whole
# test suite, compiles the shared code with the web toolchain, and runs
# each fuzz target for 30 seconds.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
make test
make fuzz FUZZ_SECONDS=30 FUZZ_SEED=1
