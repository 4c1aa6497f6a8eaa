// The figures' chart engine: SVG panels with their axes, ticks (decades on
// the log scale), curves broken where a value is missing or changes sign,
// measured points with error bars, and values on hover.

const SVG = "http://www.w3.org/2000/svg";

function svgElement(name, attributes, parent) {
  const e = document.createElementNS(SVG, name);
  for (const [k, v] of Object.entries(attributes || {})) e.setAttribute(k, String(v));
  if (parent) parent.append(e);
  return e;
}

function niceTicks(a, b, count) {
  const raw = (b - a) / count;
  const magnitude = 10 ** Math.floor(Math.log10(raw));
  const f = raw / magnitude;
  const step = (f < 1.5 ? 1 : f < 3 ? 2 : f < 7 ? 5 : 10) * magnitude;
  const ticks = [];
  for (let k = Math.ceil(a / step - 1e-9); k * step <= b + step * 1e-9; k += 1) ticks.push(k * step);
  return ticks;
}

function tickText(v) {
  if (v === 0) return "0";
  const a = Math.abs(v);
  if (a >= 1e4 || a < 1e-3) return v.toExponential(1);
  return String(Number(v.toPrecision(6)));
}

function extent(values) {
  let lo = Infinity;
  let hi = -Infinity;
  for (const v of values) {
    if (v < lo) lo = v;
    if (v > hi) hi = v;
  }
  return [lo, hi];
}

// One panel: the curves of `chart.series` ({ color, label, xs, ys }), the
// measured points of `chart.points` ({ x, y, err, label }) on a linear or
// log scale (`chart.scale`), with its axes' labels and values on hover (in
// `chart.yUnit`).
export function drawPlot(chart) {
  const W = 440;
  const H = 290;
  const m = { l: 64, r: 12, t: 10, b: 40 };
  const svg = svgElement("svg", { viewBox: `0 0 ${W} ${H}`, role: "img" });
  const log = chart.scale === "log";
  const yOf = (y) => (log ? (y === null || y === 0 ? null : Math.log10(Math.abs(y))) : y);
  const xs = [];
  const ys = [];
  for (const s of chart.series) {
    s.xs.forEach((x, i) => {
      const y = yOf(s.ys[i]);
      if (x !== null && y !== null) { xs.push(x); ys.push(y); }
    });
  }
  for (const p of chart.points) {
    xs.push(p.x);
    if (log) {
      const a = Math.abs(p.y);
      if (a > 0) ys.push(Math.log10(a + p.err));
      if (a - p.err > 0) ys.push(Math.log10(a - p.err)); else if (a > 0) ys.push(Math.log10(a));
    } else {
      ys.push(p.y - p.err, p.y + p.err);
    }
  }
  const plotW = W - m.l - m.r;
  const plotH = H - m.t - m.b;
  svgElement("rect", { class: "frame", x: m.l, y: m.t, width: plotW, height: plotH }, svg);
  if (!xs.length) {
    const t = svgElement("text", { class: "nothing", x: m.l + plotW / 2, y: m.t + plotH / 2, "text-anchor": "middle" }, svg);
    t.textContent = chart.empty;
    return svg;
  }
  let [x0, x1] = extent(xs);
  let [y0, y1] = extent(ys);
  if (x0 === x1) { x0 -= 0.5; x1 += 0.5; }
  if (chart.points.length) { const padX = (x1 - x0) * 0.02; x0 -= padX; x1 += padX; }
  if (y0 === y1) { const d = log ? 0.5 : Math.abs(y0) * 0.1 || 1; y0 -= d; y1 += d; }
  const padY = (y1 - y0) * 0.06;
  y0 -= padY; y1 += padY;
  const px = (x) => m.l + ((x - x0) / (x1 - x0)) * plotW;
  const py = (y) => m.t + plotH - ((y - y0) / (y1 - y0)) * plotH;

  // Ticks and grid.
  for (const x of niceTicks(x0, x1, 6)) {
    svgElement("line", { class: "grid", x1: px(x), x2: px(x), y1: m.t, y2: m.t + plotH }, svg);
    const t = svgElement("text", { x: px(x), y: m.t + plotH + 14, "text-anchor": "middle" }, svg);
    t.textContent = tickText(x);
  }
  const yTicks = [];
  if (log) {
    const span = y1 - y0;
    // Decades as plain numbers where they are short, else as powers of ten.
    for (let k = Math.ceil(y0); k <= Math.floor(y1); k += 1) yTicks.push([k, k >= -3 && k <= 3 ? 10 ** k : null]);
    if (span < 2.5) {
      for (let k = Math.floor(y0); k <= Math.ceil(y1); k += 1) {
        for (const f of span < 1.2 ? [2, 3, 5] : [2, 5]) {
          const v = k + Math.log10(f);
          if (v > y0 && v < y1) yTicks.push([v, f * 10 ** k]);
        }
      }
    }
  } else {
    for (const y of niceTicks(y0, y1, 5)) yTicks.push([y, y]);
  }
  for (const [y, value] of yTicks) {
    svgElement("line", { class: "grid", x1: m.l, x2: m.l + plotW, y1: py(y), y2: py(y) }, svg);
    const t = svgElement("text", { x: m.l - 5, y: py(y) + 4, "text-anchor": "end" }, svg);
    if (value === null) {
      t.textContent = "10";
      const sup = svgElement("tspan", { dy: -5, "font-size": 9 }, t);
      sup.textContent = String(y).replace("-", "−");
    } else {
      t.textContent = tickText(value);
    }
  }
  svgElement("rect", { class: "frame", x: m.l, y: m.t, width: plotW, height: plotH }, svg);
  const xl = svgElement("text", { x: m.l + plotW / 2, y: H - 6, "text-anchor": "middle" }, svg);
  xl.textContent = chart.xLabel;
  const yl = svgElement("text", { x: 0, y: 0, "text-anchor": "middle", transform: `translate(13 ${m.t + plotH / 2}) rotate(-90)` }, svg);
  yl.textContent = chart.yLabel;

  // Curves: broken where a value is missing, and on the log scale where the sign changes.
  const clip = "clip-" + Math.random().toString(36).slice(2);
  const defs = svgElement("defs", {}, svg);
  const clipPath = svgElement("clipPath", { id: clip }, defs);
  svgElement("rect", { x: m.l, y: m.t, width: plotW, height: plotH }, clipPath);
  for (const s of chart.series) {
    let d = "";
    let negative = false;
    const flush = () => {
      if (!d) return;
      const path = svgElement("path", { class: "curve" + (negative ? " negative" : ""), d, stroke: s.color, "clip-path": `url(#${clip})` }, svg);
      const title = svgElement("title", {}, path);
      title.textContent = s.label;
      d = "";
    };
    s.xs.forEach((x, i) => {
      const raw = s.ys[i];
      const y = yOf(raw);
      if (x === null || y === null) { flush(); return; }
      const isNegative = log && raw < 0;
      if (d && isNegative !== negative) flush();
      negative = isNegative;
      d += (d ? "L" : "M") + px(x).toFixed(2) + " " + py(y).toFixed(2);
    });
    flush();
  }
  // Measured points with their uncertainties.
  const group = svgElement("g", { class: "measured" }, svg);
  for (const p of chart.points) {
    const y = yOf(p.y);
    if (y === null) continue;
    const a = Math.abs(p.y);
    const hi = log ? Math.log10(a + p.err) : p.y + p.err;
    const lo = log ? (a - p.err > 0 ? Math.log10(a - p.err) : y0) : p.y - p.err;
    const g = svgElement("g", {}, group);
    svgElement("line", { x1: px(p.x), x2: px(p.x), y1: py(lo), y2: py(hi) }, g);
    svgElement("circle", { cx: px(p.x), cy: py(y), r: 3, class: log && p.y < 0 ? "negative" : "" }, g);
    const title = svgElement("title", {}, g);
    title.textContent = p.label;
  }
  hover(svg, chart, { px, py, yOf, x0, x1, m, plotW, plotH });
  return svg;
}

// Values on hover: a cursor line, a marker on every curve and a tooltip.
function hover(svg, chart, g) {
  const cursor = svgElement("line", { class: "cursor", y1: g.m.t, y2: g.m.t + g.plotH, visibility: "hidden" }, svg);
  const markers = chart.series.map((s) => svgElement("circle", { r: 3.5, fill: s.color, visibility: "hidden" }, svg));
  const area = svgElement("rect", { x: g.m.l, y: g.m.t, width: g.plotW, height: g.plotH, fill: "transparent" }, svg);
  const tip = document.getElementById("tooltip");
  area.addEventListener("mousemove", (event) => {
    const point = new DOMPoint(event.clientX, event.clientY).matrixTransform(svg.getScreenCTM().inverse());
    const x = g.x0 + ((point.x - g.m.l) / g.plotW) * (g.x1 - g.x0);
    const rows = [];
    let shownX = null;
    chart.series.forEach((s, k) => {
      let best = -1;
      for (let i = 0; i < s.xs.length; i += 1) {
        if (s.xs[i] !== null && (best < 0 || Math.abs(s.xs[i] - x) < Math.abs(s.xs[best] - x))) best = i;
      }
      const y = best < 0 ? null : g.yOf(s.ys[best]);
      if (best < 0 || y === null) { markers[k].setAttribute("visibility", "hidden"); return; }
      markers[k].setAttribute("cx", g.px(s.xs[best]));
      markers[k].setAttribute("cy", g.py(y));
      markers[k].setAttribute("visibility", "visible");
      if (shownX === null) shownX = s.xs[best];
      rows.push([s.color, `${chart.xName} = ${s.xs[best]} ${chart.xUnit}: ${chart.yName} = ${s.ys[best]}${chart.yUnit ? " " + chart.yUnit : ""}`]);
    });
    if (shownX === null) return;
    cursor.setAttribute("x1", g.px(shownX));
    cursor.setAttribute("x2", g.px(shownX));
    cursor.setAttribute("visibility", "visible");
    tip.replaceChildren(...rows.map(([color, text]) => {
      const row = document.createElement("div");
      row.className = "row";
      const swatch = document.createElement("span");
      swatch.className = "swatch";
      swatch.style.background = color;
      const label = document.createElement("span");
      label.textContent = text;
      row.append(swatch, label);
      return row;
    }));
    tip.hidden = false;
    const left = Math.min(event.clientX + 14, window.innerWidth - tip.offsetWidth - 8);
    tip.style.left = left + "px";
    tip.style.top = (event.clientY + 14) + "px";
  });
  area.addEventListener("mouseleave", () => {
    tip.hidden = true;
    cursor.setAttribute("visibility", "hidden");
    for (const marker of markers) marker.setAttribute("visibility", "hidden");
  });
}
