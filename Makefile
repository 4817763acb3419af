# The two commands of the README. Both install what is missing first.
# `make test` runs the tests in an optimised build, under ASan/UBSan, and the layers
# without Qt under ThreadSanitizer.
.PHONY: run test build deps bench clean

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
	@cmake --preset tsan >/dev/null
	@cmake --build --preset tsan
	@ctest --preset tsan

bench: build
	@./build/release/bench/pylonix_bench

clean:
	rm -rf build
