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

// with_profile run as root: through sudo, a profile file is read with the invoking user's rights;
// shipped names come only from directories that only root can write to.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kestrova_h264_testing/process.hpp"
#include "with_profile_test_support.hpp"

namespace kestrova_h264_tools
{
namespace
{

namespace fs = std::filesystem;
namespace test = kestrova_h264_testing;

using test::ExitStatus;
using test::Program;

constexpr uid_t kNobody = 65534;
// What sudo sets when nobody runs it.
constexpr char kSudoUidOfNobody[] = "SUDO_UID=65534";
constexpr char kSudoGidOfNobody[] = "SUDO_GID=65534";
constexpr char kCopyCommand[] = "stat -c %a /etc/kestrova/gst.yaml && cat /etc/kestrova/gst.yaml";

struct SudoCase
{
  const char * label;
  std::vector<std::string> sudo;  // SUDO_UID and SUDO_GID as sudo sets them; none: root itself
  uid_t owner;                    // of the profile file, and its group id
  mode_t mode;                    // of the profile file
  mode_t dir_mode;                // of the directory holding it
  bool via_link;                  // given as a link beside it rather than by its own name
  const char * copy_mode;         // of the copy the command finds; null: refused
  std::string error;              // the refusal, "{}" standing for the path given
};

// Through sudo, a profile given by path is read with the rights of the user who ran sudo: a file
// that user cannot read is refused, whatever leads to it. Root itself reads any file. The copy
// is readable by everyone only when the file is.
TEST(WithProfile, ThroughSudoFilesAreReadAsTheUser)
{
  const std::vector<std::string> by_nobody{kSudoUidOfNobody, kSudoGidOfNobody};
  auto cannot_read = [](const std::string & reason) {
    return "with_profile: cannot read profile '{}' as user nobody (uid 65534), who ran sudo (" +
           reason + "); shipped profiles: " + kShippedNames + "\n";
  };
  const std::string bad_ids =
    "with_profile: SUDO_UID '65534' and SUDO_GID '{}' are not the user "
    "and group ids of a user other than root who ran sudo\n";
  const SudoCase cases[] = {
    {"root-only file, through sudo", by_nobody, 0, 0600, 0755, false, nullptr,
     cannot_read("not a readable file")},
    {"file in a root-only directory, through sudo", by_nobody, 0, 0644, 0700, false, nullptr,
     cannot_read("no such file or not reachable")},
    {"the user's link to a root-only file", by_nobody, 0, 0600, 0755, true, nullptr,
     cannot_read("not a readable file")},
    {"the user's own file, through sudo", by_nobody, kNobody, 0600, 0755, false, "600", ""},
    {"a file everyone may read, through sudo", by_nobody, 0, 0644, 0755, false, "644", ""},
    {"a link to it, through sudo", by_nobody, 0, 0644, 0755, true, "644", ""},
    {"a user without a passwd entry",
     {"SUDO_UID=48879", "SUDO_GID=48879"},
     48879,
     0600,
     0755,
     false,
     "600",
     ""},
    {"root-only file, as root", {}, 0, 0600, 0755, false, "600", ""},
    {"file in a root-only directory, as root", {}, 0, 0644, 0700, false, "600", ""},
    {"sudo run by root", {"SUDO_UID=0", "SUDO_GID=0"}, 0, 0600, 0700, false, "600", ""},
    {"group root",
     {"SUDO_UID=65534", "SUDO_GID=0"},
     0,
     0640,
     0755,
     false,
     nullptr,
     Fill(bad_ids, "0")},
    {"group -1, which setpriv would leave as root's",
     {"SUDO_UID=65534", "SUDO_GID=4294967295"},
     0,
     0640,
     0755,
     false,
     nullptr,
     Fill(bad_ids, "4294967295")},
  };
  for (const SudoCase & c : cases) {
    SCOPED_TRACE(c.label);
    test::ScratchDir scratch;
    const std::string file = scratch / "p.yaml";
    const std::string text = std::string("encoder_rgb_pipeline: ") + c.label + "\n";
    WriteOwnedFile(file, text, c.owner, c.mode);
    SetOwnerAndMode(scratch.path(), 0, c.dir_mode);
    std::string given = file;
    if (c.via_link) {
      given = scratch / "link.yaml";
      fs::create_symlink(file, given);
    }
    std::vector<std::string> args{"-u", "SUDO_UID", "-u", "SUDO_GID"};
    args.insert(args.end(), c.sudo.begin(), c.sudo.end());
    args.insert(args.end(), {kWithProfile, given, "sh", "-c", kCopyCommand});
    Program program("/usr/bin/env", args);
    const ExitStatus status = program.Wait();
    if (c.copy_mode != nullptr) {
      EXPECT_TRUE(status.exited && status.code == 0) << status.Describe() << program.Transcript();
      EXPECT_EQ(program.Stdout(), c.copy_mode + std::string("\n") + text);
      EXPECT_EQ(program.Stderr(), WrapperLine(file, "sh"));
    } else {
      EXPECT_TRUE(status.exited && status.code == 1) << status.Describe() << program.Transcript();
      EXPECT_EQ(program.Stdout(), "");
      EXPECT_EQ(program.Stderr(), Fill(c.error, given));
    }
  }
}

enum class Place {
  kEtc,  // a new root-owned directory in /etc (the tests' private copy of it)
  kTmp,  // a scratch directory in /tmp, which everyone may write to
};

enum class Link {
  kNone,
  kConfigToTmp,  // the config directory is a link to one in /tmp
  kConfigToEtc,  // the config directory is a link to another root-owned one in /etc
  kFileToTmp,    // gst-lossless.yaml is a link to a file in /tmp
  kFileToEtc,    // gst-lossless.yaml is a link to a root-owned file elsewhere in /etc
};

enum class Runner {
  kRoot,
  kSudo,  // root through sudo by nobody
  kUser,  // nobody itself (in a user namespace)
};

enum class Found {
  kPrefix,   // the prefix's own profile
  kShipped,  // the workspace's shipped profile: the prefix was passed over
  kRefused,  // the prefix's file is refused in one line
  kUnknown,  // the name only the prefix has is unknown, and the line says the prefix was skipped
};

struct PrefixCase
{
  const char * label;
  Place place;
  Link link;
  uid_t config_owner;  // of share/kestrova_h264/config
  mode_t config_mode;
  mode_t share_mode;  // of share, a directory above it
  uid_t file_owner;   // of the prefix's gst-lossless.yaml
  mode_t file_mode;
  Runner runner;
  const char * name;  // the profile asked for
  Found found;
};

// A prefix put before the workspace in AMENT_PREFIX_PATH, with profiles of its own under the
// shipped names. As root (through sudo too) its profiles are used only when nobody but root can
// have written them: the config directory and every directory above it, and the file, wherever
// links lead. For another user it is used as it stands.
TEST(WithProfile, AsRootShippedNamesComeFromRootOnlyPrefixes)
{
  const bool have_user_namespaces = HaveUserNamespaces();
  std::error_code ignored;
  fs::create_directory("/etc/kestrova", ignored);
  const std::string shipped = Shipped("gst-lossless.yaml");
  ASSERT_FALSE(shipped.empty()) << "no kestrova_h264 profiles in AMENT_PREFIX_PATH";
  const std::string elsewhere = "/etc/kestrova-elsewhere";  // root-owned, outside the prefix
  const PrefixCase cases[] = {
    {"root's, root-only up to /", Place::kEtc, Link::kNone, 0, 0755, 0755, 0, 0644, Runner::kRoot,
     "lossless", Found::kPrefix},
    {"in /tmp", Place::kTmp, Link::kNone, 0, 0755, 0755, 0, 0644, Runner::kRoot, "lossless",
     Found::kShipped},
    {"in /tmp, through sudo", Place::kTmp, Link::kNone, 0, 0755, 0755, 0, 0644, Runner::kSudo,
     "lossless", Found::kShipped},
    {"in /tmp, a name only it has", Place::kTmp, Link::kNone, 0, 0755, 0755, 0, 0644, Runner::kRoot,
     "fake", Found::kUnknown},
    {"config directory of another user", Place::kEtc, Link::kNone, kNobody, 0755, 0755, 0, 0644,
     Runner::kRoot, "lossless", Found::kShipped},
    {"config directory its group may write to", Place::kEtc, Link::kNone, 0, 0775, 0755, 0, 0644,
     Runner::kRoot, "lossless", Found::kShipped},
    {"a directory above it others may write to", Place::kEtc, Link::kNone, 0, 0755, 0757, 0, 0644,
     Runner::kRoot, "lossless", Found::kShipped},
    {"config directory a link into /tmp", Place::kEtc, Link::kConfigToTmp, 0, 0755, 0755, 0, 0644,
     Runner::kRoot, "lossless", Found::kShipped},
    {"config directory a link to a root-only one", Place::kEtc, Link::kConfigToEtc, 0, 0755, 0755,
     0, 0644, Runner::kRoot, "lossless", Found::kPrefix},
    {"profile file of another user", Place::kEtc, Link::kNone, 0, 0755, 0755, kNobody, 0644,
     Runner::kRoot, "lossless", Found::kRefused},
    {"profile file a link into /tmp", Place::kEtc, Link::kFileToTmp, 0, 0755, 0755, 0, 0644,
     Runner::kRoot, "lossless", Found::kRefused},
    {"profile file a link to a root-only one", Place::kEtc, Link::kFileToEtc, 0, 0755, 0755, 0,
     0644, Runner::kRoot, "lossless", Found::kPrefix},
    // Root's own file, read by root for the command although the user who ran sudo may not.
    {"root-only profile file, through sudo", Place::kEtc, Link::kNone, 0, 0755, 0755, 0, 0600,
     Runner::kSudo, "lossless", Found::kPrefix},
    {"in /tmp, run by another user", Place::kTmp, Link::kNone, 0, 0755, 0755, 0, 0644,
     Runner::kUser, "lossless", Found::kPrefix},
  };
  for (const PrefixCase & c : cases) {
    SCOPED_TRACE(c.label);
    if (c.runner == Runner::kUser && !have_user_namespaces) {
      std::printf("skipped '%s': no user namespaces for other users here\n", c.label);
      continue;
    }
    test::ScratchDir scratch;
    SetOwnerAndMode(scratch.path(), 0, 0755);
    fs::remove_all("/etc/kestrova-prefix", ignored);
    fs::remove_all(elsewhere, ignored);
    fs::create_directory(elsewhere);
    SetOwnerAndMode(elsewhere, 0, 0755);
    const std::string prefix = c.place == Place::kTmp ? scratch.path() : "/etc/kestrova-prefix";
    const std::string share = prefix + "/share";
    const std::string config = share + "/kestrova_h264/config";
    fs::create_directories(share + "/kestrova_h264");
    for (const std::string & dir : {prefix, share, share + "/kestrova_h264"}) {
      SetOwnerAndMode(dir, 0, 0755);
    }
    SetOwnerAndMode(share, 0, c.share_mode);
    if (c.link == Link::kConfigToTmp || c.link == Link::kConfigToEtc) {
      const std::string target =
        (c.link == Link::kConfigToTmp ? scratch.path() : elsewhere) + "/config";
      fs::create_directory(target);
      fs::create_directory_symlink(target, config);
    } else {
      fs::create_directory(config);
    }
    SetOwnerAndMode(config, c.config_owner, c.config_mode);
    WriteOwnedFile(config + "/gst.yaml", "prefix: default\n", 0, 0644);
    WriteOwnedFile(config + "/gst-fake.yaml", "prefix: fake\n", 0, 0644);
    std::string lossless = config + "/gst-lossless.yaml";
    if (c.link == Link::kFileToTmp || c.link == Link::kFileToEtc) {
      const std::string target =
        (c.link == Link::kFileToTmp ? scratch.path() : elsewhere) + "/lossless.yaml";
      fs::create_symlink(target, lossless);
      lossless = target;
    }
    WriteOwnedFile(lossless, "prefix: lossless\n", c.file_owner, c.file_mode);
    const std::string own = fs::canonical(config + "/gst-" + c.name + ".yaml").string();

    std::vector<std::string> args{
      "-u", "SUDO_UID", "-u", "SUDO_GID",
      "AMENT_PREFIX_PATH=" + prefix + ":" + getenv("AMENT_PREFIX_PATH")};
    if (c.runner == Runner::kSudo) {
      args.insert(args.end(), {kSudoUidOfNobody, kSudoGidOfNobody});
    } else if (c.runner == Runner::kUser) {
      args.insert(args.end(), {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    }
    args.insert(args.end(), {kWithProfile, c.name, "cat", kEtcFile});
    Program program("/usr/bin/env", args);
    const ExitStatus status = program.Wait();
    const int code = c.found == Found::kPrefix || c.found == Found::kShipped ? 0 : 1;
    EXPECT_TRUE(status.exited && status.code == code) << status.Describe() << program.Transcript();
    switch (c.found) {
      case Found::kPrefix:
        EXPECT_EQ(program.Stdout(), test::ReadFile(own));
        EXPECT_EQ(program.Stderr(), WrapperLine(own, "cat"));
        break;
      case Found::kShipped:
        EXPECT_EQ(program.Stdout(), test::ReadFile(shipped));
        EXPECT_EQ(program.Stderr(), WrapperLine(shipped, "cat"));
        break;
      case Found::kRefused:
        EXPECT_EQ(program.Stdout(), "");
        EXPECT_EQ(
          program.Stderr(),
          "with_profile: profile 'lossless' not used as root: " + own +
            " could be changed by others than root (not owned by root, or writable by group or "
            "others there or above)\n");
        break;
      case Found::kUnknown:
        EXPECT_EQ(program.Stdout(), "");
        EXPECT_EQ(
          program.Stderr(),
          "with_profile: unknown profile 'fake'; shipped profiles: " + std::string(kShippedNames) +
            ", or the path of a YAML file; as root, skipped profile "
            "directories others than root could change: " +
            fs::canonical(config).string() + "\n");
        break;
    }
  }
  fs::remove_all("/etc/kestrova-prefix", ignored);
  fs::remove_all(elsewhere, ignored);
}

// ----------------------------------------------------------------------------------------------
// The programs under with_profile.

// An rgb8 frame with smooth gradients and a square that moves with `t`: content the lossy
// profile cannot carry exactly (chroma is subsampled), but comes back close.

}  // namespace
}  // namespace kestrova_h264_tools

int main(int argc, char ** argv)
{
  return kestrova_h264_tools::WithProfileTestMain(argc, argv);
}
