# Front door: `make demo` runs a whole time set on the built-in simulator,
# `make test` builds and runs every test.
BUILD ?= build
BUILD_ASAN ?= build-asan
BUILD_FUZZ ?= build-fuzz
FUZZ_SECONDS ?= 15
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
DEMO_DIR ?= demo
# ON or OFF: compiler warnings as errors. Empty keeps what the build
# directory was configured with.
WERROR ?=
werror_flag = $(if $(WERROR),-DSYNCLOK_WERROR=$(WERROR))

.PHONY: all build programs demo run test test-unit test-sanitize test-fuzz install deb clean

all: build

build:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(werror_flag)
	cmake --build $(BUILD) -j$(JOBS)

# The two programs alone, without the tests and benchmarks: what demo and
# run need, in a tenth of the time of a whole build.
programs:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(werror_flag)
	cmake --build $(BUILD) -j$(JOBS) --target synclok synclok-sim

# A scratch directory with the default settings file, kept once made so
# that edits made in the program stay.
$(DEMO_DIR)/KS360.DAT:
	mkdir -p $(DEMO_DIR)
	cp dist/KS360.DAT $@

# An automatic time set against the simulated modem and service; the
# virtual clock starts 2.3 s slow so the report shows a correction.
demo: programs $(DEMO_DIR)/KS360.DAT
	cd $(DEMO_DIR) && ../$(BUILD)/synclok --simulate --sim-offset=-2.3 A

# The interactive program on the simulator: the title screen for three
# seconds, then the main screen.
run: programs $(DEMO_DIR)/KS360.DAT
	cd $(DEMO_DIR) && ../$(BUILD)/synclok --simulate

# Every test build treats warnings as errors (WERROR=OFF on the command
# line turns that off).
test test-unit test-sanitize test-fuzz: WERROR = ON

# The normal suite, the same suite under AddressSanitizer and UBSan, then
# every fuzz target for a bounded time; one after the other, so each gets
# all the cores.
test:
	$(MAKE) --no-print-directory test-unit
	$(MAKE) --no-print-directory test-sanitize
	$(MAKE) --no-print-directory test-fuzz

test-unit: build
	cd $(BUILD) && ctest --output-on-failure -j$(JOBS)

test-sanitize:
	cmake -S . -B $(BUILD_ASAN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSYNCLOK_SANITIZE=ON -DSYNCLOK_BENCH=OFF $(werror_flag)
	cmake --build $(BUILD_ASAN) -j$(JOBS)
	cd $(BUILD_ASAN) && ASAN_OPTIONS=detect_leaks=1 \
		UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ctest --output-on-failure -j$(JOBS)

test-fuzz:
	BUILD_FUZZ=$(BUILD_FUZZ) JOBS=$(JOBS) SYNCLOK_WERROR=$(WERROR) fuzz/run.sh $(FUZZ_SECONDS)

# The programs, manual pages, units, completion and documents under
# PREFIX; DESTDIR puts the whole tree under a scratch root, which needs no
# root: make install PREFIX=/usr DESTDIR=/tmp/root
PREFIX ?= /usr/local
install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

# The Debian package, in the build directory (needs dpkg-dev and file).
deb: build
	cd $(BUILD) && cpack -G DEB

clean:
	rm -rf $(BUILD) $(BUILD_ASAN) $(BUILD_FUZZ) $(DEMO_DIR)
