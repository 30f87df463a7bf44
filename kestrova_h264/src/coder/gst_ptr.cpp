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

// The GStreamer ownership helpers of kestrova_h264/gst_ptr.hpp.

#include "kestrova_h264/gst_ptr.hpp"

#include <string>

namespace kestrova_h264
{

ElementPtr SinkElement(GstElement * element)
{
  // gst_object_ref_sink turns a floating reference into an ordinary one without adding one.
  return ElementPtr(element != nullptr ? GST_ELEMENT(gst_object_ref_sink(element)) : nullptr);
}

std::string DescribeGstMessage(GstMessage * message, DebugDetail detail)
{
  GError * error = nullptr;
  gchar * debug = nullptr;
  if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
    gst_message_parse_error(message, &error, &debug);
  } else if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_WARNING) {
    gst_message_parse_warning(message, &error, &debug);
  } else {
    return GST_MESSAGE_TYPE_NAME(message);
  }
  const gchar * source = GST_MESSAGE_SRC_NAME(message);
  std::string text = std::string(source != nullptr ? source : "pipeline") + ": " +
                     (error != nullptr ? error->message : "unknown error");
  if (debug != nullptr) {
    std::string details(debug);
    const std::size_t last_break = details.find_last_of('\n');
    if (detail == DebugDetail::kLastLine && last_break != std::string::npos) {
      details.erase(0, last_break + 1);
    }
    text += " (" + details + ")";
  }
  g_clear_error(&error);
  g_free(debug);
  // One line: GStreamer's debug details span several.
  for (char & c : text) {
    if (c == '\n' || c == '\r') {
      c = ' ';
    }
  }
  return text;
}

}  // namespace kestrova_h264
