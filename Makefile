# Thin front end over CMake. Build folders live under build/.
#   make debug | release | asan   configure and build that flavour
#   make test                     sanitizer build + all tests + the web app and its browser tests
#   make run                      release build, then start the app
#   make web                      the web app in build/web/dist (assets from WEB_ASSETS_FROM)
#   make web-check                compile the shared code with the web toolchain
#   make install PREFIX=/usr/local  the desktop app, its assets, icons and menu entry
#   make fuzz                     build the fuzz targets with clang, run each FUZZ_SECONDS (600)
#   make soak                     a million monkey events across seeds, 2000 kills of the app and of the saver
JOBS ?= $(shell nproc)
CMAKE_GEN := -G Ninja

.PHONY: debug release asan test run web web-check web-test bench bench-web install fuzz soak clean
FUZZ_SECONDS ?= 600
# Empty: a new random seed each run; CI fixes it so its runs repeat.
FUZZ_SEED ?=
# Targets run side by side.
FUZZ_JOBS ?= 1

# The native build whose generated asset tree the web app ships.
WEB_ASSETS_FROM ?= release
PREFIX ?= /usr/local
EMENV := NODE_PATH=/usr/share/nodejs

build/debug/build.ninja:
	cmake -S . -B build/debug $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug
build/release/build.ninja:
	cmake -S . -B build/release $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release
build/asan/build.ninja:
	cmake -S . -B build/asan $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNB_ASAN=ON

debug: build/debug/build.ninja
	cmake --build build/debug -j $(JOBS)
release: build/release/build.ninja
	cmake --build build/release -j $(JOBS)
asan: build/asan/build.ninja
	cmake --build build/asan -j $(JOBS)

test: asan
	cd build/asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --output-on-failure -j $(JOBS)
	$(MAKE) web-test WEB_ASSETS_FROM=asan

run: release
	./build/release/platform/launch/nubik $(ARGS)

web-check:
	NODE_PATH=/usr/share/nodejs emcmake cmake -S . -B build/web-check $(CMAKE_GEN) -DNB_WEB_CHECK=ON -DCMAKE_BUILD_TYPE=Release
	NODE_PATH=/usr/share/nodejs cmake --build build/web-check -j $(JOBS)

fuzz:
	CC=clang CXX=clang++ cmake -S . -B build/fuzz $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNB_FUZZ=ON
	cmake --build build/fuzz -j $(JOBS)
	FUZZ_SEED=$(FUZZ_SEED) FUZZ_JOBS=$(FUZZ_JOBS) ./fuzz/run.sh build/fuzz $(FUZZ_SECONDS)

soak: asan
	JOBS=$(JOBS) ./tests/reliability/soak.sh build/asan

web: build/$(WEB_ASSETS_FROM)/build.ninja
	cmake --build build/$(WEB_ASSETS_FROM) -j $(JOBS) --target art_assets nb_sound_assets nubik
	$(EMENV) emcmake cmake -S . -B build/web $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release > build/web-configure.log
	$(EMENV) cmake --build build/web -j $(JOBS)
	python3 platform/web/make_dist.py --jobs $(JOBS) --wasm build/web/platform/web --assets build/$(WEB_ASSETS_FROM)/assets \
	  --page platform/web/page --out build/web/dist --renders build/$(WEB_ASSETS_FROM)/tools/sound/wav

# The web app in the three browser engines (Debian's chromium, firefox-esr
# and WebKitGTK's MiniBrowser), against the headless app; on an X server of
# its own, which Firefox (for WebGL) and WebKit need. WEB_ENGINES picks some.
WEB_ENGINES ?= chromium,firefox,webkit
web-test: web
	[ -d tests/web/node_modules/puppeteer-core ] || (cd tests/web && npm ci --no-audit --no-fund --loglevel=error)
	NUBIK=build/$(WEB_ASSETS_FROM)/platform/launch/nubik xvfb-run -a -s "-screen 0 1920x2200x24" \
	  node tests/web/run.mjs --engine=$(WEB_ENGINES)

# The web app against a PixiJS page and a Canvas 2D page of the same home
# scene in headless Chromium (bench/README.md); BENCH_ROUNDS interleaved
# rounds of about three minutes each. Not part of `make test`.
BENCH_ROUNDS ?= 5
bench-web: web
	[ -d tests/web/node_modules/playwright-core ] || (cd tests/web && npm ci --no-audit --no-fund --loglevel=error)
	[ bench/web/node_modules/.package-lock.json -nt bench/web/package-lock.json ] || \
	  (cd bench/web && npm ci --no-audit --no-fund --loglevel=error)
	node bench/web/bench.mjs --dist build/web/dist --assets build/$(WEB_ASSETS_FROM)/assets \
	  --nubik build/$(WEB_ASSETS_FROM)/platform/launch/nubik --rounds $(BENCH_ROUNDS)

# The desktop app under PREFIX (DESTDIR for packaging): the program and a
# launcher that points it at its assets, the asset tree, the menu entry and
# the icons where the desktop's icon theme looks for them.
install: release
	install -Dm755 build/release/platform/launch/nubik $(DESTDIR)$(PREFIX)/lib/nubik/nubik
	install -d $(DESTDIR)$(PREFIX)/bin $(DESTDIR)$(PREFIX)/share/nubik
	printf '#!/bin/sh\nexec "%s/lib/nubik/nubik" --assets "%s/share/nubik" "$$@"\n' "$(PREFIX)" "$(PREFIX)" \
	  > $(DESTDIR)$(PREFIX)/bin/nubik
	chmod 755 $(DESTDIR)$(PREFIX)/bin/nubik
	cd build/release/assets && find . -path ./appicons -prune -o -type f -print | \
	  while read -r f; do install -Dm644 "$$f" "$(DESTDIR)$(PREFIX)/share/nubik/$$f"; done
	install -Dm644 platform/launch/nubik.desktop $(DESTDIR)$(PREFIX)/share/applications/nubik.desktop
	for n in 16 32 48 64 128 256 512; do \
	  install -Dm644 build/release/assets/appicons/nubik-$$n.png \
	    $(DESTDIR)$(PREFIX)/share/icons/hicolor/$${n}x$${n}/apps/nubik.png; done

bench: release
	for b in build/release/bench/*/bench_*; do [ -x "$$b" ] && "$$b"; done

clean:
	rm -rf build
