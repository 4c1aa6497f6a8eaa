/* pep/pep_lepton.h compiled as C89: the lepton kinematics of one point. */
#include "pep/pep_lepton.h"

int c89LeptonAtReferencePoint(pep_lepton_kinematics* result);

int c89LeptonAtReferencePoint(pep_lepton_kinematics* result) {
  pep_beams beams;
  beams.setup = PEP_FIXED_TARGET;
  beams.electron_energy_GeV = 6.0;
  beams.proton_energy_GeV = 0.0;
  return pep_lepton_at_q2_w(&beams, 1.5, 2.2, 0.0, result);
}
