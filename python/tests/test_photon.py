"""The real photon, Q² = 0, through Python: bit for bit the C library (the shared
library, called through ctypes) at −t and θ, by W and by the laboratory photon
energy, the beam asymmetry and the polarised photons, and the checks."""

import ctypes

import numpy as np
import pytest

import pion_electroproduction as pe

CUTS = (0.6, 0.8, 0.843)
FIELDS = ("dsig_t_dt", "dsig_l_dt", "dsig_tt_dt", "dsig_lt_dt", "theta", "minus_t",
          "minus_t_min", "minus_t_max", "sigma_t", "sigma_l", "sigma_tt", "sigma_lt",
          "photon_momentum", "pion_momentum")


class PointC(ctypes.Structure):
    _fields_ = [(name, ctypes.c_double) for name in FIELDS] + [("status", ctypes.c_int)]


class CutoffsC(ctypes.Structure):
    _fields_ = [(name, ctypes.c_double) for name in ("pion", "rho", "nucleon")]


@pytest.fixture(scope="module")
def library(build_dir) -> ctypes.CDLL:
    lib = ctypes.CDLL(str(build_dir / "library" / "libpep.so"))
    d = ctypes.c_double
    for name in ("pep_w_from_photon_energy", "pep_photon_energy_from_w"):
        getattr(lib, name).restype = d
        getattr(lib, name).argtypes = [d]
    lib.pep_beam_asymmetry.restype = d
    lib.pep_beam_asymmetry.argtypes = [ctypes.POINTER(PointC)]
    lib.pep_polarised_photon_dsigma_dt.restype = d
    lib.pep_polarised_photon_dsigma_dt.argtypes = [ctypes.POINTER(PointC), d, d]
    for name in ("pep_evaluate_at_minus_t", "pep_evaluate_at_angle"):
        getattr(lib, name).argtypes = [ctypes.POINTER(CutoffsC), d, d, d, ctypes.c_int,
                                       ctypes.POINTER(PointC)]
    return lib


def bits(x) -> np.ndarray:
    return np.asarray(x, dtype=np.float64).view(np.uint64)


def c_point(library, W, t=None, theta=None, raw=False) -> PointC:
    out = PointC()
    cuts = CutoffsC(*CUTS)
    if theta is None:
        library.pep_evaluate_at_minus_t(ctypes.byref(cuts), W, 0.0, t, int(raw), ctypes.byref(out))
    else:
        library.pep_evaluate_at_angle(ctypes.byref(cuts), W, 0.0, theta, int(raw),
                                      ctypes.byref(out))
    return out


ENERGIES = np.array([5.0, 8.0, 0.3, 0.1])  # the last below threshold
MINUS_T = np.array([0.02, 0.3, 1.1, 100.0])  # the last outside the region
DEGREES = np.array([0.0, 0.6, 1.0])
PSI = np.array([0.0, 30.0, 90.0, 200.0])


@pytest.mark.parametrize("raw", [False, True])
def test_photon_point_is_the_c_library_bit_for_bit(library, raw):
    W = pe.w_from_photon_energy(ENERGIES)
    assert (bits(W) == bits([library.pep_w_from_photon_energy(e) for e in ENERGIES])).all()
    assert (bits(pe.photon_energy_from_w(W))
            == bits([library.pep_photon_energy_from_w(w) for w in W])).all()
    grid_W, grid_t = np.meshgrid(W, MINUS_T, indexing="ij")
    r = pe.evaluate(CUTS, grid_W, 0.0, grid_t, raw=raw)
    sigma = pe.beam_asymmetry(r)
    for i, w in enumerate(W):
        for j, t in enumerate(MINUS_T):
            c = c_point(library, w, t=t, raw=raw)
            assert r.status[i, j] == c.status
            for mine, theirs in (("dsigT_dt", "dsig_t_dt"), ("dsigL_dt", "dsig_l_dt"),
                                 ("dsigTT_dt", "dsig_tt_dt"), ("dsigLT_dt", "dsig_lt_dt"),
                                 ("theta_rad", "theta"), ("minus_t_GeV2", "minus_t")):
                assert bits(getattr(r, mine)[i, j]) == bits(getattr(c, theirs)), (mine, w, t)
            assert bits(sigma[i, j]) == bits(library.pep_beam_asymmetry(ctypes.byref(c)))
    # Polarised photons: every degree and angle against the C function (checked).
    if not raw:
        point = pe.evaluate(CUTS, W[0], 0.0, 0.3)
        values = pe.polarised_photon_dsigma_dt(point, DEGREES[:, None], PSI[None, :])
        c = c_point(library, W[0], t=0.3)
        expected = [[library.pep_polarised_photon_dsigma_dt(ctypes.byref(c), p, s) for s in PSI]
                    for p in DEGREES]
        assert (bits(values) == bits(expected)).all()
        assert np.isfinite(values).all()
        # At Q² = 0 the polarised photon is the virtual one at ε = P, φ = ψ.
        phi = pe.dsigma_dt_phi(point, DEGREES[:, None], PSI[None, :])
        assert (bits(values) == bits(phi)).all()


def test_a_polarisation_degree_outside_the_unit_interval_is_refused():
    point = pe.evaluate(CUTS, pe.w_from_photon_energy(5.0), 0.0, 0.3)
    for degrees, named in (([0.5, 1.5], "1.5"), (-1e-300, "-1e-300"), ([[1.0], [np.inf]], "inf"),
                           ([0.0, 1.0000000000000002], "1.0000000000000002")):
        with pytest.raises(ValueError, match=rf"must lie in \[0, 1\], got P = {named}$"):
            pe.polarised_photon_dsigma_dt(point, degrees, 0.0)
    # The ends pass; NaN is NaN; raw arithmetic evaluates the formula at any degree.
    ends = pe.polarised_photon_dsigma_dt(point, [0.0, 1.0, np.nan], 30.0)
    assert np.isfinite(ends[:2]).all() and np.isnan(ends[2])
    raw = pe.evaluate(CUTS, pe.w_from_photon_energy(5.0), 0.0, 0.3, raw=True)
    assert bits(pe.polarised_photon_dsigma_dt(raw, 1.5, 30.0)) == bits(
        pe.dsigma_dt_phi(raw, 1.5, 30.0))


def test_real_photon_values_and_status():
    r = pe.evaluate(CUTS, 3.2, 0.0, 0.3)
    assert r.status == pe.STATUS_OK
    assert bits(r.dsigL_dt) == bits(0.0) and bits(r.dsigLT_dt) == bits(0.0)
    assert pe.beam_asymmetry(r) == -(r.dsigTT_dt / r.dsigT_dt) > 0
    assert pe.evaluate(CUTS, 3.2, -1e-12, 0.3).status == pe.STATUS_UNPHYSICAL_INPUT
    assert np.isnan(pe.w_from_photon_energy(-1.0))
    below = pe.evaluate(CUTS, pe.w_from_photon_energy(0.15), 0.0, theta_rad=0.5)
    assert below.status == pe.STATUS_BELOW_THRESHOLD
