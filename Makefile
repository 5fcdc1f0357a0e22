# Two commands a newcomer needs: `make run` and `make test`. Both install whatever is missing first.
.PHONY: run test soak fuzz-soak build deps clean dev-up dev-down package

# `make run RUN_ARGS=--scripted` opens the program on the scripted network server instead of InspIRCd + Anope.
run:
	tools/run.sh $(RUN_ARGS)

test:
	tools/test.sh

# The long hostile-network cases (a million-line flood, a slow drip), kept out of `make test`.
soak:
	tools/soak.sh

# A local IRC network and the development web server, in the background; `make dev-up DEV_ARGS=--scripted` for the
# scripted network server instead of InspIRCd + Anope.
dev-up:
	tools/dev-up.sh $(DEV_ARGS)

dev-down:
	tools/dev-down.sh

# Each host fuzz target for FUZZ_SECONDS (default 600) over its corpus in fuzz/corpus/, then a million lines into
# the IRC client's line handler; `make fuzz-soak FUZZ_SECONDS=60 FUZZ_TARGETS="command_args js"` for fewer.
fuzz-soak:
	tools/fuzz-soak.sh $(or $(FUZZ_SECONDS),600) $(FUZZ_TARGETS)

deps:
	tools/install-deps.sh

build: deps
	cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build build

# The Debian package of the program: build/wisp_<version>_<arch>.deb (install with `apt install ./build/wisp_*.deb`).
package: deps
	cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build build --target wisp
	cd build && cpack -G DEB

clean:
	rm -rf build
