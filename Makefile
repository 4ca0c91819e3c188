# make run   install what is missing, build, run the simulator's demo
# make test  install what is missing, build, run every test (normal, ASan+UBSan, TSan,
#            armhf under qemu-user), the Clang check of the library's lock annotations,
#            the API reference, the installed tree and packages
# make docs  the API reference (build/docs/html); any Doxygen warning fails it
# make package  the Debian packages of both architectures (build/packages, build-armhf/packages)
# make abi-baseline  the ABI baselines of both architectures (abi/), after a change of the ABI
#            that a new major version or a release of additions makes

PACKAGES := g++ cmake make pkg-config file doxygen libgtest-dev libgmock-dev libbenchmark-dev \
            libtinyxml2-dev libinih-dev libcli11-dev libmicrohttpd-dev nlohmann-json3-dev iproute2 curl \
            libopencv-imgproc-dev libturbojpeg0-dev \
            chromium chromium-driver python3-selenium nodejs clang \
            dpkg-dev debhelper lintian abigail-tools debugedit
# The camera target: Debian's cross compiler, qemu-user, and the dependencies' armhf
# builds as multiarch packages (Google Benchmark is not among them: no benchmarks there;
# nlohmann-json and CLI11 are headers for every architecture).
CROSS_ARCH := armhf
PACKAGES += crossbuild-essential-armhf qemu-user \
            libtinyxml2-dev:armhf libinih-dev:armhf libgtest-dev:armhf libgmock-dev:armhf \
            libopencv-imgproc-dev:armhf libturbojpeg0-dev:armhf \
            libmicrohttpd-dev:armhf
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_COMMON := -DCMAKE_BUILD_TYPE=RelWithDebInfo
# The sanitizer builds test the code; the install tree and the reference are tested once
# per architecture.
CMAKE_SANITIZED := $(CMAKE_COMMON) -DSENSOR_BUILD_BENCH=OFF -DSENSOR_BUILD_DOCS=OFF -DSENSOR_TEST_INSTALL=OFF
ARMHF_TOOLCHAIN := $(CURDIR)/cmake/toolchains/armhf.cmake

.PHONY: all deps build build-armhf run docs package abi-baseline test test-locks test-normal test-asan test-tsan test-armhf bench fuzz clean
# The targets share build directories (docs and test-normal both configure build/), so
# they run one at a time; each build inside is parallel on its own (JOBS).
.NOTPARALLEL:

all: build

# Installs what is missing as root; otherwise prints the exact commands and fails.
deps:
	@addarch=""; case " $(PACKAGES) " in *":$(CROSS_ARCH) "*) \
	  dpkg --print-foreign-architectures | grep -qx "$(CROSS_ARCH)" || addarch=1;; esac; \
	missing=""; for p in $(PACKAGES); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q "install ok installed" || missing="$$missing $$p"; \
	done; \
	command -v npm >/dev/null 2>&1 || missing="$$missing npm"; \
	if [ -n "$$addarch$$missing" ]; then \
	  if [ "$$(id -u)" = 0 ]; then \
	    if [ -n "$$addarch" ]; then echo "adding architecture $(CROSS_ARCH)"; dpkg --add-architecture $(CROSS_ARCH) || exit 1; fi; \
	    echo "installing:$$missing"; \
	    apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y $$missing || exit 1; \
	  else \
	    echo "missing Debian packages; run as root:"; \
	    if [ -n "$$addarch" ]; then echo "  dpkg --add-architecture $(CROSS_ARCH)"; fi; \
	    echo "  apt-get update && apt-get install -y$$missing"; \
	    exit 1; \
	  fi; \
	fi
	@# The real ONVIF client of the tests, at the versions of its lock file.
	@c=tests/onvif/client; if [ ! -f $$c/node_modules/.package-lock.json ] || \
	  [ $$c/package-lock.json -nt $$c/node_modules/.package-lock.json ]; then \
	  echo "npm ci in $$c"; (cd $$c && npm ci --no-audit --no-fund) || exit 1; fi

build: deps
	cmake -S . -B build $(CMAKE_COMMON)
	cmake --build build -j $(JOBS)

# The armhf build's install test installs its packages beside those of build/.
CONFIGURE_ARMHF := cmake -S . -B build-armhf $(CMAKE_COMMON) -DCMAKE_TOOLCHAIN_FILE=$(ARMHF_TOOLCHAIN) \
                   -DSENSOR_NATIVE_BUILD_DIR=$(CURDIR)/build
build-armhf: deps
	$(CONFIGURE_ARMHF)
	cmake --build build-armhf -j $(JOBS)

# Builds what the packages hold (the libraries and the API reference), then packages it.
package: deps
	cmake -S . -B build $(CMAKE_COMMON)
	cmake --build build -j $(JOBS) --target package
	$(CONFIGURE_ARMHF)
	cmake --build build-armhf -j $(JOBS) --target package

# The library's ABI as the ABI check (test abi_check of both builds) compares it.
abi-baseline: deps
	cmake -S . -B build $(CMAKE_COMMON)
	cmake --build build -j $(JOBS) --target abi-baseline
	$(CONFIGURE_ARMHF)
	cmake --build build-armhf -j $(JOBS) --target abi-baseline

run: build
	./build/tools/sensor-sim/sensor-sim demo

test: deps docs test-locks test-normal test-asan test-tsan test-armhf

docs: deps
	cmake -S . -B build $(CMAKE_COMMON)
	cmake --build build --target docs

# The library compiled by Clang with its lock annotations checked: a lock taken out of
# order, or guarded state touched without its lock, fails the build.
test-locks: deps
	CXX=clang++ cmake -S . -B build-locks $(CMAKE_COMMON) -DSENSOR_THREAD_SAFETY=ON -DSENSOR_BUILD_TESTS=OFF \
	  -DSENSOR_BUILD_DOCS=OFF -DSENSOR_TEST_INSTALL=OFF
	cmake --build build-locks -j $(JOBS) --target sensordll

test-normal: deps
	cmake -S . -B build $(CMAKE_COMMON)
	cmake --build build -j $(JOBS)
	cd build && ctest --output-on-failure -j $(JOBS)

test-asan: deps
	cmake -S . -B build-asan $(CMAKE_SANITIZED) -DSENSOR_SANITIZE=ON
	cmake --build build-asan -j $(JOBS)
	cd build-asan && ASAN_OPTIONS=halt_on_error=1:detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
	  ctest --output-on-failure -j $(JOBS)

test-tsan: deps
	cmake -S . -B build-tsan $(CMAKE_SANITIZED) -DSENSOR_TSAN=ON
	cmake --build build-tsan -j $(JOBS)
	cd build-tsan && TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
	  ctest --output-on-failure -j $(JOBS)

# Every test executable runs under qemu-arm through CMAKE_CROSSCOMPILING_EMULATOR; the
# install test needs the native build beside it.
test-armhf: build build-armhf
	cd build-armhf && ctest --output-on-failure -j $(JOBS)

bench: build
	for b in build/bench/bench_*; do [ -x "$$b" ] && "$$b"; done

# Each libFuzzer target for FUZZ_SECONDS (needs clang and libclang-rt-14-dev).
FUZZ_SECONDS ?= 30
fuzz: PACKAGES += clang libclang-rt-14-dev
fuzz: deps
	CXX=clang++ cmake -S . -B build-fuzz $(CMAKE_COMMON) -DSENSOR_BUILD_FUZZ=ON -DSENSOR_BUILD_TESTS=OFF -DSENSOR_BUILD_DOCS=OFF
	cmake --build build-fuzz -j $(JOBS) --target fuzz_all
	mkdir -p build-fuzz/corpus
	for f in build-fuzz/fuzz/fuzz_*; do [ -x "$$f" ] || continue; \
	  mkdir -p build-fuzz/corpus/$$(basename $$f); \
	  "$$f" -max_total_time=$(FUZZ_SECONDS) build-fuzz/corpus/$$(basename $$f) > build-fuzz/$$(basename $$f).log 2>&1 || exit 1; \
	  tail -1 build-fuzz/$$(basename $$f).log; \
	done

clean:
	rm -rf build build-asan build-tsan build-armhf build-fuzz build-locks
