# Thin wrapper around CMake. `make` builds build/vek; `make demo` sorts the bundled
# example; `make test` builds and runs every test.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
PREFIX ?= /usr/local
CMAKE_FLAGS ?=
BENCH_SIZES ?= 100000 1000000 5000000
FUZZ_SECONDS ?= 60

.PHONY: all configure demo test faultsweep bench install clean fuzz

all: configure
	cmake --build $(BUILD) -j $(JOBS)

configure:
	cmake -S . -B $(BUILD) -DCMAKE_INSTALL_PREFIX=$(PREFIX) $(CMAKE_FLAGS)

demo: all
	@echo "--- examples/names.txt, sorted on the whole line:"
	$(BUILD)/vek examples/names.txt $(BUILD)/SORTED.TXT
	@tr -d '\r\032' < $(BUILD)/SORTED.TXT
	@echo "--- the same, ignoring case (/C):"
	$(BUILD)/vek examples/names.txt $(BUILD)/SORTED.TXT /C 2>/dev/null
	@tr -d '\r\032' < $(BUILD)/SORTED.TXT

test: all
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# Every host step of a larger matrix of runs, failed in every way it can fail.
faultsweep: all
	cd $(BUILD) && VEK_SWEEP_LARGE=1 ctest --output-on-failure -j $(JOBS) -L faultsweep

bench:
	cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DVEK_TESTS=OFF -DVEK_BENCH=ON
	cmake --build build-bench -j $(JOBS)
	bash bench/run.sh build-bench $(BENCH_SIZES)

install: all
	cmake --install $(BUILD)

clean:
	rm -rf $(BUILD)

# The libFuzzer targets (clang): built into build-fuzz; the regression inputs are
# replayed, then each target runs FUZZ_SECONDS seconds.
fuzz:
	bash fuzz/run.sh build-fuzz $(FUZZ_SECONDS) $(JOBS)
