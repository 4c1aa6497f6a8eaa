"""pion_electroproduction.lepton: the values of the C interface (pep/pep_lepton.h of the
shared library, called through ctypes) bit for bit, the broadcasting, the errors at the
Python boundary and the window integral: its bound on the evaluations, its cancellation
and Ctrl-C or SIGTERM in a process that runs it."""

from __future__ import annotations

import ctypes
import math
import os
import signal
import subprocess
import sys
import textwrap
import threading
import time

import numpy as np
import pytest

import pion_electroproduction.lepton as lep

CUTOFFS = (0.6, 0.8, 0.843)
INF = math.inf


class FourMomentum(ctypes.Structure):
    _fields_ = [(name, ctypes.c_double) for name in ("E", "px", "py", "pz")]


class BeamsC(ctypes.Structure):
    _fields_ = [("setup", ctypes.c_int), ("electron", ctypes.c_double), ("proton", ctypes.c_double)]


LEPTON_SCALARS = (
    "scattered_energy_GeV", "scattered_momentum_GeV", "scattered_theta_rad", "scattered_phi_rad",
    "Q2_GeV2", "W_GeV", "nu_GeV", "y", "x_B", "epsilon", "beam_energy_rest_GeV",
    "photon_equivalent_energy_GeV", "flux_Q2W_perGeV3", "flux_xBQ2_perGeV2",
    "flux_electron_perGeVSr", "jacobian_Q2W_GeV2", "jacobian_xBQ2_perGeV",
)
LEPTON_VECTORS = ("beam_electron", "beam_proton", "scattered_electron", "virtual_photon")


class LeptonC(ctypes.Structure):
    _fields_ = ([(name, FourMomentum) for name in LEPTON_VECTORS]
                + [(name, ctypes.c_double) for name in LEPTON_SCALARS] + [("status", ctypes.c_int)])


class FinalC(ctypes.Structure):
    _fields_ = ([(name, FourMomentum) for name in ("electron", "pion", "neutron")]
                + [(name, ctypes.c_double)
                   for name in ("pion_momentum_GeV", "pion_theta_rad", "pion_phi_rad", "theta_cm_rad")]
                + [("status", ctypes.c_int)])


SECTIONS = ("dsigma_dt_ubPerGeV2", "d4sigma_dQ2dWdtdphi_nbPerGeV5Rad",
            "d4sigma_dxBdQ2dtdphi_nbPerGeV4Rad", "d5sigma_dEdOmegadtdphi_nbPerGeV3SrRad")


class SectionC(ctypes.Structure):
    _fields_ = ([(name, ctypes.c_double) for name in SECTIONS]
                + [("status", ctypes.c_int), ("model_status", ctypes.c_int)])


class Cutoffs(ctypes.Structure):
    _fields_ = [(name, ctypes.c_double) for name in ("pion", "rho", "nucleon")]


class RangeC(ctypes.Structure):
    _fields_ = [("low", ctypes.c_double), ("high", ctypes.c_double)]


WINDOW_RANGES = ("Q2", "W", "xB", "t", "phi", "theta_e", "E_prime", "theta_pi", "p_pi")


class WindowC(ctypes.Structure):
    _fields_ = [("variables", ctypes.c_int)] + [(name, RangeC) for name in WINDOW_RANGES]


class OptionsC(ctypes.Structure):
    _fields_ = [("tolerance", ctypes.c_double), ("depth", ctypes.c_uint),
                ("max_evaluations", ctypes.c_size_t), ("cancelled", ctypes.c_void_p),
                ("context", ctypes.c_void_p)]


class IntegralC(ctypes.Structure):
    _fields_ = [("sigma", ctypes.c_double), ("error", ctypes.c_double),
                ("evaluations", ctypes.c_size_t), ("status", ctypes.c_int)]


@pytest.fixture(scope="module")
def library(build_dir) -> ctypes.CDLL:
    return ctypes.CDLL(str(build_dir / "library" / "libpep.so"))


def c_beams(beams: lep.Beams) -> BeamsC:
    return BeamsC(0 if beams.setup == "fixed-target" else 1, beams.electron_energy_GeV,
                  beams.proton_energy_GeV)


def same(a: float, b: float) -> bool:
    return np.float64(a).tobytes() == np.float64(b).tobytes()


# A fixed target, a collider and one where y is 1e-9 (eps within rounding of 1).
SETUPS = (lep.fixed_target(6.0), lep.collider(10.0, 100.0), lep.collider(1e4, 1e4))
# (input of the C function, kwargs) per kind of electron variables.
POINTS = (
    ("pep_lepton_at_q2_w", dict(Q2_GeV2=[1.5, 0.5, 1.0], W_GeV=[2.2, 1.8, 0.5])),
    ("pep_lepton_at_xb_q2", dict(x_B=[0.3, 0.1, 1.5], Q2_GeV2=[1.5, 0.5, 1.0])),
    ("pep_lepton_from_electron", dict(E_prime_GeV=[2.0, 3.0, 1e-4], theta_e_rad=[0.4, 2.5, 0.1])),
)


@pytest.mark.parametrize("beams", SETUPS, ids=("fixed-target", "collider", "small-y"))
@pytest.mark.parametrize("function, variables", POINTS, ids=("Q2-W", "xB-Q2", "electron"))
def test_every_value_is_the_c_interfaces_bit_for_bit(library, beams, function, variables):
    phi_e = [0.3, -1.0, 2.0]
    minus_t, phi = [0.4, 0.1, 0.4], [77.0, 200.0, 5.0]
    k = lep.lepton_kinematics(beams, phi_e_rad=phi_e, **variables)
    f = lep.final_state(beams, minus_t, phi, phi_e_rad=phi_e, **variables)
    x = lep.lepton_cross_section(CUTOFFS, beams, minus_t, phi, phi_e_rad=phi_e, **variables)
    first, second = (np.asarray(v, dtype=float) for v in variables.values())
    assert set(k.status) != {0}  # the third point of each row fails
    for i in range(3):
        lc = LeptonC()
        assert getattr(library, function)(ctypes.byref(c_beams(beams)), ctypes.c_double(first[i]),
                                          ctypes.c_double(second[i]), ctypes.c_double(phi_e[i]),
                                          ctypes.byref(lc)) == 0
        for name in LEPTON_SCALARS:
            assert same(getattr(k, name)[i], getattr(lc, name)), name
        for name in LEPTON_VECTORS:
            v = getattr(lc, name)
            assert all(same(a, b) for a, b in zip(getattr(k, name)[i], (v.E, v.px, v.py, v.pz)))
        assert k.status[i] == lc.status
        if k.status[i] == lep.LEPTON_OK:
            assert all(math.isfinite(getattr(lc, name)) for name in LEPTON_SCALARS)
        fc = FinalC()
        assert library.pep_final_state_at(ctypes.byref(lc), ctypes.c_double(minus_t[i]),
                                          ctypes.c_double(phi[i]), ctypes.byref(fc)) == 0
        for name in ("electron", "pion", "neutron"):
            v = getattr(fc, name)
            assert all(same(a, b) for a, b in zip(getattr(f, name)[i], (v.E, v.px, v.py, v.pz)))
        for name in ("pion_momentum_GeV", "pion_theta_rad", "pion_phi_rad", "theta_cm_rad"):
            assert same(getattr(f, name)[i], getattr(fc, name)), name
        assert f.status[i] == fc.status
        xc = SectionC()
        assert library.pep_lepton_cross_section_at(
            ctypes.byref(Cutoffs(*CUTOFFS)), ctypes.byref(lc), ctypes.c_double(minus_t[i]),
            ctypes.c_double(phi[i]), ctypes.byref(xc)) == 0
        for name in SECTIONS:
            assert same(getattr(x, name)[i], getattr(xc, name)), name
        assert (x.status[i], x.model_status[i]) == (xc.status, xc.model_status)


def test_the_window_integral_is_the_c_interfaces_bit_for_bit(library):
    beams = lep.fixed_target(6.0)
    r = lep.integrate_window(CUTOFFS, beams, Q2_GeV2=(0.5, 3.0), W_GeV=(1.9, 2.4),
                             minus_t_GeV2=(0.0, 0.5), electron_theta_rad=(0.25, 0.5),
                             relative_tolerance=1e-3, max_depth=10)
    window = WindowC(0, RangeC(0.5, 3.0), RangeC(1.9, 2.4), RangeC(0.0, 0.0), RangeC(0.0, 0.5),
                     RangeC(0.0, 360.0), RangeC(0.25, 0.5), RangeC(-INF, INF), RangeC(-INF, INF),
                     RangeC(-INF, INF))
    out = IntegralC()
    assert library.pep_integrate_window(ctypes.byref(Cutoffs(*CUTOFFS)),
                                        ctypes.byref(c_beams(beams)), ctypes.byref(window),
                                        ctypes.byref(OptionsC(1e-3, 10)), ctypes.byref(out)) == 0
    assert same(r.sigma_nb, out.sigma) and same(r.error_nb, out.error)
    assert (r.model_evaluations, r.status) == (out.evaluations, out.status)
    assert r.converged and r.sigma_nb > 0 and r.error_nb <= 1e-3 * r.sigma_nb
    bounded = lep.integrate_window(CUTOFFS, beams, Q2_GeV2=(0.5, 3.0), W_GeV=(1.9, 2.4),
                                   minus_t_GeV2=(0.0, 0.5), electron_theta_rad=(0.25, 0.5),
                                   relative_tolerance=1e-300, max_evaluations=4000)
    assert library.pep_integrate_window(ctypes.byref(Cutoffs(*CUTOFFS)),
                                        ctypes.byref(c_beams(beams)), ctypes.byref(window),
                                        ctypes.byref(OptionsC(1e-300, 12, 4000)),
                                        ctypes.byref(out)) == 0
    assert same(bounded.sigma_nb, out.sigma) and same(bounded.error_nb, out.error)
    assert bounded.status == out.status == lep.WINDOW_TOLERANCE_NOT_REACHED
    assert bounded.model_evaluations == out.evaluations >= 4000


def test_the_arguments_broadcast():
    beams = lep.collider(18.0, 275.0)
    k = lep.lepton_kinematics(beams, Q2_GeV2=np.array([[1.0], [2.0], [4.0]]), W_GeV=[2.0, 3.0])
    assert k.Q2_GeV2.shape == (3, 2) and k.scattered_electron.shape == (3, 2, 4)
    assert np.all(k.ok)
    np.testing.assert_allclose(k.Q2_GeV2, [[1.0, 1.0], [2.0, 2.0], [4.0, 4.0]], rtol=1e-12)
    f = lep.final_state(beams, 0.5, np.linspace(0.0, 360.0, 5), Q2_GeV2=2.0, W_GeV=2.5)
    assert f.pion.shape == (5, 4) and f.status.dtype == np.int32
    x = lep.lepton_cross_section(CUTOFFS, beams, 0.5, 10.0, Q2_GeV2=2.0, W_GeV=2.5)
    assert x.d4sigma_dQ2dWdtdphi_nbPerGeV5Rad.shape == () and x.ok
    # The collider's invariant cross section is the fixed target's at the same collision.
    fixed = lep.fixed_target(float(k.beam_energy_rest_GeV[0, 0]))
    y = lep.lepton_cross_section(CUTOFFS, fixed, 0.5, 10.0, Q2_GeV2=2.0, W_GeV=2.5)
    np.testing.assert_allclose(y.d4sigma_dQ2dWdtdphi_nbPerGeV5Rad,
                               x.d4sigma_dQ2dWdtdphi_nbPerGeV5Rad, rtol=1e-12)


def test_points_that_fail_give_nan_and_their_status_without_raising():
    k = lep.lepton_kinematics(lep.fixed_target(6.0), Q2_GeV2=[1.0, -1.0, np.nan], W_GeV=2.0)
    assert list(k.status) == [0, 3, 1]
    assert np.isnan(k.epsilon[1:]).all()
    assert lep.lepton_status_text(3) == "unphysical kinematics"
    assert lep.window_status_text(3) == "empty window"
    # theta_e = 0 at E' = 3 GeV: Q^2 = 1.3e-7 GeV^2, m_e^2/Q^2 = 2; the smallest Q^2 itself
    # is taken.
    small = lep.SMALLEST_Q2_GEV2
    assert small == pytest.approx(lep.ELECTRON_MASS_GEV ** 2 / lep.LARGEST_ELECTRON_MASS_RATIO)
    k = lep.lepton_kinematics(lep.fixed_target(6.0), E_prime_GeV=3.0, theta_e_rad=0.0)
    assert k.status == 7 and np.isnan(k.Q2_GeV2)
    assert lep.lepton_status_text(7) == "electron mass not negligible"
    k = lep.lepton_kinematics(lep.fixed_target(6.0), Q2_GeV2=[np.nextafter(small, 0), small],
                              W_GeV=2.0)
    assert list(k.status) == [7, 0]


def test_a_colliders_proton_may_be_at_rest():
    beams = lep.collider(6.0, lep.PROTON_MASS_GEV)
    k = lep.lepton_kinematics(beams, Q2_GeV2=1.5, W_GeV=2.2)
    fixed = lep.lepton_kinematics(lep.fixed_target(6.0), Q2_GeV2=1.5, W_GeV=2.2)
    assert k.ok and k.flux_Q2W_perGeV3 == pytest.approx(fixed.flux_Q2W_perGeV3, rel=1e-14)
    with pytest.raises(ValueError):
        lep.collider(6.0, np.nextafter(lep.PROTON_MASS_GEV, 0.0))


FIXED = lep.fixed_target(6.0)
WINDOW = dict(Q2_GeV2=(1.0, 2.0), W_GeV=(2.0, 2.2), minus_t_GeV2=(0.0, 0.5))


@pytest.mark.parametrize("phi", [(-360.0, 720.0), (0.0, 1e300), (0.0, np.nextafter(360.0, 361))])
def test_a_phi_range_longer_than_a_turn_is_refused_by_name(phi):
    with pytest.raises(ValueError, match="the phi range is longer than 360 degrees"):
        lep.integrate_window(CUTOFFS, FIXED, **WINDOW, phi_deg=phi)


def test_a_q2_range_of_many_decades_finds_its_physical_part():
    wide = lep.integrate_window(CUTOFFS, FIXED, **{**WINDOW, "Q2_GeV2": (1e-300, 1e300)})
    physical = lep.integrate_window(CUTOFFS, FIXED,
                                    **{**WINDOW, "Q2_GeV2": (lep.SMALLEST_Q2_GEV2, 20.0)})
    assert wide.converged and physical.converged
    assert abs(wide.sigma_nb - physical.sigma_nb) <= wide.error_nb + physical.error_nb
    with pytest.raises(lep.EmptyWindowError):
        lep.integrate_window(CUTOFFS, FIXED, **{**WINDOW, "Q2_GeV2": (0.01, 0.2)})


def test_the_bound_on_the_evaluations_gives_the_estimate_so_far():
    converged = lep.integrate_window(CUTOFFS, FIXED, **WINDOW, relative_tolerance=1e-9,
                                     max_depth=20)
    r = lep.integrate_window(CUTOFFS, FIXED, **WINDOW, relative_tolerance=1e-300,
                             max_evaluations=20000)
    assert r.status == lep.WINDOW_TOLERANCE_NOT_REACHED and not r.converged
    assert 20000 <= r.model_evaluations <= 70000
    assert abs(r.sigma_nb - converged.sigma_nb) <= r.error_nb < 0.01 * r.sigma_nb
    for bad in (0, -5, 2.5, True):
        with pytest.raises(ValueError):
            lep.integrate_window(CUTOFFS, FIXED, **WINDOW, max_evaluations=bad)


def test_a_set_cancel_event_ends_the_integral():
    stop = threading.Event()
    stop.set()
    with pytest.raises(lep.WindowCancelled):
        lep.integrate_window(CUTOFFS, FIXED, **WINDOW, relative_tolerance=1e-300, cancel=stop)
    # Set from another thread while the integral runs on this one.
    stop.clear()
    timer = threading.Timer(0.2, stop.set)
    timer.start()
    with pytest.raises(lep.WindowCancelled):
        lep.integrate_window(CUTOFFS, FIXED, **WINDOW, relative_tolerance=1e-300, cancel=stop)
    timer.join()
    with pytest.raises(TypeError):
        lep.integrate_window(CUTOFFS, FIXED, **WINDOW, cancel=True)


# A process that integrates a window that cannot converge (tolerance 1e-300: some 30 s
# until the bound) on its main thread, or its bins on threads as `plot events` does,
# with the ending signals handled as the package's commands handle them (a handler that
# raises); it says when it starts and how it ended.
CHILD = textwrap.dedent("""
    import signal, sys
    import pion_electroproduction.lepton as lep
    from pion_electroproduction import events

    class Ended(BaseException):
        pass

    def end(number, frame):
        raise Ended(number)

    signal.signal(signal.SIGTERM, end)
    window = dict(Q2_GeV2=(1.0, 2.0), W_GeV=(2.0, 2.2), minus_t_GeV2=(0.0, 0.5))
    print("started", flush=True)
    try:
        if sys.argv[1] == "window":
            lep.integrate_window((0.6, 0.8, 0.843), lep.fixed_target(6.0), **window,
                                 relative_tolerance=1e-300)
        else:
            config = events.generator_config((0.6, 0.8, 0.843), beam_energy_GeV=6.0, seed=1,
                                             **window)
            events.expected_bin_sigmas(config, "W_GeV", [2.0, 2.05, 2.1, 2.15, 2.2],
                                       relative_tolerance=1e-300)
    except KeyboardInterrupt:
        print("KeyboardInterrupt", flush=True)
    except Ended as ended:
        print("ended by", ended.args[0], flush=True)
    else:
        print("finished", flush=True)
""")


@pytest.mark.parametrize("how, number, said", [
    ("window", signal.SIGINT, "KeyboardInterrupt"),
    ("window", signal.SIGTERM, f"ended by {int(signal.SIGTERM)}"),
    ("bins", signal.SIGINT, "KeyboardInterrupt"),
    ("bins", signal.SIGTERM, f"ended by {int(signal.SIGTERM)}"),
])
def test_a_signal_ends_a_running_integral_promptly(how, number, said):
    child = subprocess.Popen([sys.executable, "-c", CHILD, how], stdout=subprocess.PIPE,
                             text=True, env=dict(os.environ))
    assert child.stdout is not None
    try:
        assert child.stdout.readline() == "started\n"
        time.sleep(1.0)  # well inside the integral, which runs for tens of seconds
        child.send_signal(number)
        sent = time.monotonic()
        out, _ = child.communicate(timeout=20)
        print(f"{how}, signal {int(number)}: ended {time.monotonic() - sent:.3f} s after it")
    finally:
        child.kill()
        child.wait()
    assert out == said + "\n"
    assert child.returncode == 0


@pytest.mark.parametrize("call, error", [
    (lambda: lep.lepton_kinematics(lep.fixed_target(6.0), Q2_GeV2=1.0), TypeError),
    (lambda: lep.lepton_kinematics(lep.fixed_target(6.0), Q2_GeV2=1.0, W_GeV=2.0, x_B=0.3),
     TypeError),
    (lambda: lep.lepton_kinematics("6 GeV", Q2_GeV2=1.0, W_GeV=2.0), TypeError),
    (lambda: lep.lepton_kinematics(lep.fixed_target(6.0), Q2_GeV2=[1.0, 2.0], W_GeV=[2, 3, 4]),
     ValueError),
    (lambda: lep.fixed_target(0.0), ValueError),
    (lambda: lep.collider(10.0, 0.5), ValueError),
    (lambda: lep.integrate_window(CUTOFFS, lep.fixed_target(6.0), Q2_GeV2=(0.5, 3.0),
                                  W_GeV=(1.9, 2.4), minus_t_GeV2=(0.0, 0.5),
                                  phi_deg=(0.0, 400.0)), ValueError),
    (lambda: lep.integrate_window(CUTOFFS, lep.fixed_target(6.0), Q2_GeV2=(0.5, 3.0),
                                  minus_t_GeV2=(0.0, 0.5)), TypeError),
    (lambda: lep.integrate_window(CUTOFFS, lep.fixed_target(6.0), Q2_GeV2=(3.0, 0.5),
                                  W_GeV=(1.9, 2.4), minus_t_GeV2=(0.0, 0.5)), ValueError),
    (lambda: lep.integrate_window(CUTOFFS, lep.fixed_target(6.0), Q2_GeV2=(0.5, 3.0),
                                  W_GeV=(1.0, 1.05), minus_t_GeV2=(0.0, 0.5)), ValueError),
])
def test_unusable_arguments_and_empty_windows_raise(call, error):
    with pytest.raises(error):
        call()


def test_events_and_rates():
    assert lep.expected_events(2.0, 1e6) == 2e6
    assert lep.event_rate_per_s(1.0, 1e35) == pytest.approx(100.0)
    r = lep.integrate_window(CUTOFFS, lep.fixed_target(6.0), Q2_GeV2=(1.0, 1.0), W_GeV=(1.9, 2.4),
                             minus_t_GeV2=(0.0, 0.5))
    assert (r.sigma_nb, r.error_nb, r.converged) == (0.0, 0.0, True)
