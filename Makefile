# VELMORA: the two set-up commands are `make run` and `make test`; each installs what it needs.
BUILD      ?= build
ASAN_BUILD ?= build-asan
RELEASE_BUILD ?= build-release
WEB_BUILD  ?= build-web
JOBS       ?= $(shell nproc)
CMAKE_ARGS ?=
ARGS       ?=

FUZZ_SECONDS ?= 600
SOAK_MINUTES ?= 3
SOAK_TRANSPORT ?= enet
# s a test may run before ctest ends it as failed: a hung test cannot hold CI up for long. The
# slowest cases take about 20 s under the sanitizers.
TEST_TIMEOUT ?= 300

.PHONY: all deps configure build run test bench asan-test release-build screenshots clean fuzz soak server-build feel web web-test

all: build

deps:
	@scripts/install-deps

$(BUILD)/build.ninja: | deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_WERROR=ON $(CMAKE_ARGS)

configure: $(BUILD)/build.ninja

build: deps configure
	cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/apps/velmora/velmora $(ARGS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure --timeout $(TEST_TIMEOUT) -j $(JOBS) $(ARGS)

bench: deps configure
	cmake --build $(BUILD) -j $(JOBS) --target benchmarks
	scripts/run-benchmarks $(BUILD)

$(ASAN_BUILD)/build.ninja: | deps
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELMORA_SANITIZE=ON -DVELMORA_WERROR=ON $(CMAKE_ARGS)

asan-test: deps $(ASAN_BUILD)/build.ninja
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	ctest --test-dir $(ASAN_BUILD) --output-on-failure --timeout $(TEST_TIMEOUT) -j $(JOBS) $(ARGS)

# The optimised build a packager makes, with our warnings as errors: g++ sees more at -O3.
$(RELEASE_BUILD)/build.ninja: | deps
	cmake -S . -B $(RELEASE_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMORA_WERROR=ON $(CMAKE_ARGS)

release-build: deps $(RELEASE_BUILD)/build.ninja
	cmake --build $(RELEASE_BUILD) -j $(JOBS)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(RELEASE_BUILD) build-server $(WEB_BUILD)

# The page (docs/web.md): $(WEB_BUILD)/dist/ with Debian's Emscripten; SDL2, Bullet and the UI
# library from Debian's sources, built once into $(WEB_BUILD)/deps. Its em++ needs Debian's
# node modules (NODE_PATH).
WEB_ENV = NODE_PATH=/usr/share/nodejs
web:
	@scripts/install-deps --web
	JOBS=$(JOBS) scripts/web-deps $(WEB_BUILD)
	@test -f $(WEB_BUILD)/build.ninja || $(WEB_ENV) emcmake cmake -S . -B $(WEB_BUILD) -G Ninja \
	  -DCMAKE_BUILD_TYPE=Release -DVELMORA_WERROR=ON $(CMAKE_ARGS)
	$(WEB_ENV) cmake --build $(WEB_BUILD) -j $(JOBS)

# The web.* suite: the page in headless Chromium, driven from node (tests/web); the online
# cases join a native bot through velmora-server, which serves the page too (--web-root).
web-test: web build
	@cd tests/web && { test -d node_modules/puppeteer-core || npm ci --no-audit --no-fund --loglevel=error; }
	node tests/web/run.mjs --dist $(WEB_BUILD)/dist --native $(BUILD) $(ARGS)

# velmora-server alone, with only its own libraries (what an operator's machine needs).
server-build:
	@scripts/install-deps --server
	cmake -S . -B build-server -G Ninja -DVELMORA_GAME=OFF -DVELMORA_WERROR=ON $(CMAKE_ARGS)
	cmake --build build-server -j $(JOBS)
	build-server/apps/velmora-server/velmora-server --version

screenshots: deps configure
	cmake --build $(BUILD) -j $(JOBS) --target velmora bench_frame
	apps/velmora/make_screenshots.sh $(BUILD)/apps/velmora/velmora

# Every decoder's fuzzer for FUZZ_SECONDS each (their list is written by the build).
fuzz: build
	@test -s $(BUILD)/fuzzers.txt || { echo "no fuzzers here: clang++ is needed"; exit 1; }
	@while read -r bin work seeds len; do \
	  echo "== $$(basename $$bin) for $(FUZZ_SECONDS) s"; \
	  $$bin -max_total_time=$(FUZZ_SECONDS) -rss_limit_mb=1024 -max_len=$$len -print_final_stats=1 $$work $$seeds || exit 1; \
	done < $(BUILD)/fuzzers.txt

# Opt-in: three players through the server's fault injection for SOAK_MINUTES.
soak: deps configure
	cmake --build $(BUILD) -j $(JOBS) --target soak_net
	$(BUILD)/bench/soak_net $(SOAK_MINUTES) 100 $(SOAK_TRANSPORT)

# The feel table: copies against their owners over impaired links, real processes (minutes).
# ARGS passes options, e.g. ARGS="--maps cybertown --scenarios driving --link 100:20:5".
feel: deps configure
	cmake --build $(BUILD) -j $(JOBS) --target feel_bench velmora velmora-server
	$(BUILD)/bench/feel/feel $(ARGS)
