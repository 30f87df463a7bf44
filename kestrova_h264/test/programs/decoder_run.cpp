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

// decode_all_app fed from this process (decoder_run.hpp).

#include "decoder_run.hpp"

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "frames.hpp"
#include "kestrova_h264/video_encoder.hpp"

namespace kestrova_h264
{
namespace test
{

const char kLosslessConfig[] =
  "encoder_rgb_pipeline: >-\n"
  "  appsrc name=input format=time caps=\"%s\" !\n"
  "  videoconvert matrix-mode=none ! video/x-raw,format=Y444 !\n"
  "  x264enc tune=zerolatency speed-preset=ultrafast pass=quant quantizer=0\n"
  "  key-int-max=30 bframes=0 rc-lookahead=0 sliced-threads=true !\n"
  "  video/x-h264,stream-format=byte-stream,alignment=au ! appsink name=output\n"
  "encoder_gray_pipeline: >-\n"
  "  appsrc name=input format=time caps=\"%s\" !\n"
  "  videoconvert matrix-mode=none ! video/x-raw,format=Y444 !\n"
  "  x264enc tune=zerolatency speed-preset=ultrafast pass=quant quantizer=0\n"
  "  key-int-max=30 bframes=0 rc-lookahead=0 sliced-threads=true !\n"
  "  video/x-h264,stream-format=byte-stream,alignment=au ! appsink name=output\n"
  "decoder_pipeline: >-\n"
  "  appsrc name=input format=time caps=\"video/x-h264,stream-format=byte-stream,alignment=au\" !\n"
  "  h264parse ! avdec_h264 name=decoder thread-type=slice ! videoconvert matrix-mode=none !\n"
  "  appsink name=output caps=\"%s\"\n";

// Encodes `count` frames of a moving scene in this process (keyframes at 0, 30, 60 ...).
std::vector<Frame> EncodeStream(Format format, int width, int height, int count)
{
  {
    std::ofstream out("/etc/kestrova/gst.yaml", std::ios::trunc);
    out << kLosslessConfig;
  }
  std::vector<std::uint8_t> data;
  std::condition_variable cv;
  std::mutex mutex;
  int ready = 0;
  VideoEncoder encoder(width, height, 30, format, &data, &cv, &mutex, &ready);
  std::vector<Frame> frames;
  for (int i = 0; i < count; ++i) {
    Frame frame;
    frame.raw = test::SceneFrame(width, height, format == Format::RGB ? 3 : 1, i);
    {
      std::lock_guard<std::mutex> lock(mutex);
      ready = 0;
    }
    encoder.PushFrame(frame.raw.data(), static_cast<std::uint32_t>(frame.raw.size()));
    std::unique_lock<std::mutex> lock(mutex);
    if (!cv.wait_for(lock, std::chrono::seconds(10), [&] { return ready == 1; })) {
      ADD_FAILURE() << "no H.264 for frame " << i;
      return {};
    }
    frame.h264 = data;
    frames.push_back(std::move(frame));
  }
  return frames;
}

DualCompressedImage Message(const char * format, const Bytes & h264, int stamp, Bytes raw)
{
  DualCompressedImage message;
  message.header.stamp.sec = stamp;
  message.header.frame_id = "cam";
  message.format = format;
  message.data = h264;
  message.raw_data = std::move(raw);
  return message;
}

DecoderRun::DecoderRun(const EtcConfig & config)
: program(DECODE_ALL_APP, {"--ros-args", "-p", std::string("topic_name:=") + kDecoderInput}, config)
{
  // Deep enough that a burst of images from a decoder catching up is never lost here.
  peer.Listen<Image>(kDecoderOutput, rclcpp::QoS(100));
  ready = peer.WaitForSubscribers<DualCompressedImage>(kDecoderInput) &&
          peer.WaitForPublisher(kDecoderOutput) && Probe();
}

std::unique_ptr<Image> DecoderRun::Send(const DualCompressedImage & message, milliseconds wait)
{
  const std::size_t before = peer.Count(kDecoderOutput);
  peer.Publish(kDecoderInput, message);
  if (!peer.WaitForMessages(kDecoderOutput, before + 1, wait)) {
    return nullptr;
  }
  return std::make_unique<Image>(peer.Received<Image>(kDecoderOutput).at(before));
}

std::unique_ptr<Image> DecoderRun::SendAndMatch(
  const DualCompressedImage & message, milliseconds wait)
{
  std::size_t next = peer.Count(kDecoderOutput);
  peer.Publish(kDecoderInput, message);
  std::unique_ptr<Image> found;
  WaitUntil(
    [&] {
      for (auto & image : peer.Received<Image>(kDecoderOutput, next)) {
        ++next;
        if (
          image.header.stamp.sec == message.header.stamp.sec &&
          image.header.stamp.nanosec == message.header.stamp.nanosec) {
          found = std::make_unique<Image>(std::move(image));
          return true;
        }
      }
      return false;
    },
    wait);
  return found;
}

// Discovery completes on each side on its own: a message sent as soon as the peer sees the
// program's endpoints can still be lost. A message of a format the node does not know changes
// nothing in it and comes back as an image, so it is sent until one does.
bool DecoderRun::Probe()
{
  DualCompressedImage probe;
  probe.format = "probe";
  if (!WaitUntil([&] { return Send(probe, milliseconds(1000)) != nullptr; }, kLongWait)) {
    return false;
  }
  // Replies to earlier probes may still be on their way; they must not pass for the answer
  // to a later message.
  while (peer.WaitForMessages(kDecoderOutput, peer.Count(kDecoderOutput) + 1, milliseconds(500))) {
  }
  return true;
}

}  // namespace test
}  // namespace kestrova_h264
