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

// Owning pointers for GStreamer references and the one-line text of an error or warning
// message, shared by the coding library and the tools: every reference has one owner that
// releases it once, and a pipeline error reads the same wherever it is reported.

#ifndef KESTROVA_H264__GST_PTR_HPP_
#define KESTROVA_H264__GST_PTR_HPP_

#include <gst/gst.h>

#include <memory>
#include <string>

namespace kestrova_h264
{

/// Releases one reference of a GstObject (an element, a bus, a pad).
struct GstObjectUnref
{
  void operator()(gpointer object) const { gst_object_unref(object); }
};
/// Releases one sample reference.
struct GstSampleUnref
{
  void operator()(GstSample * sample) const { gst_sample_unref(sample); }
};
/// Releases one bus message reference.
struct GstMessageUnref
{
  void operator()(GstMessage * message) const { gst_message_unref(message); }
};
/// Releases one caps reference.
struct GstCapsUnref
{
  void operator()(GstCaps * caps) const { gst_caps_unref(caps); }
};
/// Releases one buffer reference.
struct GstBufferUnref
{
  void operator()(GstBuffer * buffer) const { gst_buffer_unref(buffer); }
};

/// Sole owner of a GstElement reference (a pipeline or an element taken from one).
using ElementPtr = std::unique_ptr<GstElement, GstObjectUnref>;
/// Sole owner of a GstBus reference.
using BusPtr = std::unique_ptr<GstBus, GstObjectUnref>;
/// Sole owner of a GstPad reference.
using PadPtr = std::unique_ptr<GstPad, GstObjectUnref>;
/// Sole owner of a GstSample reference.
using SamplePtr = std::unique_ptr<GstSample, GstSampleUnref>;
/// Sole owner of a GstMessage reference.
using MessagePtr = std::unique_ptr<GstMessage, GstMessageUnref>;
/// Sole owner of a GstCaps reference.
using CapsPtr = std::unique_ptr<GstCaps, GstCapsUnref>;
/// Sole owner of a GstBuffer reference; release() it into a call that takes the buffer over
/// (gst_app_src_push_buffer).
using BufferPtr = std::unique_ptr<GstBuffer, GstBufferUnref>;

/// Takes over an element returned with a floating reference (gst_parse_launch,
/// gst_element_factory_make): the reference is sunk, so the pointer holds an ordinary one and
/// releases it once. Null stays null.
ElementPtr SinkElement(GstElement * element);

/// What DescribeGstMessage keeps of GStreamer's debug details, which often span several lines.
enum class DebugDetail {
  kAllLines,  ///< every line, joined with spaces
  kLastLine,  ///< only the last line: the most specific reason
};

/// "<element>: <message> (<debug details>)" of an error or warning message, on one line; without
/// debug details there is no bracket, and an element without a name reads "pipeline". Any other
/// message gives its type name.
std::string DescribeGstMessage(GstMessage * message, DebugDetail detail = DebugDetail::kAllLines);

}  // namespace kestrova_h264

#endif  // KESTROVA_H264__GST_PTR_HPP_
