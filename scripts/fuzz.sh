#!/usr/bin/env bash
# Fuzzes the decoder's H.264 stream scanning (kestrova_h264/fuzz/h264_scan_fuzzer.cpp) with
# libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer for FUZZ_TIME seconds (default 600),
# seeded with streams that GStreamer encodes here and now. Then replays the corpus through a
# coverage build and prints line and branch coverage of the scanning sources.
#
# Output: build/fuzz/ (fuzzer, corpus, seeds, crash-* files). Exit status 1 when the fuzzer
# found a crash, a sanitizer report or a leak; the input that shows it is kept in build/fuzz.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/env.sh"
"$here/setup.sh" "$here/apt-packages-fuzz.txt"

FUZZ_TIME="${FUZZ_TIME:-600}"
[[ $FUZZ_TIME =~ ^[1-9][0-9]*$ ]] || { echo "fuzz: FUZZ_TIME must be whole seconds" >&2; exit 2; }

out="$KESTROVA_BUILD/fuzz"
mkdir -p "$out/corpus" "$out/seeds"
package="$KESTROVA_ROOT/kestrova_h264"
sources=("$package/fuzz/h264_scan_fuzzer.cpp" "$package"/src/coder/{h264_scan,h264_syntax,nal_framing}.cpp)
compile=(clang++-14 -std=c++17 -g -O1 -I"$package/include" -I"$package/src/coder")

echo "fuzz: building the fuzzer and its coverage build"
"${compile[@]}" -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  "${sources[@]}" -o "$out/h264_scan_fuzzer"
"${compile[@]}" -fprofile-instr-generate -fcoverage-mapping \
  -fsanitize=fuzzer "${sources[@]}" -o "$out/h264_scan_coverage"

# Seeds: one file per stream, frames as the fuzzer reads them (mode byte, then each access unit
# after its 4-byte big-endian length). Every stream shape the scanning must handle: profiles
# from Baseline to High 4:4:4, B-frames with weighted prediction, intra refresh (recovery point
# SEI), several slices per picture, interlaced fields, AVC with and without delimiters, openh264.
seed() {  # name, mode byte (decimal), gst-launch encoder part
  local name=$1 mode=$2 encoder=$3 tmp
  tmp=$(mktemp -d)
  # shellcheck disable=SC2086  # the encoder part is a gst-launch description
  if ! gst-launch-1.0 -q videotestsrc num-buffers=24 pattern=ball motion=sweep \
      animation-mode=frames ! video/x-raw,width=96,height=64,framerate=30/1 ! $encoder ! \
      multifilesink location="$tmp/%04d.au" > /dev/null 2>&1; then
    echo "fuzz: seed '$name' could not be encoded; skipped" >&2
    rm -rf "$tmp"
    return 0
  fi
  {
    printf "\\$(printf %03o "$mode")"
    for au in "$tmp"/*.au; do
      local n
      n=$(stat -c %s "$au")
      printf "\\$(printf %03o $((n >> 24 & 255)))\\$(printf %03o $((n >> 16 & 255)))"
      printf "\\$(printf %03o $((n >> 8 & 255)))\\$(printf %03o $((n & 255)))"
      cat "$au"
    done
  } > "$out/seeds/$name"
  rm -rf "$tmp"
}
x264="x264enc tune=zerolatency speed-preset=ultrafast key-int-max=8"
annexb="video/x-h264,stream-format=byte-stream,alignment=au"
avc="video/x-h264,stream-format=avc,alignment=au"
echo "fuzz: encoding seed streams"
seed baseline 1 "$x264 ! video/x-h264,profile=baseline,stream-format=byte-stream,alignment=au"
seed high 1 "$x264 ! $annexb"
seed bframes 1 "x264enc speed-preset=veryfast bframes=2 weightb=true key-int-max=8 ! $annexb"
seed intra_refresh 1 "$x264 intra-refresh=true ! $annexb"
seed slices 1 "x264enc speed-preset=ultrafast key-int-max=8 option-string=slices=4 ! $annexb"
seed interlaced 1 "interlace field-pattern=1:1 ! $x264 interlaced=true ! $annexb"
seed lossless444 1 "videoconvert ! video/x-raw,format=Y444 ! $x264 pass=quant quantizer=0 ! $annexb"
seed avc 2 "$x264 aud=false ! $avc"
seed avc_delimiters 2 "$x264 aud=true ! $avc"
seed avc_undecided 0 "$x264 aud=false ! $avc"
seed openh264 1 "openh264enc ! $annexb"

echo "fuzz: running for $FUZZ_TIME s"
status=0
"$out/h264_scan_fuzzer" -max_total_time="$FUZZ_TIME" -max_len=262144 -print_final_stats=1 \
  -artifact_prefix="$out/" "$out/corpus" "$out/seeds" 2>&1 | tee "$out/last-run.log" |
  grep -E '^#[0-9]+[[:space:]]+(INITED|DONE)|ERROR|SUMMARY|stat::' || true
if grep -qE '^==[0-9]+==ERROR|runtime error|SUMMARY: ' "$out/last-run.log"; then
  echo "fuzz: the fuzzer found a fault; see $out/last-run.log and $out/crash-*" >&2
  status=1
fi

# Coverage of the scanning sources over the corpus and the seeds.
LLVM_PROFILE_FILE="$out/coverage.profraw" "$out/h264_scan_coverage" -runs=0 \
  "$out/corpus" "$out/seeds" > /dev/null 2>&1 || true
llvm-profdata-14 merge -sparse "$out/coverage.profraw" -o "$out/coverage.profdata"
llvm-cov-14 report "$out/h264_scan_coverage" -instr-profile="$out/coverage.profdata" \
  "$package"/src/coder/{h264_scan,h264_syntax,nal_framing}.cpp
exit "$status"
