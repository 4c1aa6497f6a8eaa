"""pion_electroproduction.evaluate: the console's numbers bit for bit, broadcasting,
the status of failing points and the errors of bad arguments."""

from __future__ import annotations

import re
import threading
import time

import numpy as np
import pytest

import pion_electroproduction as pep
from reference_runs import CUTOFFS, REFERENCE_RUNS, assert_bitwise_equal, grid_angles, run_file

SEPARATED = [("dST_t.dat", "dsigT_dt"), ("dSL_t.dat", "dsigL_dt"),
             ("dSTT_t.dat", "dsigTT_dt"), ("dSLT_t.dat", "dsigLT_dt")]


# The console's own points against its reference runs: (run, W, Q^2) as typed.
@pytest.mark.parametrize("run, W, Q2", [
    ("choice1-W2.22-Q1.60", 2.22, 1.60),   # the four separated cross sections
    ("choice1-below-threshold", 1.0, 1.0),  # every record NaN
])
def test_separated_cross_sections_are_the_console_records(run, W, Q2):
    result = pep.evaluate(CUTOFFS, W, Q2, theta_rad=grid_angles())
    for name, field in SEPARATED:
        records = run_file(run, name)
        assert_bitwise_equal(result.minus_t_GeV2, records[:, 0])
        assert_bitwise_equal(getattr(result, field), records[:, 1])


def test_below_threshold_points_have_their_status():
    result = pep.evaluate(CUTOFFS, 1.0, 1.0, theta_rad=grid_angles())
    assert (result.status == pep.STATUS_BELOW_THRESHOLD).all()
    assert np.isnan(result.minus_t_min_GeV2).all()


def test_raw_arithmetic_below_threshold_raises_the_console_flag():
    # The console's below-threshold run notes IEEE_INVALID_FLAG: evaluated
    # literally the points give NaN and raise it; checked, nothing is raised.
    raw = pep.evaluate(CUTOFFS, 1.0, 1.0, theta_rad=grid_angles(), raw=True)
    checked = pep.evaluate(CUTOFFS, 1.0, 1.0, theta_rad=grid_angles())
    assert (raw.status == pep.STATUS_BELOW_THRESHOLD).all()
    assert_bitwise_equal(raw.dsigT_dt, run_file("choice1-below-threshold", "dST_t.dat")[:, 1])
    assert raw.raised_flags & pep.FLAG_INVALID
    assert checked.raised_flags == 0
    assert (REFERENCE_RUNS / "choice1-below-threshold" / "stderr.txt").read_text().strip() \
        .endswith("IEEE_INVALID_FLAG")


def test_unseparated_cross_section_is_the_console_record():
    records = run_file("choice2-W1.95-Q0.60", "dSU_t.dat")
    result = pep.evaluate(CUTOFFS, 1.95, 0.60, theta_rad=grid_angles(), epsilon=0.70)
    assert_bitwise_equal(result.minus_t_GeV2, records[:, 0])
    assert_bitwise_equal(result.dsigU_dt, records[:, 1])
    # The helper re-forms the same values from the points of a result.
    plain = pep.evaluate(CUTOFFS, 1.95, 0.60, theta_rad=grid_angles())
    assert_bitwise_equal(pep.sigma_u(plain, 0.70), records[:, 1])


def test_phi_distribution_is_the_console_record():
    records = run_file("choice3-W2.22-Q1.60-t0.20", "dS_t.dat")
    phi = np.arange(1, 361, dtype=np.float64)
    assert_bitwise_equal(phi, records[:, 0])
    result = pep.evaluate(CUTOFFS, 2.22, 1.60, 0.20, epsilon=0.50, phi_deg=phi)
    assert result.shape == (360,)
    assert_bitwise_equal(result.dsig_dt_phi, records[:, 1])
    at_t = pep.evaluate(CUTOFFS, 2.22, 1.60, 0.20)
    assert at_t.shape == ()
    assert_bitwise_equal(pep.dsigma_dt_phi(at_t, 0.50, phi), records[:, 1])


def test_broadcast_grid_equals_the_rows_one_by_one():
    # A (W, -t) grid of shape (3, 4) with a scalar Q^2, integer -t among them;
    # each row evaluated on its own, on one thread, in reversed order.
    W = np.array([[1.8], [2.2], [3.1]])
    t = np.array([0.05, 0.2, 1, 4.0])
    grid = pep.evaluate(CUTOFFS, W, 1.6, t, epsilon=0.4, phi_deg=[[10.0], [90.0], [200.0]])
    assert grid.shape == (3, 4)
    for i in range(3):
        row = pep.evaluate(CUTOFFS, W[i, 0], 1.6, t[::-1], epsilon=0.4,
                           phi_deg=[10.0, 90.0, 200.0][i], threads=1)
        for field in ("dsigT_dt", "dsigL_dt", "dsigTT_dt", "dsigLT_dt", "theta_rad",
                      "minus_t_GeV2", "minus_t_min_GeV2", "minus_t_max_GeV2", "dsigU_dt",
                      "dsig_dt_phi"):
            assert_bitwise_equal(getattr(grid, field)[i], getattr(row, field)[::-1])
        assert np.array_equal(grid.status[i], row.status[::-1])


def test_scalars_give_zero_dimensional_arrays():
    result = pep.evaluate(CUTOFFS, 2.22, 1.60, theta_rad=0.0)
    assert result.dsigT_dt.shape == () and result.status.dtype == np.int32
    assert result.dsigU_dt is None and result.dsig_dt_phi is None
    assert_bitwise_equal(result.dsigT_dt, run_file("choice1-W2.22-Q1.60", "dST_t.dat")[0, 1])


# Points that fail their checks: NaN values and their status, never an exception.
@pytest.mark.parametrize("cutoffs, W, Q2, t, status", [
    (CUTOFFS, 2.2, 1.6, 0.01, pep.STATUS_OUTSIDE_PHYSICAL_REGION),  # -t below -t_min (0.096)
    (CUTOFFS, 2.2, 1.6, 6.0, pep.STATUS_OUTSIDE_PHYSICAL_REGION),   # -t above -t_max (5.004)
    (CUTOFFS, 1.0, 1.6, 0.2, pep.STATUS_BELOW_THRESHOLD),           # W under m_n + m_pi
    # Under m_n - m_pi the square of the pion momentum is positive again.
    (CUTOFFS, 0.79, 1.6, 0.2, pep.STATUS_BELOW_THRESHOLD),
    (CUTOFFS, 0.5, 1.6, 0.2, pep.STATUS_BELOW_THRESHOLD),
    (CUTOFFS, 1e-10, 1.6, 0.2, pep.STATUS_BELOW_THRESHOLD),
    (CUTOFFS, 1e-160, 1.6, 0.2, pep.STATUS_BELOW_THRESHOLD),        # the energies overflow
    (CUTOFFS, 2.2, -1.0, 0.2, pep.STATUS_UNPHYSICAL_INPUT),         # negative Q^2
    ((0.6, 0.0, 0.843), 2.2, 1.6, 0.2, pep.STATUS_UNPHYSICAL_INPUT),  # a zero cut-off
    (CUTOFFS, np.nan, 1.6, 0.2, pep.STATUS_NON_FINITE_INPUT),       # NaN W
    (CUTOFFS, 2.2, np.inf, 0.2, pep.STATUS_NON_FINITE_INPUT),       # infinite Q^2
])
def test_failing_points_give_nan_and_their_status(cutoffs, W, Q2, t, status):
    result = pep.evaluate(cutoffs, [2.2, W], [1.6, Q2], [0.2, t], epsilon=0.5, phi_deg=0.0)
    assert result.status.tolist() == [pep.STATUS_OK if cutoffs == CUTOFFS else status, status]
    for field in ("dsigT_dt", "dsigL_dt", "dsigTT_dt", "dsigLT_dt", "dsigU_dt", "dsig_dt_phi",
                  "theta_rad", "minus_t_GeV2"):
        assert np.isnan(getattr(result, field)[1]), field


# eps and phi are checked with their points: NaN and the status (checked), the
# literal formula with the same status (raw), in evaluate and in the helpers.
@pytest.mark.parametrize("eps, phi, status", [
    (1.5, 0.0, pep.STATUS_UNPHYSICAL_INPUT),
    (-0.1, 0.0, pep.STATUS_UNPHYSICAL_INPUT),
    (np.nan, 0.0, pep.STATUS_NON_FINITE_INPUT),
    (np.inf, 0.0, pep.STATUS_NON_FINITE_INPUT),
    (0.5, np.nan, pep.STATUS_NON_FINITE_INPUT),
    (0.5, -np.inf, pep.STATUS_NON_FINITE_INPUT),
])
def test_epsilon_and_phi_are_checked(eps, phi, status):
    result = pep.evaluate(CUTOFFS, 2.2, 1.6, [0.3, 0.3], epsilon=[0.5, eps], phi_deg=[0.0, phi])
    assert result.status.tolist() == [pep.STATUS_OK, status]
    for field in ("dsigT_dt", "dsigL_dt", "dsigU_dt", "dsig_dt_phi", "theta_rad"):
        assert np.isnan(getattr(result, field)[1]), field
    assert np.isfinite(result.minus_t_min_GeV2[1])
    raw = pep.evaluate(CUTOFFS, 2.2, 1.6, [0.3, 0.3], epsilon=[0.5, eps], phi_deg=[0.0, phi],
                       raw=True)
    assert raw.status.tolist() == [pep.STATUS_OK, status]
    assert_bitwise_equal(raw.dsigL_dt[1], result.dsigL_dt[0])
    plain = pep.evaluate(CUTOFFS, 2.2, 1.6, 0.3)
    assert np.isnan(pep.dsigma_dt_phi(plain, eps, phi))
    if np.isfinite(phi):
        assert np.isnan(pep.sigma_u(plain, eps))


def test_status_texts():
    assert [pep.status_text(c) for c in range(7)] == [
        "ok", "non-finite input", "unphysical input", "below threshold",
        "outside physical region", "non-finite result", "unknown status"]


# Bad arguments: the usual Python exceptions, with a message naming the fault.
@pytest.mark.parametrize("call, error, message", [
    (lambda: pep.evaluate((0.6, 0.8), 2.2, 1.6, 0.2), ValueError, "three"),          # two cut-offs
    (lambda: pep.evaluate((0.6, 0.8, 0.8, 1), 2.2, 1.6, 0.2), ValueError, "three"),  # four
    (lambda: pep.evaluate(0.6, 2.2, 1.6, 0.2), TypeError, "cutoffs"),                # a number
    (lambda: pep.evaluate("0.6", 2.2, 1.6, 0.2), TypeError, "cutoffs"),              # a string
    (lambda: pep.evaluate(("0.6", 0.8, 0.843), 2.2, 1.6, 0.2), TypeError, "cutoffs"),
    (lambda: pep.evaluate(CUTOFFS, [2.2, 2.3], 1.6, [0.1, 0.2, 0.3]), ValueError,
     "broadcast"),                                                                   # shapes
    (lambda: pep.evaluate(CUTOFFS, ["2.2"], 1.6, 0.2), TypeError, "W_GeV"),          # strings
    (lambda: pep.evaluate(CUTOFFS, 2.2, np.array([1.6], dtype=object), 0.2), TypeError,
     "Q2_GeV2"),                                                                     # objects
    (lambda: pep.evaluate(CUTOFFS, 2.2, 1.6, 0.2 + 0j), TypeError, "minus_t_GeV2"),  # complex
    (lambda: pep.evaluate(CUTOFFS, np.array([True, False]), 1.6, 0.2), TypeError,
     "W_GeV"),                                                                       # booleans
    (lambda: pep.evaluate(CUTOFFS, 2.2, 1.6, 0.2, epsilon=True), TypeError, "epsilon"),
    (lambda: pep.evaluate(CUTOFFS, 2.2, None, 0.2), TypeError, "Q2_GeV2"),
    (lambda: pep.evaluate(CUTOFFS, [[2.2], [2.3, 2.4]], 1.6, 0.2), ValueError, "W_GeV"),
    (lambda: pep.evaluate(CUTOFFS, 2.2, 1.6), TypeError, "exactly one"),             # no angle
    (lambda: pep.evaluate(CUTOFFS, 2.2, 1.6, 0.2, theta_rad=0.1), TypeError, "exactly one"),
    (lambda: pep.evaluate(CUTOFFS, 2.2, 1.6, 0.2, phi_deg=10.0), TypeError, "epsilon"),
    (lambda: pep.evaluate(CUTOFFS, 2.2, 1.6, 0.2, threads=-1), ValueError, "threads"),
    (lambda: pep.evaluate(CUTOFFS, 2.2, 1.6, 0.2, threads=1.5), TypeError, "threads"),
    (lambda: pep.sigma_u({"dsigT_dt": 1.0}, 0.5), TypeError, "Result"),
])
def test_bad_arguments_raise(call, error, message):
    with pytest.raises(error, match=message):
        call()


def test_thread_counts_are_capped_by_the_library():
    # Any count, however large, gives the threads of the library's one rule
    # (the machine's hardware threads, one per 64 points) and the same values.
    t = np.linspace(0.1, 1.0, 8 * 64)
    one = pep.evaluate(CUTOFFS, 2.2, 1.6, t, threads=1)
    assert one.threads_used == 1
    every = pep.evaluate(CUTOFFS, 2.2, 1.6, t)
    assert every.threads_used == min(pep._core.max_batch_threads, 8)
    for threads in (10**6, 2**32 - 1, 2**70):
        result = pep.evaluate(CUTOFFS, 2.2, 1.6, t, threads=threads)
        assert result.threads_used == every.threads_used, threads
        assert_bitwise_equal(result.dsigL_dt, one.dsigL_dt)
    assert pep.evaluate(CUTOFFS, 2.2, 1.6, t[:100], threads=10**6).threads_used == 1


def test_version_is_the_project_version():
    cmake = (REFERENCE_RUNS.parents[2] / "CMakeLists.txt").read_text()
    version = re.search(r"project\(PionElectroproduction VERSION ([0-9.]+)", cmake).group(1)
    assert pep.__version__ == version


def test_the_evaluation_runs_with_the_gil_released():
    # While another Python thread is inside evaluate (one library thread, the
    # inputs already contiguous float64), this thread keeps running Python code:
    # it gets on in most tenths of the call. Were the GIL held, it would wait
    # for the whole call and show up in the first and last tenths only.
    theta = np.ascontiguousarray(np.resize(grid_angles(), 200_000))
    W = np.full_like(theta, 2.22)
    Q2 = np.full_like(theta, 1.60)
    window = {}

    def call():
        window["start"] = time.perf_counter()
        pep.evaluate(CUTOFFS, W, Q2, theta_rad=theta, threads=1)
        window["end"] = time.perf_counter()

    worker = threading.Thread(target=call)
    ticks = []
    worker.start()
    while worker.is_alive():
        ticks.append(time.perf_counter())
    worker.join()
    start, end = window["start"], window["end"]
    tenths = {int(10 * (t - start) / (end - start)) for t in ticks if start <= t < end}
    assert len(tenths) >= 6, sorted(tenths)
