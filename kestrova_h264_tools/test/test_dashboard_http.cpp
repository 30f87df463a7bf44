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

// The dashboard's routes and answers, against a server in the test process over the installed
// page: the page's files as served, keep-alive and pipelining, a page that is not installed; and
// the monitor's start-up errors for its dashboard.

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <regex>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "dashboard_server.hpp"
#include "dashboard_state.hpp"
#include "dashboard_test_support.hpp"
#include "kestrova_h264_testing/process.hpp"
#include "kestrova_h264_testing/test_main.hpp"

namespace kestrova_h264_tools::dashboard_test
{
namespace
{

namespace test = kestrova_h264_testing;

using test::Program;
using test::ScratchDir;

// The page's own files are served as installed, each with its type, no-store, nosniff and the
// Content-Security-Policy; the page loads nothing but the server's fixed routes and has no
// inline script or style of its own.
TEST(DashboardRoutes, PageFiles)
{
  LocalServer local;
  const std::string web = InstalledWebDir();
  const struct
  {
    const char * route;
    const char * file;
    const char * type;
  } files[] = {
    {"/", "index.html", "text/html; charset=utf-8"},
    {"/dashboard.css", "dashboard.css", "text/css; charset=utf-8"},
    {"/dashboard.js", "dashboard.js", "text/javascript; charset=utf-8"},
  };
  for (const auto & f : files) {
    SCOPED_TRACE(f.route);
    const std::string response = Get(local.port, f.route);
    EXPECT_EQ(StatusOf(response), 200) << response.substr(0, 300);
    EXPECT_EQ(HeaderOf(response, "Content-Type"), f.type);
    EXPECT_EQ(HeaderOf(response, "Cache-Control"), "no-store");
    EXPECT_EQ(HeaderOf(response, "X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(HeaderOf(response, "Content-Security-Policy").rfind("default-src 'self';", 0), 0u)
      << response.substr(0, 500);
    EXPECT_EQ(BodyOf(response), test::ReadFile(web + "/" + f.file));
  }

  const std::string page = BodyOf(Get(local.port, "/"));
  std::set<std::string> loads;
  const std::regex reference(R"re((?:src|href)="([^"]*)")re");
  for (auto it = std::sregex_iterator(page.begin(), page.end(), reference);
       it != std::sregex_iterator(); ++it) {
    loads.insert((*it)[1]);
  }
  const std::set<std::string> expected = {
    "/dygraph.min.css", "/dashboard.css", "/dygraph.min.js", "/dashboard.js"};
  EXPECT_EQ(loads, expected);
  for (const std::string & route : loads) {
    EXPECT_EQ(StatusOf(Get(local.port, route)), 200) << route;
  }
  EXPECT_FALSE(std::regex_search(page, std::regex(R"(<script(?![^>]*\ssrc=))")))
    << "an inline script";
  EXPECT_FALSE(std::regex_search(page, std::regex(R"(<style|\sstyle=|\son[a-z]+=)")))
    << "inline style or event handler";
}

// A page whose files are not all there is refused at start with an error that names the web
// directory and the file.
TEST(DashboardRoutes, MissingWebFiles)
{
  const std::string installed = InstalledWebDir();
  const struct
  {
    const char * name;
    const char * dir;                // under the scratch directory
    std::vector<std::string> files;  // copied from the install
    const char * empty;              // written empty; null for none
    const char * says;
  } cases[] = {
    {"no web directory", "nowhere", {}, nullptr, "(index.html: No such file or directory"},
    {"no script",
     "web",
     {"index.html", "dashboard.css"},
     nullptr,
     "(dashboard.js: No such file or directory"},
    {"an empty page",
     "web",
     {"dashboard.css", "dashboard.js"},
     "index.html",
     "(index.html: empty or not a file"},
  };
  for (const auto & c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir scratch;
    const std::string web = scratch / c.dir;
    if (!c.files.empty()) {
      ASSERT_EQ(mkdir(web.c_str(), 0755), 0) << web;
    }
    for (const std::string & file : c.files) {
      std::ofstream(web + "/" + file) << test::ReadFile(installed + "/" + file);
    }
    if (c.empty != nullptr) {
      std::ofstream(web + "/" + c.empty).flush();
    }
    DashboardState state{10, 8.0, 640};
    try {
      DashboardServer server("127.0.0.1", FreePort(), state, web);
      ADD_FAILURE() << "the server started without its page";
    } catch (const std::runtime_error & e) {
      const std::string what = e.what();
      EXPECT_NE(what.find("the page's web files are missing from " + web + " "), std::string::npos)
        << what;
      EXPECT_NE(what.find(c.says), std::string::npos) << what;
    }
  }
}

// HTTP/1.1 connections serve request after request, pipelined requests are answered in order,
// and a refused request ends its connection (what follows it on the connection is not read).
TEST(DashboardRoutes, KeepAliveAndPipelining)
{
  LocalServer local;
  {
    SCOPED_TRACE("two requests, one after the other");
    Client client(local.port);
    ASSERT_TRUE(client.Send(Request("GET", "/data.json")));
    const std::string first = client.Next();
    EXPECT_EQ(StatusOf(first), 200) << first;
    EXPECT_EQ(HeaderOf(first, "Connection"), "") << first;
    ASSERT_TRUE(client.Send(Request("GET", "/history.json")));
    const std::string second = client.Next();
    EXPECT_EQ(StatusOf(second), 200) << second;
    EXPECT_EQ(BodyOf(second).rfind("{\"columns\":", 0), 0u) << second;
  }
  {
    SCOPED_TRACE("pipelined");
    Client client(local.port);
    ASSERT_TRUE(client.Send(
      Request("GET", "/data.json") + Request("HEAD", "/history.json") + Request("GET", "/nowhere") +
      Request("GET", "/history.json", "Connection: close\r\n")));
    const std::string data = client.Next();
    const std::string head = client.Next(true);
    const std::string missing = client.Next();
    const std::string history = client.Next();
    EXPECT_EQ(StatusOf(data), 200) << data;
    EXPECT_EQ(BodyOf(data).rfind("{\"status\":", 0), 0u) << data;
    EXPECT_EQ(StatusOf(head), 200) << head;
    EXPECT_EQ(HeaderOf(head, "Content-Type"), "application/json") << head;
    EXPECT_EQ(StatusOf(missing), 404) << missing;
    EXPECT_EQ(StatusOf(history), 200) << history;
    EXPECT_EQ(BodyOf(history).rfind("{\"columns\":", 0), 0u) << history;
    EXPECT_EQ(HeaderOf(history, "Connection"), "close") << history;
    EXPECT_TRUE(client.SecondsToClose(std::chrono::seconds(2))) << "open after Connection: close";
  }
  {
    SCOPED_TRACE("a refused request");
    Client client(local.port);
    ASSERT_TRUE(client.Send(Request("GET", "/data.json%00") + Request("GET", "/data.json")));
    const std::string refused = client.Next();
    EXPECT_EQ(StatusOf(refused), 400) << refused;
    EXPECT_EQ(HeaderOf(refused, "Connection"), "close") << refused;
    EXPECT_EQ(client.Next(), "") << "a request after a refused one was answered";
  }
}

// The monitor with `params`. With `hide_web` it runs in a mount namespace of its own in which an
// empty file system lies over the installed web files, as on a machine where they are missing.
std::unique_ptr<Program> StartMonitor(const std::vector<std::string> & params, bool hide_web)
{
  std::vector<std::string> args = {"--ros-args"};
  for (const auto & p : params) {
    args.insert(args.end(), {"-p", p});
  }
  if (!hide_web) {
    return std::make_unique<Program>(MONITOR, args);
  }
  args.insert(
    args.begin(), {"--mount", "--propagation", "private", "/bin/sh", "-c",
                   "mount -t tmpfs -o size=64k kestrova_no_web \"$0\" && exec \"$@\"",
                   InstalledWebDir(), MONITOR});
  return std::make_unique<Program>("/usr/bin/unshare", args);
}

// Start-up errors of the dashboard's parameters and files end the monitor with one FATAL line.
TEST(DashboardStartup, BadSettings)
{
  const int busy_port = FreePort();
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  const sockaddr_in address = Loopback(busy_port);
  ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address)), 0);
  ASSERT_EQ(listen(fd, 1), 0);
  const struct
  {
    const char * name;
    std::vector<std::string> params;
    bool hide_web;
    std::string text;
  } cases[] = {
    {"port in use", {"http_port:=" + std::to_string(busy_port)}, false, "Address already in use"},
    {"port out of range", {"http_port:=70000"}, false, "parameter 'http_port': 70000"},
    {"address not an address",
     {"http_address:=localhost", "http_port:=8099"},
     false,
     "address 'localhost' is not an IPv4 or IPv6 address"},
    {"web files missing",
     {"http_port:=" + std::to_string(FreePort())},
     true,
     "the page's web files are missing from " + InstalledWebDir() +
       " (index.html: No such file or directory"},
  };
  for (const auto & c : cases) {
    SCOPED_TRACE(c.name);
    const auto started = StartMonitor(c.params, c.hide_web);
    Program & monitor = *started;
    const auto status = monitor.Wait();
    EXPECT_TRUE(status.exited && status.code == 1) << status.Describe();
    const std::string err = monitor.Stderr() + monitor.Stdout();
    EXPECT_NE(err.find(c.text), std::string::npos) << monitor.Transcript();
    // Missing web files are an installation problem: no parameter is named as the remedy.
    if (c.hide_web) {
      EXPECT_EQ(err.find("(parameters 'http_address'"), std::string::npos) << monitor.Transcript();
    }
    size_t fatal = 0;
    for (size_t at = err.find("[FATAL]"); at != std::string::npos;
         at = err.find("[FATAL]", at + 1)) {
      ++fatal;
    }
    EXPECT_EQ(fatal, 1u) << monitor.Transcript();
  }
  close(fd);
}

}  // namespace
}  // namespace kestrova_h264_tools::dashboard_test

int main(int argc, char ** argv)
{
  return kestrova_h264_testing::ProcessTestMain(argc, argv);
}
