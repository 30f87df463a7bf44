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

// Request checks over what libmicrohttpd parsed: the request target before it splits and
// decodes it (it would cut the path at a decoded %00 and take "id=1%00" for 1), and the header
// lines as it stored them.

#include "dashboard_checks.hpp"

#include <microhttpd.h>
#include <strings.h>

#include <optional>
#include <string>

namespace kestrova_h264_tools
{

namespace
{

bool SameText(std::string_view a, std::string_view b)
{
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// What the checks of a request's headers need to know about them.
struct HeadFacts
{
  unsigned int hosts = 0;
  std::optional<std::string_view> content_length;
  bool lengths_differ = false;
  bool transfer_encoding = false;
  const char * refusal = nullptr;
};

// Records one header line in the HeadFacts; stops at the first that is refused.
MHD_Result CollectHeader(
  void * facts_pointer, MHD_ValueKind, const char * key, size_t key_size, const char * value,
  size_t value_size)
{
  auto & facts = *static_cast<HeadFacts *>(facts_pointer);
  static constexpr std::string_view kTokenCharacters =
    "!#$%&'*+-.^_`|~0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  const std::string_view name(key != nullptr ? key : "", key != nullptr ? key_size : 0);
  const std::string_view text(value != nullptr ? value : "", value != nullptr ? value_size : 0);
  if (name.empty() || name.find_first_not_of(kTokenCharacters) != std::string_view::npos) {
    facts.refusal = "a header name is not a token";
    return MHD_NO;
  }
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c < 0x20 && c != '\t') || c == 0x7f) {
      facts.refusal = "a header value holds a control character";
      return MHD_NO;
    }
  }
  if (SameText(name, MHD_HTTP_HEADER_HOST)) {
    ++facts.hosts;
  } else if (SameText(name, MHD_HTTP_HEADER_CONTENT_LENGTH)) {
    facts.lengths_differ =
      facts.lengths_differ || (facts.content_length && *facts.content_length != text);
    facts.content_length = text;
  } else if (SameText(name, MHD_HTTP_HEADER_TRANSFER_ENCODING)) {
    facts.transfer_encoding = true;
  }
  return MHD_YES;
}

}  // namespace

const char * TargetRefusal(const char * target) noexcept
{
  if (target == nullptr) {
    return "no request target";
  }
  size_t arguments = 0;
  bool query = false;
  for (const char * p = target; *p != '\0'; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    if (c <= 0x20 || c >= 0x7f) {
      return "the request target holds a space, a control character or a byte outside ASCII";
    }
    if (c == '%' && p[1] == '0' && p[2] == '0') {
      return "the request target holds %00";
    }
    if (c == '?' && !query) {
      query = true;
      arguments = 1;
    } else if (c == '&' && query) {
      ++arguments;
    }
  }
  if (arguments > kQueryArgumentLimit) {
    return "more than 8 query arguments";
  }
  return nullptr;
}

// libmicrohttpd has already answered a Content-Length that is not a number.
const char * HeadRefusal(
  MHD_Connection * connection, std::string_view method, std::string_view version) noexcept
{
  HeadFacts facts;
  MHD_get_connection_values_n(connection, MHD_HEADER_KIND, &CollectHeader, &facts);
  if (facts.refusal != nullptr) {
    return facts.refusal;
  }
  if (facts.hosts > 1) {
    return "two Host headers";
  }
  if (facts.hosts == 0 && version != MHD_HTTP_VERSION_1_0) {
    return "no Host header";
  }
  if (facts.lengths_differ) {
    return "two different Content-Length headers";
  }
  if (facts.transfer_encoding && facts.content_length) {
    return "both Transfer-Encoding and Content-Length";
  }
  const bool body =
    facts.transfer_encoding ||
    (facts.content_length && facts.content_length->find_first_not_of('0') != std::string::npos);
  if (body && (method == MHD_HTTP_METHOD_GET || method == MHD_HTTP_METHOD_HEAD)) {
    return "a GET or HEAD request with a body";
  }
  return nullptr;
}

}  // namespace kestrova_h264_tools
