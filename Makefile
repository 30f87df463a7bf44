# The two commands of the README: `make run` and `make test`. Both set the machine up first.
.PHONY: all setup build test run fuzz format format-check clean

# Variables (all optional; set them on the command line, e.g. `make run DURATION=20 PORT=0`):
# make run
#   DURATION=seconds     stop by itself after that long (default: until Ctrl-C)
#   CAMERA=/dev/videoN   frames from a V4L2 camera instead of the test pattern
#   VIDEO=file           frames from a video file instead of the test pattern
#   DEPTH=1              a 16-bit synthetic depth stream instead of colour
#   PORT=8090            the monitor's dashboard port on 127.0.0.1 (0: no dashboard)
#   PROFILE=name|file    encoder and decoder run with this pipeline profile (with_profile)
# make fuzz
#   FUZZ_TIME=600        seconds of fuzzing the decoder's H.264 stream scanning
# every target
#   KESTROVA_BUILD=dir   build directory (default: build/); KESTROVA_JOBS=n parallel jobs
#   ROS2_SETUP=file      build against the ROS 2 of that setup.bash; otherwise a ROS 2 the shell
#                        has sourced, else /opt/ros/humble, else this repository's underlay
#   KESTROVA_UNDERLAY=1  always the underlay (README: "Inside a real ROS 2 Humble workspace")
DURATION ?=
CAMERA ?=
VIDEO ?=
DEPTH ?=
PORT ?=
PROFILE ?=
FUZZ_TIME ?= 600

all: build

setup:
	@scripts/setup.sh

build: setup
	@scripts/build.sh

test: build
	@scripts/test.sh

run: build
	@DURATION="$(DURATION)" CAMERA="$(CAMERA)" VIDEO="$(VIDEO)" DEPTH="$(DEPTH)" PORT="$(PORT)" \
	  PROFILE="$(PROFILE)" scripts/run.sh

fuzz:
	@FUZZ_TIME="$(FUZZ_TIME)" scripts/fuzz.sh

# C++ layout against .clang-format: format-check lists what differs, format rewrites it.
format-check:
	@scripts/format.sh check

format:
	@scripts/format.sh fix

clean:
	rm -rf build log
