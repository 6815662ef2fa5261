# Thin wrappers around CMake. `make run` and `make test` do all set-up on Debian 12.
RELEASE := build/release
ASAN    := build/asan
TSAN    := build/tsan
BENCH   := build/bench
FUZZ    := build/fuzz
FUZZ_COVERAGE := build/fuzz-coverage
GENERATOR := -G Ninja
FUZZ_SECONDS ?= 60
# ccache sees paths relative to the checkout, so clones in other folders share its cache.
export CCACHE_BASEDIR ?= $(CURDIR)
# CPU minutes per target for one `make fuzz-release`; runs add up in fuzz/runs.tsv.
FUZZ_MINUTES ?= 60

.PHONY: deps build run test test-release test-asan test-tsan bench fuzz fuzz-build fuzz-release fuzz-coverage soak-kills format clean \
        package app-folder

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

# The tests that drive the writer thread (tabs, saving, the sheet store, the history store) and
# the search index's writers under ThreadSanitizer; tests/tsan.supp says why each suppression is
# not ours.
TSAN_TESTS := TabSavingTest TabsControllerTest TabsModelTest TabHistoryTest OutsideChangesTest WriterThreadTest \
              SheetStoreTest SheetStoreFaultTest SheetStoreSystemTest SheetDocumentTest \
              SheetDocumentModelTest HistoryStoreTest AtomicFileTest SearchIndexTest NotebookIndexingTest
# NotebookLoaderTest stays out: the loader hands its work to Qt's thread pool, whose futex-based
# hand-over ThreadSanitizer cannot see, so every capture of the test's own state reads as a race.
EMPTY :=
SPACE := $(EMPTY) $(EMPTY)
$(TSAN)/build.ninja:
	cmake -S . -B $(TSAN) $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUENDRIL_TSAN=ON

test-tsan: deps $(TSAN)/build.ninja
	cmake --build $(TSAN) --target $(TSAN_TESTS)
	TSAN_OPTIONS="second_deadlock_stack=1 die_after_fork=0 suppressions=$(CURDIR)/tests/tsan.supp" \
	    scripts/run-tests $(TSAN) -R '^($(subst $(SPACE),|,$(TSAN_TESTS)))$$'

bench:
	@scripts/install-deps --bench
	cmake -S . -B $(BENCH) $(GENERATOR) -DCMAKE_BUILD_TYPE=Release -DQUENDRIL_BENCH=ON -DQUENDRIL_TESTS=OFF
	cmake --build $(BENCH)
	@echo "Benchmarks are in $(BENCH)/bench; see bench/RESULTS.md for how each was run."

# The application killed KILLS times (or for MINUTES) at random moments of its work; counts per
# kind of moment go to bench/kill-soak.tsv.
KILLS ?= 1000
soak-kills: build
	scripts/kill-soak $(RELEASE) $(if $(MINUTES),--minutes $(MINUTES),--kills $(KILLS)) --record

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

# The Debian package of the release build, in build/package. It has no updater: the
# distribution updates it.
package: build
	tools/make-package $(RELEASE) build/package

# The signed application folder for self-updating users, its zip and its feed, in build/app/release:
#   make app-folder UPDATE_KEY=~/keys/quendril-update.key BUILD=2 VERSION=0.2.0 \
#        FEED_URL=https://example.org/quendril-pad/feed.json
APP := build/app
MINIMUM_GLIBC ?= $(shell getconf GNU_LIBC_VERSION | awk '{print $$2}')
ARCHIVE_URL ?= $(dir $(FEED_URL))Quendril-Pad-$(VERSION).zip
app-folder: deps
	@for v in UPDATE_KEY BUILD VERSION FEED_URL; do \
	    eval "value=\$$$$v"; [ -n "$$value" ] || { echo "make app-folder: $$v=... is needed" >&2; exit 2; }; \
	done
	cmake -S . -B $(APP) $(GENERATOR) -DCMAKE_BUILD_TYPE=Release -DQUENDRIL_APP_FOLDER=ON -DQUENDRIL_TESTS=OFF
	cmake --build $(APP)
	rm -rf $(APP)/prefix $(APP)/release
	cmake --install $(APP) --prefix $(APP)/prefix
	tools/make-app-folder --prefix $(APP)/prefix --out $(APP)/release --build $(BUILD) \
	    --version $(VERSION) --feed-url $(FEED_URL) --key $(UPDATE_KEY) \
	    --minimum-glibc $(MINIMUM_GLIBC) --tool $(APP)/tools/quendril-tool
	tools/zip-app-folder "$(APP)/release/Quendril Pad.app" $(APP)/release/Quendril-Pad-$(VERSION).zip
	$(APP)/tools/quendril-tool update-feed $(APP)/release/Quendril-Pad-$(VERSION).zip $(ARCHIVE_URL) \
	    $(VERSION) $(BUILD) $(MINIMUM_GLIBC) $(UPDATE_KEY) > $(APP)/release/feed.json
	@echo "Upload $(APP)/release/Quendril-Pad-$(VERSION).zip to $(ARCHIVE_URL), then $(APP)/release/feed.json to $(FEED_URL)."

format:
	find QuendrilCore QuendrilPad tests bench fuzz tools \( -name '*.cpp' -o -name '*.h' \) -print0 \
	    | xargs -0 clang-format -i

clean:
	rm -rf build
