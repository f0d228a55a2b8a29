# Kestrin: every target installs the Debian packages it needs first.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=Release
DEPS := scripts/install-deps.sh
BIN := $(BUILD_DIR)/bin
DEMO_DIR := $(BUILD_DIR)/demo
LV2_BUNDLE := $(BUILD_DIR)/lv2/Kestrin.lv2
VST3_BUNDLE := $(BUILD_DIR)/vst3/Kestrin.vst3

# Every character, as each kernel names itself (lower case, as --type takes it).
CHARACTERS := $(shell sed -n 's/.*static constexpr ChoiceName name { "\([A-Za-z]*\)".*/\1/p' Source/dsp/characters/*Kernel.h | tr A-Z a-z)

PREFIX ?= /usr/local
DESTDIR ?=

.PHONY: all deps configure test unit test-ardour test-audacity check demo bench fuzz run install uninstall deb install-lv2 install-vst3 artwork auto-gain font clean

all: deps configure
	cmake --build $(BUILD_DIR) --parallel $(JOBS) --target Kestrin_Standalone kestrin-lv2-bundle kestrin-vst3-bundle kestrin-render
	@echo "Built: $(BIN)/Kestrin, $(BIN)/kestrin-render, $(LV2_BUNDLE) and $(VST3_BUNDLE)"

deps:
	@$(DEPS) build

configure:
	@test -f $(BUILD_DIR)/Makefile || cmake -S . -B $(BUILD_DIR) $(CMAKE_FLAGS)

test: deps configure
	@$(DEPS) test
	cmake --build $(BUILD_DIR) --parallel $(JOBS)
	cd $(BUILD_DIR) && xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure --parallel $(JOBS) -LE "soak|ardour|audacity"

# The quick inner loop: the engine, processor, saved-state and preset tests.
unit: deps configure
	@$(DEPS) test
	cmake --build $(BUILD_DIR) --parallel $(JOBS) --target engine_tests processor_tests state_tests preset_tests
	cd $(BUILD_DIR) && ctest --output-on-failure --parallel $(JOBS) -L unit

demo: all
	cmake --build $(BUILD_DIR) --parallel $(JOBS) --target kestrin-snapshot
	@mkdir -p $(DEMO_DIR)
	@# --force: a second run replaces the demo's own files.
	$(BIN)/kestrin-render --write-demo-clip $(DEMO_DIR)/demo-clip.wav --force
	@for type in $(CHARACTERS); do \
	    $(BIN)/kestrin-render $(DEMO_DIR)/demo-clip.wav $(DEMO_DIR)/demo-$$type.wav --type $$type --drive 60 --output-gain -3 \
	        --plot $(DEMO_DIR)/demo-$$type.png --force || exit 1; \
	done
	$(BIN)/kestrin-render --plot-characters $(DEMO_DIR)/characters.png --drive 60 --force
	@# The panel at every size its menu offers: editor.png at 100 %, editor@2x.png at 200 %.
	@for scale in 0.75 1 1.25 1.5 2; do \
	    case $$scale in 1) name=editor.png ;; 2) name=editor@2x.png ;; *) name=editor@$${scale}x.png ;; esac; \
	    $(BIN)/kestrin-snapshot $(DEMO_DIR)/$$name --force --scale $$scale --preset "Bass Growl" --levels 0.42 0.36 0.81 0.74 || exit 1; \
	done
	@# The app's window with the demo clip open, drawn on a display of its own.
	@$(DEPS) demo
	xvfb-run -a -s "-screen 0 1280x1024x24" $(BIN)/kestrin-snapshot $(DEMO_DIR)/app.png --force --app $(DEMO_DIR)/demo-clip.wav \
	    --preset "Bass Growl" --levels 0.42 0.36 0.81 0.74
	@echo "Demo written to $(DEMO_DIR)/:"
	@ls -1 $(DEMO_DIR)

# The peer bench times the freshly built LV2 bundle beside Calf and ZAM plug-ins; configuring
# again lets a build made before liblilv-dev was installed find it.
bench: deps configure
	@$(DEPS) bench
	cmake -S . -B $(BUILD_DIR)
	cmake --build $(BUILD_DIR) --parallel $(JOBS) --target kestrin_engine_bench kestrin_bench
	$(BUILD_DIR)/bench/kestrin_engine_bench
	$(BUILD_DIR)/bench/kestrin_bench
	cmake --build $(BUILD_DIR) --parallel $(JOBS) --target kestrin-peer-bench kestrin-lv2-bundle kestrin-peer-aliasing
	LV2_PATH=$(abspath $(BUILD_DIR))/lv2 $(BUILD_DIR)/bench/kestrin-peer-bench
	$(BUILD_DIR)/bench/kestrin-peer-aliasing --peer calf-saturator

# Starts the standalone app on the current desktop.
run: deps configure
	cmake --build $(BUILD_DIR) --parallel $(JOBS) --target Kestrin_Standalone
	$(BIN)/Kestrin

# Installs everything under $(DESTDIR)$(PREFIX): the app and the tools in bin/, the plug-ins in
# lib/lv2 and lib/vst3, the desktop entry, icons, metainfo, manual pages and bash completion in
# share/. `make uninstall` with the same PREFIX and DESTDIR removes exactly those files.
install: all
	cmake --build $(BUILD_DIR) --parallel $(JOBS) --target kestrin-snapshot kestrin-docs kestrin-app-page
	scripts/install-tree.sh install $(BUILD_DIR) $(PREFIX) $(DESTDIR)

uninstall:
	scripts/install-tree.sh uninstall $(BUILD_DIR) $(PREFIX) $(DESTDIR)

# The Debian package, in $(BUILD_DIR)/: `sudo apt install ./$(BUILD_DIR)/kestrin_*.deb`.
deb: all
	@$(DEPS) package
	cmake --build $(BUILD_DIR) --parallel $(JOBS) --target kestrin-snapshot kestrin-docs kestrin-app-page
	tools/packaging/make-deb.sh $(BUILD_DIR) $(BUILD_DIR)

# Installs the LV2 or the VST3 bundle for the current user, in ~/.lv2 or ~/.vst3, where the
# hosts of that format look for plug-ins.
install-lv2 install-vst3: install-%: deps configure
	cmake --build $(BUILD_DIR) --parallel $(JOBS) --target kestrin-$*-bundle
	@mkdir -p $(HOME)/.$*
	rm -rf $(HOME)/.$*/Kestrin.$*
	cp -R $(BUILD_DIR)/$*/Kestrin.$* $(HOME)/.$*/
	@echo "Installed $(HOME)/.$*/Kestrin.$*"

# The long and the sanitised runs: the whole suite (but the real-host tests, whose hosts are not
# instrumented, and the install tests, which check files, not memory) under AddressSanitizer and
# UndefinedBehaviorSanitizer, the audio and message threads together under ThreadSanitizer, the
# soak tests in the release build, and Kestrin in Ardour.
ASAN_DIR := $(BUILD_DIR)-asan
TSAN_DIR := $(BUILD_DIR)-tsan
XVFB := xvfb-run -a -s "-screen 0 1280x1024x24"
check: deps configure
	@$(DEPS) test
	@# Configured every time: a build directory from before a target was added does not know its name.
	cmake -S . -B $(ASAN_DIR) -DCMAKE_BUILD_TYPE=Debug -DKESTRIN_SANITIZE=address,undefined > /dev/null
	cmake --build $(ASAN_DIR) --parallel $(JOBS) --target kestrin_test_binaries
	cd $(ASAN_DIR) && ASAN_OPTIONS=detect_leaks=1 \
	    UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1:suppressions=$(abspath tests/sanitizers/ubsan.supp) \
	    $(XVFB) ctest --output-on-failure --parallel $(JOBS) -LE "hosts|soak|install"
	@test -f $(TSAN_DIR)/Makefile || cmake -S . -B $(TSAN_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTRIN_SANITIZE=thread
	cmake --build $(TSAN_DIR) --parallel $(JOBS) --target concurrency_tests
	cd $(TSAN_DIR) && TSAN_OPTIONS=halt_on_error=1 $(XVFB) ctest --output-on-failure -R Concurrency
	cmake --build $(BUILD_DIR) --parallel $(JOBS) --target soak_tests engine_tests
	cd $(BUILD_DIR) && ctest --output-on-failure -L soak
	$(MAKE) test-ardour
	$(MAKE) test-audacity

# Kestrin in Ardour, headless (ardour7-lua, Dummy backend, a private home folder): LV2 and VST3
# sessions set, read back, save, reload and export, compared with kestrin-render bit for bit.
test-ardour: deps configure
	@$(DEPS) test ardour
	cmake --build $(BUILD_DIR) --parallel $(JOBS) --target kestrin-lv2-bundle kestrin-vst3-bundle host-probe kestrin-render
	cd $(BUILD_DIR) && ctest --output-on-failure -L ardour

# Kestrin's LV2 plug-in in Audacity, under a private X server: its plug-in scan, then a factory
# preset applied through Audacity's scripting pipe, compared with kestrin-render.
test-audacity: deps configure
	@$(DEPS) test audacity
	cmake --build $(BUILD_DIR) --parallel $(JOBS) --target kestrin-lv2-bundle host-probe kestrin-render
	cd $(BUILD_DIR) && ctest --output-on-failure -L audacity

FUZZ_DIR := $(BUILD_DIR)-fuzz
FUZZ_SECONDS ?= 600
fuzz:
	@$(DEPS) build fuzz
	@test -f $(FUZZ_DIR)/Makefile || CC=clang-14 CXX=clang++-14 \
	    cmake -S . -B $(FUZZ_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTRIN_FUZZ=ON
	cmake --build $(FUZZ_DIR) --parallel $(JOBS) --target state_fuzzer
	@mkdir -p $(FUZZ_DIR)/corpus
	$(FUZZ_DIR)/tests/state_fuzzer $(FUZZ_DIR)/corpus tests/fuzz/corpus tests/fuzz/regressions \
	    -max_total_time=$(FUZZ_SECONDS) -timeout=10 -max_len=65536 -rss_limit_mb=4096 \
	    -artifact_prefix=tests/fuzz/regressions/ -print_final_stats=1

# Redraws the editor's images into Resources/ (committed; the build embeds them).
artwork: deps configure
	cmake --build $(BUILD_DIR) --parallel $(JOBS) --target kestrin-artwork
	$(BIN)/kestrin-artwork

# Measures every setting's level again and rewrites Source/dsp/AutoGainTable.h (after a change
# to a curve or a filter), then shows how close Auto Gain comes to the input's level.
auto-gain: deps configure
	cmake --build $(BUILD_DIR) --parallel $(JOBS) --target kestrin-auto-gain
	$(BIN)/kestrin-auto-gain
	cmake --build $(BUILD_DIR) --parallel $(JOBS) --target kestrin-auto-gain
	$(BIN)/kestrin-auto-gain --check

# Remakes Resources/OswaldVariableFont_wght.ttf from its npm package.
font:
	scripts/make-font.sh

clean:
	rm -rf $(BUILD_DIR)
