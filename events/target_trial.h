#pragma once
// What the generator (events/generator.cpp) takes from the target and the
// beam (events/target.cpp): the beams of a trial with the spread of the beam
// energy, its vertex, and the beams whose reach the generator prepares.
//
// A trial's third block of uniform numbers, u9..u12 (Philox4x64-10, key
// (seed, stream), counter (index, 2, 0, 0); each word's top 52 bits k give
// (2 k + 1) 2^-53, in (0, 1) exactly), is drawn only when the
// configuration needs it (drawsTargetNumbers): u9, u10 the raster's x, y,
// u11 the z along the target, u12 the beam energy's normal number. Without
// it the trial's beams are the configuration's and its vertex that of a
// point target on the axis (x = y = 0, z the target's offset).

#include <array>
#include <cstdint>

#include "pep/beams.h"
#include "pep/generator.h"
#include "pep/target.h"

namespace pep::detail {

// Whether the trials draw u9..u12: a target of length > 0, a raster of a
// shape and a size > 0, or a beam energy spread > 0.
bool drawsTargetNumbers(const GeneratorConfig& config);

// The beams at the largest electron energy a trial can have (u12 the largest
// uniform number, 1 - 2^-53: g about 8.21 standard deviations); the
// configuration's beams without a spread.
Beams largestTrialBeams(const GeneratorConfig& config);

// A trial's beams (the electron's energy of its own u12) and its vertex.
struct TrialBeam {
  Beams beams;
  Position vertex;
};
TrialBeam trialBeamOf(const GeneratorConfig& config, std::uint64_t stream, std::uint64_t index);

// The four uniform numbers of a trial's block `block` (counter (index, block,
// 0, 0)), each in (0, 1) as u9..u12 are: block 2 is the target's, block 3
// the radiated photons' (u13, u14).
std::array<double, 4> trialBlockUniforms(const GeneratorConfig& config, std::uint64_t stream,
                                         std::uint64_t index, std::uint64_t block);

}  // namespace pep::detail
