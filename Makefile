# Zeduv: `make run` starts the program, `make test` runs every suite.
.PHONY: run test build bench deps clean

JOBS := $(shell nproc)
MAKEFLAGS += --no-print-directory

deps:
	@scripts/install-deps

build: deps
	@cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DZEDUV_BUILD_TESTS=OFF >/dev/null
	@cmake --build build/release -j $(JOBS)

run: build
	@scripts/run

test: deps
	@scripts/test

bench: deps
	@scripts/bench

clean:
	rm -rf build
