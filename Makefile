# KOTA — top-level commands. See README.md.
PRESET ?= release
BUILD  := build/$(PRESET)
RUNDIR ?= run
JOBS   ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all deps configure build test run asan fuzz bench clean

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
	@scripts/run-terminal $(BUILD) $(RUNDIR)

bench: build
	@scripts/run-benchmarks $(BUILD)

asan:
	@$(MAKE) --no-print-directory PRESET=asan test

fuzz: deps
	@cmake --preset fuzz >/dev/null
	@cmake --build --preset fuzz -j $(JOBS)
	@scripts/run-fuzzers build/fuzz

clean:
	rm -rf build
