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

// Writes the bits of an H.264 RBSP (fixed-length fields and Exp-Golomb codes) and wraps them
// into a NAL unit with its emulation prevention bytes: the coder's own small H.264 streams and
// the tests' hand-made ones are written with it.

#ifndef CODER__BIT_WRITER_HPP_
#define CODER__BIT_WRITER_HPP_

#include <cstdint>
#include <vector>

namespace kestrova_h264
{
namespace detail
{

/// Collects the bits of one RBSP, most significant first.
class BitWriter
{
public:
  /// The low `count` bits of `value`.
  BitWriter & Bits(std::uint64_t value, int count);
  BitWriter & Flag(bool value) { return Bits(value ? 1 : 0, 1); }
  /// Exp-Golomb, unsigned; any value up to 2^33 - 2, so that out-of-range codes can be written.
  BitWriter & Ue(std::uint64_t value);
  /// Exp-Golomb, signed.
  BitWriter & Se(std::int64_t value);
  /// The NAL unit (without start code or length): `header`, the bits, the rbsp trailing bits,
  /// with emulation prevention bytes inserted.
  std::vector<std::uint8_t> Nal(std::uint8_t header) const;

private:
  std::vector<bool> bits_;
};

}  // namespace detail
}  // namespace kestrova_h264

#endif  // CODER__BIT_WRITER_HPP_
