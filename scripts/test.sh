#!/usr/bin/env bash
# Sets up a fresh machine and runs every test: installs the Debian packages,
# builds with AddressSanitizer + UndefinedBehaviorSanitizer, runs the whole
# test suite, and compiles the shared code with the web toolchain.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
make test
