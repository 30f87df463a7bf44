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

// The checks of a request before any route is looked at: of its target as it came on the
// request line, and of its headers. What libmicrohttpd handles before these checks see a
// request is listed in dashboard_server.hpp.

#ifndef DASHBOARD_CHECKS_HPP_
#define DASHBOARD_CHECKS_HPP_

#include <cstddef>
#include <string_view>

struct MHD_Connection;

namespace kestrova_h264_tools
{

/// Query arguments a request may carry: the page sends one (id); a few more, such as a cache
/// buster, are tolerated.
inline constexpr size_t kQueryArgumentLimit = 8;

/// Why a request target as it came on the request line (before any decoding) is refused: a
/// space, a control character, a byte outside ASCII or %00 in it, or more than
/// kQueryArgumentLimit query arguments. Null when it is not refused. A static text.
const char * TargetRefusal(const char * target) noexcept;

/// Why a request is refused for its headers: a header name that is not a token, a control
/// character in a header value, no Host header (HTTP/1.1) or two of them, two different
/// Content-Length headers, both Transfer-Encoding and Content-Length, a GET or HEAD with a body.
/// Null when it is not refused. A static text.
const char * HeadRefusal(
  MHD_Connection * connection, std::string_view method, std::string_view version) noexcept;

}  // namespace kestrova_h264_tools

#endif  // DASHBOARD_CHECKS_HPP_
