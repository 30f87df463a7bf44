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

// decode_all_app under stress: signals while frames flow, and a thousand bad messages after which
// valid frames decode again with flat memory.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "decoder_run.hpp"
#include "kestrova_h264/format.hpp"
#include "program_support.hpp"
#include "recovery.hpp"

namespace kestrova_h264
{
namespace test
{
namespace
{

// SIGINT and SIGTERM while frames flow: the decoder is freed and the program exits with 0.
TEST(DecoderSignals, StopCleanlyWhileFramesFlow)
{
  const auto frames = EncodeStream(Format::GRAY, 320, 64, kKeyframeInterval);
  ASSERT_FALSE(frames.empty());
  for (int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal == SIGINT ? "SIGINT" : "SIGTERM");
    DecoderRun decoder;
    ASSERT_TRUE(decoder.ready) << decoder.program.Transcript();
    std::atomic<bool> stop{false};
    std::thread feeder([&] {
      for (int i = 0; !stop; ++i) {
        decoder.peer.Publish(
          kDecoderInput, Message("h264_gray", frames[i % frames.size()].h264, i));
        std::this_thread::sleep_for(milliseconds(20));
      }
    });
    EXPECT_TRUE(
      decoder.peer.WaitForMessages(kDecoderOutput, decoder.peer.Count(kDecoderOutput) + 5))
      << decoder.program.Transcript();
    decoder.program.Signal(signal);
    const auto status = decoder.program.Wait();
    stop = true;
    feeder.join();
    EXPECT_TRUE(status.exited && status.code == 0) << status.Describe();
    EXPECT_NE(decoder.program.Stdout().find("free sources\n"), std::string::npos)
      << decoder.program.Transcript();
  }
}

// Random bytes, truncated frames, frames with flipped bits and made-up NAL units with random
// payloads (corrupt parameter sets among them stop a decoding pipeline).
Bytes BadMessage(const std::vector<Frame> & frames, int i, std::mt19937 & rng)
{
  const Bytes & source = frames[rng() % frames.size()].h264;
  Bytes out;
  switch (i % 4) {
    case 0:
      out.resize(rng() % 4096);
      for (auto & b : out) {
        b = static_cast<std::uint8_t>(rng());
      }
      break;
    case 1:
      out.assign(source.begin(), source.begin() + rng() % source.size());
      break;
    case 2:
      out = source;
      for (int k = 0; k < 8; ++k) {
        out[rng() % out.size()] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
      }
      break;
    default:
      for (int unit = 0; unit < 3; ++unit) {
        static const std::uint8_t kHeaders[] = {0x67, 0x68, 0x65, 0x41, 0x06};
        out.insert(out.end(), {0, 0, 0, 1, kHeaders[rng() % sizeof(kHeaders)]});
        for (int k = static_cast<int>(rng() % 200); k > 0; --k) {
          out.push_back(static_cast<std::uint8_t>(rng()));
        }
      }
  }
  return out;
}

// 1000 bad messages, then a valid stream that starts between keyframes: the program survives,
// decodes again from the next keyframe on, and its resident memory stays flat (printed).
TEST(DecoderBadInput, ValidFramesAgainAfterAThousandBadMessages)
{
  const auto frames = EncodeStream(Format::GRAY, 320, 120, 3 * kKeyframeInterval);
  ASSERT_FALSE(frames.empty());
  DecoderRun decoder;
  ASSERT_TRUE(decoder.ready) << decoder.program.Transcript();
  decoder.Send(Message("h264_gray", {}, 0), kNoFrameWait);
  for (int i = 0; i < 10; ++i) {
    ASSERT_NE(decoder.Send(Message("h264_gray", frames[i].h264, i), kFrameWait), nullptr);
  }
  std::printf("[ resident ] after 10 valid frames: %ld kB\n", ResidentKb(decoder.program.pid()));

  std::mt19937 rng(11);
  for (int i = 0; i < 1000; ++i) {
    decoder.peer.Publish(kDecoderInput, Message("h264_gray", BadMessage(frames, i, rng), 1000 + i));
    std::this_thread::sleep_for(milliseconds(15));
    if ((i + 1) % 250 == 0) {
      std::printf(
        "[ resident ] after %d bad messages: %ld kB\n", i + 1, ResidentKb(decoder.program.pid()));
    }
  }
  std::this_thread::sleep_for(milliseconds(500));

  const int resume = 2 * kKeyframeInterval - kKeyframeInterval / 2;
  const int first_good =
    FirstRecoveredFrame(resume, static_cast<int>(frames.size()), [&](int i, bool recovered) {
      // The decoder may still be working through the bad messages' backlog: its images are
      // matched by stamp, not taken as answers in turn.
      auto image = decoder.SendAndMatch(
        Message("h264_gray", frames[i].h264, i), recovered ? kFrameWait : kNoFrameWait);
      return image && image->data == frames[i].raw;
    });
  std::printf("[ resident ] after the valid stream: %ld kB\n", ResidentKb(decoder.program.pid()));
  ASSERT_GE(first_good, 0) << "valid frames never decoded again\n" << decoder.program.Transcript();
  EXPECT_LE(first_good - resume, kKeyframeInterval);
  decoder.program.Signal(SIGINT);
  const auto status = decoder.program.Wait();
  EXPECT_TRUE(status.exited && status.code == 0) << status.Describe();
}

}  // namespace
}  // namespace test
}  // namespace kestrova_h264

int main(int argc, char ** argv)
{
  return kestrova_h264::test::ProcessTestMain(argc, argv);
}
