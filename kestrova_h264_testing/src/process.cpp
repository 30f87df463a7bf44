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

// Starting programs as processes under test, capturing their output and collecting their
// exit status.

#include "kestrova_h264_testing/process.hpp"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

extern char ** environ;

namespace kestrova_h264_testing
{

namespace
{

void WriteFile(const std::string & path, const std::string & text)
{
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out.flush()) {
    throw std::runtime_error("cannot write " + path);
  }
}

// Writes a fixed text on a file descriptor from the forked child (no allocation).
[[noreturn]] void ChildFail(int fd, const char * what)
{
  const char * reason = strerror(errno);
  (void)!write(fd, what, strlen(what));
  (void)!write(fd, ": ", 2);
  (void)!write(fd, reason, strlen(reason));
  (void)!write(fd, "\n", 1);
  _exit(127);
}

// Pointers to the strings of `text`, followed by the null pointer that execve expects.
std::vector<char *> NullTerminated(std::vector<std::string> & text)
{
  std::vector<char *> pointers;
  for (auto & t : text) {
    pointers.push_back(t.data());
  }
  pointers.push_back(nullptr);
  return pointers;
}

// The forked child: standard output and error onto `out_fd` and `err_fd`, no core dumps, the
// scratch directory `etc` (when not null) bind-mounted on /etc/kestrova in a mount namespace
// of its own, then the program. Only system calls run here; never returns.
[[noreturn]] void ExecChild(
  pid_t parent, int out_fd, int err_fd, const char * etc, char * const * argv, char * const * envp)
{
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) {
    _exit(127);
  }
  if (dup2(out_fd, 1) < 0 || dup2(err_fd, 2) < 0) {
    _exit(127);
  }
  struct rlimit no_core
  {
    0, 0
  };
  setrlimit(RLIMIT_CORE, &no_core);
  if (etc != nullptr) {
    if (unshare(CLONE_NEWNS) != 0) {
      ChildFail(2, "unshare(CLONE_NEWNS)");
    }
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      ChildFail(2, "make / private");
    }
    if (mount(etc, "/etc/kestrova", nullptr, MS_BIND, nullptr) != 0) {
      ChildFail(2, "bind the scratch directory on /etc/kestrova");
    }
  }
  execve(argv[0], argv, envp);
  ChildFail(2, "execve");
}

}  // namespace

bool WaitUntil(const std::function<bool()> & condition, std::chrono::milliseconds timeout)
{
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= end) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

std::string RunCommand(const std::string & command, int * status)
{
  std::string out;
  FILE * pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    *status = -1;
    return out;
  }
  std::array<char, 4096> chunk;
  size_t n = 0;
  while ((n = fread(chunk.data(), 1, chunk.size(), pipe)) > 0) {
    out.append(chunk.data(), n);
  }
  const int raw = pclose(pipe);
  *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return out;
}

long ResidentKb(pid_t pid)  // NOLINT(runtime/int)
{
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) {
      return std::stol(line.substr(6));
    }
  }
  return -1;
}

std::vector<std::string> RosArgs(const std::vector<std::string> & params)
{
  std::vector<std::string> args{"--ros-args"};
  for (const std::string & p : params) {
    args.insert(args.end(), {"-p", p});
  }
  return args;
}

std::string ReadFile(const std::string & path)
{
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::optional<std::string> OnlyFatalLine(const std::string & text)
{
  static const std::string kFatal = "[FATAL]";
  const auto first = text.find(kFatal);
  if (first == std::string::npos || text.find(kFatal, first + 1) != std::string::npos) {
    return std::nullopt;
  }
  const auto start = text.rfind('\n', first);
  const auto begin = start == std::string::npos ? 0 : start + 1;
  return text.substr(begin, text.find('\n', first) - begin);
}

// ----------------------------------------------------------------------------------------------

std::string InstalledPath(const std::string & relative)
{
  const char * prefixes = std::getenv("AMENT_PREFIX_PATH");
  std::stringstream list(prefixes != nullptr ? prefixes : "");
  std::string prefix;
  while (std::getline(list, prefix, ':')) {
    const std::string path = prefix + "/" + relative;
    if (!prefix.empty() && access(path.c_str(), F_OK) == 0) {
      return path;
    }
  }
  throw std::runtime_error(
    "no " + relative + " under AMENT_PREFIX_PATH (source the workspace's setup.bash)");
}

ScratchDir::ScratchDir()
{
  std::string pattern = (std::filesystem::temp_directory_path() / "kestrova_test_XXXXXX");
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("mkdtemp " + pattern + " failed");
  }
  path_ = pattern;
}

ScratchDir::~ScratchDir()
{
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

// ----------------------------------------------------------------------------------------------

EtcConfig::EtcConfig(bool present, std::string text) : present_(present), text_(std::move(text))
{
}

EtcConfig EtcConfig::None()
{
  return EtcConfig(false, "");
}

EtcConfig EtcConfig::File(const std::string & path)
{
  if (!std::filesystem::exists(path)) {
    throw std::runtime_error("no file " + path);
  }
  return EtcConfig(true, ReadFile(path));
}

EtcConfig EtcConfig::Text(const std::string & yaml)
{
  return EtcConfig(true, yaml);
}

std::string ExitStatus::Describe() const
{
  if (timed_out) {
    return "timed out (killed)";
  }
  if (exited) {
    return "exit status " + std::to_string(code);
  }
  return "killed by signal " + std::to_string(signal) + (core_dumped ? " (core dumped)" : "");
}

// ----------------------------------------------------------------------------------------------

Program::Program(
  const std::string & executable, const std::vector<std::string> & args, const EtcConfig & etc,
  const std::vector<std::string> & env)
: Program(executable, args, ProgramOptions{env, etc})
{
}

Program::Program(
  const std::string & executable, const std::vector<std::string> & args, ProgramOptions options)
{
  char scratch[] = "/tmp/kestrova-program-XXXXXX";
  if (mkdtemp(scratch) == nullptr) {
    throw std::runtime_error(std::string("mkdtemp: ") + std::strerror(errno));
  }
  scratch_ = scratch;
  const bool private_etc = options.etc.has_value();
  const std::string etc = scratch_ + "/etc";
  if (private_etc) {
    mkdir(etc.c_str(), 0755);
    if (options.etc->present()) {
      WriteFile(etc + "/gst.yaml", options.etc->text());
    }
  }
  const std::string out_path = scratch_ + "/stdout";
  const std::string err_path = scratch_ + "/stderr";
  const int out_fd = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const int err_fd = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out_fd < 0 || err_fd < 0) {
    throw std::runtime_error("cannot create the output files in " + scratch_);
  }

  // Everything the child needs is prepared here: between fork and exec only system calls run.
  std::vector<std::string> argv_text{executable};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  const std::vector<char *> argv_ptrs = NullTerminated(argv_text);
  std::vector<std::string> env_text;
  for (char ** e = environ; *e != nullptr; ++e) {
    env_text.emplace_back(*e);
  }
  env_text.insert(env_text.end(), options.env.begin(), options.env.end());
  const std::vector<char *> env_ptrs = NullTerminated(env_text);
  const pid_t parent = getpid();

  pid_ = fork();
  if (pid_ < 0) {
    close(out_fd);
    close(err_fd);
    throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
  }
  if (pid_ == 0) {
    ExecChild(
      parent, out_fd, err_fd, private_etc ? etc.c_str() : nullptr, argv_ptrs.data(),
      env_ptrs.data());
  }
  close(out_fd);
  close(err_fd);
}

Program::~Program()
{
  if (!reaped_ && pid_ > 0) {
    // An orderly end first: a killed program's DDS endpoints stay known to the other
    // participants until their lease runs out, and would seem to match the next program's.
    kill(pid_, SIGTERM);
    if (!WaitUntil([this] { return Reap(false); }, std::chrono::seconds(10))) {
      kill(pid_, SIGKILL);
      Reap(true);
    }
  }
  std::error_code ignored;
  std::filesystem::remove_all(scratch_, ignored);
}

bool Program::Reap(bool block)
{
  if (reaped_) {
    return true;
  }
  int status = 0;
  pid_t r;
  do {
    r = waitpid(pid_, &status, block ? 0 : WNOHANG);
  } while (r < 0 && errno == EINTR);
  if (r != pid_) {
    return false;
  }
  reaped_ = true;
  status_.exited = WIFEXITED(status);
  status_.code = status_.exited ? WEXITSTATUS(status) : -1;
  status_.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  status_.core_dumped = WIFSIGNALED(status) && WCOREDUMP(status);
  return true;
}

void Program::Signal(int signal)
{
  if (!reaped_) {
    kill(pid_, signal);
  }
}

ExitStatus Program::Wait(std::chrono::milliseconds timeout)
{
  if (!WaitUntil([this] { return Reap(false); }, timeout)) {
    kill(pid_, SIGKILL);
    Reap(true);
    status_.timed_out = true;
  }
  return status_;
}

std::string Program::Output(Stream stream) const
{
  return ReadFile(scratch_ + (stream == Stream::kStdout ? "/stdout" : "/stderr"));
}

bool Program::WaitForText(
  Stream stream, const std::string & text, std::chrono::milliseconds timeout)
{
  const bool found = WaitUntil(
    [&] { return Output(stream).find(text) != std::string::npos || Reap(false); }, timeout);
  return found && Output(stream).find(text) != std::string::npos;
}

bool Program::WaitForText(const std::string & text, std::chrono::milliseconds timeout)
{
  auto seen = [&] {
    return Stdout().find(text) != std::string::npos || Stderr().find(text) != std::string::npos;
  };
  return WaitUntil([&] { return seen() || Reap(false); }, timeout) && seen();
}

std::string Program::Transcript() const
{
  return "\n--- stdout ---\n" + Stdout() + "\n--- stderr ---\n" + Stderr() + "\n---";
}

}  // namespace kestrova_h264_testing
