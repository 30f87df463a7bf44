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

// What the with_profile tests share (see with_profile_test_support.hpp).

#include "with_profile_test_support.hpp"

#include <sched.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "kestrova_h264_testing/output.hpp"
#include "kestrova_h264_testing/process.hpp"
#include "kestrova_h264_testing/test_main.hpp"

namespace kestrova_h264_tools
{

namespace fs = std::filesystem;
namespace test = kestrova_h264_testing;
using test::Lines;

namespace
{

// The tests run in a private mount namespace in which /etc is covered by an overlay whose
// writable layer is in memory: they remove /etc/kestrova there, and with_profile may create
// it, without the machine's /etc ever changing.
bool EnterPrivateEtc(std::string * error)
{
  auto fail = [error](const std::string & what) {
    *error = what + ": " + std::strerror(errno);
    return false;
  };
  if (unshare(CLONE_NEWNS) != 0) {
    return fail("unshare(CLONE_NEWNS) (the tests need root)");
  }
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    return fail("make / private");
  }
  char scratch[] = "/tmp/kestrova-etc-XXXXXX";
  if (mkdtemp(scratch) == nullptr) {
    return fail("mkdtemp");
  }
  const std::string dir(scratch);
  const std::string options = "lowerdir=/etc,upperdir=" + dir + "/upper,workdir=" + dir + "/work";
  const bool ok = mount("tmpfs", scratch, "tmpfs", 0, "mode=0755") == 0 &&
                  mkdir((dir + "/upper").c_str(), 0755) == 0 &&
                  mkdir((dir + "/work").c_str(), 0755) == 0 &&
                  mount("overlay", "/etc", "overlay", 0, options.c_str()) == 0;
  if (!ok) {
    fail("cover /etc with an overlay");
  }
  // The overlay keeps the tmpfs alive; detached, the scratch directory can go.
  umount2(scratch, MNT_DETACH);
  rmdir(scratch);
  return ok;
}

}  // namespace

// The file `relative` under the first prefix of the sourced workspace that has it; ""
// when none has.
std::string FindInWorkspace(const std::string & relative)
{
  try {
    return test::InstalledPath(relative);
  } catch (const std::runtime_error &) {
    return "";
  }
}

std::string EncodeAllApp()
{
  return FindInWorkspace("lib/kestrova_h264/encode_all_app");
}
std::string DecodeAllApp()
{
  return FindInWorkspace("lib/kestrova_h264/decode_all_app");
}

// A shipped profile file as with_profile names it (symbolic links resolved).
std::string Shipped(const std::string & file)
{
  const std::string path = FindInWorkspace("share/kestrova_h264/config/" + file);
  return path.empty() ? "" : fs::canonical(path).string();
}

std::string WrapperLine(const std::string & profile, const std::string & command)
{
  return std::string("with_profile: ") + kEtcFile + " is " + profile + " for " + command + "\n";
}

void WriteFile(const std::string & path, const std::string & text)
{
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Mounts on /etc/kestrova as the test process sees it.
std::string EtcMounts()
{
  std::string mounts;
  for (const auto & line : Lines(test::ReadFile("/proc/self/mountinfo"))) {
    if (line.find(" /etc/kestrova ") != std::string::npos) {
      mounts += line + "\n";
    }
  }
  return mounts;
}

// Whether a user other than root may create user namespaces here (what with_profile needs for
// such a user).
bool HaveUserNamespaces()
{
  int status = -1;
  test::RunCommand(
    "setpriv --reuid=65534 --regid=65534 --clear-groups "
    "unshare --user --map-root-user --mount true 2>/dev/null",
    &status);
  return status == 0;
}

// Gives a file or directory an owner (and a group of the same id) and permissions.
void SetOwnerAndMode(const std::string & path, uid_t owner, mode_t mode)
{
  ASSERT_EQ(chown(path.c_str(), owner, owner), 0) << path << ": " << std::strerror(errno);
  ASSERT_EQ(chmod(path.c_str(), mode), 0) << path << ": " << std::strerror(errno);
}

void WriteOwnedFile(const std::string & path, const std::string & text, uid_t owner, mode_t mode)
{
  WriteFile(path, text);
  SetOwnerAndMode(path, owner, mode);
}

// `pattern` with each "{}" replaced by `value`.
std::string Fill(std::string pattern, const std::string & value)
{
  for (std::size_t at = pattern.find("{}"); at != std::string::npos;
       at = pattern.find("{}", at + value.size())) {
    pattern.replace(at, 2, value);
  }
  return pattern;
}

// ----------------------------------------------------------------------------------------------
// The wrapper itself, with commands that show what they were given.

int WithProfileTestMain(int argc, char ** argv)
{
  // The tests run as root itself; those of sudo set SUDO_UID and SUDO_GID for the run they need.
  unsetenv("SUDO_UID");
  unsetenv("SUDO_GID");
  return test::ProcessTestMain(argc, argv, &EnterPrivateEtc);
}

}  // namespace kestrova_h264_tools
