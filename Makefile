# make build: everything into build/ (the program at build/desktop)
# make run:   install what is missing, build, start the program (needs a display)
# make test:  install what is missing, build, run every test
.PHONY: deps build run test format

JOBS ?= $(shell nproc)

deps:
	@bash scripts/install-deps.sh

build: deps
	@bash scripts/build-ui.sh
	@cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build build -j $(JOBS)

run: build
	./build/desktop

test: deps
	@bash scripts/test.sh

format:
	@find src -name '*.cpp' -o -name '*.h' | xargs clang-format -i
