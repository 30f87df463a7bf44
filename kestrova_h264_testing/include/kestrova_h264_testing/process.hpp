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

// Programs as processes under test: start one with arguments (and, when asked, a private
// /etc/kestrova holding a chosen pipeline profile), read what it prints, signal it, collect its
// exit status. Plus the small helpers such tests share.

#ifndef KESTROVA_H264_TESTING__PROCESS_HPP_
#define KESTROVA_H264_TESTING__PROCESS_HPP_

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kestrova_h264_testing
{

/// Generous default bound for waits on a program's behaviour.
inline constexpr std::chrono::milliseconds kLongWait{20000};

/// Polls `condition` every 10 ms until it holds or `timeout` passes.
bool WaitUntil(
  const std::function<bool()> & condition, std::chrono::milliseconds timeout = kLongWait);

/// Runs a shell command line; returns its standard output and sets `status` to its exit status.
std::string RunCommand(const std::string & command, int * status);

/// Resident memory of a process in kB (VmRSS), -1 when it cannot be read.
long ResidentKb(pid_t pid);  // NOLINT(runtime/int)

/// ROS arguments that set each of `params` ("name:=value"): "--ros-args", then "-p" before each.
std::vector<std::string> RosArgs(const std::vector<std::string> & params);

/// Reads a whole file; empty when it cannot be read.
std::string ReadFile(const std::string & path);

/// The one line of `text` (a program's standard error) that holds "[FATAL]", without its line
/// feed; nullopt when no line or more than one holds it. Start-up failures end a program with
/// exactly one such line.
std::optional<std::string> OnlyFatalLine(const std::string & text);

/// `relative` (such as "lib/kestrova_h264/encode_all_app" or
/// "share/kestrova_h264/config/gst.yaml") under the first prefix of AMENT_PREFIX_PATH that has
/// it, for tests that use another package's installed programs or files. Throws
/// std::runtime_error naming the path when no prefix has it.
std::string InstalledPath(const std::string & relative);

/// A fresh scratch directory under the system's temporary directory, removed with its content
/// by the destructor.
class ScratchDir
{
public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir &) = delete;
  ScratchDir & operator=(const ScratchDir &) = delete;
  /// Path of `name` inside the directory.
  std::string operator/(const std::string & name) const { return path_ + "/" + name; }
  /// The directory.
  const std::string & path() const { return path_; }

private:
  std::string path_;
};

/// What a started program finds as /etc/kestrova/gst.yaml.
class EtcConfig
{
public:
  /// No file at all.
  static EtcConfig None();
  /// A copy of the file at `path` (a shipped profile, say). Throws std::runtime_error when it
  /// cannot be read.
  static EtcConfig File(const std::string & path);
  /// A file with exactly `yaml` as its content (for broken or special configurations).
  static EtcConfig Text(const std::string & yaml);

  /// The file's content; meaningless when !present().
  const std::string & text() const { return text_; }
  /// False for None().
  bool present() const { return present_; }

private:
  EtcConfig(bool present, std::string text);
  bool present_;
  std::string text_;
};

/// How a program ended.
struct ExitStatus
{
  bool exited = false;       ///< ended through exit() or return from main
  int code = -1;             ///< exit status when `exited`
  int signal = 0;            ///< terminating signal when it was killed by one
  bool core_dumped = false;  ///< the kernel reported a core dump
  bool timed_out = false;    ///< Wait() gave up and killed it with SIGKILL

  /// "exit status 1", "killed by signal 6 (core dumped)", "timed out (killed)".
  std::string Describe() const;
};

/// Which captured stream to look at.
enum class Stream {
  kStdout,
  kStderr,
};

/// How to start a program besides its arguments.
struct ProgramOptions
{
  /// Variables added to the test process's environment ("NAME=value").
  std::vector<std::string> env;
  /// When set, the program runs in its own mount namespace with a scratch directory holding
  /// this file bind-mounted on /etc/kestrova (which must exist: see ProcessTestMain). The
  /// machine's own file is never read or changed. Needs root.
  std::optional<EtcConfig> etc;
};

/// One run of a program: standard output and standard error captured separately into files,
/// core dumps disabled, SIGKILL sent to it if the test process dies. The destructor ends a
/// program that is still running (SIGTERM, then SIGKILL after 10 s: a killed program's DDS
/// endpoints would linger in the other participants for their lease time) and removes its
/// scratch directory.
class Program
{
public:
  /// Starts `executable` (a path) with `args` (without argv[0]). Throws std::runtime_error when
  /// the program cannot be started.
  Program(
    const std::string & executable, const std::vector<std::string> & args,
    ProgramOptions options = {});
  /// The same with a private /etc/kestrova holding `etc`.
  Program(
    const std::string & executable, const std::vector<std::string> & args, const EtcConfig & etc,
    const std::vector<std::string> & env = {});
  ~Program();

  Program(const Program &) = delete;
  Program & operator=(const Program &) = delete;

  /// Process id of the child.
  pid_t pid() const { return pid_; }

  /// Sends `signal` to the child (ignored once it has been reaped).
  void Signal(int signal);

  /// Waits up to `timeout` for the child to end; on timeout kills it with SIGKILL and reports
  /// timed_out. Calling it again returns the same status.
  ExitStatus Wait(std::chrono::milliseconds timeout = kLongWait);

  /// Everything captured so far on one stream.
  std::string Output(Stream stream) const;
  /// Standard output captured so far.
  std::string Stdout() const { return Output(Stream::kStdout); }
  /// Standard error captured so far.
  std::string Stderr() const { return Output(Stream::kStderr); }

  /// Waits until `text` appears on `stream`; false when `timeout` passes or the program ends
  /// first (its output is then complete and is checked once more).
  bool WaitForText(
    Stream stream, const std::string & text, std::chrono::milliseconds timeout = kLongWait);
  /// The same on either stream.
  bool WaitForText(const std::string & text, std::chrono::milliseconds timeout = kLongWait);

  /// Both streams, labelled, for failure messages.
  std::string Transcript() const;

private:
  bool Reap(bool block);

  pid_t pid_ = -1;
  bool reaped_ = false;
  ExitStatus status_;
  std::string scratch_;
};

}  // namespace kestrova_h264_testing

#endif  // KESTROVA_H264_TESTING__PROCESS_HPP_
