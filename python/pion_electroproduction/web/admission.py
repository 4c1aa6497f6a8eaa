"""The ways requests take to the worker threads, and the bounds on them.

A request of at most ``small_points`` points takes the small requests' way:
a pool of threads of their own, one evaluation each on one core, at most
``max_small_in_flight`` requests evaluated or waiting. A larger one takes the
large requests' way: one thread, one evaluation at a time (each on every
core), in the order they came, and at most ``max_points_in_flight`` points of
large requests evaluated or waiting.
A request beyond either bound is answered 503 at once, with Retry-After, and
takes no memory; a small request never waits behind a large one.

Every request has :data:`TIME_LIMIT_S` from the moment its body has been
read. A request whose time runs out is answered 503; the work it started stops at its next piece
(:class:`~.columns.Stopped`), and its points count against the bound until
its thread has stopped.
"""

from __future__ import annotations

import asyncio
import concurrent.futures
import os
import threading
import time
from typing import Any, Callable, Optional, TypeVar, cast

import anyio
import anyio.to_thread

from .columns import MANY_POINTS
from .planning import MAX_POINTS, Refusal

__all__ = ["TIME_LIMIT_S", "MAX_POINTS_IN_FLIGHT", "SMALL_POINTS", "MAX_SMALL_IN_FLIGHT",
           "RETRY_AFTER_S", "Lanes"]

#: The longest one request may take from its body read to its answer, seconds.
TIME_LIMIT_S = 30.0
#: The most points of large requests evaluated or waiting at once.
MAX_POINTS_IN_FLIGHT = 4 * MAX_POINTS
#: Requests of at most this many points take the small requests' way (and
#: are evaluated on one thread).
SMALL_POINTS = MANY_POINTS
#: The most small requests evaluated or waiting at once.
MAX_SMALL_IN_FLIGHT = 64
#: The Retry-After of a request beyond the bounds, seconds.
RETRY_AFTER_S = 2

_Result = TypeVar("_Result")


class _Lane:
    """One way to the worker threads: its threads (a pool of its own, each
    held by a request's work until that work has ended) and its bound."""

    def __init__(self, name: str, threads: int, bound: int, unit: str) -> None:
        self.name = name
        self.pool = concurrent.futures.ThreadPoolExecutor(
            max_workers=threads, thread_name_prefix=f"pep-{name}")
        self.bound = bound
        self.unit = unit
        self.in_flight = 0  # requests, or points, evaluated or waiting (under Lanes.lock)


class _Job:
    """The work of one request on a lane: waiting, running, or done; its share
    of the lane's bound given back once, when it ends or is given up before
    it started."""

    def __init__(self, lanes: "Lanes", lane: _Lane, share: int) -> None:
        self.lanes = lanes
        self.lane = lane
        self.share = share
        self.state = "waiting"
        self.stopping = threading.Event()

    def _release(self) -> None:  # under lanes.lock
        self.lane.in_flight -= self.share
        self.state = "done"

    def run(self, work: Callable[[Callable[[], bool]], Any]) -> Any:
        with self.lanes.lock:
            if self.state != "waiting":  # given up before a thread took it
                return None
            self.state = "running"
        try:
            return work(self.stopping.is_set)
        finally:
            with self.lanes.lock:
                self._release()

    def give_up(self) -> None:
        with self.lanes.lock:
            self.stopping.set()
            if self.state == "waiting":
                self._release()


class Lanes:
    """The small and the large requests' ways (see the module's description)."""

    def __init__(self, *, max_points_in_flight: int = MAX_POINTS_IN_FLIGHT,
                 small_points: int = SMALL_POINTS,
                 max_small_in_flight: int = MAX_SMALL_IN_FLIGHT,
                 small_threads: Optional[int] = None) -> None:
        self.lock = threading.Lock()
        self.small_points = small_points
        self.small = _Lane("small", small_threads or max(4, os.cpu_count() or 1),
                           max_small_in_flight, "requests")
        self.large = _Lane("large", 1, max_points_in_flight, "points")

    @property
    def max_points_in_flight(self) -> int:
        return self.large.bound

    def _admit(self, points: int) -> _Job:
        lane = self.small if points <= self.small_points else self.large
        share = 1 if lane is self.small else points
        with self.lock:
            if lane.in_flight + share > lane.bound:
                raise Refusal(503, f"the server has {lane.in_flight} {lane.unit} of {lane.name} "
                                   f"requests in flight, the most it takes ({lane.bound}); "
                                   f"ask again in {RETRY_AFTER_S} s",
                              headers={"Retry-After": str(RETRY_AFTER_S)})
            lane.in_flight += share
        return _Job(self, lane, share)

    async def run(self, points: int, work: Callable[[Callable[[], bool]], _Result],
                  deadline: float, time_limit_s: float) -> _Result:
        """`work(stop)` on a thread of the lane of `points` points, by the
        monotonic `deadline`; `stop()` turns true when the request is given up.
        Raises :class:`~.planning.Refusal` (503) beyond the lane's bound or
        past the deadline (the work then stops at its next piece, and holds its
        thread and its share of the bound until it has)."""
        job = self._admit(points)
        answered = False
        try:
            future = job.lane.pool.submit(job.run, work)
            with anyio.move_on_after(deadline - time.monotonic()):
                result = await asyncio.wrap_future(future)
                answered = True
                return cast(_Result, result)
            raise Refusal(503, f"the evaluation took longer than the limit of {time_limit_s:g} s "
                               "per request; ask for fewer points")
        finally:
            if not answered:
                job.give_up()

    async def plan(self, function: Callable[..., _Result], *arguments: Any,
                   deadline: float, time_limit_s: float) -> _Result:
        """A short step of a request (its planning) on a worker thread, outside
        the lanes' bounds, by the `deadline`."""
        with anyio.move_on_after(deadline - time.monotonic()):
            return await anyio.to_thread.run_sync(function, *arguments, cancellable=True)
        raise Refusal(503, f"the evaluation took longer than the limit of {time_limit_s:g} s "
                           "per request; ask for fewer points")

    def in_flight(self) -> dict:
        """The small requests and the points of large requests now in flight."""
        with self.lock:
            return {"small_requests": self.small.in_flight, "large_points": self.large.in_flight}
