#pragma once
// The Hall C setting of the planning's whole-run tests (and of the planning
// page): a 10.6 GeV beam, the HMS for the e' at 14 degrees and 5.7 GeV, the
// SHMS for the pi+ at 15.7 degrees and 4.6 GeV (the presets on their Hall C
// sides), 50 uA on 10 cm of liquid hydrogen.

#include <string>
#include <vector>

#include "pep/acceptance.h"

namespace pep {

// The command's words: its name, the cut-offs, the beam and the two arms
// (without the pi+ arm's momentum where `pionMomentum` is false, for tests
// that give their own), then the current on the target.
inline std::vector<std::string> hallCSettingWords(const std::string& command,
                                                  bool pionMomentum = true,
                                                  bool beamOnTarget = true) {
  std::vector<std::string> words = {
      command, "--beam-energy",    "10.6", "--cutoffs",           "0.6,0.8,0.843", "--electron-arm",
      "hms",   "--electron-angle", "14",   "--electron-momentum", "5.7",           "--pion-arm",
      "shms",  "--pion-angle",     "15.7"};
  if (pionMomentum) {
    words.insert(words.end(), {"--pion-momentum", "4.6"});
  }
  if (beamOnTarget) {
    words.insert(words.end(), {"--beam-current", "50", "--target-length", "10"});
  }
  return words;
}

// The two arms of the setting for the library: the presets on their Hall C
// sides at its central angles and momenta.
inline Acceptance hallCArms() {
  Acceptance a;
  a.electron = {AcceptanceKind::spectrometer,
                presetSpectrometer(SpectrometerPreset::hms, DetectedParticle::electron,
                                   BeamSide::right, 14.0, 5.7),
                {}};
  a.pion = {AcceptanceKind::spectrometer,
            presetSpectrometer(SpectrometerPreset::shms, DetectedParticle::pion, BeamSide::left,
                               15.7, 4.6),
            {}};
  return a;
}

}  // namespace pep
