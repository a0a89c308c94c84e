# Front door on Debian 12: every target installs what it needs first.
#   make build   native and Windows builds, with the tests
#   make test    native tests, then the Windows tests under Wine
#   make run     the program's main job: builds the two programs only, quietly
SHELL := /bin/bash
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?= -DLINKLOOM_WERROR=ON
# Whether the builds include the tests, and which package set scripts/install-deps
# installs for them; make run asks for the programs and their run set only.
TESTING ?= ON
DEPS_SET ?= test

.PHONY: all deps win-deps build build-native build-win test test-native test-win test-asan \
        test-tsan fuzz fuzz-smoke bench run format check-format check-includes check-scripts \
        clean

all: build

deps:
	@scripts/install-deps $(DEPS_SET)

win-deps: deps
	@scripts/build-win-deps >/dev/null

build: build-native build-win

build-native: deps
	@cmake --preset native $(CMAKE_FLAGS) -DBUILD_TESTING=$(TESTING) >/dev/null
	@cmake --build build/native -j$(JOBS)

# The native build supplies linkloom_wine_peers, the loopback peers of the Windows fetch tests.
build-win: win-deps build-native
	@LINKLOOM_WIN_DEPS=$$(scripts/build-win-deps) cmake --preset win64 $(CMAKE_FLAGS) \
	  -DBUILD_TESTING=$(TESTING) -DLINKLOOM_NATIVE_PEERS=$(CURDIR)/build/native/tests/support/linkloom_wine_peers >/dev/null
	@cmake --build build/win64 -j$(JOBS)

test: test-native test-win

test-native: build-native
	ctest --test-dir build/native -j$(JOBS) --output-on-failure

# Stops the prefix's wineserver afterwards, so no Wine process outlives the target.
test-win: build-win
	@rc=0; ctest --test-dir build/win64 -j$(JOBS) --output-on-failure || rc=$$?; \
	  WINEPREFIX=$(CURDIR)/build/win64/wineprefix wineserver -k 2>/dev/null || true; exit $$rc

test-asan: deps
	@cmake --preset native-asan $(CMAKE_FLAGS) >/dev/null
	@cmake --build build/native-asan -j$(JOBS)
	ctest --test-dir build/native-asan -j$(JOBS) --output-on-failure

test-tsan: deps
	@cmake --preset native-tsan $(CMAKE_FLAGS) >/dev/null
	@cmake --build build/native-tsan -j$(JOBS)
	ctest --test-dir build/native-tsan -j$(JOBS) --output-on-failure

fuzz: deps
	@cmake --preset fuzz >/dev/null
	@cmake --build build/fuzz -j$(JOBS)

# Each fuzz target for FUZZ_SECONDS (default 30) on its seeds, as CI does.
fuzz-smoke: fuzz
	@scripts/fuzz-smoke

bench:
	@scripts/install-deps bench
	@cmake --preset bench >/dev/null
	@cmake --build build/bench -j$(JOBS)

# Installs the run set, then builds quietly into build/make-run.log (shown in part only
# when something fails).
run:
	@scripts/install-deps run
	@echo "building linkloom-cli and linkloom.exe (first run: the Windows libraries too; log: build/make-run.log)…"
	@scripts/run-logged build/make-run.log $(MAKE) --no-print-directory build TESTING=OFF DEPS_SET=run
	@scripts/run-main

format:
	@git ls-files '*.cpp' '*.h' | xargs clang-format -i

check-format:
	@git ls-files '*.cpp' '*.h' | xargs -r clang-format --dry-run -Werror

# The layers and the room order of src/ and each module's DEPS (after the check's own tests).
check-includes:
	@scripts/check-includes --self-test
	@scripts/check-includes

# Every shell script in the tree, found by its first line.
check-scripts:
	@git ls-files -z | xargs -0 awk 'FNR == 1 && /^#!.*[\/ ](ba)?sh$$/ { print FILENAME } { nextfile }' \
	  | xargs -r -d '\n' shellcheck

clean:
	rm -rf build
