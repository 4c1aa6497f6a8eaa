/* The C interface used from C89 (compiled with -std=c89 -pedantic-errors):
 * the reference point W = 2.22 GeV, Q^2 = 1.60 GeV^2 at the grid angle 30
 * degrees, and its dsigma_U/dt at eps = 0.7, for c_api_test.cpp to compare
 * with the C++ interface. */
#include "pep/pep.h"

int c89EvaluateReferencePoint(pep_point_result* result);
double c89UnseparatedAtReferencePoint(const pep_point_result* result);

int c89EvaluateReferencePoint(pep_point_result* result) {
  pep_cutoffs cutoffs;
  cutoffs.pion = 0.6;
  cutoffs.rho = 0.8;
  cutoffs.nucleon = 0.843;
  return pep_evaluate_at_angle(&cutoffs, 2.22, 1.60, pep_radians_from_degrees(30), PEP_CHECKED,
                               result);
}

double c89UnseparatedAtReferencePoint(const pep_point_result* result) {
  return pep_dsigma_u_dt(result, 0.7);
}
