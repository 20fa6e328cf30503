# The two set-up commands of the README: `make run` and `make test`.
JOBS ?= $(shell nproc)
CMAKE_FLAGS = -G Ninja -DCMAKE_EXPORT_COMPILE_COMMANDS=ON
# Paths relative to the checkout, so a fresh clone elsewhere reuses the compiler cache; the
# build folder is left out of the hash too (debug builds would otherwise name it), so that
# every checkout of the same sources shares one cache.
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := 1

.PHONY: run app test tsan bench fuzz clang-check package install deps clean

deps:
	@scripts/install-deps

app: deps
	@cmake -S . -B build/release $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPEBBLENOOK_BUILD_TESTS=OFF >/dev/null
	@cmake --build build/release -j $(JOBS)

run: app
	@scripts/run-app build/release

# Debug build with AddressSanitizer and UndefinedBehaviorSanitizer; every test.
test: deps
	@cmake -S . -B build/test $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=Debug "-DPEBBLENOOK_SANITIZE=address;undefined" >/dev/null
	@cmake --build build/test -j $(JOBS)
	@cd build/test && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --output-on-failure -j $(JOBS) --timeout 600

# ThreadSanitizer build of the same tests (not part of CI); tests/tsan.supp names the races
# TSan reports inside libraries built without it. Tests that start programs with QProcess
# (children that share the parent's memory until they exec) would otherwise leave TSan
# refusing new threads, as after a fork (die_after_fork). GLib hands its slices from one
# thread's cache to another's unseen; with G_SLICE=always-malloc each is a malloc of its own,
# so an object of ours that GLib's allocator had given another thread first is not reported
# as a race with that thread.
tsan: deps
	@cmake -S . -B build/tsan $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=Debug -DPEBBLENOOK_SANITIZE=thread >/dev/null
	@cmake --build build/tsan -j $(JOBS)
	@cd build/tsan && G_SLICE=always-malloc TSAN_OPTIONS="halt_on_error=1 die_after_fork=0 suppressions=$(CURDIR)/tests/tsan.supp" ctest --output-on-failure -j $(JOBS) --timeout 900

# Release build of the benchmarks; figures go to the terminal.
bench: deps
	@cmake -S . -B build/bench $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=Release -DPEBBLENOOK_BUILD_TESTS=OFF -DPEBBLENOOK_BUILD_BENCH=ON >/dev/null
	@cmake --build build/bench -j $(JOBS)
	@for b in build/bench/bench/bench_*; do echo "== $$b"; $$b $(BENCH_ARGS) || exit 1; done

# The fuzz targets of fuzz/, built with clang, AddressSanitizer and UndefinedBehaviorSanitizer.
# Run one with: build/fuzz/fuzz/fuzz_rich_text -max_total_time=600
fuzz: deps
	@CC=clang CXX=clang++ cmake -S . -B build/fuzz $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DPEBBLENOOK_BUILD_TESTS=OFF -DPEBBLENOOK_BUILD_APP=OFF -DPEBBLENOOK_BUILD_FUZZERS=ON \
	  "-DPEBBLENOOK_SANITIZE=address;undefined" >/dev/null
	@cmake --build build/fuzz -j $(JOBS)

# CI's check that the core and the fuzz targets still build with clang as well as GCC, its
# warnings counting as errors; nothing runs. Unoptimised, without sanitizers or debug data,
# so that it is quick.
clang-check: deps
	@CC=clang CXX=clang++ cmake -S . -B build/clang $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE= -DCMAKE_CXX_FLAGS=-Werror \
	  -DPEBBLENOOK_BUILD_TESTS=OFF -DPEBBLENOOK_BUILD_APP=OFF -DPEBBLENOOK_BUILD_FUZZERS=ON >/dev/null
	@cmake --build build/clang -j $(JOBS)

# A Release build made into a Debian package (CPack; dpkg-shlibdeps names its
# libraries), and that package installed with apt-get: the program, its menu entry,
# icon and metainfo. `apt-get remove pebblenook` takes it away again.
SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)
package: deps
	@cmake -S . -B build/package $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr -DPEBBLENOOK_BUILD_TESTS=OFF >/dev/null
	@cmake --build build/package -j $(JOBS)
	@cd build/package && cpack -G DEB >/dev/null && ls -1 $(CURDIR)/build/package/pebblenook_*.deb

install: package
	@$(SUDO) apt-get install -y $(CURDIR)/build/package/pebblenook_*.deb

clean:
	rm -rf build
