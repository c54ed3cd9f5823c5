#!/usr/bin/env bash
# Sets up a fresh machine, builds Nubik and starts it in a desktop window.
# Extra arguments go to the app (for example --headless --script FILE).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
make release
exec ./build/release/platform/launch/nubik "$@"
