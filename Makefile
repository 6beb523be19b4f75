# Quick start:
#   make run    build, then run the sample
#   make test   build, then run every test on the optimised build and again
#               under AddressSanitizer + UndefinedBehaviorSanitizer
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
RELEASE_DIR ?= build
SANITIZE_DIR ?= build-asan

.PHONY: all run test test-release test-sanitize build build-sanitize clean

all: build

build:
	cmake -S . -B $(RELEASE_DIR) -DCMAKE_BUILD_TYPE=Release >/dev/null
	cmake --build $(RELEASE_DIR) -j $(JOBS)

build-sanitize:
	cmake -S . -B $(SANITIZE_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORN_SANITIZE=ON >/dev/null
	cmake --build $(SANITIZE_DIR) -j $(JOBS)

run: build
	./$(RELEASE_DIR)/launcher/vorn examples/hello.vn

test-release: build
	cd $(RELEASE_DIR) && ctest --output-on-failure -j $(JOBS)

test-sanitize: build-sanitize
	cd $(SANITIZE_DIR) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --output-on-failure -j $(JOBS)

test: test-release test-sanitize

clean:
	rm -rf $(RELEASE_DIR) $(SANITIZE_DIR)
