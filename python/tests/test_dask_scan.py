"""evaluate_dask: on a LocalCluster of two worker processes the values of the
local evaluation bit for bit, whatever the blocks; its errors come at once."""

from __future__ import annotations

import os
import pathlib

import dask
import dask.array as da
import numpy as np
import pytest
from distributed import Client, LocalCluster, get_task_stream

import pion_electroproduction as pep
from pion_electroproduction.dask_scan import RESULT_FIELDS, evaluate_dask
from reference_runs import CUTOFFS, assert_bitwise_equal


# Debian's distributed leaks a socket of its own when a worker's HTTP port is
# taken by another cluster running beside these tests (a warning, not a fault).
pytestmark = pytest.mark.filterwarnings(
    "ignore:Exception ignored in. <socket.socket:pytest.PytestUnraisableExceptionWarning")


@pytest.fixture(scope="module")
def client():
    # The worker processes import the package from where this process found it.
    package_parent = str(pathlib.Path(pep.__file__).resolve().parents[1])
    paths = [p for p in os.environ.get("PYTHONPATH", "").split(os.pathsep) if p]
    if package_parent not in paths:
        os.environ["PYTHONPATH"] = os.pathsep.join([package_parent, *paths])
    with LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                      dashboard_address=None) as cluster, Client(cluster) as c:
        yield c


def assert_same_as_local(scan, local):
    with get_task_stream() as stream:
        computed = dask.compute(scan)[0]
    # The blocks were evaluated by the worker processes, by both of them.
    evaluating = {task["worker"] for task in stream.data
                  if "pion-electroproduction-evaluate" in str(task["key"])}
    assert len(evaluating) == 2
    assert set(computed) == {name for name, _ in RESULT_FIELDS
                             if getattr(local, name) is not None}
    for name, values in computed.items():
        expected = getattr(local, name)
        assert values.shape == expected.shape and values.dtype == expected.dtype, name
        if name == "status":
            assert np.array_equal(values, expected)
        else:
            assert_bitwise_equal(values, expected)


def test_grid_on_the_cluster_equals_the_local_evaluation(client):
    # A (W, -t) grid of 4 blocks, with eps and phi, and points that fail: W below
    # threshold and NaN, -t beyond the physical region.
    W = np.array([1.0, 1.9, 2.2, np.nan, 2.8, 3.3])[:, None]
    t = np.concatenate([np.linspace(0.05, 2.0, 47), [6.0, 9.0, 0.01]])[None, :]
    phi = np.linspace(0.0, 360.0, 50)[None, :]
    scan = evaluate_dask(CUTOFFS, da.from_array(W, chunks=3), 1.6,
                         da.from_array(t, chunks=(1, 25)), epsilon=0.7, phi_deg=phi)
    assert scan["dsigT_dt"].numblocks == (2, 2)
    local = pep.evaluate(CUTOFFS, W, 1.6, t, epsilon=0.7, phi_deg=phi)
    assert set(np.unique(local.status)) == {pep.STATUS_OK, pep.STATUS_BELOW_THRESHOLD,
                                            pep.STATUS_NON_FINITE_INPUT,
                                            pep.STATUS_OUTSIDE_PHYSICAL_REGION}
    assert_same_as_local(scan, local)


def test_numpy_arguments_in_given_blocks_at_angles(client):
    theta = np.linspace(0.0, 3.14, 1000)
    scan = evaluate_dask(CUTOFFS, 2.22, np.array([0.6, 1.6])[:, None], theta_rad=theta,
                         chunks=(1, 300), threads_per_task=2)
    assert scan["status"].numblocks == (2, 4)
    assert_same_as_local(scan, pep.evaluate(CUTOFFS, 2.22, np.array([0.6, 1.6])[:, None],
                                            theta_rad=theta))


def test_default_blocks_of_numpy_arguments():
    scan = evaluate_dask(CUTOFFS, np.linspace(1.5, 3.0, 250_001), 1.6, 0.3)
    assert scan["dsigL_dt"].chunks == ((100_000, 100_000, 50_001),)
    with dask.config.set(scheduler="synchronous"):
        scalar = evaluate_dask(CUTOFFS, 2.2, 1.6, 0.3)["dsigL_dt"].compute()
    assert scalar.shape == ()
    assert_bitwise_equal(scalar, pep.evaluate(CUTOFFS, 2.2, 1.6, 0.3).dsigL_dt)


@pytest.mark.parametrize("call, error, message", [
    (lambda: evaluate_dask((0.6, 0.8), 2.2, 1.6, 0.2), ValueError, "three"),
    (lambda: evaluate_dask(CUTOFFS, da.ones(3), 1.6, da.ones(4)), ValueError, "broadcast"),
    (lambda: evaluate_dask(CUTOFFS, da.from_array(np.array(["2.2"])), 1.6, 0.2), TypeError,
     "W_GeV"),
    (lambda: evaluate_dask(CUTOFFS, 2.2, 1.6), TypeError, "exactly one"),
    (lambda: evaluate_dask(CUTOFFS, 2.2, 1.6, 0.2, phi_deg=1.0), TypeError, "epsilon"),
    (lambda: evaluate_dask(CUTOFFS, 2.2, 1.6, 0.2, threads_per_task=-2), ValueError, "threads"),
])
def test_bad_arguments_raise_before_any_computation(call, error, message):
    with pytest.raises(error, match=message):
        call()
