"""Wall-clock time of pion_electroproduction.evaluate for the 100 000 points of
bench/python_comparison_benchmark.cpp (the C++ batch evaluation of the same points).

    PYTHONPATH=build-bench/python /usr/bin/python3 python/bench/evaluate_timing.py

The points: W = 2.2 GeV, Q² = 1.6 GeV², θ_i = (i mod 180) π_f / 180, cut-offs
0.6, 0.8, 0.843 GeV; W and Q² are given as scalars (evaluate broadcasts them).
Prints the best and the median wall-clock time of the repetitions and the
median CPU time of the process, in ms, per thread count.
"""

from __future__ import annotations

import argparse
import statistics
import time

import numpy as np

import pion_electroproduction as pep

POINTS = 100_000
PI_SINGLE = float(np.float32(np.pi))


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--repetitions", type=int, default=20)
    arguments = parser.parse_args()
    theta = (np.arange(POINTS) % 180).astype(np.float64) * PI_SINGLE / 180.0
    for threads in (1, 0):
        pep.evaluate((0.6, 0.8, 0.843), 2.2, 1.6, theta_rad=theta, threads=threads)  # warm-up
        times, cpu = [], []
        for _ in range(arguments.repetitions):
            start, start_cpu = time.perf_counter(), time.process_time()
            pep.evaluate((0.6, 0.8, 0.843), 2.2, 1.6, theta_rad=theta, threads=threads)
            times.append(time.perf_counter() - start)
            cpu.append(time.process_time() - start_cpu)
        print(f"evaluate, {POINTS} points, threads={threads}: wall best {1e3 * min(times):.2f} ms, "
              f"median {1e3 * statistics.median(times):.2f} ms; "
              f"process CPU median {1e3 * statistics.median(cpu):.2f} ms")


if __name__ == "__main__":
    main()
