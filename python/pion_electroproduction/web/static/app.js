// The page of pion_electroproduction: reads the form, asks the server's API
// (POST api/evaluate) for every parameter set, draws the figures, fills the
// table, and keeps the page's state in the URL. An ES module, with those it
// imports: state.js (the state and the URL), api.js (the requests),
// chart.js (the SVG figures), table.js (the table).

import { errorTexts, getInfo, mainRequest, phiRequest, post, postForTable } from "./api.js";
import { drawPlot } from "./chart.js";
import {
  CURVE_FIELDS, OBSERVABLES, PHOTONS, SHARED_FIELDS, isRealPhoton, newCurve, readQuery, state, writeQuery,
} from "./state.js";
import { renderTable } from "./table.js";

// The figures: `phi` those of the φ distribution, `real` those of real
// photons only (shown when a set is one), `unit` the values' unit.
const UB = "μb/GeV²";
const PANELS = [
  { id: "dsigT_dt", obs: "dsigT_dt", column: "dsigT_dt_ub_per_GeV2", title: "dσ<sub>T</sub>/dt", realTitle: " (real γ: dσ/dt of unpolarised photons)", name: "σ_T", unit: UB },
  { id: "dsigL_dt", obs: "dsigL_dt", column: "dsigL_dt_ub_per_GeV2", title: "dσ<sub>L</sub>/dt", realTitle: " (real γ: 0)", name: "σ_L", unit: UB },
  { id: "dsigTT_dt", obs: "dsigTT_dt", column: "dsigTT_dt_ub_per_GeV2", title: "dσ<sub>TT</sub>/dt", name: "σ_TT", unit: UB },
  { id: "dsigLT_dt", obs: "dsigLT_dt", column: "dsigLT_dt_ub_per_GeV2", title: "dσ<sub>LT</sub>/dt", realTitle: " (real γ: 0)", name: "σ_LT", unit: UB },
  { id: "dsigU_dt", obs: "dsigU_dt", column: "dsigU_dt_ub_per_GeV2", title: "dσ<sub>U</sub>/dt = dσ<sub>T</sub>/dt + ε dσ<sub>L</sub>/dt", name: "σ_U", unit: UB },
  { id: "dsig_dt", obs: "dsig_dt", column: "dsig_dt_ub_per_GeV2", title: "dσ/dt(ε, φ) at one −t", realTitle: " (real γ: dσ/dt(P, ψ), ψ = φ)", name: "dσ/dt", unit: UB, phi: true },
  { id: "polarised", obs: "dsig_dt", column: "dsig_dt_ub_per_GeV2", title: "dσ/dt(P, ψ) = dσ<sub>T</sub>/dt (1 − P Σ cos 2ψ) of linearly polarised real photons", name: "dσ/dt(P, ψ)", unit: UB, real: true },
  { id: "beam_asymmetry", obs: "beam_asymmetry", column: "beam_asymmetry", title: "Beam asymmetry Σ = (σ<sub>⊥</sub> − σ<sub>∥</sub>)/(σ<sub>⊥</sub> + σ<sub>∥</sub>) = −dσ<sub>TT</sub>/dt ÷ dσ<sub>T</sub>/dt of real photons", name: "Σ", unit: "", real: true },
];

const $ = (id) => document.getElementById(id);
let renders = 0;
let computing = 0;

// ---------------------------------------------------------------- the form

function curveValuesFromForm() {
  const values = {};
  for (const [key, id] of Object.entries(CURVE_FIELDS)) values[key] = $(id).value.trim();
  values.photon = Object.keys(PHOTONS).find((key) => $(PHOTONS[key]).checked) || "virtual";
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
  for (const [key, id] of Object.entries(PHOTONS)) $(id).checked = curve.photon === key;
  for (const [key, id] of Object.entries(SHARED_FIELDS)) $(id).value = state.shared[key];
  $("angle-theta").checked = state.angle === "theta";
  $("angle-t").checked = state.angle !== "theta";
  for (const o of OBSERVABLES) $("obs-" + o).checked = state.obs.has(o);
  $("scale-log").checked = state.scale === "log";
  $("scale-linear").checked = state.scale !== "log";
  showAngleRange();
  showPhotonFields();
}

// The fields of the photon chosen: W or E_γ, Q² only for the virtual photon,
// ε as the degree P and its angle ψ for the real one.
function showPhotonFields() {
  const real = !$("photon-virtual").checked;
  const byEnergy = $("photon-real-E").checked;
  $("W-field").hidden = byEnergy;
  $("Egamma-field").hidden = !byEnergy;
  $("Q2-field").hidden = real;
  $("psi-field").hidden = !real;
  $("photon-note").hidden = !real;
  $("eps-label").textContent = real ? "P" : "ε";
  $("eps-unit").textContent = real ? "1 (0 … 1), linear polarisation" : "1 (0 … 1)";
}

function showAngleRange() {
  const theta = $("angle-theta").checked;
  $("t-range").hidden = theta;
  $("theta-range").hidden = !theta;
}

function clearErrors() {
  for (const span of document.querySelectorAll("#form .error")) span.textContent = "";
  for (const input of document.querySelectorAll("#form input.invalid")) {
    input.classList.remove("invalid");
    input.removeAttribute("aria-invalid");
  }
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
    const phiBody = phiRequest(state, curve);
    const [main, phi] = await Promise.all([
      post("api/evaluate", mainRequest(state, curve)),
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
  const body = which === "phi" ? phiRequest(state, curve) : mainRequest(state, curve);
  if (!body) {
    $("form-error").textContent = "the φ distribution needs ε and the dσ/dt(φ) observable";
    return;
  }
  const answer = await postForTable("api/scan?format=" + format, body);
  if (!answer.ok) {
    $("form-error").textContent = errorTexts(answer, which === "phi").map((e) => e[1]).join("; ");
    return;
  }
  const url = URL.createObjectURL(answer.blob);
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
  const cutoffs = `Λ = ${c.pion}, ${c.rho}, ${c.nucleon} GeV`;
  if (isRealPhoton(c)) {
    const at = c.photon === "E" ? `E_γ = ${c.Egamma} GeV` : `W = ${c.W} GeV`;
    const polarised = c.eps === "" ? "" : ` · P = ${c.eps}` + (c.psi === "" ? "" : `, ψ = ${c.psi}°`);
    return `${cutoffs} · real γ, ${at}, Q² = 0${polarised}`;
  }
  const eps = c.eps === "" ? "" : ` · ε = ${c.eps}`;
  return `${cutoffs} · W = ${c.W} GeV · Q² = ${c.Q2} GeV²${eps}`;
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
  const anyReal = state.curves.some(isRealPhoton);
  for (const panel of PANELS) {
    const figure = document.createElement("figure");
    figure.className = "panel";
    figure.id = "panel-" + panel.id;
    figure.hidden = !state.obs.has(panel.obs) || (panel.real && !anyReal);
    const caption = document.createElement("figcaption");
    const at = panel.phi ? ` = ${state.shared.phiT} GeV²` : "";
    caption.innerHTML = panel.title.replace("at one −t", "at −t") + escapeHTML(at) + (anyReal && panel.realTitle ? panel.realTitle : "") + (state.scale === "log" ? " <span class=\"unit\">(|value|, dashed or open where negative)</span>" : "");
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
    if (!panel.phi && !panel.real) {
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
      yLabel: (state.scale === "log" ? "|" + panel.name + "|" : panel.name) + (panel.unit ? ` (${panel.unit})` : " (1)"),
      xName: panel.phi ? "φ" : xName, xUnit: panel.phi ? "deg" : "GeV²", yName: panel.name, yUnit: panel.unit,
      empty: panel.id === "polarised" ? "needs P and ψ"
        : (panel.phi || panel.obs === "dsigU_dt") && !state.curves.some((c) => c.eps !== "") ? "needs ε" : "no values",
    });
    figure.append(svg);
    figures.append(figure);
  }
  renderCode();
  renderTable(state.curves[state.active], state.obs);
  const active = state.curves[state.active];
  const photon = active.main && active.main.photon;
  $("photon-conversion").textContent = !photon ? "E_γ ↔ W after Compute"
    : photon.W_from_E_gamma ? `E_γ = ${photon.E_gamma_GeV} GeV gives W = ${photon.W_GeV} GeV`
      : `W = ${photon.W_GeV} GeV is E_γ = ${photon.E_gamma_GeV} GeV`;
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

// ---------------------------------------------------------------- start

async function start() {
  state.curves = [newCurve(curveValuesFromForm())];
  for (const [key, id] of Object.entries(SHARED_FIELDS)) state.shared[key] = $(id).value.trim();
  readQuery(location.search);
  fillForm();
  $("form").addEventListener("submit", (event) => { event.preventDefault(); compute(); });
  $("add-curve").addEventListener("click", addCurve);
  for (const id of ["angle-t", "angle-theta"]) $(id).addEventListener("change", showAngleRange);
  for (const id of Object.values(PHOTONS)) $(id).addEventListener("change", showPhotonFields);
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
    state.info = await getInfo();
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
