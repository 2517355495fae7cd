.PHONY: run test build

# Installs what is needed, builds the program and starts it.
run:
	scripts/setup.sh run
	scripts/run.sh

# Installs what is needed, builds and runs every test.
test:
	scripts/setup.sh test
	scripts/test.sh

build:
	cmake --preset dev && cmake --build --preset dev
