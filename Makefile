# Front door: `make demo` runs a whole time set on the built-in simulator,
# `make test` builds and runs every test.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
DEMO_DIR ?= demo

.PHONY: all build demo run test clean

all: build

build:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j$(JOBS)

# A scratch directory with the default settings file, then an automatic
# time set against the simulated modem and service; the virtual clock
# starts 2.3 s slow so the report shows a correction.
demo: build
	mkdir -p $(DEMO_DIR)
	test -f $(DEMO_DIR)/KS360.DAT || printf '"COM1:"\r\n" "\r\n"PLS IDENTIFY"\r\n"ATZ"\r\n"ATE1F1M1Q0V1S0=0"\r\n"ATDT1202"\r\n"CONNECT"\r\n"NO CARRIER"\r\n2\r\n0\r\n' > $(DEMO_DIR)/KS360.DAT
	cd $(DEMO_DIR) && ../$(BUILD)/synclok --simulate --sim-offset=-2.3 A

# The interactive program on the simulator, main screen first.
run: build
	mkdir -p $(DEMO_DIR)
	cd $(DEMO_DIR) && ../$(BUILD)/synclok --simulate

test: build
	cd $(BUILD) && ctest --output-on-failure -j$(JOBS)

clean:
	rm -rf $(BUILD) $(DEMO_DIR)
