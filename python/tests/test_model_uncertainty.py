"""Model-uncertainty bands: the rule's nine cut-off sets, a band that contains
the central curve and is the min and max of the sets evaluated one by one,
and a band that collapses onto the central values bit for bit."""

from __future__ import annotations

import numpy as np
import pytest

import pion_electroproduction as pep
from reference_runs import CUTOFFS, assert_bitwise_equal, grid_angles

SEPARATED = ("dsigT_dt", "dsigL_dt", "dsigTT_dt", "dsigLT_dt")


def test_the_nine_sets_in_the_rules_order():
    sets = pep.band_cutoff_sets((0.6, 0.8, 0.843), 0.1, 0.05)
    rhos = (0.8 - 0.1, 0.8, 0.8 + 0.1)
    nucleons = (0.843 - 0.05, 0.843, 0.843 + 0.05)
    assert sets == tuple((0.6, r, n) for r in rhos for n in nucleons)
    assert sets[4] == (0.6, 0.8, 0.843)


@pytest.mark.parametrize("ranges, error", [
    ((-0.1, 0.1), ValueError), ((0.1, float("nan")), ValueError),
    ((float("inf"), 0.1), ValueError), (("a", 0.1), TypeError),
])
def test_ranges_that_are_no_variation_are_refused(ranges, error):
    with pytest.raises(error, match="range_GeV"):
        pep.evaluate_band(CUTOFFS, 2.2, 1.6, 0.2, rho_range_GeV=ranges[0],
                          nucleon_range_GeV=ranges[1])


def test_band_is_min_and_max_of_the_sets_and_contains_the_centre():
    t = np.linspace(0.15, 1.5, 30)
    band = pep.evaluate_band(CUTOFFS, 2.2, 1.6, t[:, None], epsilon=[0.3, 0.7],
                             phi_deg=[30.0, 200.0])
    assert band.central.shape == (30, 2)
    one_by_one = [pep.evaluate(s, 2.2, 1.6, t[:, None], epsilon=[0.3, 0.7], phi_deg=[30.0, 200.0])
                  for s in band.cutoff_sets]
    assert sorted(band.lower) == sorted(SEPARATED + ("dsigU_dt", "dsig_dt_phi"))
    for name in band.lower:
        values = np.stack([getattr(r, name) for r in one_by_one])
        assert_bitwise_equal(getattr(band.central, name), values[4])
        assert_bitwise_equal(band.lower[name], values.min(axis=0))
        assert_bitwise_equal(band.upper[name], values.max(axis=0))
        centre = getattr(band.central, name)
        assert (band.lower[name] <= centre).all() and (centre <= band.upper[name]).all()
    # The variations change the transverse cross sections (rho exchange): a real band.
    assert (band.upper["dsigT_dt"] > band.lower["dsigT_dt"]).all()


def test_band_collapses_onto_the_centre_with_zero_ranges():
    angles = grid_angles()
    band = pep.evaluate_band(CUTOFFS, 2.22, 1.6, theta_rad=angles, epsilon=0.5,
                             rho_range_GeV=0.0, nucleon_range_GeV=0.0)
    central = pep.evaluate(CUTOFFS, 2.22, 1.6, theta_rad=angles, epsilon=0.5)
    for name in band.lower:
        assert_bitwise_equal(band.lower[name], getattr(central, name))
        assert_bitwise_equal(band.upper[name], getattr(central, name))


def test_points_that_are_not_ok_under_a_set_are_ignored_and_the_centres_failures_kept():
    # Lambda_N - 0.9 GeV is not positive: those three sets give NaN, the band is
    # that of the other six; a point outside the physical region stays NaN.
    band = pep.evaluate_band(CUTOFFS, 2.2, 1.6, [0.2, 50.0], nucleon_range_GeV=0.9)
    assert band.cutoff_sets[0][2] < 0.0
    valid = [pep.evaluate(s, 2.2, 1.6, 0.2).dsigL_dt for s in band.cutoff_sets
             if s[2] > 0.0]
    assert band.lower["dsigL_dt"][0] == min(valid) and band.upper["dsigL_dt"][0] == max(valid)
    assert np.isnan(band.lower["dsigL_dt"][1]) and np.isnan(band.upper["dsigL_dt"][1])
    assert list(band.central.status) == [pep.STATUS_OK, pep.STATUS_OUTSIDE_PHYSICAL_REGION]
