# Wraps the CMake builds: `make run` starts Quillcast, `make test` runs every test.
BUILD ?= build
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLCAST_WERROR=ON

.PHONY: deps build run test asan bench fuzz format clean

deps:
	@scripts/install-deps

build: deps
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)
	cmake --build $(BUILD)

run: build
	$(BUILD)/src/quillcast

test: build
	cd $(BUILD) && ctest --output-on-failure -j2

asan: deps
	cmake --preset asan && cmake --build --preset asan && ctest --preset asan -j2

bench: build
	python3 bench/run_bench.py $(BUILD)

fuzz: deps
	scripts/run-fuzz build-fuzz $(or $(SECONDS_PER_TARGET),60)

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf $(BUILD) build-asan build-fuzz
