# Thin aliases of the CMake presets (CMakePresets.json, which names each build's
# directory and settings): `make` builds build/vek; `make demo` sorts the bundled
# example; `make test` builds and runs every test; `make faultsweep` runs the fault
# sweep on a larger matrix; `make mutants` checks that the tests catch a fault put into
# each guard of the data; `make package` makes the .deb.
# `make`, `make demo` and `make install` configure build/ with the tests off (preset
# `program`: no GoogleTest needed); `make test` turns them on in the same directory
# (preset `default`). CMAKE_FLAGS adds settings to a configure (-DVEK_WERROR=ON), JOBS
# sets the parallel jobs of a build and of a test run.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
PREFIX ?= /usr/local
CMAKE_FLAGS ?=
BENCH_SIZES ?= 100000 1000000 5000000 20000000
BENCH_CASE_SIZES ?= 1000000 5000000
BENCH_SCALE ?= 1
FUZZ_SECONDS ?= 60
MUTANTS_BUILD ?= build-mutants
MUTANTS ?=

.PHONY: all configure configure-test demo test faultsweep mutants bench package install clean fuzz windows \
        test-windows package-windows stop-wine

all: configure
	cmake --build --preset program -j $(JOBS)

configure:
	cmake --preset program -DCMAKE_INSTALL_PREFIX=$(PREFIX) $(CMAKE_FLAGS)

configure-test:
	cmake --preset default -DCMAKE_INSTALL_PREFIX=$(PREFIX) $(CMAKE_FLAGS)

demo: configure
	cmake --build --preset demo -j $(JOBS)
	@echo "--- examples/names.txt, sorted on the whole line:"
	build/vek examples/names.txt build/SORTED.TXT
	@tr -d '\r\032' < build/SORTED.TXT
	@echo "--- the same, ignoring case (/C):"
	build/vek examples/names.txt build/SORTED.TXT /C 2>/dev/null
	@tr -d '\r\032' < build/SORTED.TXT

test: configure-test
	cmake --build --preset default -j $(JOBS)
	ctest --preset test -j $(JOBS)

# Every host step of a larger matrix of runs, failed in every way it can fail.
faultsweep: configure-test
	cmake --build --preset default -j $(JOBS)
	ctest --preset faultsweep -j $(JOBS)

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
	cmake --preset bench
	cmake --build --preset bench -j $(JOBS)
	BENCH_CASE_SIZES="$(BENCH_CASE_SIZES)" BENCH_SCALE="$(BENCH_SCALE)" bash bench/run.sh build-bench $(BENCH_SIZES)

# A release build of its own, without tests; the .deb lands in build-package/.
package:
	cmake --preset package $(CMAKE_FLAGS)
	cmake --build --preset package -j $(JOBS)
	@ls build-package/*.deb

install: all
	cmake --install build

clean:
	rm -rf build build-package

# The libFuzzer targets (clang): built into build-fuzz; the regression inputs are
# replayed, then each target runs FUZZ_SECONDS seconds.
fuzz:
	bash fuzz/run.sh build-fuzz $(FUZZ_SECONDS) $(JOBS)

# The native Windows build, cross-compiled with mingw-w64 into build-windows/: vek.exe
# and the tests, whose discovery at build time and runs go through wine with a private
# prefix in build-windows/wineprefix, made on first use. Needs the Debian packages
# g++-mingw-w64-x86-64 wine wine64 googletest. `make package-windows` puts a release
# build's vek-<version>-win64.zip in build-windows-package/ (needs groff and zip).
# stop-wine ends the prefix's wineserver (it would go by itself a few seconds later).
WINESERVER_STOP = WINEPREFIX="$(CURDIR)/build-windows/wineprefix" wineserver -k 2>/dev/null || true
# While the tests run, the prefix's server and wine's helper programs stay up, started
# with nothing of a test's open (see cmake/wine-run.sh). A server still up from the
# build, which would go ten seconds after its last program, makes way for one that stays.
WINESERVER_KEEP = export WINEPREFIX="$(CURDIR)/build-windows/wineprefix"; \
  wineserver -k 2>/dev/null; wineserver -w 2>/dev/null; wineserver -p </dev/null >/dev/null 2>&1; \
  VEK_WINEPREFIX="$$WINEPREFIX" sh cmake/wine-run.sh cmd /c exit </dev/null >/dev/null 2>&1 || true

windows:
	cmake --preset windows $(CMAKE_FLAGS)
	cmake --build --preset windows -j $(JOBS) || { $(WINESERVER_STOP); exit 1; }

# On a loaded machine wine now and then fails to start a program at all (the test ends
# in a few hundredths of a second with no output, before any code of its own ran): a
# failed test runs once more, and only a second failure counts.
test-windows: windows
	$(WINESERVER_KEEP)
	ctest --preset windows --repeat until-pass:2 -j $(JOBS); rc=$$?; $(WINESERVER_STOP); exit $$rc

# A release build of its own, without tests (so no wine is needed).
package-windows:
	cmake --preset windows-package $(CMAKE_FLAGS)
	cmake --build --preset windows-package -j $(JOBS)
	@ls build-windows-package/vek-*-win64.zip

stop-wine:
	$(WINESERVER_STOP)
