#pragma once
// The generator's real photon beam (pep/photon_beam.h states its sampling
// and weights): what events/generator.cpp hands to it when the
// configuration's photon beam is enabled.

#include <cstdint>
#include <span>

#include "pep/generator.h"

namespace pep::detail {

// The laboratory photon energy of the pi+ n threshold, GeV
// (pep::photonEnergyFromW of the model's M_n + m_pi).
double photonThresholdEnergy_GeV();

// generatorInvalidReason of a photon beam's configuration.
const char* photonInvalidReason(const GeneratorConfig& config);

// The integral of a table's intensity over [low, high] (linear between its rows).
double photonTableIntegral(const PhotonBeam& beam, double low, double high);

// prepareGenerator of a photon beam's configuration.
Generator preparePhotonGenerator(const GeneratorConfig& config);

// The density (per GeV, normalised to 1 over the sampled energies) of the
// prepared spectrum at E_gamma; 0 outside them.
double photonSpectrumDensity(const Generator& generator, double energy_GeV);

// trialEvent of a photon beam's trial.
Event photonTrialEvent(const Generator& generator, std::uint64_t index, std::uint64_t stream);

// The trials first, first + 1, ... of a photon beam into `out`, their model
// points evaluated in groups by the public batch (the same bits as
// photonTrialEvent one by one).
void photonTrialEvents(const Generator& generator, std::uint64_t first, std::uint64_t stream,
                       std::span<Event> out);

}  // namespace pep::detail
