/* The C interface of the model (pep/pep.h): one point at a pion angle, the
 * unseparated cross section, the phi distribution at a given -t, a point
 * below threshold, and a batch of the console's 180 grid angles on two
 * threads. The numbers are printed with 17 significant digits (they read
 * back to the very doubles). */
#include <pep/pep.h>
#include <stdio.h>
#include <stdlib.h>

/* The console's grid angles: i degrees with the model's single-precision pi. */
static double gridAngle(int i) { return pep_radians_from_degrees(i); } /* rad */

enum { angleCount = 180 };

static int check(int error, const char* what) {
  if (error != PEP_ERROR_NONE) {
    fprintf(stderr, "%s: %s\n", what, pep_error_text(error));
    exit(1);
  }
  return error;
}

int main(void) {
  const pep_cutoffs cutoffs = {0.6, 0.8, 0.843}; /* Lambda_pi, Lambda_rho, Lambda_N, GeV */
  pep_point_result r;
  printf("version = %s\n", pep_version());

  /* W = 2.22 GeV, Q^2 = 1.60 GeV^2, theta = 30 degrees. */
  check(pep_evaluate_at_angle(&cutoffs, 2.22, 1.60, gridAngle(30), PEP_CHECKED, &r), "point");
  printf("status(30 deg) = %d (%s)\n", r.status, pep_status_text(r.status));
  printf("-t(30 deg) = %.17g GeV^2\n", r.minus_t);
  printf("dsigma_T/dt(30 deg) = %.17g ub/GeV^2\n", r.dsig_t_dt);
  printf("dsigma_L/dt(30 deg) = %.17g ub/GeV^2\n", r.dsig_l_dt);
  printf("dsigma_TT/dt(30 deg) = %.17g ub/GeV^2\n", r.dsig_tt_dt);
  printf("dsigma_LT/dt(30 deg) = %.17g ub/GeV^2\n", r.dsig_lt_dt);

  /* dsigma_U/dt at W = 1.95 GeV, Q^2 = 0.60 GeV^2, eps = 0.70, 30 degrees. */
  check(pep_evaluate_at_angle(&cutoffs, 1.95, 0.60, gridAngle(30), PEP_CHECKED, &r), "point");
  printf("dsigma_U/dt(W 1.95, Q^2 0.60, eps 0.70, 30 deg) = %.17g ub/GeV^2\n",
         pep_dsigma_u_dt(&r, 0.70));

  /* dsigma/dt at W = 2.22 GeV, Q^2 = 1.60 GeV^2, -t = 0.20 GeV^2, eps = 0.50. */
  check(pep_evaluate_at_minus_t(&cutoffs, 2.22, 1.60, 0.20, PEP_CHECKED, &r), "point");
  printf("dsigma/dt(-t 0.20, eps 0.50, phi 45 deg) = %.17g ub/GeV^2\n",
         pep_dsigma_dt(&r, 0.50, 45.0));

  /* Below threshold: a status and NaN values, no error. */
  check(pep_evaluate_at_angle(&cutoffs, 1.0, 1.0, gridAngle(30), PEP_CHECKED, &r), "point");
  printf("status(W 1.0) = %d (%s)\n", r.status, pep_status_text(r.status));

  /* A batch: the 180 grid angles at W = 2.22 GeV, Q^2 = 1.60 GeV^2. */
  {
    double w[angleCount], q2[angleCount], theta[angleCount], dsigT[angleCount];
    pep_batch_points points = {0};
    pep_batch_results results = {0};
    pep_batch_options options = {2, PEP_CHECKED};
    pep_batch_summary summary;
    int i;
    for (i = 0; i < angleCount; ++i) {
      w[i] = 2.22;
      q2[i] = 1.60;
      theta[i] = gridAngle(i);
    }
    points.n = angleCount;
    points.W_GeV = w;
    points.Q2_GeV2 = q2;
    points.angle = theta;
    points.variable = PEP_THETA;
    results.dsig_t_dt = dsigT;
    check(pep_evaluate_batch(&cutoffs, &points, &results, &options, &summary), "batch");
    printf("batch: %lu points, %lu ok, %d threads\n", (unsigned long)summary.points,
           (unsigned long)summary.status_counts[PEP_OK], summary.threads_used);
    printf("batch dsigma_T/dt(90 deg) = %.17g ub/GeV^2\n", dsigT[90]);
  }
  return 0;
}
