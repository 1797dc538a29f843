# Entry points; each runs the set-up first so a fresh Debian 12 machine works.
.PHONY: setup build test test-asan test-tsan release run bench bench-http bench-feed bench-memory load hostile-figures fuzz clean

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

# The concurrency tests under ThreadSanitizer, in build/tsan: the test
# programs labelled `concurrency` in their CMakeLists.txt (parallel queries
# of the entity store, the page cache and its walks, concurrent rebuilds of
# one site file, the web server with its stop while requests run and its
# work pool, lanes, cancellation and streamed bodies, threads that start
# decoding site deltas at the same moment, many clients over every route
# (feed and asset locks included), and the instrumented program itself under
# faults, hostile clients and long requests: a race it reports makes it exit
# with a non-zero status, which those tests see). Only those programs and
# what they need are built (the target concurrency_tests). About 4 minutes
# from a clean build/tsan on 8 cores, 40 s of it the tests.
test-tsan: setup
	cmake --preset tsan >/dev/null
	cmake --build --preset tsan --target concurrency_tests
	ctest --preset tsan -L concurrency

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

# Builds the release server, writes the demo archive once into ./demo and
# serves it on 127.0.0.1:8000 in the foreground (Ctrl-C stops it).
run:
	bash scripts/demo.sh

# HTTP benchmark against nginx serving the same bytes, on a large archive
# generated once into /var/tmp/tovrel-bench (see scripts/bench-http.sh).
bench-http:
	bash scripts/bench-http.sh

# The feed selections that read most, first call and repeats over HTTP, on
# the benchmark archive's two feed layouts (see scripts/bench-feed.sh).
bench-feed:
	bash scripts/bench-feed.sh

# Resident memory after heavy answers (and 15 s later) and requests/s of a
# few routes, for the release server with its allocator and the same sources
# with glibc's malloc, side by side on that archive; see
# scripts/bench-memory.sh.
bench-memory:
	bash scripts/bench-memory.sh

# 256 connections of mixed requests for 60 s against the release server on
# the large benchmark archive, with resident memory sampled every second,
# then a SIGTERM in the middle of a second loaded run; see scripts/load.sh.
load:
	bash scripts/load.sh

# Hostile clients against the release server on the same archive, each case
# on a fresh server under an address-space limit of 6 GB, with the memory,
# latency, processor-time and stop figures and their targets; see
# scripts/hostile-figures.sh.
hostile-figures:
	bash scripts/hostile-figures.sh

# Builds the libFuzzer targets with clang (every library instrumented, with
# AddressSanitizer + UndefinedBehaviorSanitizer) in build/fuzz and runs each
# for FUZZ_SECONDS, FUZZ_JOBS at a time; see fuzz/run.sh. Optimised, with
# assertions kept.
# clang with its libFuzzer and sanitizer runtimes, and llvm-symbolizer for
# readable reports.
FUZZ_PACKAGES = clang-14 libclang-rt-14-dev llvm-14
FUZZ_SECONDS ?= 15
FUZZ_JOBS ?= 4
fuzz:
	bash scripts/setup.sh $(FUZZ_PACKAGES)
	CC=clang-14 CXX=clang++-14 cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DTOVREL_BUILD_FUZZ=ON -DTOVREL_SANITIZE=ON -DTOVREL_BUILD_BENCH=OFF \
	  -DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link \
	  "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g" "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g" >/dev/null
	cmake --build build/fuzz --target fuzz_targets
	ASAN_SYMBOLIZER_PATH=/usr/lib/llvm-14/bin/llvm-symbolizer bash fuzz/run.sh build/fuzz $(FUZZ_SECONDS) $(FUZZ_JOBS)

clean:
	rm -rf build
