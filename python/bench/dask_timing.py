"""The Dask scan of 10⁶ points on a LocalCluster of two worker processes
(one thread each) against the local evaluation of the same points.

    PYTHONPATH=build-bench/python /usr/bin/python3 python/bench/dask_timing.py

The points: a W × −t grid of 1000 × 1000 at Q² = 1.6 GeV² (W from 1.8 to
3.0 GeV, −t from 0.1 to 1.0 GeV²), cut-offs 0.6, 0.8, 0.843 GeV. Local:
evaluate() on every core (threads=0) and on one thread. Dask: the grid as
dask arrays in blocks of 100 rows (10 tasks of 10⁵ points), one library
thread per task; the time from dask.compute to the NumPy results on the
client, after a warm-up run (the cluster's start is reported on its own).
"""

from __future__ import annotations

import argparse
import os
import pathlib
import statistics
import time

import dask
import dask.array as da
import numpy as np
from distributed import Client, LocalCluster

import pion_electroproduction as pep
from pion_electroproduction.dask_scan import evaluate_dask

CUTOFFS = (0.6, 0.8, 0.843)
SIDE = 1000


def timed(function, repetitions):
    times = []
    for _ in range(repetitions):
        start = time.perf_counter()
        function()
        times.append(time.perf_counter() - start)
    return min(times), statistics.median(times)


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--repetitions", type=int, default=5)
    parser.add_argument("--rows-per-block", type=int, default=100)
    arguments = parser.parse_args()
    W = np.linspace(1.8, 3.0, SIDE)[:, None]
    t = np.linspace(0.1, 1.0, SIDE)[None, :]

    for threads in (0, 1):
        best, median = timed(lambda: pep.evaluate(CUTOFFS, W, 1.6, t, threads=threads),
                             arguments.repetitions)
        print(f"local evaluate, {SIDE * SIDE} points, threads={threads}: "
              f"best {best:.3f} s, median {median:.3f} s")
    local = pep.evaluate(CUTOFFS, W, 1.6, t)

    package_parent = str(pathlib.Path(pep.__file__).resolve().parents[1])
    os.environ["PYTHONPATH"] = os.pathsep.join(
        p for p in (package_parent, os.environ.get("PYTHONPATH", "")) if p)
    start = time.perf_counter()
    with LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                      dashboard_address=None) as cluster, Client(cluster):
        print(f"LocalCluster start (2 worker processes): {time.perf_counter() - start:.2f} s")

        def scan():
            arrays = evaluate_dask(CUTOFFS, da.from_array(W, chunks=(arguments.rows_per_block, 1)),
                                   1.6, t, threads_per_task=1)
            return dask.compute(arrays)[0]

        result = scan()  # warm-up: the workers import the package
        assert all(np.array_equal(result[k], getattr(local, k), equal_nan=True) for k in result)
        best, median = timed(scan, arguments.repetitions)
        print(f"dask scan, {SIDE * SIDE} points, {SIDE // arguments.rows_per_block} tasks on "
              f"2 workers x 1 thread: best {best:.3f} s, median {median:.3f} s")


if __name__ == "__main__":
    main()
