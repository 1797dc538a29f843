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

# Runs every benchmark program of the release build.
bench: release
	@found=0; \
	for b in $$(find build/release/bench -path '*/CMakeFiles' -prune -o -type f -perm -u+x -print | sort); do \
	  found=1; echo "== $$b"; "$$b" || exit 1; \
	done; \
	[ $$found = 1 ] || echo "No benchmark programs are built yet."

run: release
	@echo "The server program is not built yet; 'make test' runs the library tests."

clean:
	rm -rf build
