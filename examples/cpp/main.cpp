// dsigma_T/dt and dsigma_L/dt at W = 2.22 GeV, Q^2 = 1.60 GeV^2 and the pion
// angle 30 degrees (the console's grid angle, formed with the model's pi).
#include <pep/angles.h>
#include <pep/evaluation.h>

#include <cstdio>

int main() {
  const pep::Cutoffs cutoffs{0.6, 0.8, 0.843};       // Lambda_pi, Lambda_rho, Lambda_N, GeV
  const double theta = pep::radiansFromDegrees(30);  // rad, with the model's pi
  const pep::PointResult r = pep::evaluateAtAngle(cutoffs, 2.22, 1.60, theta);  // W, Q^2
  if (r.status != pep::Status::ok) {
    std::fprintf(stderr, "%s\n", pep::statusText(r.status));
    return 1;
  }
  std::printf("dsigma_T/dt(30 deg) = %.17g ub/GeV^2\n", r.dsigT_dt);
  std::printf("dsigma_L/dt(30 deg) = %.17g ub/GeV^2\n", r.dsigL_dt);
}
