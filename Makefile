# The two commands of the README. Both install what is missing first.
# `make test` runs three passes, each building only the test programs and what they run: the tests
# in the optimised build (without the benchmarks), under ASan/UBSan, and the layers without Qt
# under ThreadSanitizer (`make tsan` runs that pass alone). Its builds treat a warning in our code
# as an error (PYLONIX_WERROR, kept in the build's cache), while a build that only `make run` or
# `make build` configured shows warnings, so that another compiler's new warning does not stop
# it. After the first pass every file is also parsed with clang, each file on its own, so that a
# file that lacks an include fails here rather than in a packager's plain build (`make clang`
# runs that check alone: about 25 CPU minutes on a busy 8-core machine, no code generated). The
# builds compile libraries and tests in batches of files, the tests link without link-time
# optimisation, and the sanitizer builds keep line tables only. The ThreadSanitizer pass leaves
# out the tests that need the app, one that counts the process's threads (the sanitizer adds
# one), and two that expect a signal to land within a few frames of the monitor, a stop and a
# terminal resize (the sanitizer defers a signal until a blocking wait ends, and the resize test
# then fails now and then).
.PHONY: run test tsan clang build deps bench clean install uninstall

# Where `make install` puts the program: bin/, lib/pylonix/, share/. The rules read it from the
# environment, so that a path with spaces or quotes reaches the commands whole.
PREFIX ?= $(HOME)/.local
export PREFIX
# PREFIX made absolute (relative to this folder), as one shell word of a rule.
prefix = "$$(realpath -m -s -- "$$PREFIX")"

deps:
	@./scripts/install-deps

build: deps
	@cmake --preset release >/dev/null
	@cmake --build --preset release

# Only the program: the tests and benchmarks are not needed to show the status.
run: deps
	@cmake --preset release >/dev/null
	@cmake --build --preset release --target pylonix
	@./build/release/pylonix status

# Tests run two per core (many wait on the program they start), at most 8 at a time.
TEST_JOBS ?= $(shell n=$$(nproc); j=$$((n * 2)); [ $$j -gt 8 ] && j=8; echo $$j)

test: deps
	@cmake --preset release -DPYLONIX_WERROR=ON >/dev/null
	@cmake --build --preset release --target pylonix_tests
	@ctest --preset release -j $(TEST_JOBS)
	@$(MAKE) --no-print-directory clang
	@cmake --preset asan >/dev/null
	@cmake --build --preset asan --target pylonix_tests
	@ctest --preset asan -j $(TEST_JOBS)
	@$(MAKE) --no-print-directory tsan

tsan: deps
	@cmake --preset tsan >/dev/null
	@cmake --build --preset tsan --target pylonix_tests
	@ctest --preset tsan -j $(TEST_JOBS)

# The fuzz target over stored samples (fuzz/) for FUZZ_SECONDS on two workers, built with clang,
# libFuzzer and ASan/UBSan (asserts on) in build/fuzz; inputs it finds go to build/fuzz/corpus,
# one that breaks a check to build/fuzz/crashes/. Not part of `make test`.
.PHONY: fuzz
FUZZ_SECONDS ?= 180
FUZZ_FLAGS := -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer
fuzz:
	@./scripts/install-deps --fuzz
	@cmake -S . -B build/fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_BUILD_TYPE=Debug \
	  -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" -DCMAKE_CXX_FLAGS="$(FUZZ_FLAGS)" -DPYLONIX_BUILD_FUZZ=ON \
	  -DCMAKE_UNITY_BUILD=ON -DPYLONIX_BUILD_TESTS=OFF -DPYLONIX_BUILD_BENCH=OFF -DPYLONIX_BUILD_GUI=OFF >/dev/null
	@cmake --build build/fuzz --target pylonix_fuzz_sample_lines
	@mkdir -p build/fuzz/corpus build/fuzz/crashes
	@./build/fuzz/fuzz/pylonix_fuzz_sample_lines build/fuzz/corpus fuzz/seeds -dict=fuzz/sample.dict \
	  -fork=2 -max_total_time=$(FUZZ_SECONDS) -artifact_prefix=build/fuzz/crashes/

clang: deps
	@cmake --preset clang >/dev/null
	@./scripts/clang-syntax build/clang

bench: build
	@./build/release/bench/pylonix_bench

# The program, its tray app module, a desktop entry and the icon, for this
# user (or under PREFIX). The list of installed files goes with them, in
# PREFIX/lib/pylonix/install-manifest.txt, for `make uninstall`.
install: deps
	@cmake --preset release -DCMAKE_INSTALL_PREFIX=$(prefix) >/dev/null
	@cmake --build --preset release --target pylonix
	@cmake --install build/release
	@./scripts/uninstall --refresh $(prefix)

# Removes what `make install` installed under PREFIX, and nothing else.
uninstall:
	@./scripts/uninstall $(prefix)

clean:
	rm -rf build
