# The two commands of the README. Both install what is missing first.
# `make test` runs the tests in an optimised build and under ASan/UBSan; `make tsan` runs the
# layers without Qt under ThreadSanitizer (not yet part of `make test`: with it the whole run
# takes about 110 CPU minutes, even with the tests compiled in batches, too long for a 2-core CI
# machine). That pass leaves out the tests that need the app, one that counts the process's
# threads (the sanitizer adds one) and one that times a stop by signal (the sanitizer delivers a
# signal only when a blocking wait ends).
.PHONY: run test tsan build deps bench clean install uninstall

# Where `make install` puts the program: bin/, lib/pylonix/, share/.
PREFIX ?= $(HOME)/.local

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

test: build
	@ctest --preset release
	@cmake --preset asan >/dev/null
	@cmake --build --preset asan
	@ctest --preset asan

tsan: deps
	@cmake --preset tsan >/dev/null
	@cmake --build --preset tsan
	@ctest --preset tsan

bench: build
	@./build/release/bench/pylonix_bench

# The program, its tray app module, a desktop entry and the icon, for this
# user (or under PREFIX). The list of installed files goes with them, in
# PREFIX/lib/pylonix/install-manifest.txt, for `make uninstall`.
install: deps
	@cmake --preset release -DCMAKE_INSTALL_PREFIX="$(abspath $(PREFIX))" >/dev/null
	@cmake --build --preset release --target pylonix
	@cmake --install build/release
	@./scripts/uninstall --refresh "$(abspath $(PREFIX))"

# Removes what `make install` installed under PREFIX, and nothing else.
uninstall:
	@./scripts/uninstall "$(abspath $(PREFIX))"

clean:
	rm -rf build
