// Copyright 2026 Kestrova contributors. Licensed under the Apache License, Version 2.0.
// The dashboard's script: polls /data.json four times a second and /history.json once a second,
// shows the figures, the three pictures of one set and the depth legend, draws the charts, and
// marks the body with data-layout and data-ready="1" once everything is drawn (for tests that
// look at a screenshot). Loaded after the chart library, which may be missing.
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
  {id: 'chart-bitrate', title: 'H.264 bitrate (Mbit/s)',
   columns: ['mbits', 'target_mbits', 'link_mbits'], labels: ['sent', 'target', 'link'],
   colors: ['#9467bd', '#ff7f0e', '#7f7f7f']},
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
    $('f-link').textContent = s.target_mbits === null && s.link_mbits === null ? '-' :
      fixed(s.target_mbits, 2) + ' / ' + fixed(s.link_mbits, 2) + ' Mbit/s';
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
