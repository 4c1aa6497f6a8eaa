// The table of the highlighted set: its columns but the constant ones (W, Q²,
// ε, the real photon's ψ, −t_min, −t_max) and the observables not shown, the
// first TABLE_ROWS rows.

import { OBSERVABLES } from "./state.js";

const TABLE_ROWS = 1000;
const CONSTANT_COLUMNS = ["W_GeV", "Q2_GeV2", "eps", "phi_deg", "minus_t_min_GeV2", "minus_t_max_GeV2"];

// Fills the table with a curve's result (none: empties it); `shown` the set
// of observables shown.
export function renderTable(curve, shown) {
  const $ = (id) => document.getElementById(id);
  const table = $("table");
  const head = table.tHead;
  const body = table.tBodies[0];
  head.replaceChildren();
  body.replaceChildren();
  $("table-note").textContent = "";
  $("table-caption").textContent = "";
  if (!curve.main) return;
  const result = curve.main;
  const columns = result.columns.filter((c) =>
    !CONSTANT_COLUMNS.includes(c.name) &&
    !OBSERVABLES.some((o) => (c.name === o + "_ub_per_GeV2" || c.name === o) && !shown.has(o)));
  const row = document.createElement("tr");
  for (const c of columns) {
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
    for (const c of columns) {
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
  let kinematics = `W = ${curve.W} GeV, Q² = ${curve.Q2} GeV²` + (curve.eps === "" ? "" : `, ε = ${curve.eps}`);
  if (result.photon) {
    const photon = result.photon;
    kinematics = `the real photon, E_γ = ${photon.E_gamma_GeV} GeV, W = ${photon.W_GeV} GeV, Q² = 0` +
      (curve.eps === "" ? "" : `, P = ${curve.eps}` + ("phi_deg" in result.values ? `, ψ = ${curve.psi}° (dsig_dt: dσ/dt(P, ψ))` : "")) +
      "; beam_asymmetry Σ (1)";
  }
  $("table-caption").textContent = `${kinematics}; cross sections in μb/GeV², −t in GeV², θ in rad (hover a column name for its meaning). Every number is the library's double in its shortest round-trip text.`;
  if (result.points > n) $("table-note").textContent = `The first ${n} of ${result.points} rows; the downloads hold them all.`;
}
