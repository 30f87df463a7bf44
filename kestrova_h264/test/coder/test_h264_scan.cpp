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

// The H.264 scanning on its own, without GStreamer: keyframes in each framing, values outside
// H.264's ranges, memory management operation 5, and the framing decided once per stream. Built
// with the undefined-behaviour sanitizer, so arithmetic on hostile values fails the test.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "h264_writer.hpp"
#include "kestrova_h264/h264_scan.hpp"

namespace kestrova_h264
{
namespace
{

using test::AnnexB;
using test::Bytes;
using test::Cat;
using test::LengthPrefixed;
using test::Nal;
using test::StreamFields;

const Framing kByteStream{NalFraming::kByteStream, 4};
const Framing kLengthPrefixed{NalFraming::kLengthPrefixed, 4};

// An AVC unit whose 4-byte length begins 00 00 01: read as a byte stream, the next byte looks
// like a NAL unit header.
Bytes AmbiguousUnit(std::uint8_t header, std::size_t payload)
{
  return LengthPrefixed({Cat({Bytes{header}, Bytes(payload, 0xAA)})});
}

struct KeyCase
{
  const char * name;
  Bytes data;
  Framing framing;
  bool key;
};

TEST(KeyFrames, RecognisedInEachFraming)
{
  const StreamFields f;
  const Bytes sps = AnnexB(test::Sps(f));
  const Bytes pps = AnnexB(test::Pps(f));
  const Bytes idr = AnnexB(test::Slice(f, true, 0));
  const Bytes p_slice = AnnexB(test::Slice(f, false, 1));
  // SEI: user data (type 5, 3 bytes), then a recovery point (type 6, 1 byte).
  const Bytes sei_recovery = Nal({0x06, 0x05, 0x03, 0x01, 0x02, 0x03, 0x06, 0x01, 0x84, 0x80});
  // A payload whose size hides a recovery point type byte when read without emulation
  // prevention removed: type 5, size 4, payload 00 00 03 06 (read as 00 00 06).
  const Bytes sei_escaped = Nal({0x06, 0x05, 0x03, 0x00, 0x00, 0x03, 0x06, 0x80});
  const Bytes sei_user_data = Nal({0x06, 0x05, 0x02, 0xaa, 0xbb, 0x80});
  const Bytes sei_empty_recovery = Nal({0x06, 0x06, 0x00, 0x80});
  const Bytes sei_cut_recovery = Nal({0x06, 0x06, 0x05, 0x84, 0x80});
  const Framing two_byte_lengths{NalFraming::kLengthPrefixed, 2};
  const Bytes short_prefixed = {0, 3, 0x65, 0x88, 0x84};
  const std::vector<KeyCase> cases = {
    {"parameter sets and IDR", Cat({sps, pps, idr}), kByteStream, true},
    {"parameter sets and IDR, framing undecided", Cat({sps, pps, idr}), {}, true},
    {"IDR after a 3-byte start code",
     Cat({Nal({0x09, 0xf0}, false), Nal({0x65, 0x88, 0x84}, false)}), kByteStream, true},
    {"P slice", Cat({Nal({0x09, 0xf0}), p_slice}), kByteStream, false},
    {"recovery point SEI and P slice", Cat({sei_recovery, p_slice}), kByteStream, true},
    {"recovery point SEI without payload", Cat({sei_empty_recovery, p_slice}), kByteStream, false},
    {"recovery point SEI cut short", Cat({sei_cut_recovery, p_slice}), kByteStream, false},
    {"user data SEI only", Cat({sei_user_data, p_slice}), kByteStream, false},
    {"escaped SEI payload", Cat({sei_escaped, p_slice}), kByteStream, false},
    {"forbidden bit set", Nal({0xe5, 0x01}), kByteStream, false},
    {"length-prefixed parameter sets and IDR",
     LengthPrefixed({test::Sps(f), test::Pps(f), test::Slice(f, true, 0)}), kLengthPrefixed, true},
    {"length-prefixed IDR, framing undecided",
     LengthPrefixed({test::Sps(f), test::Pps(f), test::Slice(f, true, 0)}),
     {},
     true},
    {"length-prefixed P slice", LengthPrefixed({test::Slice(f, false, 1)}), kLengthPrefixed, false},
    {"2-byte lengths, IDR", short_prefixed, two_byte_lengths, true},
    {"AVC P slice of 293 bytes (00 00 01 25)", AmbiguousUnit(0x41, 292), kLengthPrefixed, false},
    {"AVC IDR of 300 bytes (00 00 01 2c)", AmbiguousUnit(0x65, 299), kLengthPrefixed, true},
    {"AVC P slice of 1 byte (00 00 00 01)", AmbiguousUnit(0x41, 0), kLengthPrefixed, false},
    {"empty", {}, kByteStream, false},
    {"unknown framing", {0x12, 0x34, 0x56}, {}, true},
    {"not in the declared framing", {0x12, 0x34, 0x56}, kByteStream, true},
  };
  for (const KeyCase & c : cases) {
    EXPECT_EQ(HasKeyFrame(c.data.data(), c.data.size(), c.framing), c.key) << c.name;
  }
}

struct RangeCase
{
  const char * name;
  Bytes bad;                     // the unit (without start code) that breaks a range
  bool later_frames_unreadable;  // it replaces the stream's own parameter set
};

// A value outside H.264's ranges makes the frame unreadable: it is no keyframe and does not
// continue the stream, nor do later frames that refer to the broken parameter set, until a good
// keyframe comes. Before, such values were wrapped: a huge scaling list delta overflowed, a
// log2_max_frame_num of 2^32 - 4 became 0.
TEST(ReferenceChain, ValuesOutOfRangeMakeTheStreamUnreadable)
{
  const StreamFields good;
  auto sps_with = [&](auto change) {
    StreamFields f = good;
    change(f);
    return test::Sps(f);
  };
  const std::vector<RangeCase> cases = {
    {"scaling list delta beyond 127",
     {0x67, 0x64, 0x00, 0x1e, 0xad, 0x80, 0x00, 0x00, 0x03, 0x00, 0xff, 0xff, 0xff, 0xfe, 0x80},
     true},
    {"log2_max_frame_num_minus4 13",
     sps_with([](StreamFields & f) { f.log2_max_frame_num_minus4 = 13; }), true},
    {"log2_max_frame_num_minus4 wrapping to 0",
     sps_with([](StreamFields & f) { f.log2_max_frame_num_minus4 = 0xFFFFFFFCu; }), true},
    {"pic_order_cnt_type 3", sps_with([](StreamFields & f) { f.pic_order_cnt_type = 3; }), true},
    {"256 frames in the picture order cycle", sps_with([](StreamFields & f) {
       f.pic_order_cnt_type = 1;
       f.poc_cycle = 256;
     }),
     true},
    {"SPS id 32", sps_with([](StreamFields & f) { f.sps_id = 32; }), false},
    {"PPS id 256", test::Pps(StreamFields{66, 0, 0, 2, 0, false, 256}), false},
    {"PPS of SPS 32", test::Pps(StreamFields{66, 32}), false},
  };
  const Bytes keyframe =
    Cat({AnnexB(test::Sps(good)), AnnexB(test::Pps(good)), AnnexB(test::Slice(good, true, 0))});
  const Bytes next = AnnexB(test::Slice(good, false, 1));
  for (const RangeCase & c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes broken =
      Cat({AnnexB(c.bad), AnnexB(test::Pps(good)), AnnexB(test::Slice(good, true, 0))});
    EXPECT_FALSE(HasKeyFrame(broken.data(), broken.size(), kByteStream));

    ReferenceChain chain(kByteStream);
    ASSERT_TRUE(chain.Record(keyframe.data(), keyframe.size()));
    ASSERT_TRUE(chain.Continues(next.data(), next.size()));
    EXPECT_FALSE(chain.IsKeyFrame(broken.data(), broken.size()));
    EXPECT_FALSE(chain.Record(broken.data(), broken.size()));
    EXPECT_EQ(chain.Continues(next.data(), next.size()), !c.later_frames_unreadable);
    EXPECT_TRUE(chain.IsKeyFrame(keyframe.data(), keyframe.size()));
    EXPECT_TRUE(chain.Record(keyframe.data(), keyframe.size()));
    EXPECT_TRUE(chain.Continues(next.data(), next.size()));
  }
}

struct Step
{
  bool idr;
  std::uint32_t frame_num;
  bool reset;  // memory_management_control_operation 5
};

struct SequenceCase
{
  const char * name;
  std::vector<Step> recorded;
  Step last;
  bool continues;
};

// frame_num after a memory management operation 5 starts again from 0: the picture that
// carried it counts as frame_num 0, so the next reference picture has frame_num 1. Before, that
// frame was taken for a gap and the decoder skipped to the next keyframe.
TEST(ReferenceChain, FollowsFrameNumAcrossMemoryManagementResets)
{
  const std::vector<SequenceCase> cases = {
    {"next frame", {{true, 0, false}, {false, 1, false}}, {false, 2, false}, true},
    {"a frame missing", {{true, 0, false}, {false, 1, false}}, {false, 3, false}, false},
    {"after a reset",
     {{true, 0, false}, {false, 1, false}, {false, 2, true}},
     {false, 1, false},
     true},
    {"a frame missing after a reset",
     {{true, 0, false}, {false, 1, false}, {false, 2, true}},
     {false, 2, false},
     false},
    {"back to 1 without a reset",
     {{true, 0, false}, {false, 1, false}, {false, 2, false}},
     {false, 1, false},
     false},
    {"keyframe after a gap", {{true, 0, false}, {false, 1, false}}, {true, 0, false}, true},
  };
  const StreamFields poc_lsb{66, 0, 0, 0};  // pic_order_cnt_lsb in every slice header
  for (const StreamFields & f : {StreamFields{}, poc_lsb}) {
    for (const SequenceCase & c : cases) {
      SCOPED_TRACE(
        std::string(c.name) + ", pic_order_cnt_type " + std::to_string(f.pic_order_cnt_type));
      ReferenceChain chain(kByteStream);
      const Bytes parameter_sets = Cat({AnnexB(test::Sps(f)), AnnexB(test::Pps(f))});
      for (const Step & s : c.recorded) {
        const Bytes frame = Cat(
          {s.idr ? parameter_sets : Bytes{},
           AnnexB(test::Slice(f, s.idr, s.frame_num, true, s.reset))});
        chain.Record(frame.data(), frame.size());
      }
      const Bytes last = AnnexB(test::Slice(f, c.last.idr, c.last.frame_num));
      EXPECT_EQ(chain.Continues(last.data(), last.size()), c.continues);
    }
  }
}

struct CapsCase
{
  const char * stream_format;
  Bytes codec_data;
  Framing framing;
};

// The framing comes from what the stream declares; an avcC's length size wins over the default.
TEST(Framing, FromCaps)
{
  const Bytes avcc_2 = {1, 66, 0xC0, 30, 0xFD, 0xE0, 0};  // lengthSizeMinusOne 1, no sets
  const Bytes avcc_3 = {1, 66, 0xC0, 30, 0xFE, 0xE0, 0};  // length size 3 does not exist
  const std::vector<CapsCase> cases = {
    {"byte-stream", {}, kByteStream},
    {"byte-stream", avcc_2, kByteStream},
    {"avc", {}, kLengthPrefixed},
    {"avc3", avcc_2, {NalFraming::kLengthPrefixed, 2}},
    {"avc", avcc_3, kLengthPrefixed},
    {"", avcc_2, {NalFraming::kLengthPrefixed, 2}},
    {"", {}, Framing{}},
    {"unknown", {0, 1, 2}, Framing{}},
  };
  for (const CapsCase & c : cases) {
    EXPECT_EQ(FramingFromCaps(c.stream_format, c.codec_data.data(), c.codec_data.size()), c.framing)
      << c.stream_format << " with " << c.codec_data.size() << " bytes of codec_data";
  }
}

// An undecided stream takes its framing from the first keyframe that shows it and keeps it, so
// that a later AVC frame whose first length begins 00 00 01 is not read as a byte stream.
TEST(Framing, DecidedOnceByTheFirstKeyFrame)
{
  const StreamFields f;
  const Bytes avc_keyframe = LengthPrefixed({test::Sps(f), test::Pps(f), test::Slice(f, true, 0)});
  const Bytes annexb_keyframe =
    Cat({AnnexB(test::Sps(f)), AnnexB(test::Pps(f)), AnnexB(test::Slice(f, true, 0))});
  const Bytes looks_like_idr = AmbiguousUnit(0x41, 292);  // 00 00 01 25: an "IDR" header

  EXPECT_EQ(DetectFraming(avc_keyframe.data(), avc_keyframe.size()), kLengthPrefixed);
  EXPECT_EQ(DetectFraming(annexb_keyframe.data(), annexb_keyframe.size()), kByteStream);
  EXPECT_EQ(DetectFraming(looks_like_idr.data(), looks_like_idr.size()), Framing{});

  ReferenceChain chain;
  EXPECT_TRUE(chain.Record(avc_keyframe.data(), avc_keyframe.size()));
  EXPECT_EQ(chain.framing(), kLengthPrefixed);
  EXPECT_FALSE(chain.IsKeyFrame(looks_like_idr.data(), looks_like_idr.size()));
  const Bytes p_slice = LengthPrefixed({test::Slice(f, false, 1)});
  EXPECT_TRUE(chain.Continues(p_slice.data(), p_slice.size()));
}

// Parameter sets that travel only in the caps (an avcC) are learnt from there.
TEST(Framing, ParameterSetsFromCodecData)
{
  const StreamFields f;
  const Bytes sps = test::Sps(f);
  const Bytes pps = test::Pps(f);
  Bytes avcc = {1, 66, 0xC0, 30, 0xFF, 0xE1, 0, static_cast<std::uint8_t>(sps.size())};
  avcc.insert(avcc.end(), sps.begin(), sps.end());
  avcc.insert(avcc.end(), {1, 0, static_cast<std::uint8_t>(pps.size())});
  avcc.insert(avcc.end(), pps.begin(), pps.end());

  ReferenceChain chain(FramingFromCaps("avc", avcc.data(), avcc.size()));
  ASSERT_TRUE(chain.LearnCodecData(avcc.data(), avcc.size()));
  const Bytes idr = LengthPrefixed({test::Slice(f, true, 0)});
  const Bytes next = LengthPrefixed({test::Slice(f, false, 1)});
  const Bytes after_gap = LengthPrefixed({test::Slice(f, false, 2)});
  ASSERT_TRUE(chain.Record(idr.data(), idr.size()));
  EXPECT_TRUE(chain.Continues(next.data(), next.size()));
  EXPECT_FALSE(chain.Continues(after_gap.data(), after_gap.size()))
    << "without the avcC's parameter sets a gap cannot be seen";
  EXPECT_FALSE(chain.LearnCodecData(avcc.data(), 6));
}

}  // namespace
}  // namespace kestrova_h264
