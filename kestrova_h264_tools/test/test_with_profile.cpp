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

// with_profile as users run it: the file a command finds as /etc/kestrova/gst.yaml, the command
// keeping the wrapper's process, and encode_all_app/decode_all_app pairs with different profiles
// side by side on one machine, plus the errors of unusable profiles.

#include <sched.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "kestrova_h264_msgs/msg/dual_compressed_image.hpp"
#include "kestrova_h264_testing/output.hpp"
#include "kestrova_h264_testing/peer.hpp"
#include "kestrova_h264_testing/process.hpp"
#include "kestrova_h264_testing/test_main.hpp"
#include "sensor_msgs/msg/image.hpp"

namespace kestrova_h264_tools
{
namespace
{

namespace fs = std::filesystem;
namespace test = kestrova_h264_testing;

using kestrova_h264_msgs::msg::DualCompressedImage;
using sensor_msgs::msg::Image;
using test::ExitStatus;
using test::Lines;
using test::Peer;
using test::Program;
using test::ScratchDir;
using test::Stream;

constexpr char kWithProfile[] = WITH_PROFILE;
constexpr char kEtcFile[] = "/etc/kestrova/gst.yaml";
constexpr char kShippedNames[] = "default, lossless, openh264";
// The decoder's verification lines for frames sent with original_frame:=true.
constexpr char kRgbEqual[] = "!!!!the original image and decode image are equal";
constexpr char kNotEqual[] = "the original image and decode image are not equal";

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

struct BindCase
{
  const char * label;
  std::vector<std::string> launcher;  // put before with_profile
  std::string profile;                // with_profile's first argument
  std::string expected;               // the file the command must find
};

// The command reads exactly the chosen file as /etc/kestrova/gst.yaml, with_profile says which
// on one line, and the test process's own /etc/kestrova is left as it was.
TEST(WithProfile, CommandFindsTheChosenFile)
{
  ScratchDir scratch;
  WriteFile(scratch / "site.yaml", "encoder_rgb_pipeline: our own line\n");
  fs::create_symlink(scratch / "site.yaml", scratch / "link.yaml");
  // Names that start with "-" are files, never options, for the wrapper and the tools it uses.
  WriteFile(scratch / "-p.yaml", "encoder_rgb_pipeline: dashed\n");
  fs::create_directory(scratch / "-d");
  WriteFile(scratch / "-d/--x.yml", "encoder_rgb_pipeline: dashed twice\n");
  const std::vector<std::string> in_scratch{"/usr/bin/env", "-C", scratch.path()};
  // Without a sourced workspace the profiles are found from the script's own place: in the
  // source tree, kestrova_h264/config beside this package.
  const fs::path source_config =
    fs::path(kWithProfile).parent_path().parent_path().parent_path() / "kestrova_h264/config";
  const std::vector<BindCase> cases{
    {"default", {}, "default", Shipped("gst.yaml")},
    {"lossless", {}, "lossless", Shipped("gst-lossless.yaml")},
    {"openh264", {}, "openh264", Shipped("gst-openh264.yaml")},
    {"a file of the site's own", {}, scratch / "site.yaml", scratch / "site.yaml"},
    {"a link to it", {}, scratch / "link.yaml", scratch / "site.yaml"},
    {"a file named -p.yaml", in_scratch, "-p.yaml", scratch / "-p.yaml"},
    {"a file in a directory named -d", in_scratch, "-d/--x.yml", scratch / "-d/--x.yml"},
    {"no workspace sourced",
     {"/usr/bin/env", "-u", "AMENT_PREFIX_PATH"},
     "lossless",
     fs::canonical(source_config / "gst-lossless.yaml").string()},
  };
  ASSERT_FALSE(cases[0].expected.empty()) << "no kestrova_h264 profiles in AMENT_PREFIX_PATH";
  const std::string etc_before = test::ReadFile(kEtcFile);
  const std::string mounts_before = EtcMounts();
  for (const BindCase & c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<std::string> args = c.launcher;
    args.insert(args.end(), {kWithProfile, c.profile, "cat", kEtcFile});
    Program program(args[0], {args.begin() + 1, args.end()});
    const ExitStatus status = program.Wait();
    EXPECT_TRUE(status.exited && status.code == 0) << status.Describe() << program.Transcript();
    EXPECT_EQ(program.Stdout(), test::ReadFile(c.expected));
    EXPECT_EQ(program.Stderr(), WrapperLine(c.expected, "cat"));
  }
  EXPECT_EQ(test::ReadFile(kEtcFile), etc_before);
  EXPECT_EQ(EtcMounts(), mounts_before);
}

// with_profile execs all the way down: the command has the wrapper's process id (so a signal
// sent to the wrapper reaches it), and the command's exit status is the wrapper's.
TEST(WithProfile, CommandRunsInTheWrappersProcess)
{
  Program program(kWithProfile, {"default", "sh", "-c", "echo $$; exec sleep 60"});
  ASSERT_TRUE(program.WaitForText(Stream::kStdout, "\n")) << program.Transcript();
  EXPECT_EQ(program.Stdout(), std::to_string(program.pid()) + "\n");
  program.Signal(SIGTERM);
  const ExitStatus killed = program.Wait();
  EXPECT_EQ(killed.signal, SIGTERM) << killed.Describe();

  Program exits(kWithProfile, {"default", "sh", "-c", "exit 7"});
  const ExitStatus status = exits.Wait();
  EXPECT_TRUE(status.exited && status.code == 7) << status.Describe() << exits.Transcript();
}

struct DashCase
{
  const char * label;
  std::vector<std::string> args;  // after with_profile
  int code;
  std::string output;  // the whole of standard output
  std::string error;   // the whole of standard error
};

// An argument starting with "-" is a profile or a command like any other: it works when there is
// such a file or command, and otherwise gives the wrapper's own single line, never an option
// error from readlink, type or exec.
TEST(WithProfile, DashedArgumentsAreNeverOptions)
{
  ScratchDir scratch;
  WriteFile(scratch / "-show", "#!/bin/sh\necho \"ran with $*\"\n");
  fs::permissions(scratch / "-show", fs::perms::owner_all);
  const std::string path = "PATH=" + scratch.path() + ":" + getenv("PATH");
  const DashCase cases[] = {
    {"missing file",
     {"-missing.yaml", "true"},
     1,
     "",
     "with_profile: cannot read profile '-missing.yaml' (no such file); shipped profiles: " +
       std::string(kShippedNames) + "\n"},
    {"unknown name",
     {"--x", "true"},
     1,
     "",
     "with_profile: unknown profile '--x'; shipped profiles: " + std::string(kShippedNames) +
       ", or the path of a YAML file\n"},
    {"command in PATH",
     {"default", "-show", "a", "-b"},
     0,
     "ran with a -b\n",
     WrapperLine(Shipped("gst.yaml"), "-show")},
    {"no such command", {"default", "-none"}, 127, "", "with_profile: command '-none' not found\n"},
  };
  for (const DashCase & c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<std::string> args{path, kWithProfile};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Program program("/usr/bin/env", args);
    const ExitStatus status = program.Wait();
    EXPECT_TRUE(status.exited && status.code == c.code)
      << status.Describe() << program.Transcript();
    EXPECT_EQ(program.Stdout(), c.output);
    EXPECT_EQ(program.Stderr(), c.error);
  }
}

struct MountPointCase
{
  const char * label;
  bool as_root;
  bool present;
  int code;
  const char * output;  // the whole of standard error (after the path of the profile for 0)
};

// /etc/kestrova is the mount point. Root creates it when it is missing; another user (in a user
// namespace of its own) needs it to exist and is told so in one line.
TEST(WithProfile, MountPoint)
{
  const bool have_user_namespaces = HaveUserNamespaces();
  const MountPointCase cases[] = {
    {"root, present", true, true, 0, ""},
    {"root, missing", true, false, 0, ""},
    {"user, present", false, true, 0, ""},
    {"user, missing", false, false, 1,
     "with_profile: /etc/kestrova does not exist; create it once as root "
     "(mkdir /etc/kestrova)\n"},
  };
  const std::string profile = Shipped("gst-lossless.yaml");
  for (const MountPointCase & c : cases) {
    SCOPED_TRACE(c.label);
    if (!c.as_root && !have_user_namespaces) {
      std::printf("skipped '%s': no user namespaces for other users here\n", c.label);
      continue;
    }
    std::error_code ignored;
    fs::remove_all("/etc/kestrova", ignored);
    if (c.present) {
      fs::create_directory("/etc/kestrova");
    }
    std::vector<std::string> args{kWithProfile, "lossless", "cat", kEtcFile};
    if (!c.as_root) {
      args.insert(
        args.begin(), {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    }
    Program program(args[0], {args.begin() + 1, args.end()});
    const ExitStatus status = program.Wait();
    EXPECT_TRUE(status.exited && status.code == c.code)
      << status.Describe() << program.Transcript();
    if (c.code == 0) {
      EXPECT_EQ(program.Stdout(), test::ReadFile(profile));
      EXPECT_EQ(program.Stderr(), WrapperLine(profile, "cat"));
      // Left as the mount point only, empty outside the command's namespace.
      EXPECT_TRUE(fs::is_directory("/etc/kestrova"));
      EXPECT_TRUE(fs::is_empty("/etc/kestrova"));
    } else {
      EXPECT_EQ(program.Stderr(), c.output);
      EXPECT_EQ(program.Stdout(), "");
    }
  }
  std::error_code ignored;
  fs::create_directory("/etc/kestrova", ignored);
}

// ----------------------------------------------------------------------------------------------
// Run as root for another user: nothing that user could not read or could have written is used.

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
    ScratchDir scratch;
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
    ScratchDir scratch;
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
Image MakeFrame(uint32_t width, uint32_t height, int t)
{
  Image image;
  image.header.frame_id = "cam";
  image.header.stamp.sec = t;
  image.encoding = "rgb8";
  image.width = width;
  image.height = height;
  image.step = width * 3;
  image.data.resize(static_cast<std::size_t>(image.step) * height);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      uint8_t * pixel = &image.data[y * image.step + x * 3];
      const bool in_square = (x + 64 - 4 * t % 64) % 64 < 16 && y / 16 % 2 == 1;
      pixel[0] = static_cast<uint8_t>(x * 255 / width);
      pixel[1] = static_cast<uint8_t>(y * 255 / height);
      pixel[2] = in_square ? 240 : static_cast<uint8_t>((x + y + 8 * t) % 256);
    }
  }
  return image;
}

// Peak signal-to-noise ratio in dB of 8-bit samples; infinite for identical data.
double Psnr(const std::vector<uint8_t> & a, const std::vector<uint8_t> & b)
{
  double sum = 0.0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const double d = static_cast<double>(a[i]) - static_cast<double>(b[i]);
    sum += d * d;
  }
  return sum == 0.0 ? INFINITY : 10.0 * std::log10(255.0 * 255.0 * a.size() / sum);
}

// An encoder and a decoder of one camera topic, both under with_profile with one profile.
struct Chain
{
  Chain(const std::string & profile_name, const std::string & camera_topic)
  : profile(profile_name),
    topic(camera_topic),
    decoded(camera_topic + "_new"),
    encoder(
      kWithProfile, {profile_name, EncodeAllApp(), "--ros-args", "-p",
                     "topic_name:=" + camera_topic, "-p", "original_frame:=true"}),
    decoder(
      kWithProfile,
      {profile_name, DecodeAllApp(), "--ros-args", "-p", "topic_name:=" + camera_topic + "/h264"})
  {
  }

  std::string Transcript() const
  {
    return "\n[" + profile + " encoder]" + encoder.Transcript() + "\n[" + profile + " decoder]" +
           decoder.Transcript();
  }

  std::string profile;
  std::string topic;
  std::string decoded;
  Program encoder;
  Program decoder;
};

// Waits until the peer's camera publisher reaches the encoder, the decoder's output reaches the
// peer and the H.264 topic has both ends; matching completes on each side on its own, so a
// moment is left for the last one.
bool Connected(Peer & peer, const Chain & chain)
{
  peer.Listen<Image>(chain.decoded);
  const std::string h264 = chain.topic + "/h264";
  const bool known =
    peer.WaitForSubscribers<Image>(chain.topic) && peer.WaitForPublisher(chain.decoded) &&
    test::WaitUntil([&] {
      return peer.node().count_publishers(h264) > 0 && peer.node().count_subscribers(h264) > 0;
    });
  std::this_thread::sleep_for(std::chrono::seconds(1));
  return known;
}

bool HavePrograms(std::string * why)
{
  if (EncodeAllApp().empty() || DecodeAllApp().empty()) {
    *why = "encode_all_app/decode_all_app not found in AMENT_PREFIX_PATH: source the workspace";
    return false;
  }
  return true;
}

// A lossy colour stream beside a lossless one on the same machine at the same time: the same
// rgb8 frames go through an encoder/decoder pair under the default profile and a pair under the
// lossless profile, each process finding its own profile at /etc/kestrova/gst.yaml.
TEST(ProfilesSideBySide, LossyBesideLossless)
{
  std::string why;
  ASSERT_TRUE(HavePrograms(&why)) << why;
  Peer peer;
  Chain lossy("default", "/color");
  Chain lossless("lossless", "/color_exact");
  ASSERT_TRUE(Connected(peer, lossy)) << lossy.Transcript();
  ASSERT_TRUE(Connected(peer, lossless)) << lossless.Transcript();

  constexpr int kFrames = 10;
  std::vector<Image> sent;
  for (int t = 1; t <= kFrames; ++t) {
    sent.push_back(MakeFrame(96, 64, t));
    peer.Publish(lossy.topic, sent.back());
    peer.Publish(lossless.topic, sent.back());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(peer.WaitForMessages(lossy.decoded, kFrames)) << lossy.Transcript();
  ASSERT_TRUE(peer.WaitForMessages(lossless.decoded, kFrames)) << lossless.Transcript();

  for (const Chain * chain : {&lossy, &lossless}) {
    SCOPED_TRACE(chain->profile);
    const std::string file = Shipped(chain == &lossy ? "gst.yaml" : "gst-lossless.yaml");
    EXPECT_EQ(Lines(chain->encoder.Stderr()).at(0) + "\n", WrapperLine(file, EncodeAllApp()));
    EXPECT_EQ(Lines(chain->decoder.Stderr()).at(0) + "\n", WrapperLine(file, DecodeAllApp()));
    const auto images = peer.Received<Image>(chain->decoded);
    ASSERT_EQ(images.size(), sent.size());
    for (std::size_t i = 0; i < sent.size(); ++i) {
      ASSERT_EQ(images[i].header, sent[i].header) << "frame " << i + 1;
      ASSERT_EQ(images[i].data.size(), sent[i].data.size()) << "frame " << i + 1;
      const double psnr = Psnr(images[i].data, sent[i].data);
      if (chain == &lossless) {
        EXPECT_TRUE(std::isinf(psnr)) << "frame " << i + 1 << ": PSNR " << psnr << " dB";
      } else {
        // Not exact, but the frame sent: colour conversion and coding losses only.
        EXPECT_TRUE(std::isfinite(psnr) && psnr > 25.0)
          << "frame " << i + 1 << ": PSNR " << psnr << " dB";
      }
    }
  }
  // The decoders' own verification against the original carried in each message.
  const std::string lossy_log = lossy.decoder.Stderr();
  const std::string lossless_log = lossless.decoder.Stderr();
  EXPECT_NE(lossy_log.find(kNotEqual), std::string::npos) << lossy.Transcript();
  EXPECT_EQ(lossy_log.find(kRgbEqual), std::string::npos) << lossy.Transcript();
  EXPECT_NE(lossless_log.find(kRgbEqual), std::string::npos) << lossless.Transcript();
  EXPECT_EQ(lossless_log.find(kNotEqual), std::string::npos) << lossless.Transcript();

  // Ctrl-C reaches each program through its wrapper, and it ends normally.
  for (Chain * chain : {&lossy, &lossless}) {
    for (Program * program : {&chain->encoder, &chain->decoder}) {
      program->Signal(SIGINT);
      const ExitStatus status = program->Wait();
      EXPECT_TRUE(status.exited && status.code == 0) << status.Describe() << chain->Transcript();
    }
  }
}

enum class Outcome {
  kWrapperError,  // with_profile's one line, the program is never started
  kProgramFatal,  // the program starts and ends with its own single FATAL line at the first frame
};

struct BadProfileCase
{
  const char * label;
  bool decoder;          // decode_all_app instead of encode_all_app
  const char * profile;  // a name, or with `yaml` the file name to write it to
  const char * yaml;     // content of the file; null: no file is written
  Outcome outcome;
  const char * text;  // on the error line
};

// A profile that cannot be used ends the run with status 1 and one line saying why: from
// with_profile when there is no such profile, from the program (naming /etc/kestrova/gst.yaml)
// when the file is there but is no usable configuration.
TEST(ProfilesSideBySide, BadProfileEndsWithOneLine)
{
  std::string why;
  ASSERT_TRUE(HavePrograms(&why)) << why;
  const BadProfileCase cases[] = {
    {"unknown name", false, "losless", nullptr, Outcome::kWrapperError,
     "unknown profile 'losless'"},
    {"missing file", true, "missing.yaml", nullptr, Outcome::kWrapperError,
     "missing.yaml' (no such file)"},
    {"broken YAML, encoder", false, "broken.yaml", "encoder_rgb_pipeline: [appsrc\n",
     Outcome::kProgramFatal,
     "/etc/kestrova/gst.yaml: key 'encoder_rgb_pipeline': the file is "
     "not valid YAML"},
    {"broken YAML, decoder", true, "broken.yaml", "decoder_pipeline: [appsrc\n",
     Outcome::kProgramFatal,
     "/etc/kestrova/gst.yaml: key 'decoder_pipeline': the file is not "
     "valid YAML"},
    {"key missing, encoder", false, "decoder-only.yaml", "decoder_pipeline: fakesink\n",
     Outcome::kProgramFatal,
     "/etc/kestrova/gst.yaml: key 'encoder_rgb_pipeline': the key is "
     "absent"},
    {"key missing, decoder", true, "encoder-only.yaml", "encoder_rgb_pipeline: fakesink\n",
     Outcome::kProgramFatal, "/etc/kestrova/gst.yaml: key 'decoder_pipeline': the key is absent"},
  };
  Peer peer;
  for (const BadProfileCase & c : cases) {
    SCOPED_TRACE(c.label);
    ScratchDir scratch;
    std::string profile = c.profile;
    if (c.yaml != nullptr || profile.find(".yaml") != std::string::npos) {
      profile = scratch / c.profile;
    }
    if (c.yaml != nullptr) {
      WriteFile(profile, c.yaml);
    }
    const std::string topic = c.decoder ? "/bad/h264" : "/bad";
    Program program(
      kWithProfile, {profile, c.decoder ? DecodeAllApp() : EncodeAllApp(), "--ros-args", "-p",
                     "topic_name:=" + topic});
    if (c.outcome == Outcome::kProgramFatal) {
      // The pipeline is built for the first frame.
      if (c.decoder) {
        ASSERT_TRUE(peer.WaitForSubscribers<DualCompressedImage>(topic)) << program.Transcript();
        DualCompressedImage message;
        message.format = "h264_rgb";
        peer.Publish(topic, message);
      } else {
        ASSERT_TRUE(peer.WaitForSubscribers<Image>(topic)) << program.Transcript();
        peer.Publish(topic, MakeFrame(32, 16, 1));
      }
    }
    const ExitStatus status = program.Wait();
    EXPECT_TRUE(status.exited && status.code == 1) << status.Describe() << program.Transcript();
    const auto lines = Lines(program.Stderr());
    if (c.outcome == Outcome::kWrapperError) {
      ASSERT_EQ(lines.size(), 1u) << program.Transcript();
      EXPECT_EQ(lines[0].rfind("with_profile: ", 0), 0u) << lines[0];
      EXPECT_NE(lines[0].find(c.text), std::string::npos) << lines[0];
      EXPECT_NE(lines[0].find(kShippedNames), std::string::npos) << lines[0];
      EXPECT_EQ(program.Stdout(), "");
    } else {
      EXPECT_TRUE(test::HasOneFatalLineNaming(program.Stderr(), c.text)) << program.Transcript();
      EXPECT_EQ(
        lines.at(0) + "\n",
        WrapperLine(fs::canonical(profile).string(), c.decoder ? DecodeAllApp() : EncodeAllApp()));
    }
  }
}

}  // namespace
}  // namespace kestrova_h264_tools

int main(int argc, char ** argv)
{
  // The tests run as root itself; those of sudo set SUDO_UID and SUDO_GID for the run they need.
  unsetenv("SUDO_UID");
  unsetenv("SUDO_GID");
  return kestrova_h264_testing::ProcessTestMain(argc, argv, &kestrova_h264_tools::EnterPrivateEtc);
}
