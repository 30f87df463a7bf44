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

// Reads the dashboard's files once, at start: the page's own (required: the package installs
// them) and the chart library (optional: a Debian package of its own).

#include "dashboard_page.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>

namespace kestrova_h264_tools
{

namespace
{

// The page's files and the chart library are a few hundred kB at most.
constexpr size_t kFileLimit = 4 * 1024 * 1024;

// The whole file at `path`; nullopt with `reason` set when it cannot be read, is empty or is
// larger than kFileLimit.
std::optional<std::string> ReadFile(const std::string & path, std::string * reason)
{
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *reason = errno != 0 ? std::strerror(errno) : "cannot be opened";
    return std::nullopt;
  }
  std::ostringstream text;
  text << in.rdbuf();
  std::string content = text.str();
  if (content.empty()) {
    *reason = "empty or not a file";
    return std::nullopt;
  }
  if (content.size() > kFileLimit) {
    *reason = "larger than 4 MiB";
    return std::nullopt;
  }
  return content;
}

struct FileSource
{
  const char * route;
  const char * name;
  const char * type;
  const char * cache;
  bool chart;  // from the chart directory, and optional
};

// The page's own files go out with no-store, like the data, so that a reinstalled page shows at
// the next reload; the chart library changes only with its package, browsers may keep it.
const FileSource kFiles[] = {
  {"/", "index.html", "text/html; charset=utf-8", "no-store", false},
  {"/dashboard.css", "dashboard.css", "text/css; charset=utf-8", "no-store", false},
  {"/dashboard.js", "dashboard.js", "text/javascript; charset=utf-8", "no-store", false},
  {"/dygraph.min.js", "dygraph.min.js", "text/javascript", "max-age=3600", true},
  {"/dygraph.min.css", "dygraph.min.css", "text/css", "max-age=3600", true},
};

}  // namespace

std::string DefaultWebDir()
{
  return KESTROVA_DASHBOARD_WEB_DIR;
}

DashboardPage::DashboardPage(const std::string & web_dir, const std::string & chart_dir)
{
  for (const FileSource & file : kFiles) {
    std::string reason;
    auto body = ReadFile((file.chart ? chart_dir : web_dir) + "/" + file.name, &reason);
    if (body) {
      files_.push_back(PageFile{file.route, file.type, file.cache, std::move(*body)});
    } else if (!file.chart) {
      throw MissingWebFiles(
        "dashboard: the page's web files are missing from " + web_dir + " (" + file.name + ": " +
        reason + "; kestrova_h264_tools installs them there)");
    }
  }
  charts_available_ = Find("/dygraph.min.js") != nullptr;
}

const PageFile * DashboardPage::Find(const std::string & route) const
{
  for (const PageFile & file : files_) {
    if (file.route == route) {
      return &file;
    }
  }
  return nullptr;
}

}  // namespace kestrova_h264_tools
