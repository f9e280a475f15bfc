# Every target does its own set-up through scripts/bootstrap.
# `make test JOBS=4` bounds both the build and the test run on a shared machine.
JOBS ?= $(shell nproc)
export JOBS

.PHONY: all demo test bench asan fuzz format clean

all:
	scripts/bootstrap build

demo:
	scripts/bootstrap build
	scripts/demo build

test:
	scripts/bootstrap build
	ctest --test-dir build -j $(JOBS) --output-on-failure

asan:
	scripts/bootstrap build-asan -DVR_SANITIZE=ON
	ctest --test-dir build-asan -j $(JOBS) --output-on-failure

bench:
	scripts/bootstrap build-release -DCMAKE_BUILD_TYPE=Release -DVR_BENCH=ON -DVR_TESTS=OFF
	scripts/run-bench build-release

fuzz:
	scripts/bootstrap build-fuzz -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DVR_FUZZ=ON -DVR_TESTS=OFF
	scripts/run-fuzz build-fuzz $${FUZZ_SECONDS:-20}

format:
	git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	rm -rf build build-asan build-release build-fuzz
