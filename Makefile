# Two entry points for a fresh Debian 12 machine:
#   make run   - install what is missing, build, open the viewer on the shipped sample model
#   make test  - install what is missing, build, run every test (also under ASan/UBSan)
BUILD      ?= build
ASAN_BUILD ?= build-asan
JOBS       ?= $(shell nproc)
SAMPLE     ?= samples/sample.txfc

CMAKE_FLAGS ?= -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

# Run under Xvfb with Mesa's software renderer when there is no display.
ifeq ($(strip $(DISPLAY)),)
  XRUN = xvfb-run -a -s "-screen 0 1280x1024x24 +extension GLX -noreset"
else
  XRUN =
endif

.PHONY: all deps build build-asan run test test-unit test-asan bench clean

all: build

deps:
	@bash tools/install-deps.sh

build: deps
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

build-asan: deps
	cmake -S . -B $(ASAN_BUILD) $(CMAKE_FLAGS) -DARBOR_SANITIZE=ON -DARBOR_WITH_GL=OFF -DARBOR_BENCH=OFF
	cmake --build $(ASAN_BUILD) -j $(JOBS)

run: build
	@bash tools/run-sample.sh $(BUILD) $(SAMPLE)

test-unit: build
	cd $(BUILD) && LIBGL_ALWAYS_SOFTWARE=1 $(XRUN) ctest --output-on-failure -j $(JOBS) --timeout 600

test-asan: build-asan
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --output-on-failure -j $(JOBS) --timeout 900

test: test-unit test-asan

# Every benchmark program in turn (minutes); fails when one fails.
bench: build
	@bash tools/run-benchmarks.sh $(BUILD)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD)
