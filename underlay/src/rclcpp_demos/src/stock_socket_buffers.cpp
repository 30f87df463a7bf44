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

// Loaded with LD_PRELOAD by interop_benchmark and test_transport_interop: caps the socket
// buffer sizes a program asks for at what a stock Linux kernel grants (net.core.rmem_max and
// net.core.wmem_max at 212992 bytes), whatever this machine's settings, so that they see the
// socket buffers most ROS 2 machines give.

#include <dlfcn.h>
#include <sys/socket.h>

#include <cerrno>

namespace
{

constexpr int kStockBufferMax = 212992;

using SetsockoptFunction = int (*)(int, int, int, const void *, socklen_t);

}  // namespace

extern "C" int setsockopt(int fd, int level, int name, const void * value, socklen_t length)
{
  static const SetsockoptFunction next =
    reinterpret_cast<SetsockoptFunction>(dlsym(RTLD_NEXT, "setsockopt"));
  if (next == nullptr) {
    errno = ENOSYS;
    return -1;
  }
  if (
    level == SOL_SOCKET && (name == SO_RCVBUF || name == SO_SNDBUF) && value != nullptr &&
    length == sizeof(int) && *static_cast<const int *>(value) > kStockBufferMax) {
    return next(fd, level, name, &kStockBufferMax, length);
  }
  return next(fd, level, name, value, length);
}
