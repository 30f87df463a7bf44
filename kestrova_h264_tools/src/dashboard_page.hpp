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

// What a browser loads for the dashboard besides its data: the page's installed web files and
// the chart library, read once at start and kept in memory, each served at a fixed route.

#ifndef DASHBOARD_PAGE_HPP_
#define DASHBOARD_PAGE_HPP_

#include <stdexcept>
#include <string>
#include <vector>

namespace kestrova_h264_tools
{

/// Where the page's files are installed: share/kestrova_h264_tools/web under the install prefix
/// this package was built for.
std::string DefaultWebDir();

/// Where Debian's libjs-dygraphs installs the chart library.
inline constexpr const char * kDefaultChartDir = "/usr/share/javascript/dygraphs";

/// One file as it is served.
struct PageFile
{
  const char * route;  ///< "/", "/dashboard.js", ...
  const char * type;   ///< Content-Type
  const char * cache;  ///< Cache-Control
  std::string body;
};

/// The page's own files are not where the monitor looks for them: an installation problem,
/// which no parameter mends.
class MissingWebFiles : public std::runtime_error
{
public:
  using std::runtime_error::runtime_error;
};

/// The page and what it loads:
///   /                  index.html      (from the web directory)
///   /dashboard.css     dashboard.css   (from the web directory)
///   /dashboard.js      dashboard.js    (from the web directory)
///   /dygraph.min.js, /dygraph.min.css  the chart library (from the chart directory, optional)
/// The page polls /data.json and /history.json, shows the three pictures, the depth legend, the
/// figures and four charts. When it has drawn, its body carries data-layout (the boxes of the
/// pictures and charts, in CSS pixels) and data-ready="1", for tests that look at a screenshot.
class DashboardPage
{
public:
  /// Reads the page's three files from `web_dir` and the chart library from `chart_dir`. Throws
  /// MissingWebFiles naming `web_dir` and the file when one of the page's files is missing,
  /// empty, unreadable or implausibly large. Without the chart library the page shows its
  /// figures and pictures but no charts (see charts_available()).
  DashboardPage(const std::string & web_dir, const std::string & chart_dir);

  /// The file served at `route`; null for any other route (nothing else is read from disk).
  const PageFile * Find(const std::string & route) const;

  /// False when the chart library was not found.
  bool charts_available() const { return charts_available_; }

private:
  std::vector<PageFile> files_;
  bool charts_available_ = false;
};

}  // namespace kestrova_h264_tools

#endif  // DASHBOARD_PAGE_HPP_
