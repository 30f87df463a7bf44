// Copyright 2026 Kestrova contributors
//
// Licensed under the Apache License, Version 2.0 (the "License");
// you may not use this file except in compliance with the License.
// You may obtain a copy of the License at
//
//     http://www.apache.org/licenses/LICENSE-2.0
//
// Unless required by applicable law or agreed to in writing, software
// distributed under the License is distributed on an "AS IS" BASIS,
// WITHOUT WARRANTIES OR CONDITIONS OF ANY KIND, either express or implied.
// See the License for the specific language governing permissions and
// limitations under the License.

// libFuzzer target over every entry point of the H.264 stream scanning: keyframe tests in both
// framings, framing detection and declaration, and a reference chain over a sequence of frames.
// Built with clang's fuzzer, address and undefined-behaviour sanitizers by scripts/fuzz.sh.
//
// Input: one mode byte, then frames, each a 4-byte big-endian length and its bytes (the last
// frame takes what is left). Mode bits 0-1 choose the declared framing (undecided, byte stream,
// 4-byte lengths, 1- or 2-byte lengths by bit 2); bit 3 makes the first frame an avcC given to
// the caps and the chain; bits 4-7 choose how often the chain is reset.

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "kestrova_h264/h264_scan.hpp"

namespace
{

using kestrova_h264::Framing;
using kestrova_h264::NalFraming;

Framing DeclaredFraming(std::uint8_t mode)
{
  switch (mode & 0x03) {
    case 1:
      return Framing{NalFraming::kByteStream, 4};
    case 2:
      return Framing{NalFraming::kLengthPrefixed, 4};
    case 3:
      return Framing{NalFraming::kLengthPrefixed, (mode & 0x04) != 0 ? 2 : 1};
    default:
      return Framing{};
  }
}

// The frames of the input after the mode byte.
std::vector<std::vector<std::uint8_t>> Frames(const std::uint8_t * data, std::size_t size)
{
  std::vector<std::vector<std::uint8_t>> frames;
  std::size_t pos = 0;
  while (pos < size) {
    std::size_t length = size - pos;
    if (size - pos >= 4) {
      const std::size_t declared = (std::size_t{data[pos]} << 24) |
                                   (std::size_t{data[pos + 1]} << 16) |
                                   (std::size_t{data[pos + 2]} << 8) | data[pos + 3];
      pos += 4;
      length = declared < size - pos ? declared : size - pos;
    }
    // Each frame in a buffer of its own, so that a read past its end is seen by the sanitizer.
    frames.emplace_back(data + pos, data + pos + length);
    pos += length;
  }
  return frames;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t * data, std::size_t size)
{
  if (size == 0) {
    return 0;
  }
  const std::uint8_t mode = data[0];
  std::vector<std::vector<std::uint8_t>> frames = Frames(data + 1, size - 1);
  Framing framing = DeclaredFraming(mode);
  std::vector<std::uint8_t> codec_data;
  if ((mode & 0x08) != 0 && !frames.empty()) {
    codec_data = std::move(frames.front());
    frames.erase(frames.begin());
    const Framing declared = kestrova_h264::FramingFromCaps(
      (mode & 0x03) == 1 ? "byte-stream" : "avc", codec_data.data(), codec_data.size());
    if (framing.kind == NalFraming::kUndecided) {
      framing = declared;
    }
  }
  kestrova_h264::ReferenceChain chain(framing);
  if (!codec_data.empty()) {
    chain.LearnCodecData(codec_data.data(), codec_data.size());
  }
  const unsigned reset_every = (mode >> 4) + 2u;
  unsigned index = 0;
  for (const std::vector<std::uint8_t> & frame : frames) {
    const std::uint8_t * bytes = frame.empty() ? nullptr : frame.data();
    kestrova_h264::HasKeyFrame(bytes, frame.size(), Framing{});
    kestrova_h264::HasKeyFrame(bytes, frame.size(), Framing{NalFraming::kByteStream, 4});
    kestrova_h264::HasKeyFrame(bytes, frame.size(), Framing{NalFraming::kLengthPrefixed, 4});
    kestrova_h264::DetectFraming(bytes, frame.size());
    chain.Continues(bytes, frame.size());
    chain.IsKeyFrame(bytes, frame.size());
    chain.Record(bytes, frame.size());
    if (++index % reset_every == 0) {
      chain.Reset();
    }
  }
  return 0;
}
