// The adaptive map of the unit cube (events/adaptive_grid.h) and the
// generator's trials from given uniform numbers (events/given_uniforms.h):
// the map's Jacobian by integrals of known value over a fine lattice, the
// refinement against the sums it was given, and the trials of Philox's own
// numbers against trialEvent bit for bit.

#include "events/adaptive_grid.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "events/given_uniforms.h"
#include "pep/generator.h"

namespace pep::detail {
namespace {

using Grid = AdaptiveGrid;

// A grid refined a few times by the sums of exp(-((x0 - 0.2)/0.05)^2) (1 +
// 30 x1^4) at points of a lattice drawn through it: peaked on axis 0,
// rising on axis 1, flat on the other axes.
Grid trainedGrid() {
  Grid grid;
  for (int iteration = 0; iteration < 4; ++iteration) {
    Grid::Sums sums;
    constexpr int n = 4000;
    for (int k = 0; k < n; ++k) {
      // A lattice of the cube: axis j at the fractional part of (k + 0.5) a_j.
      const double a[Grid::dims] = {0.754877666, 0.569840291, 0.430159709, 0.324717957,
                                    0.245122334};
      double u[Grid::dims];
      for (std::size_t j = 0; j < Grid::dims; ++j) {
        const double v = (k + 0.5) * a[j];
        u[j] = v - std::floor(v);
      }
      Grid::Bins bins{};
      const double jacobian = grid.map(u, &bins);
      const double z = (u[0] - 0.2) / 0.05;
      const double f = std::exp(-z * z) * (1.0 + 30.0 * std::pow(u[1], 4));
      Grid::add(sums, bins, f * jacobian);
    }
    grid = grid.refined(sums);
  }
  return grid;
}

// dx_axis/du_axis of the map at u by a central difference (the map is
// linear inside an interval; u is not within h of an edge).
double slopeOf(const Grid& grid, const double* u, std::size_t axis) {
  constexpr double h = 1e-4 / static_cast<double>(Grid::bins);
  double up[Grid::dims];
  double down[Grid::dims];
  for (std::size_t j = 0; j < Grid::dims; ++j) {
    up[j] = u[j];
    down[j] = u[j];
  }
  up[axis] += h;
  down[axis] -= h;
  grid.map(up);
  grid.map(down);
  return (up[axis] - down[axis]) / (2.0 * h);
}

// The other axes at the middle of an interval.
constexpr double fixedU = 0.3 + 0.5 / static_cast<double>(Grid::bins);

// The mean of g(x(u)) J(u) over a midpoint lattice of 64 points in each of
// an axis's intervals, the other axes fixed and their slopes (by
// differences) divided out: the integral of g over (0, 1) along that axis.
template <class G>
double integralAlong(const Grid& grid, std::size_t axis, G g) {
  double u[Grid::dims];
  for (double& v : u) {
    v = fixedU;
  }
  double others = 1.0;
  for (std::size_t j = 0; j < Grid::dims; ++j) {
    others *= j == axis ? 1.0 : slopeOf(grid, u, j);
  }
  const int points = 64 * static_cast<int>(Grid::bins);
  double sum = 0.0;
  for (int k = 0; k < points; ++k) {
    double v[Grid::dims];
    for (double& x : v) {
      x = fixedU;
    }
    v[axis] = (k + 0.5) / points;
    const double jacobian = grid.map(v);
    sum += g(v[axis]) * jacobian / others;
  }
  return sum / points;
}

TEST(AdaptiveGrid, TheJacobianIntegratesKnownFunctionsOnEveryAxis) {
  for (const Grid& grid : {Grid{}, trainedGrid()}) {
    for (std::size_t axis = 0; axis < Grid::dims; ++axis) {
      SCOPED_TRACE(axis);
      // The mean of J is the cube's volume 1 (to the rounding of the
      // differences); x^2 integrates to 1/3, and
      // the peak of the training to sqrt(pi) 0.05 erf-limited (0.2 is 4
      // widths from 0).
      EXPECT_NEAR(integralAlong(grid, axis, [](double) { return 1.0; }), 1.0, 1e-9);
      EXPECT_NEAR(integralAlong(grid, axis, [](double x) { return x * x; }), 1.0 / 3.0, 1e-6);
      const double peak = integralAlong(grid, axis, [](double x) {
        const double z = (x - 0.2) / 0.05;
        return std::exp(-z * z);
      });
      EXPECT_NEAR(peak, std::sqrt(std::acos(-1.0)) * 0.05, 1e-5);
    }
  }
  // At points of the cube inside intervals: J is the product of the axes'
  // slopes.
  const Grid grid = trainedGrid();
  for (int k = 0; k < 50; ++k) {
    double u[Grid::dims];
    for (std::size_t j = 0; j < Grid::dims; ++j) {
      const double v = (k + 0.5) * (0.618034 + 0.1 * static_cast<double>(j));
      // The middle half of an interval: no edge within the difference's step.
      const double cell = std::floor((v - std::floor(v)) * Grid::bins);
      u[j] = (cell + 0.25 + 0.5 * (v * 7.0 - std::floor(v * 7.0))) / Grid::bins;
    }
    double slopes = 1.0;
    for (std::size_t j = 0; j < Grid::dims; ++j) {
      slopes *= slopeOf(grid, u, j);
    }
    double x[Grid::dims];
    for (std::size_t j = 0; j < Grid::dims; ++j) {
      x[j] = u[j];
    }
    EXPECT_NEAR(grid.map(x), slopes, 1e-6 * slopes);
  }
}

TEST(AdaptiveGrid, RefinementFollowsTheSumsAndKeepsTheMapMonotone) {
  // Sums on axis 0 in the intervals of [0.25, 0.375) only, on axis 1
  // growing as the interval's index, none on the other axes.
  Grid::Sums sums;
  for (std::size_t i = 16; i < 24; ++i) {
    sums.squares[0][i] = 1.0;
  }
  for (std::size_t i = 0; i < Grid::bins; ++i) {
    sums.squares[1][i] = static_cast<double>(i);
  }
  const Grid identity;
  const Grid refined = identity.refined(sums);
  // Axis 0: most intervals inside the sums' range (a neighbour's share by
  // the smoothing, a tenth of a uniform density elsewhere); axis 1: the
  // upper half of u maps to less than the upper half of x; the rest: as
  // they were, exactly.
  int inside = 0;
  for (std::size_t i = 0; i < Grid::bins; ++i) {
    inside += refined.edges(0)[i] >= 0.23 && refined.edges(0)[i + 1] <= 0.40 ? 1 : 0;
  }
  EXPECT_GT(inside, static_cast<int>(Grid::bins) / 2);
  EXPECT_GT(refined.edges(1)[Grid::bins / 2], 0.55);
  for (std::size_t axis = 2; axis < Grid::dims; ++axis) {
    EXPECT_EQ(refined.edges(axis), identity.edges(axis));
  }
  const Grid grid = trainedGrid();
  // Every axis: 0 and 1 at the ends, increasing; a uniform number at an
  // interval's start maps to its edge, and the map is continuous there; a
  // Jacobian per axis at most 1 / 0.1 (the uniform share mixed in).
  for (std::size_t axis = 0; axis < Grid::dims; ++axis) {
    const auto& e = grid.edges(axis);
    EXPECT_EQ(e[0], 0.0);
    EXPECT_EQ(e[Grid::bins], 1.0);
    for (std::size_t i = 1; i <= Grid::bins; ++i) {
      ASSERT_GT(e[i], e[i - 1]);
      EXPECT_LE(static_cast<double>(Grid::bins) * (e[i] - e[i - 1]), 10.0 + 1e-9);
    }
    for (std::size_t i = 1; i < Grid::bins; ++i) {
      double below[Grid::dims] = {0.5, 0.5, 0.5, 0.5, 0.5};
      double above[Grid::dims] = {0.5, 0.5, 0.5, 0.5, 0.5};
      const double at = static_cast<double>(i) / static_cast<double>(Grid::bins);
      below[axis] = at - 1e-12;
      above[axis] = at;
      grid.map(below);
      grid.map(above);
      EXPECT_EQ(above[axis], e[i]);
      EXPECT_NEAR(below[axis], e[i], 1e-9);
    }
  }
  // No sums: nothing moves.
  const Grid same = grid.refined(Grid::Sums{});
  for (std::size_t axis = 0; axis < Grid::dims; ++axis) {
    EXPECT_EQ(same.edges(axis), grid.edges(axis));
  }
}

bool sameBits(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// Philox's own numbers given back: the events of trialEvent, bit for bit,
// for the window's sampling (with a target's vertex and a beam energy
// spread, whose numbers stay the trials') and inside two spectrometers.
TEST(GivenUniforms, PhiloxsOwnNumbersGiveTheTrialsOfTrialEvent) {
  GeneratorConfig window;
  window.cutoffs = {0.6, 0.8, 0.843};
  window.beams = fixedTargetBeams(6.0);
  window.Q2_GeV2 = {0.5, 3.0};
  window.W_GeV = {1.9, 2.4};
  window.minusT_GeV2 = {0.0, 0.5};
  window.minusTSlope_perGeV2 = 3.0;
  window.seed = 5;
  window.target.length_cm = 10.0;
  window.beamEnergySpread = 1e-3;
  GeneratorConfig arms = window;
  arms.beams = fixedTargetBeams(10.6);
  arms.Q2_GeV2 = noCut;
  arms.W_GeV = noCut;
  arms.minusT_GeV2 = noCut;
  arms.phi_deg = noCut;
  arms.acceptance.electron = {
      AcceptanceKind::spectrometer,
      presetSpectrometer(SpectrometerPreset::hms, DetectedParticle::electron, BeamSide::right, 14.0,
                         5.7),
      {}};
  arms.acceptance.pion = {AcceptanceKind::spectrometer,
                          presetSpectrometer(SpectrometerPreset::shms, DetectedParticle::pion,
                                             BeamSide::left, 15.7, 4.6),
                          {}};
  for (const GeneratorConfig& config : {window, arms}) {
    const Generator g = prepareGenerator(config);
    ASSERT_EQ(g.status, GeneratorStatus::ok);
    for (const std::uint64_t stream : {0U, 2U}) {
      constexpr std::uint64_t first = 1000;
      std::vector<TrialUniforms> u;
      for (std::uint64_t k = 0; k < 100; ++k) {
        u.push_back(trialUniforms(g, stream, first + k));
      }
      std::vector<Event> out(u.size());
      trialEventsOfUniforms(g, first, stream, u, out);
      int physical = 0;
      for (std::size_t k = 0; k < out.size(); ++k) {
        const Event e = trialEvent(g, first + k, stream);
        ASSERT_EQ(out[k].physical, e.physical) << k;
        EXPECT_EQ(out[k].index, e.index);
        EXPECT_TRUE(sameBits(out[k].trialWeight_nb, e.trialWeight_nb)) << k;
        EXPECT_TRUE(sameBits(out[k].electron.E_GeV, e.electron.E_GeV) || !e.physical);
        EXPECT_TRUE(sameBits(out[k].vertex.z_mm, e.vertex.z_mm));
        physical += e.physical ? 1 : 0;
      }
      EXPECT_GT(physical, 50);
    }
  }
}

}  // namespace
}  // namespace pep::detail
