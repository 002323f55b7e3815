# KOTA — top-level commands. See README.md; ./start and ./check run them on a machine that
# does not have make yet.
PRESET ?= release
BUILD  := build/$(PRESET)
RUNDIR ?= run
JOBS   ?= $(shell nproc 2>/dev/null || echo 2)
# Options for the terminal on make run, e.g. KOTA_OPTIONS="--com1 /dev/ttyUSB0 --scale 2".
KOTA_OPTIONS ?=
# Where make install puts KOTA (DESTDIR, when set, is put before it).
PREFIX ?= /usr/local

.PHONY: all deps configure build test run install package docs asan fuzz bench soak clean

all: build

deps:
	@scripts/install-deps

configure: deps
	@cmake --preset $(PRESET) >/dev/null

build: configure
	@cmake --build --preset $(PRESET) -j $(JOBS)

test: build
	@ctest --preset $(PRESET)

run: build
	@scripts/run-terminal $(BUILD) $(RUNDIR) $(KOTA_OPTIONS)

install: build
	@cmake --install $(BUILD) --prefix $(PREFIX)

# The Debian package, in the build directory.
package: build
	@cd $(BUILD) && cpack -G DEB

# The user's guide's pictures, made afresh by the scripts beside them.
docs: build
	@scripts/make-docs $(BUILD) docs/pictures

bench: build
	@scripts/run-benchmarks $(BUILD)

# The soak and fault suite at full size (a gigabyte each way, a day of virtual time, a crowd of
# callers); `make test` runs its short form.
soak: build
	@KOTA_SOAK=long $(BUILD)/tests/test_soak

asan:
	@$(MAKE) --no-print-directory PRESET=asan test

fuzz: deps
	@cmake --preset fuzz >/dev/null
	@cmake --build --preset fuzz -j $(JOBS)
	@scripts/run-fuzzers build/fuzz

clean:
	rm -rf build
