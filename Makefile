# Thin wrapper around CMake. `make` builds build/vek; `make demo` sorts the bundled
# example; `make test` builds and runs every test; `make faultsweep` runs the fault
# sweep on a larger matrix; `make mutants` checks that the tests catch a fault put into
# each guard of the data; `make package` makes the .deb.
# `make`, `make demo` and `make install` configure BUILD with the tests off (no
# GoogleTest needed); `make test` turns them on in the same directory.
BUILD ?= build
PACKAGE_BUILD ?= build-package
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
PREFIX ?= /usr/local
CMAKE_FLAGS ?=
BENCH_SIZES ?= 100000 1000000 5000000 20000000
BENCH_CASE_SIZES ?= 1000000 5000000
BENCH_SCALE ?= 1
FUZZ_SECONDS ?= 60
MUTANTS_BUILD ?= build-mutants
MUTANTS ?=
WINDOWS_BUILD ?= build-windows
WINDOWS_PACKAGE_BUILD ?= build-windows-package

.PHONY: all configure configure-test demo test faultsweep mutants bench package install clean fuzz windows \
        test-windows package-windows stop-wine

all: configure
	cmake --build $(BUILD) -j $(JOBS)

configure:
	cmake -S . -B $(BUILD) -DBUILD_TESTING=OFF -DCMAKE_INSTALL_PREFIX=$(PREFIX) $(CMAKE_FLAGS)

configure-test:
	cmake -S . -B $(BUILD) -DBUILD_TESTING=ON -DCMAKE_INSTALL_PREFIX=$(PREFIX) $(CMAKE_FLAGS)

demo: configure
	cmake --build $(BUILD) -j $(JOBS) --target vek
	@echo "--- examples/names.txt, sorted on the whole line:"
	$(BUILD)/vek examples/names.txt $(BUILD)/SORTED.TXT
	@tr -d '\r\032' < $(BUILD)/SORTED.TXT
	@echo "--- the same, ignoring case (/C):"
	$(BUILD)/vek examples/names.txt $(BUILD)/SORTED.TXT /C 2>/dev/null
	@tr -d '\r\032' < $(BUILD)/SORTED.TXT

test: configure-test
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# Every host step of a larger matrix of runs, failed in every way it can fail.
faultsweep: configure-test
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && VEK_SWEEP_LARGE=1 ctest --output-on-failure -j $(JOBS) -L faultsweep

# The mutation check of the guards (tests/mutants/run.sh): each mutant in tests/mutants
# breaks one guard of the data in the source; the tests of a build of its own
# (MUTANTS_BUILD) must then fail, and the source is restored. MUTANTS="name ..." runs
# those alone. The whole suite runs once without a mutant first, which is most of the
# time: 1.5 to 2 minutes on the development machine with JOBS=6 (the suite 45-70 s, a
# mutant 1-3 s: its tests are named in its file), under 3 on 2 cores (the suite some
# 110 s, a mutant 2-3 s). CI skips that run (MUTANTS_NO_BASELINE=1) after `make test`:
# some 3 minutes on 2 cores, the build from nothing included.
mutants:
	CMAKE_FLAGS="$(CMAKE_FLAGS)" bash tests/mutants/run.sh $(MUTANTS_BUILD) $(JOBS) $(MUTANTS)

# The bench (bench/run.sh): a release build in build-bench, timed against GNU sort and
# the Rust coreutils sort (installed when missing, with hyperfine, time and gnuplot);
# the tables go to build-bench/bench.md, the chart to build-bench/bench.svg and .png.
# BENCH_SIZES are the sizes of the random words, BENCH_CASE_SIZES those of the other
# cases; BENCH_SCALE=100 divides them all for a short run (well under a minute); RUNS=n
# rounds of timing (3). The full run takes some 15-25 minutes and 10 GB in TMPDIR.
bench:
	cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DVEK_BENCH=ON
	cmake --build build-bench -j $(JOBS)
	BENCH_CASE_SIZES="$(BENCH_CASE_SIZES)" BENCH_SCALE="$(BENCH_SCALE)" bash bench/run.sh build-bench $(BENCH_SIZES)

# A release build of its own, without tests; the .deb lands in PACKAGE_BUILD.
package:
	cmake -S . -B $(PACKAGE_BUILD) -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
	  -DVEK_BENCH=OFF -DVEK_SANITIZE=OFF $(CMAKE_FLAGS)
	cmake --build $(PACKAGE_BUILD) -j $(JOBS) --target package
	@ls $(PACKAGE_BUILD)/*.deb

install: all
	cmake --install $(BUILD)

clean:
	rm -rf $(BUILD) $(PACKAGE_BUILD)

# The libFuzzer targets (clang): built into build-fuzz; the regression inputs are
# replayed, then each target runs FUZZ_SECONDS seconds.
fuzz:
	bash fuzz/run.sh build-fuzz $(FUZZ_SECONDS) $(JOBS)

# The native Windows build, cross-compiled with mingw-w64 into $(WINDOWS_BUILD): vek.exe
# and the tests, whose discovery at build time and runs go through wine with a private
# prefix in $(WINDOWS_BUILD)/wineprefix, made on first use. Needs the Debian packages
# g++-mingw-w64-x86-64 wine wine64 googletest. `make package-windows` puts a release
# build's vek-<version>-win64.zip in $(WINDOWS_PACKAGE_BUILD) (needs groff and zip).
# stop-wine ends the prefix's wineserver (it would go by itself a few seconds later).
WINESERVER_STOP = WINEPREFIX="$(CURDIR)/$(WINDOWS_BUILD)/wineprefix" wineserver -k 2>/dev/null || true
# While the tests run, the prefix's server and wine's helper programs stay up, started
# with nothing of a test's open (see cmake/wine-run.sh). A server still up from the
# build, which would go ten seconds after its last program, makes way for one that stays.
WINESERVER_KEEP = export WINEPREFIX="$(CURDIR)/$(WINDOWS_BUILD)/wineprefix"; \
  wineserver -k 2>/dev/null; wineserver -w 2>/dev/null; wineserver -p </dev/null >/dev/null 2>&1; \
  VEK_WINEPREFIX="$$WINEPREFIX" sh cmake/wine-run.sh cmd /c exit </dev/null >/dev/null 2>&1 || true

windows:
	cmake -S . -B $(WINDOWS_BUILD) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake $(CMAKE_FLAGS)
	cmake --build $(WINDOWS_BUILD) -j $(JOBS) || { $(WINESERVER_STOP); exit 1; }

# On a loaded machine wine now and then fails to start a program at all (the test ends
# in a few hundredths of a second with no output, before any code of its own ran): a
# failed test runs once more, and only a second failure counts.
test-windows: windows
	$(WINESERVER_KEEP)
	cd $(WINDOWS_BUILD) && ctest --output-on-failure --repeat until-pass:2 -j $(JOBS); rc=$$?; \
	  $(WINESERVER_STOP); exit $$rc

# A release build of its own, without tests (so no wine is needed).
package-windows:
	cmake -S . -B $(WINDOWS_PACKAGE_BUILD) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
	  -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF $(CMAKE_FLAGS)
	cmake --build $(WINDOWS_PACKAGE_BUILD) -j $(JOBS) --target package_windows
	@ls $(WINDOWS_PACKAGE_BUILD)/vek-*-win64.zip

stop-wine:
	$(WINESERVER_STOP)
