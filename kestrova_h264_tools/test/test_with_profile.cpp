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
// keeping the wrapper's process, arguments that look like options, and the mount point.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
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
using test::ScratchDir;
using test::Stream;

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

}  // namespace
}  // namespace kestrova_h264_tools

int main(int argc, char ** argv)
{
  return kestrova_h264_tools::WithProfileTestMain(argc, argv);
}
