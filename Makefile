# Two commands a newcomer needs: `make run` and `make test`. Both install whatever is missing first.
.PHONY: run test build deps clean

run:
	tools/run.sh

test:
	tools/test.sh

deps:
	tools/install-deps.sh

build: deps
	cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build build

clean:
	rm -rf build
