"""A fuzz target of the web API's request planning: a JSON body in, the points
of the request or its refusal out (``pion_electroproduction.web.plan_body``).

    PYTHONPATH=build/python /usr/bin/python3 fuzz/web_request_fuzz.py \\
        [--seconds S | --runs N] [--seed K] [--artifacts DIR] CORPUS-OR-FILE ...

It runs every seed (the files of the folders given, e.g.
fuzz/corpus/web_request), then bodies made from them by random mutations,
seeded (``--seed``): of the JSON tree (a value replaced by an extreme number,
NaN, infinity, an integer beyond the doubles, a text, a boolean, null, a list,
an object; a number nudged; a field dropped, added or moved to another axis;
a range's step set so that it has exactly the limit's count of values or one
more) and of the bytes (flipped, inserted, deleted, duplicated, truncated),
each under the server's body limit; a body with an outcome not seen before
joins the seeds. Each is planned with a limit of points drawn among a few,
1 to 10⁵. A body must give either

- a refusal (:class:`~pion_electroproduction.web.Refusal`) of status 400 or
  422, its detail a text or a list of items each with a "field" and a "msg"
  text, or
- a plan of at most the limit's points, each value of each axis finite, the
  axes' texts for the scan command reading back as the same values (a list
  value by value, a range by the scan command's count and values);

anything else (another exception, a warning, a plan beyond the limit, a
value that is not finite) is a failure: the body is written to the artifacts folder and
printed in hex, and the run ends with status 1. Standard library only (and
the package). Python has no coverage-guided fuzzer in Debian: this one is
guided by the outcomes it has seen.
"""

from __future__ import annotations

import argparse
import copy
import hashlib
import json
import math
import pathlib
import random
import sys
import time
import traceback
import warnings
from typing import Any, Callable, Dict, List, Optional, Tuple

import numpy as np

from pion_electroproduction.web import MAX_BODY_BYTES, MAX_POINTS, Refusal, plan_body
from pion_electroproduction.web.planning import _range_count, _range_values

LIMITS = (1, 2, 7, 180, 1000, MAX_POINTS)
FIELDS = ("cutoffs_GeV", "W_GeV", "Q2_GeV2", "minus_t_GeV2", "theta_deg", "eps", "phi_deg",
          "observables", "pion", "rho", "nucleon", "start", "stop", "step", "values")
AXES = ("minus_t_GeV2", "theta_deg", "phi_deg")
TOKENS = (b"NaN", b"-Infinity", b"Infinity", b"1e999", b"-0", b"5e-324", b'"tmin"', b"null",
          b"true", b"{", b"}", b"[", b"]", b",", b":", b'"', b"\\u0000", b"\xff", b"1" * 30,
          b"0.30000000000000004", b"1.7976931348623157e308")
POOL_LIMIT = 2000


def interesting(rng: random.Random) -> Any:
    return rng.choice([
        0, -0.0, 1, -1, 0.5, 2.2, 1.6, 0.843, 180, 179.99999, 360, 1e-300, 5e-324,
        2.2250738585072014e-308, 1e300, 1.7976931348623157e308, -1.7976931348623157e308,
        math.nan, math.inf, -math.inf, 10**400, -(10**400), 2**53, 2**53 + 1, "tmin", "", "x",
        True, False, None, [], {}, [0.2], [0.2] * 50, {"values": [0.2]},
        {"start": 0, "stop": 1, "step": 0.1}, {"start": "tmin", "stop": 1, "step": 1e-5},
        ["dsigT_dt", "dsig_dt"], ["sigma"]])


def nudge(rng: random.Random, value: Any) -> Any:
    try:
        value = float(value)
    except OverflowError:  # an integer beyond the doubles
        return rng.choice([1e308, -1e308, 0])
    if not math.isfinite(value):
        return rng.choice([0.0, 1.0, -value])
    scale = float(f"1e{rng.randint(-330, 330)}")  # 0 or inf beyond the doubles
    return rng.choice([
        -value, value * scale if value else scale, math.nextafter(value, math.inf),
        math.nextafter(value, -math.inf), value * (1 + 1e-9), value * (1 - 1e-9),
        value + rng.uniform(-1, 1), value * 2, value / 3])


def nodes(tree: Any, path: Tuple[Any, ...] = ()) -> List[Tuple[Tuple[Any, ...], Any]]:
    found = [(path, tree)]
    if isinstance(tree, dict):
        for key, value in tree.items():
            found += nodes(value, (*path, key))
    elif isinstance(tree, list):
        for index, value in enumerate(tree[:20]):
            found += nodes(value, (*path, index))
    return found


def replace(tree: Any, path: Tuple[Any, ...], value: Any) -> Any:
    if not path:
        return value
    parent = tree
    for key in path[:-1]:
        parent = parent[key]
    parent[path[-1]] = value
    return tree


def near_the_limit(rng: random.Random, tree: Any, limit: int) -> Any:
    """A range whose count is the limit, or one more (the boundary of the limit)."""
    if not isinstance(tree, dict):
        return tree
    axes = [name for name in AXES if isinstance(tree.get(name), dict)]
    if not axes:
        return tree
    axis = tree[rng.choice(axes)]
    start = axis.get("start", 0.1)
    if not isinstance(start, float) or not math.isfinite(start):
        start = 0.1
    count = limit + rng.choice([0, 1])
    step = rng.choice([0.5, 1e-3, 1e-6, 0.1])
    axis.pop("values", None)
    axis.update(start=start, stop=start + (count - 1) * step, step=step)
    return tree


def mutate_tree(rng: random.Random, tree: Any, limit: int, pool: List[bytes]) -> Any:
    tree = copy.deepcopy(tree)
    for _ in range(rng.choice((1, 1, 1, 2, 3))):
        choice = rng.random()
        path, node = rng.choice(nodes(tree))
        if choice < 0.35:
            tree = replace(tree, path, interesting(rng))
        elif choice < 0.55 and isinstance(node, (int, float)) and not isinstance(node, bool):
            tree = replace(tree, path, nudge(rng, node))
        elif choice < 0.65 and isinstance(node, dict) and node:
            del node[rng.choice(list(node))]
        elif choice < 0.75 and isinstance(node, dict):
            node[rng.choice(FIELDS)] = interesting(rng)
        elif choice < 0.82 and isinstance(tree, dict):
            present = [name for name in AXES if name in tree]
            if present:
                tree[rng.choice(AXES)] = tree.pop(rng.choice(present))
        elif choice < 0.90:
            tree = near_the_limit(rng, tree, limit)
        elif choice < 0.95 and isinstance(node, list):
            node.extend(node[: rng.randint(0, 40)])
        else:  # a subtree of another body
            try:
                other = json.loads(rng.choice(pool))
            except (ValueError, RecursionError):
                continue
            tree = replace(tree, path, rng.choice(nodes(other))[1])
    return tree


def mutate_bytes(rng: random.Random, body: bytes) -> bytes:
    data = bytearray(body)
    for _ in range(rng.randint(1, 4)):
        choice = rng.random()
        where = rng.randint(0, len(data))
        if choice < 0.25 and data:
            data[min(where, len(data) - 1)] ^= 1 << rng.randint(0, 7)
        elif choice < 0.55:
            data[where:where] = rng.choice(TOKENS)
        elif choice < 0.75 and data:
            del data[where:where + rng.randint(1, 16)]
        elif choice < 0.9 and data:
            piece = data[where:where + rng.randint(1, 64)]
            data[where:where] = piece
        else:
            del data[where:]
    return bytes(data)


def mutate(rng: random.Random, body: bytes, limit: int, pool: List[bytes]) -> bytes:
    if rng.random() < 0.75:
        try:
            tree = json.loads(body)
        except (ValueError, RecursionError):
            tree = None
        if tree is not None:
            try:
                text = json.dumps(mutate_tree(rng, tree, limit, pool))
            except (ValueError, RecursionError, OverflowError):  # beyond the mutations
                text = None
            if text is not None:
                return text.encode()[:MAX_BODY_BYTES]
    return mutate_bytes(rng, body)[:MAX_BODY_BYTES]


class Failure(Exception):
    pass


def check_axis(name: str, axis: Any) -> None:
    values = axis.values
    if len(values) == 0:
        raise Failure(f"{name}: no values")
    if not np.isfinite(values).all():
        raise Failure(f"{name}: a value that is not finite: {values[~np.isfinite(values)][:3]}")
    if axis.is_range:
        start, stop, step = (float(part) for part in axis.text.split(":"))
        if (start, stop, step) != (axis.start, axis.stop, axis.step):
            raise Failure(f"{name}: the range's text {axis.text!r} is not its numbers")
        count = _range_count(start, stop, step)
        formed = _range_values(start, step, int(count))
        if count != len(values) or formed.tobytes() != values.tobytes():
            raise Failure(f"{name}: {len(values)} values, the scan command forms {count:g}")
    else:
        read = np.array([float(part) for part in axis.text.split(",")])
        if read.tobytes() != values.tobytes():
            raise Failure(f"{name}: the list's text does not read back as its values")


def outcome(body: bytes, limit: int) -> Tuple[Any, ...]:
    """The outcome of one body (a signature), or raises Failure."""
    try:
        plan = plan_body(body, limit)
    except Refusal as refusal:
        if refusal.status_code not in (400, 422):
            raise Failure(f"a refusal of status {refusal.status_code}") from refusal
        detail = refusal.detail
        if isinstance(detail, str):
            return ("refusal", refusal.status_code, detail[:40])
        if not isinstance(detail, list) or not detail:
            raise Failure(f"a refusal whose detail is {detail!r}")
        for item in detail:
            if not (isinstance(item, dict) and isinstance(item.get("field"), str)
                    and isinstance(item.get("msg"), str)):
                raise Failure(f"a refusal's item without a field and a message: {item!r}")
        json.dumps(detail, allow_nan=False)  # the answer can be written
        return ("refusal", refusal.status_code,
                tuple(sorted({str(item.get("type")) for item in detail})),
                tuple(sorted({item["field"].split(".")[0] for item in detail})))
    except Exception as error:
        raise Failure(f"{type(error).__name__}: {error}") from error
    if plan.points > limit:
        raise Failure(f"{plan.points} points planned, more than the limit of {limit}")
    check_axis("the angle axis", plan.angle)
    if plan.phi is not None:
        check_axis("phi", plan.phi)
    phi_count = 1 if plan.phi is None else len(plan.phi.values)
    if plan.points != len(plan.angle.values) * phi_count:
        raise Failure("the plan's points are not the product of its axes")
    return ("plan", plan.angle_is_theta, plan.angle.is_range, plan.phi is not None,
            plan.eps is not None, plan.observables, plan.points == limit)


def report_failure(body: bytes, error: Failure, artifacts: pathlib.Path) -> None:
    artifacts.mkdir(parents=True, exist_ok=True)
    path = artifacts / ("crash-" + hashlib.sha1(body).hexdigest())
    path.write_bytes(body)
    print(f"web_request: FAILURE: {error}", flush=True)
    traceback.print_exception(error)
    print(f"--- reproducer {path} ({len(body)} bytes):")
    for begin in range(0, min(len(body), 640), 16):
        print(" " + " ".join(f"{b:02x}" for b in body[begin:begin + 16]))


def read_seeds(paths: List[str]) -> List[bytes]:
    seeds = []
    for name in paths:
        path = pathlib.Path(name)
        files = sorted(p for p in path.iterdir() if p.is_file()) if path.is_dir() else [path]
        seeds += [file.read_bytes() for file in files]
    if not seeds:
        raise SystemExit("web_request: no seeds")
    return seeds


def run(seeds: List[bytes], keep_going: Callable[[int], bool], rng: random.Random,
        artifacts: pathlib.Path) -> int:
    # The bodies to mutate: those that were planned, and the others (refused).
    planned: List[bytes] = []
    pool = list(seeds)
    seen: Dict[Tuple[Any, ...], int] = {}
    runs = 0
    queue = [(seed, limit) for seed in seeds for limit in (MAX_POINTS, 1)]
    while queue or keep_going(runs):
        if queue:
            body, limit = queue.pop(0)
        else:
            limit = rng.choice(LIMITS)
            parent = rng.choice(planned if planned and rng.random() < 0.6 else pool)
            body = mutate(rng, parent, limit, pool)
        runs += 1
        try:
            signature = outcome(body, limit)
        except Failure as error:
            report_failure(body, error, artifacts)
            return 1
        if signature not in seen:
            seen[signature] = 0
            chosen = planned if signature[0] == "plan" else pool
            if len(chosen) < POOL_LIMIT:
                chosen.append(body)
        seen[signature] += 1
    plans = sum(n for s, n in seen.items() if s[0] == "plan")
    refusals = {code: sum(n for s, n in seen.items() if s[0] == "refusal" and s[1] == code)
                for code in (400, 422)}
    print(f"web_request: {runs} bodies ({len(seeds)} seeds), {len(seen)} outcomes: "
          f"{plans} plans, {refusals[422]} refusals of 422, {refusals[400]} of 400; "
          f"{len(planned) + len(pool)} bodies in the pool; no failure", flush=True)
    return 0


def main(argv: Optional[List[str]] = None) -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("paths", nargs="+", help="seed folders or files")
    bound = parser.add_mutually_exclusive_group()
    bound.add_argument("--seconds", type=float, default=None, help="run for this long")
    bound.add_argument("--runs", type=int, default=None, help="run this many mutated bodies")
    parser.add_argument("--seed", type=int, default=1, help="the random generator's seed")
    parser.add_argument("--artifacts", default="fuzz-artifacts",
                        help="the folder of the reproducers of failures")
    arguments = parser.parse_args(argv)
    warnings.simplefilter("error")  # a warning (NumPy's overflow, say) is a failure
    seeds = read_seeds(arguments.paths)
    rng = random.Random(arguments.seed)
    if arguments.seconds is not None:
        end = time.monotonic() + arguments.seconds

        def keep_going(runs: int) -> bool:
            return time.monotonic() < end
    else:
        total = len(seeds) * 2 + (arguments.runs or 0)

        def keep_going(runs: int) -> bool:
            return runs < total
    print(f"web_request: seed {arguments.seed}, {len(seeds)} seeds", flush=True)
    return run(seeds, keep_going, rng, pathlib.Path(arguments.artifacts))


if __name__ == "__main__":
    sys.exit(main())
