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

// The dashboard page. Fixed sizes throughout, so that it reads the same on every screen and a
// screenshot of a given window size always has the same layout.

#include "dashboard_page.hpp"

namespace kestrova_h264_tools
{

const std::string & DashboardPage()
{
  static const std::string page = R"PAGE(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>kestrova_h264 monitor</title>
<link rel="stylesheet" href="/dygraph.min.css">
<style>
  body { margin: 0; padding: 12px 16px; width: 1248px; background: #f4f5f7; color: #1d232b;
         font: 14px/1.35 "DejaVu Sans", Arial, sans-serif; }
  h1 { font-size: 18px; margin: 0 0 6px 0; }
  #connection { font-weight: normal; font-size: 13px; color: #8a1c1c; margin-left: 12px; }
  #line { font: 12px "DejaVu Sans Mono", monospace; background: #1d232b; color: #e8ecf0;
          padding: 6px 8px; border-radius: 4px; white-space: pre; overflow: hidden; }
  .pictures { display: flex; gap: 16px; margin-top: 10px; }
  figure { margin: 0; width: 405px; }
  figure img { display: block; width: 405px; height: 228px; object-fit: contain;
               background: #222; }
  figcaption { font-size: 13px; color: #4a5360; margin-top: 2px; }
  #legend { height: 40px; margin-top: 6px; font-size: 12px; color: #4a5360; }
  #legend-bar { width: 405px; height: 12px; border: 1px solid #9aa3ad; }
  #legend-labels { width: 405px; display: flex; justify-content: space-between; }
  .figures { display: grid; grid-template-columns: repeat(6, 1fr); gap: 6px; margin-top: 4px; }
  .figure { background: #fff; border: 1px solid #dde1e6; border-radius: 4px; padding: 4px 8px;
            height: 40px; }
  .figure .name { font-size: 11px; color: #6a737d; }
  .figure .value { font-size: 16px; font-weight: bold; white-space: nowrap; }
  #summary { font: 12px "DejaVu Sans Mono", monospace; margin-top: 6px; color: #33404d;
             height: 32px; overflow: hidden; }
  .charts { display: grid; grid-template-columns: 616px 616px; gap: 16px; margin-top: 6px; }
  .chart { width: 616px; height: 170px; background: #fff; border: 1px solid #dde1e6; }
  #nocharts { color: #8a1c1c; }
</style>
</head>
<body>
<h1>kestrova_h264 monitor<span id="connection"></span></h1>
<div id="line">waiting for the first status</div>
<div class="pictures">
  <figure><img id="original" alt="original"><figcaption>original (camera)</figcaption></figure>
  <figure><img id="decoded" alt="decoded"><figcaption>decoded</figcaption></figure>
  <figure><img id="difference" alt="difference"><figcaption id="difference-caption">difference
    </figcaption></figure>
</div>
<div id="legend"></div>
<div class="figures">
  <div class="figure"><div class="name">frames in</div><div class="value" id="f-in">-</div></div>
  <div class="figure"><div class="name">decoded</div><div class="value" id="f-decoded">-</div>
  </div>
  <div class="figure"><div class="name">lost</div><div class="value" id="f-lost">-</div></div>
  <div class="figure"><div class="name">in flight</div><div class="value" id="f-in-flight">-</div>
  </div>
  <div class="figure"><div class="name">start-up to first decoded frame</div>
    <div class="value" id="f-startup">-</div></div>
  <div class="figure"><div class="name">latency p50 / p99</div>
    <div class="value" id="f-latency">-</div></div>
  <div class="figure"><div class="name">PSNR</div><div class="value" id="f-psnr">-</div></div>
  <div class="figure"><div class="name">H.264 bitrate</div><div class="value" id="f-mbits">-</div>
  </div>
  <div class="figure"><div class="name">compression ratio</div>
    <div class="value" id="f-ratio">-</div></div>
  <div class="figure"><div class="name">in / h264 / out per second</div>
    <div class="value" id="f-rates">-</div></div>
  <div class="figure"><div class="name">seconds running</div><div class="value" id="f-time">-</div>
  </div>
  <div class="figure"><div class="name">picture</div><div class="value" id="f-picture">-</div>
  </div>
</div>
<div id="summary"></div>
<div id="nocharts"></div>
<div class="charts">
  <div class="chart" id="chart-latency"></div>
  <div class="chart" id="chart-psnr"></div>
  <div class="chart" id="chart-bitrate"></div>
  <div class="chart" id="chart-frames"></div>
</div>
<script src="/dygraph.min.js"></script>
<script>
'use strict';
const $ = (id) => document.getElementById(id);
const views = ['original', 'decoded', 'difference'];
const loaded = {original: false, decoded: false, difference: false};
let shownId = 0;
let charts = null;
let chartsDrawn = false;

const chartList = [
  {id: 'chart-latency', title: 'latency (ms)', columns: ['latency_p50_ms', 'latency_p99_ms'],
   labels: ['p50', 'p99'], colors: ['#1f77b4', '#d62728']},
  {id: 'chart-psnr', title: 'PSNR (dB)', columns: ['psnr_db'], labels: ['PSNR'],
   colors: ['#2ca02c']},
  {id: 'chart-bitrate', title: 'H.264 bitrate (Mbit/s)', columns: ['mbits'],
   labels: ['Mbit/s'], colors: ['#9467bd']},
  {id: 'chart-frames', title: 'frames per second', columns: ['in_rate', 'out_rate', 'lost'],
   labels: ['in', 'out', 'lost'], colors: ['#1f77b4', '#2ca02c', '#d62728']},
];

function fixed(value, digits) {
  return value === null || value === undefined ? '-' : value.toFixed(digits);
}

function showLegend(p) {
  const legend = $('legend');
  if (!p || !p.depth) {
    legend.innerHTML = '';
    return;
  }
  const stops = p.colour_map.map((s) =>
    'rgb(' + s[1] + ',' + s[2] + ',' + s[3] + ') ' + (s[0] * 100) + '%').join(', ');
  const mid = Math.round((p.near + p.far) / 2);
  legend.innerHTML = '<div id="legend-bar"></div><div id="legend-labels"><span></span>' +
    '<span></span><span></span></div>';
  $('legend-bar').style.background = 'linear-gradient(to right, ' + stops + ')';
  const labels = $('legend-labels').children;
  labels[0].textContent = p.near + ' mm';
  labels[1].textContent = 'depth ' + mid + ' mm (black: no measurement)';
  labels[2].textContent = p.far + ' mm';
}

function showFigures(d) {
  const s = d.status;
  if (s) {
    $('line').textContent = s.line;
    $('f-in').textContent = s.in;
    $('f-decoded').textContent = s.decoded;
    $('f-lost').textContent = s.lost;
    $('f-in-flight').textContent = s.in_flight;
    $('f-startup').textContent = s.startup_s === null ? '-' : s.startup_s.toFixed(2) + ' s';
    $('f-latency').textContent = s.latency_p50_ms === null ? '-' :
      fixed(s.latency_p50_ms, 1) + ' / ' + fixed(s.latency_p99_ms, 1) + ' ms';
    $('f-psnr').textContent = s.psnr;
    $('f-mbits').textContent = fixed(s.mbits, 2) + ' Mbit/s';
    $('f-ratio').textContent = s.ratio;
    $('f-rates').textContent = fixed(s.in_rate, 1) + ' / ' + fixed(s.h264_rate, 1) + ' / ' +
      fixed(s.out_rate, 1);
    $('f-time').textContent = fixed(s.time_s, 0);
  }
  $('summary').textContent = d.summary;
  const p = d.picture;
  if (p && p.id !== shownId) {
    shownId = p.id;
    for (const v of views) {
      $(v).src = '/' + v + '.jpg?id=' + p.id;
    }
    $('f-picture').textContent = p.encoding + ' ' + p.width * p.reduction + 'x' +
      p.height * p.reduction;
    $('difference-caption').textContent = 'difference x' + p.amplify +
      (p.depth ? ' (white: ' + Math.ceil(255 / p.amplify) + ' mm or more)' : '');
    showLegend(p);
  }
}

function drawCharts(h) {
  if (typeof Dygraph === 'undefined') {
    $('nocharts').textContent = 'Charts need the chart library (Debian package libjs-dygraphs).';
    return;
  }
  if (h.rows.length === 0) {
    return;
  }
  const index = (name) => h.columns.indexOf(name);
  const t = index('time_s');
  if (!charts) {
    charts = {};
  }
  for (const chart of chartList) {
    const columns = chart.columns.map(index);
    const rows = h.rows.map((r) => [r[t]].concat(columns.map((c) => r[c])));
    if (!charts[chart.id]) {
      charts[chart.id] = new Dygraph($(chart.id), rows, {
        title: chart.title, labels: ['s'].concat(chart.labels), colors: chart.colors,
        strokeWidth: 2, drawPoints: true, pointSize: 2, legend: 'always',
        titleHeight: 22, labelsSeparateLines: false, includeZero: chart.id !== 'chart-psnr',
      });
    } else {
      charts[chart.id].updateOptions({file: rows});
    }
  }
  chartsDrawn = true;
}

function box(element) {
  const r = element.getBoundingClientRect();
  return [Math.round(r.left), Math.round(r.top), Math.round(r.width), Math.round(r.height)];
}

function markReady() {
  if (!chartsDrawn || !views.every((v) => loaded[v])) {
    return;
  }
  const layout = {};
  for (const v of views) {
    layout[v] = box($(v));
  }
  for (const chart of chartList) {
    layout[chart.id] = box($(chart.id));
  }
  document.body.dataset.layout = JSON.stringify(layout);
  document.body.dataset.ready = '1';
}

for (const v of views) {
  $(v).addEventListener('load', () => {
    loaded[v] = true;
    markReady();
  });
}

async function poll(path, period, use) {
  try {
    const response = await fetch(path, {cache: 'no-store'});
    if (!response.ok) {
      throw new Error(path + ': ' + response.status);
    }
    use(await response.json());
    $('connection').textContent = '';
  } catch (e) {
    $('connection').textContent = 'monitor not reachable (' + e.message + ')';
  }
  markReady();
  setTimeout(() => poll(path, period, use), period);
}

poll('/data.json', 250, showFigures);
poll('/history.json', 1000, drawCharts);
</script>
</body>
</html>
)PAGE";
  return page;
}

}  // namespace kestrova_h264_tools
