// The server's API: the request bodies of a curve (its numbers sent as they
// were typed), the POSTs, and the fields that an answer's errors name.

import { CURVE_FIELDS, isRealPhoton } from "./state.js";

// A JSON number as typed: sent to the server as it is (so that its value is
// read from the text once, by the server).
const NUMBER = /^[+-]?(\d+(\.\d*)?|\.\d+)([eE][+-]?\d+)?$/;
// The form's inputs of each range of a request.
const RANGE_INPUTS = {
  minus_t_GeV2: { start: "t-start", stop: "t-stop", step: "t-step" },
  theta_deg: { start: "theta-start", stop: "theta-stop", step: "theta-step" },
  phi_deg: { start: "phi-start", stop: "phi-stop", step: "phi-step" },
};

// A number field: its text as a JSON number when it is one, else the text
// itself (the server then names the field and says what is wrong).
function num(text) {
  return NUMBER.test(text) ? { raw: text } : text;
}

export function toJSON(value) {
  if (value !== null && typeof value === "object" && "raw" in value) return value.raw;
  if (Array.isArray(value)) return "[" + value.map(toJSON).join(",") + "]";
  if (value !== null && typeof value === "object") {
    return "{" + Object.entries(value).filter(([, v]) => v !== undefined)
      .map(([k, v]) => JSON.stringify(k) + ":" + toJSON(v)).join(",") + "}";
  }
  return JSON.stringify(value);
}

// The kinematics of a curve: W and Q², or the real photon by W (Q² = 0)
// or by its laboratory energy.
function baseRequest(curve) {
  const body = { cutoffs_GeV: { pion: num(curve.pion), rho: num(curve.rho), nucleon: num(curve.nucleon) } };
  if (curve.photon === "E") {
    body.E_gamma_GeV = num(curve.Egamma);
  } else {
    body.W_GeV = num(curve.W);
    body.Q2_GeV2 = curve.photon === "W" ? { raw: "0" } : num(curve.Q2);
  }
  if (curve.eps !== "") body.eps = num(curve.eps);
  return body;
}

// The request of a curve's figures and table: the −t or θ range of the page.
export function mainRequest(state, curve) {
  const s = state.shared;
  const body = baseRequest(curve);
  if (state.angle === "theta") {
    body.theta_deg = { start: num(s.thetaStart), stop: num(s.thetaStop), step: num(s.thetaStep) };
  } else {
    body.minus_t_GeV2 = { start: s.tStart === "" ? "tmin" : num(s.tStart), stop: num(s.tStop), step: num(s.tStep) };
  }
  // Real photons of degree P at the angle psi: dσ/dt(P, ψ) along the axis.
  if (isRealPhoton(curve) && curve.eps !== "" && curve.psi !== "") body.phi_deg = { values: [num(curve.psi)] };
  return body;
}

// The request of a curve's φ distribution, or null when it has none.
export function phiRequest(state, curve) {
  if (curve.eps === "" || !state.obs.has("dsig_dt")) return null;
  const s = state.shared;
  const body = baseRequest(curve);
  body.minus_t_GeV2 = { values: [num(s.phiT)] };
  body.phi_deg = { start: num(s.phiStart), stop: num(s.phiStop), step: num(s.phiStep) };
  return body;
}

function send(path, body) {
  return fetch(path, { method: "POST", headers: { "Content-Type": "application/json" }, body: toJSON(body) });
}

// POSTs a body: { ok, status, content } (the JSON or the text of the answer).
export async function post(path, body) {
  try {
    const response = await send(path, body);
    const type = response.headers.get("content-type") || "";
    const content = type.includes("json") ? await response.json() : await response.text();
    return { ok: response.ok, status: response.status, content };
  } catch (error) {
    return { ok: false, status: 0, content: { detail: "the server cannot be reached: " + error.message } };
  }
}

// POSTs a body for a table: { ok: true, blob } or { ok: false, status, content }.
export async function postForTable(path, body) {
  try {
    const response = await send(path, body);
    if (response.ok) return { ok: true, blob: await response.blob() };
    return { ok: false, status: response.status, content: await response.json().catch(() => ({})) };
  } catch (error) {
    return { ok: false, status: 0, content: { detail: "the server cannot be reached: " + error.message } };
  }
}

export async function getInfo() {
  const response = await fetch("api/info");
  return response.json();
}

// The form's input of a field the server names (φ: of the φ distribution's request).
function inputFor(field, phi) {
  const [head, sub] = field.split(".");
  if (head === "cutoffs_GeV") return CURVE_FIELDS[sub] || "cut-pion";
  if (head === "W_GeV") return "W";
  if (head === "E_gamma_GeV") return "Egamma";
  if (head === "phi_deg" && !phi) return "psi";
  if (head === "Q2_GeV2") return "Q2";
  if (head === "eps") return "eps";
  if (head === "minus_t_GeV2" && phi) return "phi-t";
  if (RANGE_INPUTS[head]) return RANGE_INPUTS[head][sub] || RANGE_INPUTS[head].step;
  return null;
}

// An answer's errors: [[input id or null, message], ...].
export function errorTexts(answer, phi) {
  const detail = answer.content && answer.content.detail;
  if (Array.isArray(detail)) {
    return detail.map((item) => [inputFor(item.field || "", phi), item.msg]);
  }
  const text = typeof detail === "string" ? detail : `the server answered ${answer.status}`;
  return [[null, text]];
}
