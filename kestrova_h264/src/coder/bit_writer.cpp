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

// The RBSP bit writer (bit_writer.hpp).

#include "bit_writer.hpp"

namespace kestrova_h264
{
namespace detail
{

BitWriter & BitWriter::Bits(std::uint64_t value, int count)
{
  for (int i = count - 1; i >= 0; --i) {
    bits_.push_back(((value >> i) & 1u) != 0);
  }
  return *this;
}

BitWriter & BitWriter::Ue(std::uint64_t value)
{
  const std::uint64_t code = value + 1;
  int length = 0;
  while ((code >> length) > 1) {
    ++length;
  }
  Bits(0, length);
  return Bits(code, length + 1);
}

BitWriter & BitWriter::Se(std::int64_t value)
{
  return Ue(
    value > 0 ? static_cast<std::uint64_t>(2 * value - 1) : static_cast<std::uint64_t>(-2 * value));
}

std::vector<std::uint8_t> BitWriter::Nal(std::uint8_t header) const
{
  std::vector<bool> bits = bits_;
  bits.push_back(true);  // rbsp_stop_one_bit, then zeros to the byte boundary
  while (bits.size() % 8 != 0) {
    bits.push_back(false);
  }
  std::vector<std::uint8_t> out{header};
  int zeros = 0;
  for (std::size_t i = 0; i < bits.size(); i += 8) {
    std::uint8_t byte = 0;
    for (int k = 0; k < 8; ++k) {
      byte = static_cast<std::uint8_t>((byte << 1) | (bits[i + k] ? 1 : 0));
    }
    if (zeros >= 2 && byte <= 3) {
      out.push_back(3);
      zeros = 0;
    }
    out.push_back(byte);
    zeros = byte == 0 ? zeros + 1 : 0;
  }
  return out;
}

}  // namespace detail
}  // namespace kestrova_h264
