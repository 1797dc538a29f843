# Entry points; each runs the set-up first so a fresh Debian 12 machine works.
.PHONY: setup build test test-asan release run bench clean

setup:
	bash scripts/setup.sh

build: setup
	cmake --preset debug >/dev/null
	cmake --build --preset debug

test: build
	ctest --preset debug

test-asan: setup
	cmake --preset asan >/dev/null
	cmake --build --preset asan
	ctest --preset asan

release: setup
	cmake --preset release >/dev/null
	cmake --build --preset release

run: release
	@echo "The server program is not built yet; 'make test' runs the library tests."

clean:
	rm -rf build
