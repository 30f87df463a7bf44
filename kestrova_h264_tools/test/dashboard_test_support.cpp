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

// Raw HTTP over loopback for the dashboard's tests: plain sockets, so that a test can send
// exactly the bytes it means, malformed ones included.

#include "dashboard_test_support.hpp"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <regex>
#include <stdexcept>

#include "kestrova_h264_testing/process.hpp"

namespace kestrova_h264_tools::dashboard_test
{

const std::string kHostLine = "Host: 127.0.0.1\r\n";

sockaddr_in Loopback(int port)
{
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

int Connect(int port, uint32_t from)
{
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) {
    return -1;
  }
  sockaddr_in source = Loopback(0);
  source.sin_addr.s_addr = htonl(from);
  const sockaddr_in address = Loopback(port);
  if (
    bind(fd, reinterpret_cast<const sockaddr *>(&source), sizeof(source)) != 0 ||
    connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

bool SendAll(int fd, const std::string & bytes)
{
  size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) {
      return false;
    }
    sent += static_cast<size_t>(n);
  }
  return true;
}

int FreePort()
{
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = Loopback(0);
  socklen_t size = sizeof(address);
  if (
    fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&address), size) != 0 ||
    getsockname(fd, reinterpret_cast<sockaddr *>(&address), &size) != 0) {
    throw std::runtime_error("no free port");
  }
  close(fd);
  return ntohs(address.sin_port);
}

std::string Exchange(int port, const std::string & request)
{
  const int fd = Connect(port);
  if (fd < 0) {
    return "";
  }
  timeval timeout{2, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout));
  SendAll(fd, request);  // the server may close while an oversized request is still being sent
  std::string response;
  char buffer[65536];
  for (;;) {
    const ssize_t n = recv(fd, buffer, sizeof(buffer), 0);
    if (n <= 0) {
      break;
    }
    response.append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  return response;
}

std::string Get(int port, const std::string & path)
{
  return Exchange(port, Request("GET", path, "Connection: close\r\n"));
}

int StatusOf(const std::string & response)
{
  std::smatch m;
  if (std::regex_search(response, m, std::regex(R"(^HTTP/1\.[01] (\d{3}))"))) {
    return std::stoi(m[1]);
  }
  return 0;
}

std::string BodyOf(const std::string & response)
{
  const size_t at = response.find("\r\n\r\n");
  return at == std::string::npos ? "" : response.substr(at + 4);
}

std::string HeaderOf(const std::string & response, const std::string & name)
{
  std::smatch m;
  const std::string head = response.substr(0, response.find("\r\n\r\n"));
  if (std::regex_search(head, m, std::regex("\r\n" + name + ": *([^\r]*)", std::regex::icase))) {
    return m[1];
  }
  return "";
}

std::string Request(const std::string & method, const std::string & path, const std::string & more)
{
  return method + " " + path + " HTTP/1.1\r\n" + kHostLine + more + "\r\n";
}

Client::Client(int port) : fd_(Connect(port))
{
  if (fd_ >= 0) {
    timeval timeout{2, 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
  }
}

Client::~Client()
{
  if (fd_ >= 0) {
    close(fd_);
  }
}

bool Client::Send(const std::string & bytes)
{
  return fd_ >= 0 && SendAll(fd_, bytes);
}

std::string Client::Next(bool head_request)
{
  for (;;) {
    const size_t end = buffer_.find("\r\n\r\n");
    if (end != std::string::npos) {
      const std::string length = HeaderOf(buffer_.substr(0, end + 4), "Content-Length");
      const size_t size = end + 4 + (head_request || length.empty() ? 0 : std::stoul(length));
      if (buffer_.size() >= size) {
        const std::string response = buffer_.substr(0, size);
        buffer_.erase(0, size);
        return response;
      }
    }
    if (!Receive()) {
      return "";
    }
  }
}

std::optional<double> Client::SecondsToClose(std::chrono::milliseconds limit)
{
  const auto start = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - start < limit) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, 100) > 0 && !Receive()) {
      return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
  }
  return std::nullopt;
}

bool Client::Receive()
{
  char chunk[65536];
  const ssize_t n = fd_ >= 0 ? recv(fd_, chunk, sizeof(chunk), 0) : -1;
  if (n <= 0) {
    return false;
  }
  buffer_.append(chunk, static_cast<size_t>(n));
  return true;
}

std::string InstalledWebDir()
{
  return kestrova_h264_testing::InstalledPath("share/kestrova_h264_tools/web");
}

}  // namespace kestrova_h264_tools::dashboard_test
