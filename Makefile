# Front door of the build. `make run` plays the demo, `make test` runs every
# test (release build, sanitizer build, bounded fuzzing), `make bench` prints
# the benchmark table.

JOBS      ?= $(shell nproc 2>/dev/null || echo 2)
BUILD     ?= build
ASAN      ?= build-asan
FUZZ      ?= build-fuzz
FUZZ_SECONDS ?= 60
CMAKE_GEN := $(shell command -v ninja >/dev/null 2>&1 && echo "-G Ninja")

.PHONY: all setup build run test quick test-release test-asan fuzz bench clean

all: build

setup:
	@sh scripts/setup

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: setup $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/kelv examples/demo

# Every test: release build (unit, game and window tests), then the unit and
# game tests again under AddressSanitizer + UndefinedBehaviorSanitizer, then
# the fuzz targets for a bounded time.
test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	$(MAKE) test-asan
	$(MAKE) fuzz

# The quick subset for every commit: release build, unit and game tests.
quick: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) -L 'unit|game'

$(ASAN)/CMakeCache.txt:
	cmake -S . -B $(ASAN) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DKELV_SANITIZE=ON -DKELV_BENCH=OFF

test-asan: setup $(ASAN)/CMakeCache.txt
	cmake --build $(ASAN) -j $(JOBS)
	cd $(ASAN) && ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --output-on-failure -j $(JOBS) -L 'unit|game'

$(FUZZ)/CMakeCache.txt:
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELV_FUZZ=ON -DKELV_BENCH=OFF -DKELV_TESTS=OFF

fuzz: setup $(FUZZ)/CMakeCache.txt
	cmake --build $(FUZZ) -j $(JOBS)
	sh scripts/run-fuzzers $(FUZZ) $(FUZZ_SECONDS)

bench: build
	sh bench/run $(BUILD)

clean:
	rm -rf $(BUILD) $(ASAN) $(FUZZ)
