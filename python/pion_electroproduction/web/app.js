// The page of pion_electroproduction: reads the form, asks the server's API
// (POST api/evaluate) for every parameter set, draws the figures as SVG,
// fills the table, and keeps the page's state in the URL.
"use strict";

(() => {
  const COLORS = ["#1f5fa8", "#c4451c", "#2a8a3e", "#8a3fa0", "#b58900", "#0f8a8a", "#7a4b2a", "#d6337e"];
  // A JSON number as typed: sent to the server as it is (so that its value is
  // read from the text once, by the server).
  const NUMBER = /^[+-]?(\d+(\.\d*)?|\.\d+)([eE][+-]?\d+)?$/;
  const OBSERVABLES = ["dsigT_dt", "dsigL_dt", "dsigTT_dt", "dsigLT_dt", "dsigU_dt", "dsig_dt"];
  const PANELS = [
    { obs: "dsigT_dt", column: "dsigT_dt_ub_per_GeV2", title: "dσ<sub>T</sub>/dt", name: "σ_T" },
    { obs: "dsigL_dt", column: "dsigL_dt_ub_per_GeV2", title: "dσ<sub>L</sub>/dt", name: "σ_L" },
    { obs: "dsigTT_dt", column: "dsigTT_dt_ub_per_GeV2", title: "dσ<sub>TT</sub>/dt", name: "σ_TT" },
    { obs: "dsigLT_dt", column: "dsigLT_dt_ub_per_GeV2", title: "dσ<sub>LT</sub>/dt", name: "σ_LT" },
    { obs: "dsigU_dt", column: "dsigU_dt_ub_per_GeV2", title: "dσ<sub>U</sub>/dt = dσ<sub>T</sub>/dt + ε dσ<sub>L</sub>/dt", name: "σ_U" },
    { obs: "dsig_dt", column: "dsig_dt_ub_per_GeV2", title: "dσ/dt(ε, φ) at one −t", name: "dσ/dt", phi: true },
  ];
  const TABLE_ROWS = 1000;
  const CURVE_FIELDS = { pion: "cut-pion", rho: "cut-rho", nucleon: "cut-nucleon", W: "W", Q2: "Q2", eps: "eps" };
  const SHARED_FIELDS = {
    tStart: "t-start", tStop: "t-stop", tStep: "t-step",
    thetaStart: "theta-start", thetaStop: "theta-stop", thetaStep: "theta-step",
    phiT: "phi-t", phiStart: "phi-start", phiStop: "phi-stop", phiStep: "phi-step",
  };
  const RANGE_INPUTS = {
    minus_t_GeV2: { start: "t-start", stop: "t-stop", step: "t-step" },
    theta_deg: { start: "theta-start", stop: "theta-stop", step: "theta-step" },
    phi_deg: { start: "phi-start", stop: "phi-stop", step: "phi-step" },
  };

  const $ = (id) => document.getElementById(id);
  const state = {
    curves: [],
    active: 0,
    angle: "t",
    shared: {},
    obs: new Set(OBSERVABLES),
    scale: "linear",
    info: null,
  };
  let renders = 0;
  let computing = 0;

  // ---------------------------------------------------------------- state

  function newCurve(values) {
    const used = new Set(state.curves.map((c) => c.color));
    const color = COLORS.find((c) => !used.has(c)) || COLORS[state.curves.length % COLORS.length];
    return { ...values, color, main: null, phi: null, mainError: null, phiError: null };
  }

  function curveValuesFromForm() {
    const values = {};
    for (const [key, id] of Object.entries(CURVE_FIELDS)) values[key] = $(id).value.trim();
    return values;
  }

  function readForm() {
    Object.assign(state.curves[state.active], curveValuesFromForm());
    for (const [key, id] of Object.entries(SHARED_FIELDS)) state.shared[key] = $(id).value.trim();
    state.angle = $("angle-theta").checked ? "theta" : "t";
    state.obs = new Set(OBSERVABLES.filter((o) => $("obs-" + o).checked));
    state.scale = $("scale-log").checked ? "log" : "linear";
  }

  function fillForm() {
    const curve = state.curves[state.active];
    for (const [key, id] of Object.entries(CURVE_FIELDS)) $(id).value = curve[key];
    for (const [key, id] of Object.entries(SHARED_FIELDS)) $(id).value = state.shared[key];
    $("angle-theta").checked = state.angle === "theta";
    $("angle-t").checked = state.angle !== "theta";
    for (const o of OBSERVABLES) $("obs-" + o).checked = state.obs.has(o);
    $("scale-log").checked = state.scale === "log";
    $("scale-linear").checked = state.scale !== "log";
    showAngleRange();
  }

  function showAngleRange() {
    const theta = $("angle-theta").checked;
    $("t-range").hidden = theta;
    $("theta-range").hidden = !theta;
  }

  // The page's state as URL query parameters, and back.
  function stateQuery() {
    const q = new URLSearchParams();
    for (const c of state.curves) q.append("curve", [c.pion, c.rho, c.nucleon, c.W, c.Q2, c.eps].join(","));
    q.set("active", String(state.active));
    q.set("angle", state.angle);
    const s = state.shared;
    q.set("t", [s.tStart || "tmin", s.tStop, s.tStep].join(":"));
    q.set("theta", [s.thetaStart, s.thetaStop, s.thetaStep].join(":"));
    q.set("phit", s.phiT);
    q.set("phi", [s.phiStart, s.phiStop, s.phiStep].join(":"));
    q.set("obs", [...state.obs].join(","));
    q.set("scale", state.scale);
    return q.toString();
  }

  function readQuery(search) {
    const q = new URLSearchParams(search);
    const curves = q.getAll("curve").map((text) => text.split(",")).filter((p) => p.length === 6);
    if (curves.length) {
      state.curves = [];
      for (const [pion, rho, nucleon, W, Q2, eps] of curves) {
        state.curves.push(newCurve({ pion, rho, nucleon, W, Q2, eps }));
      }
    }
    const active = Number(q.get("active"));
    state.active = Number.isInteger(active) && active >= 0 && active < state.curves.length ? active : 0;
    if (q.get("angle") === "theta" || q.get("angle") === "t") state.angle = q.get("angle");
    const range = (name, keys) => {
      const parts = (q.get(name) || "").split(":");
      if (parts.length !== 3) return;
      keys.forEach((key, i) => { state.shared[key] = parts[i]; });
    };
    range("t", ["tStart", "tStop", "tStep"]);
    if (state.shared.tStart === "tmin") state.shared.tStart = "";
    range("theta", ["thetaStart", "thetaStop", "thetaStep"]);
    range("phi", ["phiStart", "phiStop", "phiStep"]);
    if (q.has("phit")) state.shared.phiT = q.get("phit");
    if (q.has("obs")) state.obs = new Set(q.get("obs").split(",").filter((o) => OBSERVABLES.includes(o)));
    if (q.get("scale") === "log" || q.get("scale") === "linear") state.scale = q.get("scale");
  }

  function writeQuery() {
    const query = "?" + stateQuery();
    history.replaceState(null, "", query);
    $("permalink").href = query;
  }

  // ---------------------------------------------------------------- requests

  // A number field: its text as a JSON number when it is one, else the text
  // itself (the server then names the field and says what is wrong).
  function num(text) {
    return NUMBER.test(text) ? { raw: text } : text;
  }

  function toJSON(value) {
    if (value !== null && typeof value === "object" && "raw" in value) return value.raw;
    if (Array.isArray(value)) return "[" + value.map(toJSON).join(",") + "]";
    if (value !== null && typeof value === "object") {
      return "{" + Object.entries(value).filter(([, v]) => v !== undefined)
        .map(([k, v]) => JSON.stringify(k) + ":" + toJSON(v)).join(",") + "}";
    }
    return JSON.stringify(value);
  }

  function baseRequest(curve) {
    const body = {
      cutoffs_GeV: { pion: num(curve.pion), rho: num(curve.rho), nucleon: num(curve.nucleon) },
      W_GeV: num(curve.W),
      Q2_GeV2: num(curve.Q2),
    };
    if (curve.eps !== "") body.eps = num(curve.eps);
    return body;
  }

  function mainRequest(curve) {
    const s = state.shared;
    const body = baseRequest(curve);
    if (state.angle === "theta") {
      body.theta_deg = { start: num(s.thetaStart), stop: num(s.thetaStop), step: num(s.thetaStep) };
    } else {
      body.minus_t_GeV2 = { start: s.tStart === "" ? "tmin" : num(s.tStart), stop: num(s.tStop), step: num(s.tStep) };
    }
    return body;
  }

  function phiRequest(curve) {
    if (curve.eps === "" || !state.obs.has("dsig_dt")) return null;
    const s = state.shared;
    const body = baseRequest(curve);
    body.minus_t_GeV2 = { values: [num(s.phiT)] };
    body.phi_deg = { start: num(s.phiStart), stop: num(s.phiStop), step: num(s.phiStep) };
    return body;
  }

  async function post(path, body) {
    try {
      const response = await fetch(path, {
        method: "POST", headers: { "Content-Type": "application/json" }, body: toJSON(body),
      });
      const type = response.headers.get("content-type") || "";
      const content = type.includes("json") ? await response.json() : await response.text();
      return { ok: response.ok, status: response.status, content };
    } catch (error) {
      return { ok: false, status: 0, content: { detail: "the server cannot be reached: " + error.message } };
    }
  }

  // ---------------------------------------------------------------- errors

  function inputFor(field, phi) {
    const [head, sub] = field.split(".");
    if (head === "cutoffs_GeV") return CURVE_FIELDS[sub] || "cut-pion";
    if (head === "W_GeV") return "W";
    if (head === "Q2_GeV2") return "Q2";
    if (head === "eps") return "eps";
    if (head === "minus_t_GeV2" && phi) return "phi-t";
    if (RANGE_INPUTS[head]) return RANGE_INPUTS[head][sub] || RANGE_INPUTS[head].step;
    return null;
  }

  function clearErrors() {
    for (const span of document.querySelectorAll("#form .error")) span.textContent = "";
    for (const input of document.querySelectorAll("#form input.invalid")) {
      input.classList.remove("invalid");
      input.removeAttribute("aria-invalid");
    }
  }

  function errorTexts(answer, phi) {
    // [[input id or null, message], ...]
    const detail = answer.content && answer.content.detail;
    if (Array.isArray(detail)) {
      return detail.map((item) => [inputFor(item.field || "", phi), item.msg]);
    }
    const text = typeof detail === "string" ? detail : `the server answered ${answer.status}`;
    return [[null, text]];
  }

  function showErrors(curve) {
    clearErrors();
    const general = [];
    for (const [answer, phi] of [[curve.mainError, false], [curve.phiError, true]]) {
      if (!answer) continue;
      for (const [id, message] of errorTexts(answer, phi)) {
        const span = id && $(id + "-error");
        if (!span) {
          if (!general.includes(message)) general.push(message);
          continue;
        }
        if (!span.textContent.includes(message)) {
          span.textContent = span.textContent ? span.textContent + "; " + message : message;
        }
        $(id).classList.add("invalid");
        $(id).setAttribute("aria-invalid", "true");
      }
    }
    $("form-error").textContent = general.join("; ");
  }

  // ---------------------------------------------------------------- compute

  async function compute() {
    readForm();
    writeQuery();
    const mine = ++computing;
    document.body.dataset.state = "busy";
    $("compute").disabled = true;
    $("compute").textContent = "Computing…";
    await Promise.all(state.curves.map(async (curve) => {
      const phiBody = phiRequest(curve);
      const [main, phi] = await Promise.all([
        post("api/evaluate", mainRequest(curve)),
        phiBody ? post("api/evaluate", phiBody) : Promise.resolve(null),
      ]);
      curve.main = main.ok ? main.content : null;
      curve.mainError = main.ok ? null : main;
      curve.phi = phi && phi.ok ? phi.content : null;
      curve.phiError = phi && !phi.ok ? phi : null;
    }));
    if (mine !== computing) return;  // a later computation is under way
    showErrors(state.curves[state.active]);
    render();
    $("compute").disabled = false;
    $("compute").textContent = "Compute";
    document.body.dataset.state = "ready";
  }

  function selectCurve(index) {
    readForm();
    state.active = index;
    fillForm();
    compute();
  }

  function removeCurve(index) {
    readForm();
    state.curves.splice(index, 1);
    if (state.active >= state.curves.length || state.active > index) state.active = Math.max(0, state.active - 1);
    fillForm();
    showErrors(state.curves[state.active]);
    writeQuery();
    render();
  }

  function addCurve() {
    readForm();
    state.curves.push(newCurve(curveValuesFromForm()));
    state.active = state.curves.length - 1;
    fillForm();
    compute();
  }

  async function download(which, format) {
    readForm();
    const curve = state.curves[state.active];
    const body = which === "phi" ? phiRequest(curve) : mainRequest(curve);
    if (!body) {
      $("form-error").textContent = "the φ distribution needs ε and the dσ/dt(φ) observable";
      return;
    }
    const response = await fetch("api/scan?format=" + format, {
      method: "POST", headers: { "Content-Type": "application/json" }, body: toJSON(body),
    });
    if (!response.ok) {
      const answer = { status: response.status, content: await response.json().catch(() => ({})) };
      $("form-error").textContent = errorTexts(answer, which === "phi").map((e) => e[1]).join("; ");
      return;
    }
    const url = URL.createObjectURL(await response.blob());
    const a = document.createElement("a");
    a.href = url;
    a.download = `pion-electroproduction-${which === "phi" ? "phi" : "scan"}.${format}`;
    document.body.append(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(url), 10000);
  }

  // ---------------------------------------------------------------- rendering

  function escapeHTML(text) {
    const span = document.createElement("span");
    span.textContent = text;
    return span.innerHTML;
  }

  function curveLabel(c) {
    const eps = c.eps === "" ? "" : ` · ε = ${c.eps}`;
    return `Λ = ${c.pion}, ${c.rho}, ${c.nucleon} GeV · W = ${c.W} GeV · Q² = ${c.Q2} GeV²${eps}`;
  }

  function renderCurves() {
    const list = $("curves");
    list.replaceChildren();
    state.curves.forEach((curve, i) => {
      const li = document.createElement("li");
      li.className = i === state.active ? "active" : "";
      li.dataset.index = String(i);
      const swatch = document.createElement("span");
      swatch.className = "swatch";
      swatch.style.background = curve.color;
      const label = document.createElement("span");
      label.className = "label";
      label.textContent = curveLabel(curve);
      if (curve.mainError || curve.phiError) {
        const failed = document.createElement("span");
        failed.className = "failed";
        failed.textContent = " (not computed: see the fields)";
        label.append(failed);
      }
      const remove = document.createElement("button");
      remove.type = "button";
      remove.className = "remove";
      remove.textContent = "×";
      remove.title = "Remove this curve";
      remove.setAttribute("aria-label", `Remove curve ${i + 1}`);
      remove.disabled = state.curves.length === 1;
      remove.addEventListener("click", (event) => { event.stopPropagation(); removeCurve(i); });
      li.append(swatch, label, remove);
      li.addEventListener("click", () => { if (i !== state.active) selectCurve(i); });
      list.append(li);
    });
  }

  function measuredOf(curves) {
    const seen = new Map();
    for (const c of curves) {
      for (const m of (c.main && c.main.measured) || []) if (!seen.has(m.setting)) seen.set(m.setting, m);
    }
    return [...seen.values()];
  }

  function render() {
    renderCurves();
    const figures = $("figures");
    figures.replaceChildren();
    const measured = measuredOf(state.curves);
    const xName = "−t";
    for (const panel of PANELS) {
      const figure = document.createElement("figure");
      figure.className = "panel";
      figure.id = "panel-" + panel.obs;
      figure.hidden = !state.obs.has(panel.obs);
      const caption = document.createElement("figcaption");
      const at = panel.phi ? ` = ${state.shared.phiT} GeV²` : "";
      caption.innerHTML = panel.title.replace("at one −t", "at −t") + escapeHTML(at) + (state.scale === "log" ? " <span class=\"unit\">(|value|, dashed or open where negative)</span>" : "");
      figure.append(caption);
      const series = [];
      for (const curve of state.curves) {
        const result = panel.phi ? curve.phi : curve.main;
        if (!result || !result.values[panel.column]) continue;
        series.push({
          color: curve.color,
          label: curveLabel(curve),
          xs: panel.phi ? result.values.phi_deg : result.values.minus_t_GeV2,
          ys: result.values[panel.column],
        });
      }
      const points = [];
      if (!panel.phi) {
        for (const m of measured) {
          const values = m[panel.column];
          if (!values) continue;
          const errors = m[panel.obs + "_err"] ||
            m[panel.obs + "_err1"].map((e1, i) => Math.hypot(e1, m[panel.obs + "_err2"][i]));
          values.forEach((y, i) => points.push({
            x: m.minus_t_GeV2[i], y, err: errors[i],
            label: `${m.setting}: −t = ${m.minus_t_GeV2[i]} GeV² (W = ${m.W_GeV[i]} GeV, Q² = ${m.Q2_GeV2[i]} GeV²), ${panel.name} = ${y} ± ${errors[i]} μb/GeV²`,
          }));
        }
      }
      const svg = drawPlot({
        series, points, scale: state.scale,
        xLabel: panel.phi ? "φ (deg)" : "−t (GeV²)",
        yLabel: (state.scale === "log" ? "|" + panel.name + "|" : panel.name) + " (μb/GeV²)",
        xName: panel.phi ? "φ" : xName, xUnit: panel.phi ? "deg" : "GeV²", yName: panel.name,
        empty: (panel.phi || panel.obs === "dsigU_dt") && !state.curves.some((c) => c.eps !== "") ? "needs ε" : "no values",
      });
      figure.append(svg);
      figures.append(figure);
    }
    renderCode();
    renderTable();
    const active = state.curves[state.active];
    $("summary").textContent = active.main
      ? `${active.main.points} points: ` + Object.entries(active.main.status_counts).map(([s, n]) => `${n} ${s}`).join(", ") +
        ` · −t from ${active.main.minus_t_min_GeV2} to ${active.main.minus_t_max_GeV2} GeV² at this W and Q²`
      : "";
    $("measured-note").textContent = measured.length
      ? "Measured points (black, with their uncertainties; σ_L's two added in quadrature) of the shipped data: " +
        measured.map((m) => m.setting).join(", ") +
        ". They sit at their bins' own W and Q², the curves at the set's W and Q²."
      : `Measured points of the shipped data appear when W and Q² are within ${state.info ? state.info.setting_tolerance : 0.005} of a setting's nominal values.`;
    renders += 1;
    document.body.dataset.renders = String(renders);
    if (renders === 1 && window.performance) {
      window.pepTimings = { firstRenderMs: performance.now() };
      $("timing").textContent = `First figures drawn ${Math.round(performance.now())} ms after the page was opened.`;
    }
  }

  function renderCode() {
    const active = state.curves[state.active];
    $("scan-command").textContent = active.main ? active.main.scan.command : "";
    $("phi-command").textContent = active.phi ? active.phi.scan.command : "(needs ε and the dσ/dt(φ) observable)";
    let python = active.main ? active.main.python : "";
    if (active.phi) python += "\n# the φ distribution\n" + active.phi.python.split("\n").slice(3).join("\n");
    $("python-call").textContent = python;
  }

  function renderTable() {
    const active = state.curves[state.active];
    const table = $("table");
    const head = table.tHead;
    const body = table.tBodies[0];
    head.replaceChildren();
    body.replaceChildren();
    $("table-note").textContent = "";
    $("table-caption").textContent = "";
    if (!active.main) return;
    const result = active.main;
    const shown = result.columns.filter((c) =>
      !["W_GeV", "Q2_GeV2", "eps", "minus_t_min_GeV2", "minus_t_max_GeV2"].includes(c.name) &&
      !OBSERVABLES.some((o) => c.name === o + "_ub_per_GeV2" && !state.obs.has(o)));
    const row = document.createElement("tr");
    for (const c of shown) {
      const th = document.createElement("th");
      th.textContent = c.name;
      th.title = c.meaning + (c.unit ? ", " + c.unit : "");
      row.append(th);
    }
    head.append(row);
    const n = Math.min(result.points, TABLE_ROWS);
    const fragment = document.createDocumentFragment();
    for (let i = 0; i < n; i += 1) {
      const tr = document.createElement("tr");
      for (const c of shown) {
        const td = document.createElement("td");
        const v = result.values[c.name][i];
        td.dataset.column = c.name;
        if (c.name === "status") {
          td.className = "status" + (v === "ok" ? "" : " bad");
          td.textContent = v;
        } else {
          td.textContent = v === null ? "NaN" : String(v);
        }
        tr.append(td);
      }
      fragment.append(tr);
    }
    body.append(fragment);
    const eps = active.eps === "" ? "" : `, ε = ${active.eps}`;
    $("table-caption").textContent = `W = ${active.W} GeV, Q² = ${active.Q2} GeV²${eps}; cross sections in μb/GeV², −t in GeV², θ in rad (hover a column name for its meaning). Every number is the library's double in its shortest round-trip text.`;
    if (result.points > n) $("table-note").textContent = `The first ${n} of ${result.points} rows; the downloads hold them all.`;
  }

  // ---------------------------------------------------------------- SVG plots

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

  function drawPlot(chart) {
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
    const tip = $("tooltip");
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
        rows.push([s.color, `${chart.xName} = ${s.xs[best]} ${chart.xUnit}: ${chart.yName} = ${s.ys[best]} μb/GeV²`]);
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

  // ---------------------------------------------------------------- start

  async function start() {
    state.curves = [newCurve(curveValuesFromForm())];
    for (const [key, id] of Object.entries(SHARED_FIELDS)) state.shared[key] = $(id).value.trim();
    readQuery(location.search);
    fillForm();
    $("form").addEventListener("submit", (event) => { event.preventDefault(); compute(); });
    $("add-curve").addEventListener("click", addCurve);
    for (const id of ["angle-t", "angle-theta"]) $(id).addEventListener("change", showAngleRange);
    for (const id of ["scale-linear", "scale-log"]) {
      $(id).addEventListener("change", () => { readForm(); writeQuery(); render(); });
    }
    for (const o of OBSERVABLES) {
      $("obs-" + o).addEventListener("change", () => { readForm(); writeQuery(); render(); });
    }
    $("download-csv").addEventListener("click", () => download("main", "csv"));
    $("download-json").addEventListener("click", () => download("main", "json"));
    $("download-phi-csv").addEventListener("click", () => download("phi", "csv"));
    $("download-phi-json").addEventListener("click", () => download("phi", "json"));
    try {
      const response = await fetch("api/info");
      state.info = await response.json();
      $("version").textContent = state.info.version;
      $("limits").textContent = `Limits per request: ${state.info.max_points} points, ${state.info.max_body_bytes} bytes of request, ${state.info.time_limit_s} s. ` +
        (state.info.scan_available ? "" : "The scan command was not found: the downloads are unavailable.");
      if (!state.info.scan_available) {
        for (const id of ["download-csv", "download-json", "download-phi-csv", "download-phi-json"]) {
          $(id).disabled = true;
          $(id).title = "the scan command (pion_electroproduction-cli) was not found by the server";
        }
      }
    } catch (error) {
      $("limits").textContent = "The server cannot be reached.";
    }
    await compute();
  }

  document.addEventListener("DOMContentLoaded", start);
})();
