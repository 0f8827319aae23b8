# The two promises: `make test` and `make demo` work on a fresh Debian machine from nothing.
# CI builds with -Werror.
WERROR := $(if $(CI),ON,OFF)
MAKEFLAGS += --no-print-directory
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
PACKAGES := cmake make g++ pkg-config libgtest-dev libgmock-dev libbenchmark-dev \
            libpugixml-dev libcli11-dev libcsv-dev libseccomp-dev libpcap-dev tshark
# Packages the fuzz preset needs on top of the others.
FUZZ_PACKAGES := clang libclang-rt-dev
# And the valgrind preset.
VALGRIND_PACKAGES := valgrind
# And the Windows cross-build with its tests under wine (cmake/windows/, docs/windows.md). Without
# wine64-preloader, which reserves the Windows address ranges before anything else is mapped, about
# one wine start in a few thousand fails ("failed to map the shared user data") where the randomised
# layout put something at those addresses.
WINDOWS_PACKAGES := g++-mingw-w64-x86-64-posix wine wine64 wine64-preloader patch flex bison
# And the clang build that checks the locking annotations.
CLANG_PACKAGES := clang
# The formatter: the tree follows .clang-format as clang-format 14 applies it (Debian 12's).
FORMAT_PACKAGES := clang-format
CLANG_FORMAT ?= clang-format

.PHONY: all deps test test-asan test-tsan test-clang test-valgrind test-windows bench-windows demo-windows soak soak-windows release bench demo fuzz fuzz-smoke format format-check clean

all: test

# Installs the Debian packages the build needs when they are missing (as root), or names the command.
deps:
	@missing=""; for p in $(PACKAGES) $(EXTRA_PACKAGES); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q "install ok installed" || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  if [ "$$(id -u)" = 0 ]; then \
	    echo "Installing:$$missing"; \
	    if [ -z "$$(ls -A /var/lib/apt/lists 2>/dev/null | grep -v -e lock -e partial)" ]; then apt-get update -qq; fi; \
	    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends -o DPkg::Lock::Timeout=900 $$missing >/dev/null || \
	      { apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends -o DPkg::Lock::Timeout=900 $$missing >/dev/null; }; \
	  else \
	    echo "Missing packages. Run: sudo apt-get install -y$$missing"; exit 1; \
	  fi; \
	fi

define preset_test
	cmake --preset $(1) -DVORN_WERROR=$(WERROR) >/dev/null
	cmake --build --preset $(1) -j $(JOBS)
	ctest --preset $(1) -j $(JOBS)
endef

test: deps
	$(call preset_test,dev)

test-asan: deps
	$(call preset_test,asan)

test-tsan: deps
	$(call preset_test,tsan)

# The whole tree built with clang, whose thread-safety analysis checks the locking annotations
# (base/thread_annotations.h) as errors, and the unit tests run on that build.
test-clang:
	$(MAKE) deps EXTRA_PACKAGES="$(CLANG_PACKAGES)"
	$(call preset_test,clang)

# The end-to-end (integration) tests with every test binary, remote and vorn-run under memcheck.
test-valgrind:
	$(MAKE) deps EXTRA_PACKAGES="$(VALGRIND_PACKAGES)"
	$(call preset_test,valgrind)

# Cross-builds the tree for Windows (its libraries from Debian's sources first) and runs the suite
# under wine, in one wine session for the whole run, ended however the run ends.
test-windows:
	$(MAKE) deps EXTRA_PACKAGES="$(WINDOWS_PACKAGES)"
	JOBS=$(JOBS) cmake/windows/build_dependencies.sh
	cmake --preset windows -DVORN_WERROR=$(WERROR) >/dev/null
	cmake --build --preset windows -j $(JOBS)
	trap 'tests/wine/session.sh stop' EXIT; tests/wine/session.sh start && ctest --preset windows -j $(JOBS)

# The demo on Windows: the same run of the upper_columns example through vorn-run.exe, cross-built
# and run under wine (a wine session of its own, ended however the run ends).
WINDOWS_DEMO_MODULE := build/windows/examples/upper_columns.dll
demo-windows:
	$(MAKE) deps EXTRA_PACKAGES="$(WINDOWS_PACKAGES)"
	JOBS=$(JOBS) cmake/windows/build_dependencies.sh
	cmake --preset windows -DVORN_WERROR=$(WERROR) >/dev/null
	cmake --build --preset windows -j $(JOBS) --target VornRemote vorn-run vorn_example_upper_columns
	trap 'tests/wine/session.sh stop' EXIT; tests/wine/session.sh start && \
	  tests/wine/run.sh build/windows/bin/vorn-run.exe --param columns=name,city \
	    --input examples/data/people.csv $(WINDOWS_DEMO_MODULE)

# The transport's figures under wine (docs/windows.md, "Performance"): Google Benchmark built for the
# target too, the benchmarks in a build folder of their own.
bench-windows:
	$(MAKE) deps EXTRA_PACKAGES="$(WINDOWS_PACKAGES)"
	VORN_WINDOWS_BENCH=1 JOBS=$(JOBS) cmake/windows/build_dependencies.sh
	cmake --preset windows -B build/windows-bench -DVORN_BUILD_BENCH=ON -DCMAKE_BUILD_TYPE=Release -DVORN_WERROR=$(WERROR) >/dev/null
	cmake --build build/windows-bench -j $(JOBS) --target vorn_transport_bench
	trap 'tests/wine/session.sh stop' EXIT; tests/wine/session.sh start && \
	  tests/wine/run.sh build/windows-bench/bin/vorn_transport_bench.exe --benchmark_min_time=0.5 \
	    --benchmark_repetitions=5 --benchmark_report_aggregates_only=true

# The long runs of the soak label (outside the default run), on the dev build.
soak: deps
	cmake --preset dev -DVORN_WERROR=$(WERROR) >/dev/null
	cmake --build --preset dev -j $(JOBS)
	ctest --preset soak -j $(JOBS)

# The same long runs cross-built for Windows and run under wine, in a wine session of their own
# (docs/windows.md); not part of test-windows, as soak is not part of test.
soak-windows:
	$(MAKE) deps EXTRA_PACKAGES="$(WINDOWS_PACKAGES)"
	JOBS=$(JOBS) cmake/windows/build_dependencies.sh
	cmake --preset windows -DVORN_WERROR=$(WERROR) >/dev/null
	cmake --build --preset windows -j $(JOBS)
	trap 'tests/wine/session.sh stop' EXIT; tests/wine/session.sh start && ctest --preset soak-windows -j $(JOBS)

release: deps
	$(call preset_test,release)

# The fast-path figures beside the machine's limits, in Release: one table, then the ratio lines.
bench: deps
	cmake --preset release -DVORN_WERROR=$(WERROR) >/dev/null
	cmake --build --preset release -j $(JOBS) --target vorn_fast_path_report
	build/release/bin/vorn_fast_path_report

# The main job: vorn-run runs the upper_columns example module out of process on sample CSV data.
DEMO_MODULE := build/dev/examples/upper_columns.so
demo: deps
	cmake --preset dev -DVORN_WERROR=$(WERROR) >/dev/null
	cmake --build --preset dev -j $(JOBS) --target VornRemote vorn-run vorn_example_upper_columns
	build/dev/bin/vorn-run --param columns=name,city --input examples/data/people.csv $(DEMO_MODULE)

fuzz:
	$(MAKE) deps EXTRA_PACKAGES="$(FUZZ_PACKAGES)"
	cmake --preset fuzz >/dev/null
	cmake --build --preset fuzz -j $(JOBS)

# Every fuzz target for FUZZ_SECONDS from a fresh copy of its seeds, with its past findings
# (fuzz/regressions/<target>/) among the inputs; fails on any finding: a crash, a failed check, a
# leak, a timeout or an allocation above the limit. One closing line per target.
FUZZ_TARGETS := fuzz_remote_call fuzz_message_decoder fuzz_channel_dispatch fuzz_segment_header fuzz_host_session
FUZZ_SECONDS ?= 60
FUZZ_SMOKE_DIR := build/fuzz/smoke
fuzz-smoke: fuzz
	@rm -rf $(FUZZ_SMOKE_DIR); failed=0; \
	for target in $(FUZZ_TARGETS); do \
	  dir=$(FUZZ_SMOKE_DIR)/$$target; mkdir -p $$dir/corpus $$dir/artifacts; \
	  cp fuzz/seeds/$$target/* $$dir/corpus/; \
	  past=""; if [ -d fuzz/regressions/$$target ]; then past=fuzz/regressions/$$target; fi; \
	  if build/fuzz/bin/$$target -max_total_time=$(FUZZ_SECONDS) -timeout=25 -print_final_stats=1 \
	       -artifact_prefix=$$dir/artifacts/ $$dir/corpus $$past </dev/null >$$dir/log 2>&1; then \
	    runs=$$(sed -n 's/^stat::number_of_executed_units: *//p' $$dir/log); \
	    cov=$$(grep -o 'cov: [0-9]* ft: [0-9]*' $$dir/log | tail -n 1); \
	    echo "fuzz-smoke: $$target: $$runs runs, $$cov, no finding"; \
	  else \
	    failed=1; tail -n 40 $$dir/log; \
	    echo "fuzz-smoke: $$target: FINDING, see $$dir/log and $$dir/artifacts/"; \
	  fi; \
	done; exit $$failed

# The C and C++ files under version control, and a formatter of the version the tree follows
# (another version formats some constructs otherwise).
FORMAT_FILES := git ls-files -z '*.h' '*.cpp' '*.c'
define require_clang_format
	@$(MAKE) deps PACKAGES="$(FORMAT_PACKAGES)"
	@version=$$($(CLANG_FORMAT) --version) || exit 1; case "$$version" in \
	  *" version 14."*) ;; \
	  *) echo "the tree follows clang-format 14, not $$version (set CLANG_FORMAT)"; exit 1;; \
	esac
endef

# Fails, naming each file, when a file differs from what `make format` makes of it. CI's first step.
format-check:
	$(call require_clang_format)
	@report=$$(mktemp); \
	$(FORMAT_FILES) | xargs -0 $(CLANG_FORMAT) --dry-run --Werror 2>$$report; status=$$?; \
	files=$$(sed -n 's/^\(.*\):[0-9]*:[0-9]*: error: code should be clang-formatted.*/\1/p' $$report | sort -u); \
	if [ -n "$$files" ]; then \
	  echo "$$files"; rm -f $$report; \
	  echo "format-check: $$(echo "$$files" | wc -l) files differ from .clang-format; make format rewrites them"; exit 1; \
	fi; \
	if [ $$status -ne 0 ]; then cat $$report; rm -f $$report; exit 1; fi; \
	rm -f $$report; echo "format-check: $$($(FORMAT_FILES) | tr -cd '\0' | wc -c) files follow .clang-format"

# Rewrites every file in place as .clang-format says.
format:
	$(call require_clang_format)
	$(FORMAT_FILES) | xargs -0 $(CLANG_FORMAT) -i

clean:
	rm -rf build
