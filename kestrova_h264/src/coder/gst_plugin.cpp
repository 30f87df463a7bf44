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

// The "kestrova" GStreamer plug-in: the coding library's own elements for gst-launch-1.0 and
// gst-inspect-1.0, so that a profile's descriptions run there as they do in the programs.

#include <gst/gst.h>

#include "rgb_to_i420.hpp"
#include "video_convert.hpp"

namespace
{

gboolean plugin_init(GstPlugin * plugin)
{
  const bool rgb_to_i420 = kestrova_h264::detail::RegisterRgbToI420(plugin);
  const bool convert = kestrova_h264::detail::RegisterVideoConvert(plugin);
  return rgb_to_i420 && convert ? TRUE : FALSE;
}

}  // namespace

// GStreamer accepts only the licence names it knows; Apache-2.0 is not among them.
GST_PLUGIN_DEFINE(
  GST_VERSION_MAJOR, GST_VERSION_MINOR, kestrova,
  "kestrova_h264's own elements (rgbtoi420, kestrovaconvert: one-pass RGB/I420 conversions)",
  plugin_init, "1.0", GST_LICENSE_UNKNOWN, "kestrova_h264", "kestrova_h264")
