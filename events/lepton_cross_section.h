#pragma once
// What the generator shares with the lepton-level cross sections of
// pep/lepton.h: the cross section of a point whose model value the public
// batch gave.

#include "pep/evaluation.h"
#include "pep/lepton.h"

namespace pep::detail {

// leptonCrossSectionOf(lepton, point, phi_deg) of a point of status
// `modelStatus` whose dsigma/dt(eps, phi) at the lepton's eps is
// dsigma_dt_ubPerGeV2 (ub/GeV^2; not read unless every status is ok).
LeptonCrossSection leptonCrossSectionOfDsigma(const LeptonKinematics& lepton, Status modelStatus,
                                              double dsigma_dt_ubPerGeV2, double phi_deg);

}  // namespace pep::detail
