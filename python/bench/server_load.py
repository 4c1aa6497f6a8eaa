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
requests per second. Then, each on a server of its own (so that its peak
memory is that of the load alone),

4. 8 clients send 2 requests of 10⁵ points each (θ = 0:179.9982:0.0018,
   with ε) while one client sends the README's point again and again until
   they are done;
5. the same with 50 clients sending one request of 10⁵ points each;

and prints the latency of the small requests (median and slowest), the
answers of the large ones (200, or 503 when the server has more points in
flight than it takes), their median latency, the server's peak resident
memory and its resident memory 3 s after the load. Not a test: the figures
depend on the machine.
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
LARGEST = {"cutoffs_GeV": CUTOFFS, "W_GeV": 2.2, "Q2_GeV2": 1.6,
           "theta_deg": {"start": 0, "stop": 179.9982, "step": 0.0018}, "eps": 0.5}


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


def memory_kib(pid: int, field: str) -> int:
    """A field of /proc/PID/status in KiB (VmHWM: the peak resident memory)."""
    with open(f"/proc/{pid}/status", encoding="ascii") as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    raise KeyError(field)


def small_under_large(clients: int, each: int) -> None:
    """The README's point, again and again, while `clients` clients each send
    `each` requests of 10⁵ points."""
    process, address = start_server()
    try:
        with httpx.Client(base_url=address, timeout=300) as http:  # warm-up
            for body in (README_POINT, LARGEST):
                http.post("api/evaluate", json=body).raise_for_status()
        codes: List[int] = []
        large_latencies: List[float] = []
        lock = threading.Lock()
        ready = threading.Barrier(clients + 2)
        done = threading.Event()

        def large() -> None:
            with httpx.Client(base_url=address, timeout=300) as http:
                http.get("api/info")
                ready.wait()
                for _ in range(each):
                    start = time.perf_counter()
                    answer = http.post("api/evaluate", json=LARGEST)
                    elapsed = time.perf_counter() - start
                    with lock:
                        codes.append(answer.status_code)
                        if answer.status_code == 200:
                            large_latencies.append(elapsed)

        small_latencies: List[float] = []
        small_failed = [0]

        def small() -> None:
            with httpx.Client(base_url=address, timeout=300) as http:
                http.get("api/info")
                ready.wait()
                time.sleep(0.2)  # the large requests first
                while not done.is_set():
                    start = time.perf_counter()
                    answer = http.post("api/evaluate", json=README_POINT)
                    small_latencies.append(time.perf_counter() - start)
                    small_failed[0] += 0 if answer.status_code == 200 else 1

        threads = [threading.Thread(target=large) for _ in range(clients)]
        watcher = threading.Thread(target=small)
        for thread in [*threads, watcher]:
            thread.start()
        ready.wait()
        for thread in threads:
            thread.join()
        done.set()
        watcher.join()
        peak = memory_kib(process.pid, "VmHWM")
        time.sleep(3)
        after = memory_kib(process.pid, "VmRSS")
        ms = np.asarray(small_latencies) * 1e3
        answers = ", ".join(f"{codes.count(c)} x {c}" for c in sorted(set(codes)))
        large_ms = np.median(large_latencies) * 1e3 if large_latencies else float("nan")
        print(f"README's point under {clients} clients x {each} requests of 10^5 points: "
              f"{len(ms)} small requests, {small_failed[0]} failed, latency median "
              f"{np.median(ms):.0f} ms, slowest {ms.max():.0f} ms; large: {answers}, median "
              f"{large_ms:.0f} ms when answered; server memory peak {peak / 1024:.0f} MiB, "
              f"{after / 1024:.0f} MiB 3 s after", flush=True)
    finally:
        process.send_signal(signal.SIGINT)
        process.wait(60)


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--clients", type=int, default=20)
    parser.add_argument("--requests", type=int, default=2000)
    parser.add_argument("--large-alone", type=int, default=20)
    parser.add_argument("--large-requests", type=int, default=200)
    parser.add_argument("--only-mixed", action="store_true",
                        help="only the small requests under large ones (4 and 5)")
    parser.add_argument("--no-mixed", action="store_true", help="only 1 to 3")
    arguments = parser.parse_args()
    if not arguments.only_mixed:
        uniform(arguments)
    if not arguments.no_mixed:
        small_under_large(8, 2)
        small_under_large(50, 1)


def uniform(arguments: argparse.Namespace) -> None:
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
