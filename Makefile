# Quick start: `make demo` and `make check`.
JOBS ?= $(shell nproc)
BUILD ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
# Seconds of fuzzing in all, shared by the fuzz targets.
FUZZ_SECONDS ?= 600
FUZZ_SMOKE_SECONDS ?= 60
# The short run's limit on one input: a hang, not a busy machine.
FUZZ_SMOKE_INPUT_LIMIT ?= 300
# The benchmark's corpus: translation units besides the main unit.
BENCH_UNITS ?= 1000
BENCH_SMALL_UNITS ?= 40
BENCH_DIR ?= $(BUILD)/bench

.PHONY: all deps build build-asan build-fuzz check test test-asan fuzz fuzz-smoke bench bench-small \
  demo clean

all: build

deps:
	@scripts/install-deps

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS)

build-asan: deps
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DBUND_SANITIZE=ON
	cmake --build $(ASAN_BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && LC_ALL=C ctest --output-on-failure -j $(JOBS)

test-asan: build-asan
	cd $(ASAN_BUILD) && LC_ALL=C ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 \
	  LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp:print_suppressions=0 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --output-on-failure -j $(JOBS)

# libFuzzer targets (clang) with AddressSanitizer and UndefinedBehaviorSanitizer.
build-fuzz: deps
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUND_FUZZ=ON \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
	cmake --build $(FUZZ_BUILD) -j $(JOBS)

fuzz: build-fuzz
	fuzz/run $(FUZZ_BUILD) $(FUZZ_SECONDS)

# The short run that make check (and so CI) does.
fuzz-smoke: build-fuzz
	fuzz/run $(FUZZ_BUILD) $(FUZZ_SMOKE_SECONDS) $(FUZZ_SMOKE_INPUT_LIMIT)

# The small benchmark corpus (tens of units) checks the harness and prints
# its figures; the targets are for the large corpus of make bench.
check: test test-asan fuzz-smoke bench-small

# The tool against the floor (cat) on a generated program of BENCH_UNITS
# units; the corpus is compiled once (minutes) and kept in BENCH_DIR.
bench: build
	bench/gen $(BENCH_DIR)/corpus-$(BENCH_UNITS) -n $(BENCH_UNITS) -j $(JOBS)
	bench/run $(BUILD)/bund $(BENCH_DIR)/corpus-$(BENCH_UNITS)

bench-small: build
	bench/gen $(BENCH_DIR)/corpus-$(BENCH_SMALL_UNITS) -n $(BENCH_SMALL_UNITS) -j $(JOBS)
	bench/run $(BUILD)/bund $(BENCH_DIR)/corpus-$(BENCH_SMALL_UNITS)

demo: build
	@scripts/demo $(BUILD)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD)
