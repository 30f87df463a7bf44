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

// A few access units of valid H.264 that decode into one uniform mid-grey picture of a chosen
// size. A decoder pipeline warmed up with them has its frame buffers, threads and converters
// before the first real frame comes.

#ifndef CODER__UNIFORM_STREAM_HPP_
#define CODER__UNIFORM_STREAM_HPP_

#include <cstdint>
#include <vector>

namespace kestrova_h264
{
namespace detail
{

/// Parameter set ids of the stream: the largest H.264 allows, so that a real stream's keyframe
/// that comes without its own parameter sets (they use 0 almost always) finds none of these,
/// and fails instead of being decoded with them.
inline constexpr std::uint32_t kUniformSpsId = 31;
inline constexpr std::uint32_t kUniformPpsId = 255;

/// `frames` access units (Annex B byte stream) of a `width` x `height` stream: the first holds
/// an SPS, a PPS and an IDR picture whose macroblocks are all intra 16x16 DC without residual
/// (luma and chroma 128), each later one a P picture of skipped macroblocks. Constrained
/// Baseline, CAVLC, one reference frame, output in decoding order. Empty when the size cannot
/// be coded as 4:2:0 (zero, odd, or more than 16384 pixels a side) or `frames` is below 1.
std::vector<std::vector<std::uint8_t>> UniformPictureStream(int width, int height, int frames);

}  // namespace detail
}  // namespace kestrova_h264

#endif  // CODER__UNIFORM_STREAM_HPP_
