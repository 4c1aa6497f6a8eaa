#pragma once
// The checks a generator's configuration shares between its beams (the
// electron's and the photon's) and the window integral: the cut-offs, and
// the -t and phi ranges with the -t slope. Each gives the text of the first
// fault, nullptr where there is none.

#include <cmath>

#include "pep/cutoffs.h"
#include "pep/generator.h"
#include "pep/window.h"

namespace pep::detail {

// Two finite numbers, low < high.
inline bool finiteRange(const Range& r) {
  return std::isfinite(r.low) && std::isfinite(r.high) && r.low < r.high;
}

inline const char* cutoffsReason(const Cutoffs& c) {
  const bool ok = std::isfinite(c.pion) && std::isfinite(c.rho) && std::isfinite(c.nucleon) &&
                  c.pion > 0.0 && c.rho > 0.0 && c.nucleon > 0.0;
  return ok ? nullptr : "a cut-off is not a positive finite number";
}

inline const char* minusTAndPhiReason(const GeneratorConfig& config) {
  if (!finiteRange(config.minusT_GeV2)) {
    return "the -t range is not two finite numbers, low < high";
  }
  if (!finiteRange(config.phi_deg)) {
    return "the phi range is not two finite numbers, low < high";
  }
  if (!(config.phi_deg.high - config.phi_deg.low <= 360.0)) {
    return "the phi range is longer than 360 degrees";
  }
  if (config.minusT_GeV2.low < 0.0) {
    return "the -t range starts below 0";
  }
  if (!std::isfinite(config.minusTSlope_perGeV2) || config.minusTSlope_perGeV2 < 0.0) {
    return "the -t slope is negative or not finite";
  }
  return nullptr;
}

}  // namespace pep::detail
