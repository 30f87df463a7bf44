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

// How a process that handles whole images keeps their memory: without ROS or GStreamer, called
// once by the programs at their start.

#ifndef KESTROVA_H264__IMAGE_MEMORY_HPP_
#define KESTROVA_H264__IMAGE_MEMORY_HPP_

namespace kestrova_h264
{

/// Makes freed image-sized buffers stay with the process for the next image instead of going
/// back to the kernel. glibc gives a buffer of a few megabytes its own mapping and unmaps it
/// when freed (or trims the heap), so each new message, sample or frame buffer is faulted in
/// again page by page: 7 ms for a 1280x720 rgb8 frame on a virtual machine, several times on
/// its way through a process. Buffers up to 32 MiB then come from the heap, and up to 256 MiB
/// of free heap is kept. Leaves malloc as it is when the environment tunes it
/// (GLIBC_TUNABLES with glibc.malloc settings, or MALLOC_*_ variables). Returns whether it did.
bool KeepImageMemory();

/// Turns transparent huge pages off for this process (prctl PR_SET_THP_DISABLE), so that its
/// resident memory stays flat once it runs. x264 asks for huge pages for its frame buffers;
/// the kernel's khugepaged then merges their partly used 2 MiB ranges into huge pages
/// whenever its scan gets there, which grows a running encoder in 2 MiB steps (by 4 MiB,
/// 20 s to minutes into a run, on this machine) for no measurable gain in speed. Returns
/// whether the kernel took the setting.
bool DisableTransparentHugePages();

}  // namespace kestrova_h264

#endif  // KESTROVA_H264__IMAGE_MEMORY_HPP_
