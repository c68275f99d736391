# The two commands of the README: `make run` and `make test`.
BUILD ?= build
WINDOWS_BUILD ?= build-windows
SANITIZE_BUILD ?= build-sanitize
TSAN_BUILD ?= build-tsan
JOBS ?= $(shell nproc)
# Most tests wait on a simulated line or a time-out rather than compute: three at a time per
# core keeps the cores busy.
TEST_JOBS ?= $(shell echo $$(( $(JOBS) * 3 )))
# ThreadSanitizer slows every thread several times over, and the simulated devices answer within
# the line's real time-outs: two tests per core keep them in time.
TSAN_TEST_JOBS ?= $(shell echo $$(( $(JOBS) * 2 )))
CMAKE_FLAGS ?=

.PHONY: all deps configure build run test sanitize tsan bench fuzz package package-check \
        fresh-check format format-check clean windows windows-test windows-package

all: build

deps:
	@scripts/install-deps

$(BUILD)/build.ninja: | deps
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)

configure: deps $(BUILD)/build.ninja

build: configure
	cmake --build $(BUILD) -j $(JOBS)

run: build
	@scripts/run

test: build
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(TEST_JOBS) --timeout 300

sanitize: deps
	@[ -f $(SANITIZE_BUILD)/build.ninja ] || cmake -S . -B $(SANITIZE_BUILD) -G Ninja -DQORKIV_SANITIZE=ON -DQORKIV_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug $(CMAKE_FLAGS)
	cmake --build $(SANITIZE_BUILD) -j $(JOBS)
	cd $(SANITIZE_BUILD) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(TEST_JOBS) --timeout 600

# The simulator and the tool run on several threads: the whole suite under ThreadSanitizer.
# tests/tsan.supp holds third-party noise only; halt_on_error makes any race fail its test.
tsan: deps
	@[ -f $(TSAN_BUILD)/build.ninja ] || cmake -S . -B $(TSAN_BUILD) -G Ninja -DQORKIV_TSAN=ON -DQORKIV_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)
	cmake --build $(TSAN_BUILD) -j $(JOBS)
	cd $(TSAN_BUILD) && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$(CURDIR)/tests/tsan.supp" \
	  QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(TSAN_TEST_JOBS) --timeout 600

# Everything below the front ends cross-built for 64-bit Windows (mingw-w64, static runtime):
# the D2XX-compatible DLL and the unit tests, in $(WINDOWS_BUILD)/bin. -O2 as on Linux: at -O3
# GCC 12 warns falsely about std::string concatenation.
windows:
	@scripts/install-deps cmake ninja-build g++-mingw-w64-x86-64-posix googletest nlohmann-json3-dev
	@[ -f $(WINDOWS_BUILD)/build.ninja ] || cmake -S . -B $(WINDOWS_BUILD) -G Ninja \
	  -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-w64-x86_64.cmake -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" \
	  $(CMAKE_FLAGS)
	cmake --build $(WINDOWS_BUILD) -j $(JOBS)

# The cross-built unit tests under Wine, in a private prefix, against devices played on
# pseudo-terminal pairs mapped as COM ports. One Wine process per core: each I/O call costs Wine
# more than Linux, and the line time-outs must still hold on a busy machine. Then the Windows
# command line against the Linux simulator, beside the Linux command line (only those two Linux
# programs are built for it).
windows-test: windows configure
	cmake --build $(BUILD) -j $(JOBS) --target qorkiv-sim qorkiv-cli
	@LINUX_BUILD=$(BUILD) scripts/windows-test $(WINDOWS_BUILD) $(JOBS)

# The NSIS installer, $(WINDOWS_BUILD)/package/qorkiv-<version>-win64.exe, then its silent install
# and removal under Wine.
windows-package: windows
	@scripts/install-deps nsis
	cmake --build $(WINDOWS_BUILD) --target package
	@scripts/windows-package-check $(WINDOWS_BUILD)

bench: build
	@scripts/bench $(BUILD)

fuzz: deps
	@scripts/fuzz

# The Debian package, in $(BUILD)/package/: only what it ships is built, not the tests. CPack
# finds the shared libraries to depend on with file(1) and dpkg-shlibdeps.
package: configure
	@scripts/install-deps file dpkg-dev
	cmake --build $(BUILD) -j $(JOBS) --target qorkiv-shipped
	cmake --build $(BUILD) --target package

# lintian, desktop-file-validate and appstreamcli over the package.
package-check: package
	@scripts/package-check $(BUILD)

# The README's two commands on a new Debian 12 root, then the package installed there (root only).
fresh-check:
	@scripts/fresh-check

format:
	@scripts/install-deps clang-format
	clang-format -i $$(git ls-files '*.cpp' '*.h')

# Fails on any file clang-format would change.
format-check:
	@scripts/install-deps clang-format
	clang-format --dry-run -Werror $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD) $(TSAN_BUILD) $(WINDOWS_BUILD) build-fuzz
