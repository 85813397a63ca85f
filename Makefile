# Zeduv: `make run` starts the program, `make test` runs every suite, `make package` makes the
# installable packages.
.PHONY: run test build bench deps test-deps packaging-deps package clean

JOBS := $(shell nproc)
MAKEFLAGS += --no-print-directory

deps:
	@scripts/install-deps

# Only what building and making the packages needs.
packaging-deps:
	@scripts/install-deps --packaging

# The tests check a package too: everything (scripts/test installs it first and counts a failed
# install, so its last line is always the count).
test-deps:
	@scripts/install-deps --tests

# The "release" preset of CMakePresets.json: build/release, Release, no tests.
build: deps
	@cmake --preset release >/dev/null
	@cmake --build --preset release -j $(JOBS)

run: build
	@scripts/run

test:
	@scripts/test

# The release program and its packages in build/packages: a deb (and an rpm when rpmbuild is
# installed). VERSION=1.7.0 makes a later version; UPDATE_ENDPOINT=https://... names an update
# server (without one the program leaves updates to the system's package manager).
package: packaging-deps
	@cmake -S . -B build/package -DCMAKE_BUILD_TYPE=Release -DZEDUV_BUILD_TESTS=OFF \
	  $(if $(VERSION),-DZEDUV_VERSION=$(VERSION),-UZEDUV_VERSION) -DZEDUV_UPDATE_ENDPOINT="$(UPDATE_ENDPOINT)" >/dev/null
	@cmake --build build/package -j $(JOBS)
	@scripts/package build/package build/packages --check

bench: deps
	@scripts/bench

clean:
	rm -rf build
