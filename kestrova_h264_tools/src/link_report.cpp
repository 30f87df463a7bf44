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

// link_report: turns what link_benchmark recorded into its tables.
//
//   link_report phases LABEL=DIR [LABEL=DIR ...]   per phase of the link's rate, the runs side
//                                                  by side (one column per LABEL)
//   link_report pause DIR                          decoder paused and resumed: delay to the
//                                                  next newer picture, per repetition
//   link_report join DIR                           decoder started into a running stream:
//                                                  first message to first picture
//
// A run's directory holds `events` (lines "phase <start_ns> <link_kbit>", "end <ns>",
// "pause <ns>", "resume <ns>", "join <start_ns> <probe file>"), `camera.log` (scene_camera's
// S lines), `a.check` (link_checker on the sending host: E and T lines) and `b.check` (on the
// receiving host: D lines). Exit status 1 with one line on stderr when a file is missing or
// malformed.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "link_stats.hpp"

namespace kestrova_h264_tools
{
namespace
{

constexpr double kRecoveryThresholdMs = 100.0;

std::vector<std::vector<std::string>> ReadLines(const std::string & path)
{
  std::ifstream in(path);
  if (!in) {
    throw std::runtime_error("cannot read " + path);
  }
  std::vector<std::vector<std::string>> lines;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::vector<std::string> fields;
    for (std::string word; words >> word;) {
      fields.push_back(word);
    }
    if (!fields.empty()) {
      lines.push_back(std::move(fields));
    }
  }
  return lines;
}

int64_t Integer(const std::vector<std::string> & fields, size_t at, const std::string & path)
{
  try {
    return std::stoll(fields.at(at));
  } catch (const std::exception &) {
    throw std::runtime_error(
      path + ": a line starting '" + fields[0] + "' lacks field " + std::to_string(at) +
      " as an integer");
  }
}

double Number(const std::vector<std::string> & fields, size_t at, const std::string & path)
{
  try {
    return std::stod(fields.at(at));
  } catch (const std::exception &) {
    throw std::runtime_error(
      path + ": a line starting '" + fields[0] + "' lacks field " + std::to_string(at) +
      " as a number");
  }
}

struct Phase
{
  int64_t start_ns;
  int64_t end_ns;
  double link_kbit;
};

// One recorded run of the stream under the schedule.
struct Run
{
  std::string label;
  std::vector<Phase> phases;
  std::vector<FrameSample> frames;  // every frame the camera sent
  std::vector<TimedValue> encoded;  // bytes per encoded frame, at its arrival on host A
  std::vector<TimedValue> targets;  // target bitrate of the encoder's status, kbit/s
  size_t unreadable_tags = 0;       // decoded images whose tag could not be read
  size_t wrong_tags = 0;            // decoded images whose tag named another frame
  std::map<int64_t, uint64_t> index_of_stamp;
};

Run LoadRun(const std::string & label, const std::string & dir)
{
  Run run;
  run.label = label;
  std::optional<int64_t> end;
  for (const auto & f : ReadLines(dir + "/events")) {
    if (f[0] == "phase") {
      if (!run.phases.empty()) {
        run.phases.back().end_ns = Integer(f, 1, dir + "/events");
      }
      run.phases.push_back({Integer(f, 1, dir + "/events"), 0, Number(f, 2, dir + "/events")});
    } else if (f[0] == "end") {
      end = Integer(f, 1, dir + "/events");
    }
  }
  if (run.phases.empty() || !end) {
    throw std::runtime_error(dir + "/events: no phase or no end");
  }
  run.phases.back().end_ns = *end;

  std::map<int64_t, size_t> frame_of_stamp;
  for (const auto & f : ReadLines(dir + "/camera.log")) {
    if (f[0] == "S") {
      const int64_t stamp = Integer(f, 2, dir + "/camera.log");
      frame_of_stamp[stamp] = run.frames.size();
      run.index_of_stamp[stamp] = static_cast<uint64_t>(Integer(f, 1, dir + "/camera.log"));
      run.frames.push_back({stamp, std::nullopt, std::nullopt});
    }
  }
  for (const auto & f : ReadLines(dir + "/b.check")) {
    if (f[0] != "D") {
      continue;
    }
    const int64_t index = Integer(f, 1, dir + "/b.check");
    const int64_t stamp = Integer(f, 2, dir + "/b.check");
    const auto found = frame_of_stamp.find(stamp);
    if (found == frame_of_stamp.end()) {
      continue;  // sent before the camera's log began, or by another camera
    }
    FrameSample & frame = run.frames[found->second];
    if (frame.arrival_ns) {
      continue;  // a duplicate delivery counts once
    }
    frame.arrival_ns = Integer(f, 3, dir + "/b.check");
    if (index < 0) {
      ++run.unreadable_tags;
    } else if (static_cast<uint64_t>(index) != run.index_of_stamp[stamp] % (1u << 24)) {
      ++run.wrong_tags;
    } else if (f.size() > 4 && f[4] != "-") {
      frame.psnr_db = f[4] == "inf" ? INFINITY : Number(f, 4, dir + "/b.check");
    }
  }
  for (const auto & f : ReadLines(dir + "/a.check")) {
    if (f[0] == "E") {
      run.encoded.push_back(
        {Integer(f, 2, dir + "/a.check"), static_cast<double>(Integer(f, 3, dir + "/a.check"))});
    } else if (f[0] == "T" && Number(f, 4, dir + "/a.check") != 0.0) {
      run.targets.push_back({Integer(f, 1, dir + "/a.check"), Number(f, 2, dir + "/a.check")});
    }
  }
  return run;
}

std::string Optional(const std::optional<double> & value, const char * format)
{
  if (!value) {
    return "-";
  }
  char text[64];
  std::snprintf(text, sizeof(text), format, *value);
  return text;
}

std::string Row(const IntervalStats & s, const std::string & what, double link_kbit)
{
  char text[128];
  if (what == "frames") {
    std::snprintf(
      text, sizeof(text), "%zu / %zu (%.1f %%)", s.decoded, s.sent,
      s.sent > 0 ? 100.0 * s.decoded / s.sent : 0.0);
    return text;
  }
  if (what == "latency") {
    return Optional(s.latency_p50_ms, "%.0f") + " / " + Optional(s.latency_p99_ms, "%.0f") + " ms";
  }
  if (what == "psnr") {
    return Optional(s.psnr_mean_db, "%.2f") + " / " + Optional(s.psnr_p5_db, "%.2f") + " dB";
  }
  if (what == "bitrate") {
    return FormatBitrateOfLink(s.bitrate_kbit, link_kbit);
  }
  if (what == "recovery") {
    return FormatRecovery(s.recovery_ms);
  }
  if (!s.target_mean_kbit) {
    return "-";
  }
  std::snprintf(
    text, sizeof(text), "%.2f Mbit/s mean, %.2f last", *s.target_mean_kbit / 1000.0,
    *s.target_last_kbit / 1000.0);
  return text;
}

void PrintBlock(
  const std::vector<Run> & runs, const std::vector<IntervalStats> & stats, double link_kbit,
  bool with_recovery)
{
  static const std::pair<const char *, const char *> kRows[] = {
    {"frames", "decoded / sent"},
    {"latency", "latency p50 / p99"},
    {"psnr", "PSNR mean / p5"},
    {"bitrate", "encoded bitrate"},
    {"recovery", "back under 100 ms after"},
    {"target", "target bitrate (status)"},
  };
  for (const auto & [key, name] : kRows) {
    if (std::string(key) == "recovery" && !with_recovery) {
      continue;
    }
    std::printf("  %-28s", name);
    for (size_t r = 0; r < runs.size(); ++r) {
      std::printf(" %-34s", Row(stats[r], key, link_kbit).c_str());
    }
    std::printf("\n");
  }
}

int ReportPhases(const std::vector<std::pair<std::string, std::string>> & runs_to_load)
{
  std::vector<Run> runs;
  for (const auto & [label, dir] : runs_to_load) {
    runs.push_back(LoadRun(label, dir));
  }
  const std::vector<Phase> & schedule = runs.front().phases;
  for (const Run & run : runs) {
    if (run.phases.size() != schedule.size()) {
      throw std::runtime_error(
        "runs " + runs.front().label + " and " + run.label +
        " have schedules of different lengths");
    }
  }
  std::printf("  %-28s", "");
  for (const Run & run : runs) {
    std::printf(" %-34s", run.label.c_str());
  }
  std::printf("\n");
  for (size_t p = 0; p < schedule.size(); ++p) {
    const Phase & phase = schedule[p];
    std::printf(
      "phase %zu: link %.2f Mbit/s for %.0f s%s\n", p + 1, phase.link_kbit / 1000.0,
      (phase.end_ns - phase.start_ns) / 1e9, p == 0 ? "" : " (rate changed at its start)");
    std::vector<IntervalStats> stats;
    for (const Run & run : runs) {
      const Phase & own = run.phases[p];
      stats.push_back(Summarise(
        run.frames, run.encoded, run.targets, own.start_ns, own.end_ns, kRecoveryThresholdMs));
    }
    PrintBlock(runs, stats, phase.link_kbit, true);
  }
  double link_seconds = 0.0;
  double seconds = 0.0;
  for (const Phase & phase : schedule) {
    const double length = (phase.end_ns - phase.start_ns) / 1e9;
    link_seconds += phase.link_kbit * length;
    seconds += length;
  }
  std::printf(
    "all phases: %.0f s, link %.2f Mbit/s on average\n", seconds, link_seconds / seconds / 1000.0);
  std::vector<IntervalStats> stats;
  for (const Run & run : runs) {
    stats.push_back(Summarise(
      run.frames, run.encoded, run.targets, run.phases.front().start_ns, run.phases.back().end_ns,
      kRecoveryThresholdMs));
  }
  PrintBlock(runs, stats, link_seconds / seconds, false);
  std::printf("  %-28s", "camera rate");
  for (size_t r = 0; r < runs.size(); ++r) {
    const double length = (runs[r].phases.back().end_ns - runs[r].phases.front().start_ns) / 1e9;
    std::printf(" %-34s", Optional(stats[r].sent / length, "%.2f fps").c_str());
  }
  std::printf("\n  %-28s", "frame tags unreadable/wrong");
  for (const Run & run : runs) {
    std::printf(
      " %-34s",
      (std::to_string(run.unreadable_tags) + " / " + std::to_string(run.wrong_tags)).c_str());
  }
  std::printf("\n");
  return 0;
}

std::vector<DecodedFrame> LoadDecoded(const std::string & dir)
{
  std::vector<DecodedFrame> decoded;
  for (const auto & f : ReadLines(dir + "/b.check")) {
    if (f[0] == "D" && Integer(f, 1, dir + "/b.check") >= 0) {
      decoded.push_back(
        {static_cast<uint64_t>(Integer(f, 1, dir + "/b.check")), Integer(f, 2, dir + "/b.check"),
         Integer(f, 3, dir + "/b.check")});
    }
  }
  return decoded;
}

int ReportPause(const std::string & dir)
{
  const std::vector<DecodedFrame> decoded = LoadDecoded(dir);
  int64_t pause = 0;
  bool paused = false;
  std::optional<double> worst;
  int repetition = 0;
  bool failed = false;
  for (const auto & f : ReadLines(dir + "/events")) {
    if (f[0] == "pause") {
      pause = Integer(f, 1, dir + "/events");
      paused = true;
    } else if (f[0] == "resume" && paused) {
      const int64_t resume = Integer(f, 1, dir + "/events");
      const auto delay = ResumeDelay(decoded, pause, resume);
      // The pictures queued during the pause come out late: when the picture is current again.
      const auto fresh = FreshAgain(decoded, resume, kRecoveryThresholdMs);
      std::printf(
        "  %d: paused %.0f ms; next newer picture %s after SIGCONT, latency under 100 ms again "
        "after %s\n",
        ++repetition, (resume - pause) / 1e6, delay ? Optional(delay, "%.0f ms").c_str() : "never",
        fresh ? Optional(fresh, "%.0f ms").c_str() : "never");
      if (delay) {
        worst = std::max(worst.value_or(0.0), *delay);
      } else {
        failed = true;
      }
      paused = false;
    }
  }
  std::printf("  worst: %s\n", failed ? "never" : Optional(worst, "%.0f ms").c_str());
  return 0;
}

int ReportJoin(const std::string & dir)
{
  std::vector<std::pair<int64_t, std::string>> joins;
  for (const auto & f : ReadLines(dir + "/events")) {
    if (f[0] == "join" && f.size() >= 3) {
      joins.emplace_back(Integer(f, 1, dir + "/events"), f[2]);
    }
  }
  const std::vector<DecodedFrame> decoded = LoadDecoded(dir);
  std::optional<double> worst;
  bool failed = false;
  for (size_t k = 0; k < joins.size(); ++k) {
    const int64_t start = joins[k].first;
    const int64_t next = k + 1 < joins.size() ? joins[k + 1].first : INT64_MAX;
    std::optional<int64_t> first_message;
    for (const auto & f : ReadLines(dir + "/" + joins[k].second)) {
      if (f[0] == "H") {
        first_message = Integer(f, 2, joins[k].second);
        break;
      }
    }
    std::optional<int64_t> first_picture;
    for (const DecodedFrame & frame : decoded) {
      if (frame.arrival_ns >= start && frame.arrival_ns < next) {
        first_picture = std::min(first_picture.value_or(frame.arrival_ns), frame.arrival_ns);
      }
    }
    std::optional<double> delay;
    if (first_message && first_picture) {
      delay = (*first_picture - *first_message) / 1e6;
      worst = std::max(worst.value_or(-1e9), *delay);
    } else {
      failed = true;
    }
    std::printf(
      "  %zu: first message %s after start; first picture %s after it\n", k + 1,
      first_message ? Optional((*first_message - start) / 1e6, "%.0f ms").c_str() : "never",
      delay ? Optional(delay, "%.0f ms").c_str() : "never");
  }
  std::printf("  worst: %s\n", failed ? "never" : Optional(worst, "%.0f ms").c_str());
  return 0;
}

int Usage()
{
  std::fprintf(
    stderr, "usage: link_report phases LABEL=DIR [LABEL=DIR ...] | pause DIR | join DIR\n");
  return 2;
}

}  // namespace
}  // namespace kestrova_h264_tools

int main(int argc, char ** argv)
{
  using namespace kestrova_h264_tools;  // NOLINT(build/namespaces)
  if (argc < 3) {
    return Usage();
  }
  const std::string command = argv[1];
  try {
    if (command == "phases") {
      std::vector<std::pair<std::string, std::string>> runs;
      for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto equals = arg.find('=');
        if (equals == std::string::npos || equals == 0) {
          return Usage();
        }
        runs.emplace_back(arg.substr(0, equals), arg.substr(equals + 1));
      }
      return ReportPhases(runs);
    }
    if (command == "pause" && argc == 3) {
      return ReportPause(argv[2]);
    }
    if (command == "join" && argc == 3) {
      return ReportJoin(argv[2]);
    }
  } catch (const std::exception & e) {
    std::fprintf(stderr, "link_report: %s\n", e.what());
    return 1;
  }
  return Usage();
}
