#pragma once
// The generator's trials (events/generator.cpp) from uniform numbers given in
// place of Philox's: what a map of the unit cube (events/adaptive_grid.h)
// needs to draw the trials at the points it chooses.

#include <array>
#include <cstdint>
#include <span>

#include "pep/generator.h"

namespace pep::detail {

// A trial's uniform numbers u1..u8, in (0, 1) (pep/generator.h: what each
// places).
using TrialUniforms = std::array<double, 8>;

// The Philox numbers u1..u8 of the trial `index` of `stream`.
TrialUniforms trialUniforms(const Generator& generator, std::uint64_t stream, std::uint64_t index);

// The events of the trials first, first + 1, ... of `stream` (out.size() of
// them) drawn from u[k] in place of their Philox u1..u8 (the target's and the
// beam energy's u9..u12 stay the trials' own); their weights are
// d4sigma (or d5sigma) over the density of the draw in those numbers' image,
// as trialEvent's (eventWeight = trialWeight_nb). With Philox's numbers they
// are trialEvent's bit for bit. An electron beam's generator (not a photon
// beam's).
void trialEventsOfUniforms(const Generator& generator, std::uint64_t first, std::uint64_t stream,
                           std::span<const TrialUniforms> u, std::span<Event> out);

}  // namespace pep::detail
