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

// Reads just enough of an H.264 stream to tell whether a frame can start decoding and whether it
// continues the frames before it. Pure byte scanning without GStreamer, so that it can be fuzzed
// on its own; every field is read within the range H.264 allows.

#ifndef KESTROVA_H264__H264_SCAN_HPP_
#define KESTROVA_H264__H264_SCAN_HPP_

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

namespace kestrova_h264
{

/// How the NAL units of one encoded frame are delimited.
enum class NalFraming : std::uint8_t {
  kUndecided = 0,      ///< not known yet: decided by the first keyframe that shows it
  kByteStream = 1,     ///< start codes 00 00 01 / 00 00 00 01 (stream-format=byte-stream)
  kLengthPrefixed = 2  ///< big-endian lengths before each unit (stream-format=avc or avc3)
};

/// The framing of a stream, decided once per stream.
struct Framing
{
  NalFraming kind = NalFraming::kUndecided;
  /// Bytes of each length prefix (1, 2 or 4) for kLengthPrefixed.
  int length_size = 4;

  bool operator==(const Framing & other) const
  {
    return kind == other.kind &&
           (kind != NalFraming::kLengthPrefixed || length_size == other.length_size);
  }
  bool operator!=(const Framing & other) const { return !(*this == other); }
};

/// The framing that a stream's caps declare: `stream_format` "byte-stream" gives kByteStream;
/// "avc" or "avc3" gives kLengthPrefixed with the length size of `codec_data` (an
/// AVCDecoderConfigurationRecord) or 4 without a usable one; anything else kUndecided, unless
/// `codec_data` holds an AVCDecoderConfigurationRecord.
Framing FramingFromCaps(
  const std::string & stream_format, const std::uint8_t * codec_data, std::size_t codec_size);

/// The framing that one frame shows beyond doubt: it parses completely in that framing, every
/// NAL unit header is well formed, and it carries a valid SPS, a PPS and an IDR slice. A frame
/// that shows neither (or both) framings gives kUndecided.
Framing DetectFraming(const std::uint8_t * data, std::size_t size);

/// True when one encoded frame (an H.264 access unit in `framing`) can start decoding: it holds
/// an IDR picture or a well-formed recovery point SEI, and none of its parameter sets or slice
/// headers has a value outside H.264's ranges. With kUndecided, a frame that shows its framing
/// (DetectFraming) is read in it, any other is read as a byte stream when it starts with a start
/// code and as 4-byte length-prefixed units otherwise. Data in neither framing gives true: it
/// cannot be judged, so it is not held back.
bool HasKeyFrame(const std::uint8_t * data, std::size_t size, Framing framing = Framing{});

/// Follows the frame_num of an H.264 stream's reference pictures, to notice that a frame which
/// later frames refer to never arrived (a message lost on the way), and tells keyframes. Learns
/// the parameter sets (SPS, PPS) from the frames it sees and from an avcC. A frame it cannot
/// judge (other framing, unknown parameter sets, a stream that allows gaps in frame_num) counts
/// as continuing; a frame with a value outside H.264's ranges, or one that refers to a parameter
/// set that had one, is unreadable: it neither continues nor is a keyframe.
///
/// The framing is given at construction (from the stream's caps) or, when undecided, taken from
/// the first frame that shows it (DetectFraming) and kept from then on.
class ReferenceChain
{
public:
  explicit ReferenceChain(Framing framing = Framing{});

  /// Whether `frame` follows the frames recorded so far without a missing reference picture:
  /// an IDR picture, or a frame_num equal to the last reference picture's or one more
  /// (after a memory_management_control_operation 5, the picture before counts as frame_num 0).
  bool Continues(const std::uint8_t * data, std::size_t size);
  /// Records a frame that went into the decoder; returns what Continues() would have said.
  bool Record(const std::uint8_t * data, std::size_t size);
  /// Records a frame as it arrives, decoded or not, and returns how many reference pictures
  /// are missing right before it, from its frame_num: 0 when it continues the chain, is an IDR
  /// picture, or cannot be judged.
  std::uint32_t RecordArrival(const std::uint8_t * data, std::size_t size);
  /// HasKeyFrame in this stream's framing, with the parameter sets learnt so far.
  bool IsKeyFrame(const std::uint8_t * data, std::size_t size);
  /// Learns the SPS and PPS of an AVCDecoderConfigurationRecord (caps codec_data); false when
  /// it is not one.
  bool LearnCodecData(const std::uint8_t * data, std::size_t size);
  /// Forgets the recorded frames (not the parameter sets, nor the framing).
  void Reset();

  /// The framing used so far (kUndecided until the stream has shown it).
  Framing framing() const { return framing_; }

  /// What an SPS tells that slice headers need; `valid` is false for one with a value outside
  /// H.264's ranges.
  struct Sps
  {
    bool valid = false;
    std::uint32_t chroma_format_idc = 1;
    bool separate_colour_planes = false;
    std::uint32_t log2_max_frame_num = 4;
    std::uint32_t pic_order_cnt_type = 0;
    std::uint32_t log2_max_pic_order_cnt_lsb = 4;
    bool delta_pic_order_always_zero = false;
    bool gaps_allowed = false;
    bool frame_mbs_only = true;
    std::uint64_t frame_size_in_mbs = 0;
  };
  /// What a PPS tells that slice headers need; `valid` as for Sps.
  struct Pps
  {
    bool valid = false;
    std::uint32_t sps_id = 0;
    bool bottom_field_pic_order_present = false;
    std::uint32_t num_ref_idx_default[2] = {0, 0};
    bool weighted_pred = false;
    std::uint32_t weighted_bipred_idc = 0;
    bool redundant_pic_cnt_present = false;
  };

private:
  struct Picture
  {
    bool idr = false;
    bool reference = false;
    bool resets_frame_num = false;  // memory_management_control_operation 5
    std::uint32_t frame_num = 0;
    std::uint32_t max_frame_num = 0;
  };
  // What one frame holds, read in the stream's framing.
  struct Frame
  {
    bool framed = false;       // in the framing at all
    bool unreadable = false;   // a value out of range, or a reference to such a parameter set
    bool key = false;          // an IDR slice or a recovery point SEI
    bool has_picture = false;  // `picture` holds the first slice's header
    Picture picture;
  };
  Frame Read(const std::uint8_t * data, std::size_t size);
  bool Follows(const Picture & picture) const;
  // Reads one NAL unit into `frame`; false once the first slice has been read.
  bool ReadNal(const std::uint8_t * nal, std::size_t size, Frame * frame);
  // Reads the header of the frame's first slice (NAL unit `nal`) into `frame`.
  void ReadSlice(const std::uint8_t * nal, std::size_t size, bool idr, Frame * frame);

  Framing framing_;
  std::map<std::uint32_t, Sps> sps_;
  std::map<std::uint32_t, Pps> pps_;
  bool has_previous_ = false;
  std::uint32_t previous_reference_ = 0;  // frame_num of the last reference picture
};

}  // namespace kestrova_h264

#endif  // KESTROVA_H264__H264_SCAN_HPP_
