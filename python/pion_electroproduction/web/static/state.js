// The page's state: its parameter sets (curves), the points shared by every
// set, the observables shown and the scale, and its form as URL query
// parameters (the page's link), read back when the page opens.

export const COLORS = ["#1f5fa8", "#c4451c", "#2a8a3e", "#8a3fa0", "#b58900", "#0f8a8a", "#7a4b2a", "#d6337e"];
export const OBSERVABLES = ["dsigT_dt", "dsigL_dt", "dsigTT_dt", "dsigLT_dt", "dsigU_dt", "dsig_dt", "beam_asymmetry"];
// The form's fields of a curve, and those shared by every curve. A curve's
// `photon` is "virtual" (W, Q², ε), or the real photon (Q² = 0) by "W" or by
// its laboratory energy "E" (Egamma), ε then the degree of linear
// polarisation P and psi its angle to the reaction plane.
export const CURVE_FIELDS = {
  pion: "cut-pion", rho: "cut-rho", nucleon: "cut-nucleon", W: "W", Q2: "Q2", eps: "eps", Egamma: "Egamma", psi: "psi",
};
export const PHOTONS = { virtual: "photon-virtual", W: "photon-real-W", E: "photon-real-E" };
const CURVE_ORDER = ["pion", "rho", "nucleon", "W", "Q2", "eps", "photon", "Egamma", "psi"];

// Whether a curve is the real photon (Q² = 0).
export function isRealPhoton(curve) {
  return curve.photon === "W" || curve.photon === "E";
}
export const SHARED_FIELDS = {
  tStart: "t-start", tStop: "t-stop", tStep: "t-step",
  thetaStart: "theta-start", thetaStop: "theta-stop", thetaStep: "theta-step",
  phiT: "phi-t", phiStart: "phi-start", phiStop: "phi-stop", phiStep: "phi-step",
};

export const state = {
  curves: [],
  active: 0,
  angle: "t",
  shared: {},
  obs: new Set(OBSERVABLES),
  scale: "linear",
  info: null,
};

// A curve of these field values, in the first colour no other curve has.
export function newCurve(values) {
  const used = new Set(state.curves.map((c) => c.color));
  const color = COLORS.find((c) => !used.has(c)) || COLORS[state.curves.length % COLORS.length];
  return { ...values, color, main: null, phi: null, mainError: null, phiError: null };
}

// The page's state as URL query parameters, and back.
export function stateQuery() {
  const q = new URLSearchParams();
  for (const c of state.curves) q.append("curve", CURVE_ORDER.map((key) => c[key]).join(","));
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

export function readQuery(search) {
  const q = new URLSearchParams(search);
  // A curve of six values (a link of an earlier page) is a virtual photon.
  const defaults = state.curves[0] || {};
  const curves = q.getAll("curve").map((text) => text.split(","))
    .filter((p) => p.length === 6 || (p.length === CURVE_ORDER.length && p[6] in PHOTONS));
  if (curves.length) {
    state.curves = [];
    for (const parts of curves) {
      const values = { photon: "virtual", Egamma: defaults.Egamma, psi: defaults.psi };
      parts.forEach((part, i) => { values[CURVE_ORDER[i]] = part; });
      state.curves.push(newCurve(values));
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

// The state into the address bar and the page's link.
export function writeQuery() {
  const query = "?" + stateQuery();
  history.replaceState(null, "", query);
  document.getElementById("permalink").href = query;
}
