# Thin front end over CMake. Build folders live under build/.
#   make debug | release | asan   configure and build that flavour
#   make test                     sanitizer build + all tests + web-toolchain check
#   make run                      release build, then start the app
#   make web-check                compile the shared code with the web toolchain
#   make fuzz                     build the fuzz targets with clang, run each FUZZ_SECONDS (600)
#   make soak                     a million monkey events across seeds, 2000 kills of each saver
JOBS ?= $(shell nproc)
CMAKE_GEN := -G Ninja

.PHONY: debug release asan test run web-check bench fuzz soak clean
FUZZ_SECONDS ?= 600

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

test: asan web-check
	cd build/asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --output-on-failure -j $(JOBS)

run: release
	./build/release/platform/launch/nubik $(ARGS)

web-check:
	NODE_PATH=/usr/share/nodejs emcmake cmake -S . -B build/web-check $(CMAKE_GEN) -DNB_WEB_CHECK=ON -DCMAKE_BUILD_TYPE=Release
	NODE_PATH=/usr/share/nodejs cmake --build build/web-check -j $(JOBS)

fuzz:
	CC=clang CXX=clang++ cmake -S . -B build/fuzz $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNB_FUZZ=ON
	cmake --build build/fuzz -j $(JOBS)
	./fuzz/run.sh build/fuzz $(FUZZ_SECONDS)

soak: asan
	JOBS=$(JOBS) ./tests/reliability/soak.sh build/asan

bench: release
	for b in build/release/bench/*/bench_*; do [ -x "$$b" ] && "$$b"; done

clean:
	rm -rf build
