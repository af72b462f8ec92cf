PYTHON ?= /usr/bin/python3
BUILD ?= build
BUILD_TYPE ?= Release
# Targets of the build step (empty: all of them).
BUILD_TARGETS ?=
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all setup setup-bench build test test-cpp test-python demo sanitize sanitize-python tsan bench clean

all: build

setup:
	bash scripts/setup

# The peer solvers that only the benchmarks run.
setup-bench:
	bash scripts/setup --bench

build: setup
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DPython_EXECUTABLE=$(PYTHON) $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS) $(BUILD_TARGETS)

# Both suites run, the Python one also after C++ failures; the target fails
# when either failed, and says which.
test: build
	@cpp=0; py=0; \
	$(MAKE) --no-print-directory test-cpp || cpp=1; \
	$(MAKE) --no-print-directory test-python || py=1; \
	echo "C++ tests: $$([ $$cpp -eq 0 ] && echo passed || echo FAILED); Python tests: $$([ $$py -eq 0 ] && echo passed || echo FAILED)"; \
	[ $$cpp -eq 0 ] && [ $$py -eq 0 ]

test-cpp:
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) --timeout 600

# The Python tests run in PYTEST_JOBS processes (pytest-xdist, each test in
# its own working folder); the tests that bound their own wall time (marked
# timed) run after them in TIMED_JOBS processes, one per eight cores, so that
# each has cores to itself. pytest answers 5 when it collects nothing; that
# is not a failure here. Compiled modules and pytest's rewritten tests are
# kept under the build folder, also where the environment turns bytecode
# files off: every worker would compile every test file again.
PYTEST_JOBS ?= $(JOBS)
TIMED_JOBS ?= $(shell j=$$(( $(PYTEST_JOBS) / 8 )); [ $$j -ge 1 ] && echo $$j || echo 1)
# Each run's temporary folders are made under the build folder, in a folder
# of the run's own (two runs in one checkout keep apart), and removed after
# it: the system's temporary folder is left as it was. PYTHON_TESTS names
# the test files or folders to run.
PYTHON_TESTS ?= tests/python
PYTEST = PYTHONPATH=$(CURDIR) PYTHONDONTWRITEBYTECODE= PYTHONPYCACHEPREFIX=$(abspath $(BUILD))/pycache \
  $(PYTHON) -m pytest $(PYTHON_TESTS) -q -rs -p no:cacheprovider
test-python:
	@if [ -n "$$TESMIRE_BENCH_DIR" ] && [ ! -f "$$TESMIRE_BENCH_DIR/answers.csv" ]; then \
	  echo "warning: TESMIRE_BENCH_DIR=$$TESMIRE_BENCH_DIR is not a benchmark corpus folder (no answers.csv there): the tests that need the corpus skip"; fi
	@if $(PYTHON) -c "import xdist" 2>/dev/null; then workers="-n $(PYTEST_JOBS)"; timed="-n $(TIMED_JOBS)"; \
	else workers=""; timed=""; echo "pytest-xdist is missing (bash scripts/setup installs it): the Python tests run in one process"; fi; \
	if [ "$(TIMED_JOBS)" -le 1 ]; then timed=""; fi; \
	mkdir -p "$(abspath $(BUILD))" && tmp=$$(mktemp -d "$(abspath $(BUILD))/pytest-tmp.XXXXXX") || exit 1; \
	trap 'rm -rf "$$tmp"' EXIT; \
	$(PYTEST) --basetemp="$$tmp/run" $$workers -m "not timed"; rc=$$?; \
	if [ $$rc -eq 5 ]; then echo "no python tests collected"; rc=0; fi; \
	$(PYTEST) --basetemp="$$tmp/timed" $$timed -m timed; rc2=$$?; \
	if [ $$rc2 -eq 5 ]; then echo "no timed python tests collected"; rc2=0; fi; \
	if [ $$rc -ne 0 ]; then exit $$rc; fi; exit $$rc2

# The demos need only the engine module and the demo program: the tests and
# the benchmarks are built by make test and make bench.
demo:
	$(MAKE) build BUILD_TARGETS="--target tesmire tesmire_demo"
	$(BUILD)/demo/tesmire_demo
	PYTHONPATH=$(CURDIR) $(PYTHON) demo/demo.py
	PYTHONPATH=$(CURDIR) $(PYTHON) examples/castorel_queens.py
	PYTHONPATH=$(CURDIR) $(PYTHON) examples/castorel_transport.py
	PYTHONPATH=$(CURDIR) $(PYTHON) examples/castorel_knapsack.py

# Address and undefined-behaviour sanitizers over every C++ test.
sanitize:
	$(MAKE) build BUILD=build-asan BUILD_TYPE=RelWithDebInfo CMAKE_FLAGS="-DTESMIRE_SANITIZE=address,undefined -DTESMIRE_BUILD_BENCH=OFF"
	ASAN_OPTIONS=allocator_may_return_null=1 ctest --test-dir build-asan --output-on-failure -j $(JOBS) --timeout 900
	$(MAKE) sanitize-python

# The files whose tests run the formula encoder's parse (the castorel PB
# oracle's encoder road runs it from the bench module).
ENCODER_PY_TESTS = $(shell grep -lE 'formula_encoder|bench_castorel_pb_oracle' tests/python/test_*.py)

# The Python suite against the sanitized engine module; vector reads past the
# size count too. The timed tests are left out: their wall-time bounds are
# for the plain build.
SAN_PYTEST = PYTHONPATH=$(CURDIR)/build-asan-py/python:$(CURDIR) $(PYTHON) -P -m pytest -q -p no:cacheprovider \
  --basetemp=$(abspath build-asan-py)/pytest-tmp -m "not timed" $$(if $(PYTHON) -c "import xdist" 2>/dev/null; then echo -n "-n $(PYTEST_JOBS)"; fi)
sanitize-python:
	$(MAKE) build BUILD=build-asan-py BUILD_TYPE=RelWithDebInfo CMAKE_FLAGS="-DTESMIRE_SANITIZE=address,undefined -DTESMIRE_BUILD_BENCH=OFF -DTESMIRE_BUILD_TESTS=OFF -DCMAKE_CXX_FLAGS=-D_GLIBCXX_SANITIZE_VECTOR"
	LD_PRELOAD="$$(gcc -print-file-name=libasan.so) $$(gcc -print-file-name=libubsan.so)" \
	ASAN_OPTIONS=detect_leaks=0:allocator_may_return_null=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
	$(SAN_PYTEST) tests/python $(foreach f,$(ENCODER_PY_TESTS),--ignore=$(f))
	# The grammar runtime is a prebuilt library whose vectors carry no annotations:
	# the encoder's parse runs without the vector check.
	LD_PRELOAD="$$(gcc -print-file-name=libasan.so) $$(gcc -print-file-name=libubsan.so)" \
	ASAN_OPTIONS=detect_leaks=0:allocator_may_return_null=1:detect_container_overflow=0 \
	UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
	$(SAN_PYTEST) $(ENCODER_PY_TESTS)
	rm -rf build-asan-py/pytest-tmp

# Thread sanitizer over every C++ test.
tsan:
	$(MAKE) build BUILD=build-tsan BUILD_TYPE=RelWithDebInfo CMAKE_FLAGS="-DTESMIRE_SANITIZE=thread -DTESMIRE_BUILD_BENCH=OFF"
	TSAN_OPTIONS=allocator_may_return_null=1 ctest --test-dir build-tsan --output-on-failure -j $(JOBS) --timeout 900

# Every program runs; the target fails when any of them failed.
bench: setup-bench build
	@rc=0; for b in $(BUILD)/bench/bench_*; do echo "== $$b"; $$b || { echo "$$b failed (status $$?)"; rc=1; }; done; exit $$rc

# The engine module that the build puts beside norlet/__init__.py goes too,
# so that no old module still imports.
clean:
	rm -rf build build-asan build-asan-py build-tsan
	rm -f norlet/tesmire*.so
