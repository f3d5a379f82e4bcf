# Tunebinder: the two commands are `make run` and `make test`.
JOBS ?= $(shell nproc)
BUILD_TYPE ?= RelWithDebInfo
CMAKE_GEN := -G Ninja

.PHONY: run build test test-build test-tsan bench fuzz format format-check clean

# Each build folder is configured once; ninja re-runs CMake itself when a CMakeLists.txt
# changes (`make clean` starts afresh).
build:
	scripts/install-deps.sh build
	test -f build/release/build.ninja || \
	  cmake -S . -B build/release $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DTB_TESTS=OFF
	cmake --build build/release -j $(JOBS)

run: build
	scripts/run-gui.sh build/release/bin/tunebinder $(ARGS)

test-build:
	scripts/install-deps.sh test
	test -f build/test/build.ninja || \
	  cmake -S . -B build/test $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DTB_SANITIZE=ON \
	    -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" $(CMAKE_ARGS)
	cmake --build build/test -j $(JOBS)

test: test-build
	cd build/test && \
	  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1 \
	  LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp:print_suppressions=0 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --output-on-failure -j $(JOBS) $(CTEST_ARGS)

# ThreadSanitizer on the parallel scanner and the shared worker pool: only their tests are
# built and run.
TSAN_TARGETS := test_volumes test_platform
TSAN_TESTS := ^test_volumes\.|^test_platform\.Workers\.
test-tsan:
	scripts/install-deps.sh test
	test -f build/tsan/build.ninja || \
	  cmake -S . -B build/tsan $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DTB_TSAN=ON \
	    -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" $(CMAKE_ARGS)
	cmake --build build/tsan -j $(JOBS) --target $(TSAN_TARGETS)
	cd build/tsan && \
	  TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
	  ctest --output-on-failure -j $(JOBS) --no-tests=error -R '$(TSAN_TESTS)' $(CTEST_ARGS)

bench:
	scripts/install-deps.sh bench
	test -f build/bench/build.ninja || \
	  cmake -S . -B build/bench $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DTB_BENCH=ON -DTB_TESTS=OFF
	cmake --build build/bench -j $(JOBS)
	bench/run.sh $(CURDIR)/build/bench

# libFuzzer builds with clang; FUZZ_SECONDS per target.
FUZZ_SECONDS ?= 60
fuzz:
	scripts/install-deps.sh test
	CXX=clang++-14 cmake -S . -B build/fuzz $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTB_FUZZ=ON
	cmake --build build/fuzz -j $(JOBS)
	scripts/run-fuzzers.sh build/fuzz $(FUZZ_SECONDS)

format:
	find src tests bench fuzz -name '*.cpp' -o -name '*.h' | xargs clang-format -i

format-check:
	scripts/install-deps.sh test
	find src tests bench fuzz -name '*.cpp' -o -name '*.h' | xargs clang-format --dry-run -Werror

clean:
	rm -rf build
