// Form factors: the worked example at Q^2 = 1 GeV^2 and the limiting cases.

#include "model/form_factors.h"

#include <gtest/gtest.h>

#include <cmath>

#include "model/model_constants.h"

namespace pep {

TEST(FormFactors, WorkedExampleAtOneGev2AndOneGevCutoff) {
  // Q^2 = 1000000 MeV^2 and a 1 GeV cut-off: monopole exactly 1/2, dipole
  // exactly 1/4, tau = 0.28397657796747966, F1 = 0.34913926939129225.
  EXPECT_EQ(pionFormFactor(1.0e6, 1.0), 0.5);
  EXPECT_EQ(rhoFormFactor(1.0e6, 1.0), 0.5);
  EXPECT_EQ(dipoleFormFactor(1.0e6, 1.0), 0.25);
  EXPECT_EQ(1.0e6 * 0.25 / (protonMass * protonMass), 0.28397657796747966);
  EXPECT_EQ(diracFormFactor(1.0e6, 1.0, protonMass), 0.34913926939129225);
  const FormFactors f = computeFormFactors(1.0e6, 1.0, 1.0, 1.0);
  EXPECT_EQ(f.pion, 0.5);
  EXPECT_EQ(f.rho, 0.5);
  EXPECT_EQ(f.dirac, 0.34913926939129225);
}

TEST(FormFactors, LimitingCases) {
  struct Row {
    const char* name;
    double q2;
    double cutoff;
    double monopole;
    double dipole;
    double dirac;
  };
  const double nan = std::nan("");
  const Row rows[] = {
      {"real photon", 0.0, 0.843, 1.0, 1.0, 1.0},
      {"zero cut-off, Q^2 > 0", 1.0e6, 0.0, 0.0, 0.0, 0.0},
      {"zero cut-off, Q^2 = 0: 0/0", 0.0, 0.0, nan, nan, nan},
  };
  for (const Row& r : rows) {
    const auto same = [](double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; };
    EXPECT_TRUE(same(pionFormFactor(r.q2, r.cutoff), r.monopole)) << r.name;
    EXPECT_TRUE(same(dipoleFormFactor(r.q2, r.cutoff), r.dipole)) << r.name;
    EXPECT_TRUE(same(diracFormFactor(r.q2, r.cutoff, protonMass), r.dirac)) << r.name;
  }
  // A negative cut-off enters squared; the pion and rho monopoles are one function.
  EXPECT_EQ(pionFormFactor(1.6e6, -0.6), pionFormFactor(1.6e6, 0.6));
  EXPECT_EQ(dipoleFormFactor(1.6e6, -0.843), dipoleFormFactor(1.6e6, 0.843));
  EXPECT_EQ(rhoFormFactor(1.6e6, 0.8), pionFormFactor(1.6e6, 0.8));
}

}  // namespace pep
