#!/usr/bin/env bash
# Installs the Debian packages listed in scripts/packages.txt that are not
# installed yet, then the browser tests' npm packages (tests/web, from its
# lock file). Safe to run again: it does nothing when all are present.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
want=$(grep -v '^\s*#' "$here/packages.txt" | awk 'NF{print $1}')
missing=()
for p in $want; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: all packages present"
else
  echo "setup: installing ${missing[*]}"
  $sudo apt-get update -q
  $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
# Some builds of nodejs carry npm, Debian's has it apart.
if ! command -v npm > /dev/null; then
  echo "setup: installing npm"
  $sudo apt-get install -y -q --no-install-recommends npm
fi
# playwright-core drives Debian's chromium, puppeteer-core its firefox-esr;
# neither fetches a browser.
web="$here/../tests/web"
if [ ! -d "$web/node_modules/playwright-core" ] || [ ! -d "$web/node_modules/puppeteer-core" ] || [ "$web/package-lock.json" -nt "$web/node_modules/.package-lock.json" ]; then
  echo "setup: installing the browser tests' npm packages"
  (cd "$web" && npm ci --no-audit --no-fund --loglevel=error)
fi
