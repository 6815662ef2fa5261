# Thin wrappers around CMake. `make run` and `make test` do all set-up on Debian 12.
RELEASE := build/release
ASAN    := build/asan
BENCH   := build/bench
FUZZ    := build/fuzz
FUZZ_COVERAGE := build/fuzz-coverage
GENERATOR := -G Ninja
FUZZ_SECONDS ?= 60
# ccache sees paths relative to the checkout, so clones in other folders share its cache.
export CCACHE_BASEDIR ?= $(CURDIR)
# CPU minutes per target for one `make fuzz-release`; runs add up in fuzz/runs.tsv.
FUZZ_MINUTES ?= 60

.PHONY: deps build run test test-release test-asan bench fuzz fuzz-build fuzz-release fuzz-coverage soak-kills format clean

deps:
	@scripts/install-deps

$(RELEASE)/build.ninja:
	cmake -S . -B $(RELEASE) $(GENERATOR) -DCMAKE_BUILD_TYPE=Release

$(ASAN)/build.ninja:
	cmake -S . -B $(ASAN) $(GENERATOR) -DCMAKE_BUILD_TYPE=Debug -DQUENDRIL_CORE_ONLY=ON \
	      -DQUENDRIL_SANITIZE=ON -DCMAKE_CXX_FLAGS="-O1"

build: deps $(RELEASE)/build.ninja
	cmake --build $(RELEASE)

run: build
	$(RELEASE)/QuendrilPad/quendril-pad

test: test-release test-asan

test-release: build
	scripts/run-tests $(RELEASE)

test-asan: deps $(ASAN)/build.ninja
	cmake --build $(ASAN)
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	    scripts/run-tests $(ASAN)

bench:
	@scripts/install-deps --bench
	cmake -S . -B $(BENCH) $(GENERATOR) -DCMAKE_BUILD_TYPE=Release -DQUENDRIL_BENCH=ON -DQUENDRIL_TESTS=OFF
	cmake --build $(BENCH)
	@echo "Benchmarks are in $(BENCH)/bench; see bench/RESULTS.md for how each was run."

# The application killed KILLS times while text is typed into it; counts go to bench/kill-soak.tsv.
KILLS ?= 1000
soak-kills: build
	scripts/kill-soak $(RELEASE) --kills $(KILLS) --record

fuzz: fuzz-build
	scripts/run-fuzzers $(FUZZ) $(FUZZ_SECONDS)

fuzz-build: deps
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ) $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	    -DQUENDRIL_CORE_ONLY=ON -DQUENDRIL_SANITIZE=ON -DQUENDRIL_FUZZ=ON -DQUENDRIL_TESTS=OFF
	cmake --build $(FUZZ)

# Every target for FUZZ_MINUTES CPU minutes from fuzz/corpus, two at a time; new finds are
# merged back into the kept corpus and the totals printed (scripts/fuzz-totals).
fuzz-release: fuzz-build
	scripts/fuzz-release $(FUZZ) $(FUZZ_MINUTES)

# Line coverage of each target's parser by its kept corpus, into fuzz/coverage.tsv.
fuzz-coverage: deps
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_COVERAGE) $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	    -DQUENDRIL_CORE_ONLY=ON -DQUENDRIL_FUZZ=ON -DQUENDRIL_FUZZ_COVERAGE=ON -DQUENDRIL_TESTS=OFF
	cmake --build $(FUZZ_COVERAGE) --target quendril-fuzz-targets
	scripts/fuzz-coverage $(FUZZ_COVERAGE)

format:
	find QuendrilCore QuendrilPad tests bench fuzz tools \( -name '*.cpp' -o -name '*.h' \) -print0 \
	    | xargs -0 clang-format -i

clean:
	rm -rf build
