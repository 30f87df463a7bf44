# The two commands of the README: `make run` and `make test`. Both set the machine up first.
.PHONY: all setup build test run fuzz clean

# make run: DURATION=seconds (default: until Ctrl-C), CAMERA=/dev/videoN or VIDEO=file for real
# frames instead of the test pattern, DEPTH=1 for a 16-bit synthetic depth stream.
DURATION ?=
CAMERA ?=
VIDEO ?=
DEPTH ?=
# make fuzz: FUZZ_TIME=seconds (default 600) of fuzzing the decoder's H.264 stream scanning.
FUZZ_TIME ?= 600

all: build

setup:
	@scripts/setup.sh

build: setup
	@scripts/build.sh

test: build
	@scripts/test.sh

run: build
	@DURATION="$(DURATION)" CAMERA="$(CAMERA)" VIDEO="$(VIDEO)" DEPTH="$(DEPTH)" scripts/run.sh

fuzz:
	@FUZZ_TIME="$(FUZZ_TIME)" scripts/fuzz.sh

clean:
	rm -rf build log
