"""A bounded load test of the web page's API on loopback: concurrent clients
posting to /api/evaluate, with the latency of every request.

    PYTHONPATH=build/python /usr/bin/python3 python/bench/server_load.py

It starts ``python3 -m pion_electroproduction serve --port 0`` (a free port on
127.0.0.1) in a process of its own, then

1. 20 clients (threads, one keep-alive connection each) send 2,000 requests of
   the README's point between them: cut-offs 0.6, 0.8, 0.843 GeV, W = 2.2 GeV,
   Q² = 1.6 GeV², θ = 0°, 1°, …, 179° (the console's 180 angles);
2. one client sends 20 requests of 10⁴ points alone (θ = 0:179.982:0.018);
3. 20 clients send 200 requests of 10⁴ points between them;

and prints, for each, the number of requests that did not answer 200 (none
expected), the median and the 99th percentile of the latency and the
requests per second. Not a test: the figures depend on the machine.
"""

from __future__ import annotations

import argparse
import os
import signal
import subprocess
import sys
import threading
import time
from typing import List, Tuple

import httpx
import numpy as np

CUTOFFS = {"pion": 0.6, "rho": 0.8, "nucleon": 0.843}
README_POINT = {"cutoffs_GeV": CUTOFFS, "W_GeV": 2.2, "Q2_GeV2": 1.6,
                "theta_deg": {"start": 0, "stop": 179, "step": 1}}
LARGE = {"cutoffs_GeV": CUTOFFS, "W_GeV": 2.2, "Q2_GeV2": 1.6,
         "theta_deg": {"start": 0, "stop": 179.982, "step": 0.018}, "eps": 0.5}


def start_server() -> Tuple[subprocess.Popen, str]:
    process = subprocess.Popen(
        [sys.executable, "-m", "pion_electroproduction", "serve", "--port", "0"],
        stdout=subprocess.PIPE, text=True, env=dict(os.environ))
    assert process.stdout is not None
    line = process.stdout.readline()
    if "http://" not in line:
        process.kill()
        raise SystemExit(f"the server did not start: {line!r}")
    return process, line.split()[5]


def run_clients(address: str, body: dict, clients: int, requests: int,
                points: int) -> Tuple[List[float], int, float]:
    """Latencies (s), the count of failed requests and the wall time of the whole."""
    latencies: List[float] = []
    failures = [0]
    lock = threading.Lock()
    counts = [requests // clients + (1 if k < requests % clients else 0) for k in range(clients)]
    ready = threading.Barrier(clients + 1)

    def client(count: int) -> None:
        mine: List[float] = []
        failed = 0
        with httpx.Client(base_url=address, timeout=120) as http:
            http.get("api/info")  # the connection is open before the clock starts
            ready.wait()
            for _ in range(count):
                start = time.perf_counter()
                answer = http.post("api/evaluate", json=body)  # the whole body read
                mine.append(time.perf_counter() - start)
                ok = answer.status_code == 200 and answer.json()["points"] == points
                failed += 0 if ok else 1
        with lock:
            latencies.extend(mine)
            failures[0] += failed

    threads = [threading.Thread(target=client, args=(count,)) for count in counts]
    for thread in threads:
        thread.start()
    ready.wait()
    start = time.perf_counter()
    for thread in threads:
        thread.join()
    return latencies, failures[0], time.perf_counter() - start


def report(name: str, latencies: List[float], failures: int, wall_s: float) -> None:
    ms = np.asarray(latencies) * 1e3
    print(f"{name}: {len(ms)} requests, {failures} failed; latency median "
          f"{np.median(ms):.1f} ms, 99th percentile {np.percentile(ms, 99):.1f} ms; "
          f"{len(ms) / wall_s:.0f} requests/s", flush=True)


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--clients", type=int, default=20)
    parser.add_argument("--requests", type=int, default=2000)
    parser.add_argument("--large-alone", type=int, default=20)
    parser.add_argument("--large-requests", type=int, default=200)
    arguments = parser.parse_args()
    process, address = start_server()
    try:
        with httpx.Client(base_url=address) as http:  # warm-up
            for body in (README_POINT, LARGE):
                http.post("api/evaluate", json=body).raise_for_status()
        report(f"README's point (180 values), {arguments.clients} clients",
               *run_clients(address, README_POINT, arguments.clients, arguments.requests, 180))
        report("10^4 points, 1 client",
               *run_clients(address, LARGE, 1, arguments.large_alone, 10_000))
        report(f"10^4 points, {arguments.clients} clients",
               *run_clients(address, LARGE, arguments.clients, arguments.large_requests, 10_000))
    finally:
        process.send_signal(signal.SIGINT)
        process.wait(60)


if __name__ == "__main__":
    main()
