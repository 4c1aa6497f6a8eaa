#pragma once
// The model points of a generator's trials evaluated in groups: the trials
// first, first + 1, ... are sampled one by one, the model points of each
// group of 16 evaluated together by the public batch on the calling thread
// (in the lanes of its SIMD set: the same bits as one by one), and each
// trial's event formed from its sample and its point's value. Shared by the
// electron beam's and the photon beam's trials.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "pep/batch.h"
#include "pep/cutoffs.h"
#include "pep/evaluation.h"
#include "pep/generator.h"

namespace pep::detail {

// The model point of a trial: (W, Q^2, -t, eps, phi) as the batch takes
// them; physical false: the trial has no point (no event).
struct TrialModelPoint {
  bool physical = false;
  double W_GeV = 0.0;
  double Q2_GeV2 = 0.0;
  double minusT_GeV2 = 0.0;
  double epsilon = 0.0;
  double phi_deg = 0.0;
};

// sample(index) -> Sample; pointOf(sample) -> TrialModelPoint;
// eventOf(index, sample, status, dsigma_dt_phi) -> Event for a physical
// trial; failed(index) -> Event for one without a point.
template <class Sample, class SampleOf, class PointOf, class EventOf, class Failed>
void evaluateTrialGroups(const Cutoffs& cutoffs, std::uint64_t first, std::span<Event> out,
                         SampleOf sample, PointOf pointOf, EventOf eventOf, Failed failed) {
  constexpr std::size_t groupSize = 16;
  std::array<Sample, groupSize> samples{};
  std::array<double, groupSize> W{}, Q2{}, minusT{}, epsilon{}, phi{}, dsigma{};
  std::array<Status, groupSize> status{};
  std::array<std::size_t, groupSize> physicalIndex{};
  BatchOptions options{};
  options.threads = 1;
  for (std::size_t begin = 0; begin < out.size(); begin += groupSize) {
    const std::size_t n = std::min(groupSize, out.size() - begin);
    std::size_t m = 0;
    for (std::size_t k = 0; k < n; ++k) {
      samples[k] = sample(first + begin + k);
      const TrialModelPoint p = pointOf(samples[k]);
      if (p.physical) {
        W[m] = p.W_GeV;
        Q2[m] = p.Q2_GeV2;
        minusT[m] = p.minusT_GeV2;
        epsilon[m] = p.epsilon;
        phi[m] = p.phi_deg;
        physicalIndex[m++] = k;
      } else {
        out[begin + k] = failed(first + begin + k);
      }
    }
    PointArrays points{};
    points.W_GeV = std::span<const double>(W).first(m);
    points.Q2_GeV2 = std::span<const double>(Q2).first(m);
    points.angle = std::span<const double>(minusT).first(m);
    points.variable = AngleVariable::minusT;
    points.epsilon = std::span<const double>(epsilon).first(m);
    points.phi_deg = std::span<const double>(phi).first(m);
    ResultArrays results{};
    results.dsig_dt_phi = std::span(dsigma).first(m);
    results.status = std::span(status).first(m);
    const BatchSummary summary = evaluateBatch(cutoffs, points, results, options);
    for (std::size_t j = 0; j < m; ++j) {
      const std::size_t k = physicalIndex[j];
      // A batch refused as a whole (no memory for it) evaluated nothing.
      const Status modelStatus =
          summary.error == BatchError::none ? status[j] : Status::nonFiniteResult;
      out[begin + k] = eventOf(first + begin + k, samples[k], modelStatus, dsigma[j]);
    }
  }
}

}  // namespace pep::detail
