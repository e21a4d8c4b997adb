# Builds the engine with make, as distributed testing frameworks do:
#   make -j EXE=<name> [CXX=<compiler>] [ARCH=<native|x86-64-v3|x86-64-v2|x86-64>] [BENCH=selective]
# A thin wrapper over the CMake Release build (without tests and benchmarks)
# in build/make-<compiler>-<arch>; the binary is copied to EXE. BENCH=selective
# makes the binary's plain "bench" run the selective search's workload, so
# that a distributed test of the selective search checks its signature.
EXE ?= veltrane
ARCH ?= native
BENCH ?= classic
BUILD_DIR := build/make-$(notdir $(firstword $(CXX)))-$(ARCH)-$(BENCH)
BINARY := $(BUILD_DIR)/veltrane$(if $(filter Windows_NT,$(OS)),.exe,)

.PHONY: all clean

all:
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER="$(CXX)" \
	  -DVELTRANE_ARCH=$(ARCH) -DVELTRANE_TESTS=OFF -DVELTRANE_BENCH=OFF \
	  -DVELTRANE_BENCH_SELECTIVE=$(if $(filter selective,$(BENCH)),ON,OFF)
	+cmake --build $(BUILD_DIR) --target veltrane
	cp $(BINARY) "$(EXE)"

clean:
	rm -rf build/make-*
