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

// The dashboard's single page (HTML, CSS and script in one text).

#ifndef DASHBOARD_PAGE_HPP_
#define DASHBOARD_PAGE_HPP_

#include <string>

namespace kestrova_h264_tools
{

/// The page served at "/": polls /data.json four times a second and /history.json once a
/// second, shows the three pictures, the depth legend, the figures and four charts. When it has
/// drawn, its body carries data-layout (the boxes of the pictures and charts, in CSS pixels)
/// and data-ready="1", for tests that look at a screenshot.
const std::string & DashboardPage();

}  // namespace kestrova_h264_tools

#endif  // DASHBOARD_PAGE_HPP_
