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

// What the with_profile tests share: the wrapper, the programs and profiles of the sourced
// workspace, the private /etc they run in, and small file helpers.

#ifndef WITH_PROFILE_TEST_SUPPORT_HPP_
#define WITH_PROFILE_TEST_SUPPORT_HPP_

#include <sys/types.h>

#include <string>

namespace kestrova_h264_tools
{

inline constexpr char kWithProfile[] = WITH_PROFILE;
inline constexpr char kEtcFile[] = "/etc/kestrova/gst.yaml";
inline constexpr char kShippedNames[] = "default, adaptive, lossless, openh264";
// The decoder's verification lines for frames sent with original_frame:=true.
inline constexpr char kRgbEqual[] = "!!!!the original image and decode image are equal";
inline constexpr char kNotEqual[] = "the original image and decode image are not equal";

/// The file `relative` under the first prefix of the sourced workspace that has it; "" when
/// none has.
std::string FindInWorkspace(const std::string & relative);
std::string EncodeAllApp();
std::string DecodeAllApp();
/// A shipped profile file as with_profile names it (symbolic links resolved).
std::string Shipped(const std::string & file);
/// The line with_profile prints before it runs `command` with `profile`.
std::string WrapperLine(const std::string & profile, const std::string & command);
void WriteFile(const std::string & path, const std::string & text);
/// Mounts on /etc/kestrova as the test process sees it.
std::string EtcMounts();
/// Whether a user other than root may create user namespaces here (what with_profile needs for
/// such a user).
bool HaveUserNamespaces();
/// Gives a file or directory an owner (and a group of the same id) and permissions.
void SetOwnerAndMode(const std::string & path, uid_t owner, mode_t mode);
void WriteOwnedFile(const std::string & path, const std::string & text, uid_t owner, mode_t mode);
/// `pattern` with each "{}" replaced by `value`.
std::string Fill(std::string pattern, const std::string & value);

/// The tests' main: runs them as root itself (without SUDO_UID/SUDO_GID) in a private mount
/// namespace whose /etc is an overlay with its writable layer in memory.
int WithProfileTestMain(int argc, char ** argv);

}  // namespace kestrova_h264_tools

#endif  // WITH_PROFILE_TEST_SUPPORT_HPP_
