"""The model over dask arrays: scans spread over the workers of a Dask cluster.

Each block of the (broadcast) dask arrays is one task; inside it the points go
through :func:`pion_electroproduction.evaluate`, the library's batch evaluation
with the GIL released. The values are those of the local evaluation, bit for
bit, whatever the blocks and wherever they run.

>>> from dask.distributed import Client
>>> client = Client("scheduler-address:8786")       # or Client(LocalCluster())
>>> import dask, dask.array as da
>>> from pion_electroproduction.dask_scan import evaluate_dask
>>> W = da.linspace(1.8, 3.0, 1000, chunks=100)[:, None]
>>> t = da.linspace(0.1, 1.0, 1000, chunks=500)[None, :]
>>> scan = evaluate_dask((0.6, 0.8, 0.843), W, 1.6, t)
>>> dsigL, status = dask.compute(scan["dsigL_dt"], scan["status"])

The workers must be able to import ``pion_electroproduction`` (install it on
them, or give them its folder in ``PYTHONPATH`` before they start).

Units as in :func:`pion_electroproduction.evaluate`: W in GeV, Q² and −t in
GeV², θ in rad, φ in degrees, cut-offs in GeV, cross sections in μb/GeV².
"""

from __future__ import annotations

from typing import Any, Dict, List, Optional, Sequence, Tuple

import dask.array as da
import numpy as np
from numpy.typing import ArrayLike

from .evaluation import _cutoffs, _threads, evaluate

__all__ = ["evaluate_dask", "RESULT_FIELDS", "DEFAULT_BLOCK_POINTS"]

#: The arrays of a scan: name and dtype, as the attributes of a Result.
RESULT_FIELDS: Tuple[Tuple[str, Any], ...] = (
    ("dsigT_dt", np.float64),
    ("dsigL_dt", np.float64),
    ("dsigTT_dt", np.float64),
    ("dsigLT_dt", np.float64),
    ("theta_rad", np.float64),
    ("minus_t_GeV2", np.float64),
    ("minus_t_min_GeV2", np.float64),
    ("minus_t_max_GeV2", np.float64),
    ("status", np.int32),
    ("dsigU_dt", np.float64),
    ("dsig_dt_phi", np.float64),
)

#: Points per block when no argument is a dask array and no chunks are given.
DEFAULT_BLOCK_POINTS = 100_000


def _record_dtype(fields: List[str]) -> np.dtype:
    kinds = dict(RESULT_FIELDS)
    return np.dtype([(name, kinds[name]) for name in fields])


def _evaluate_block(*blocks: np.ndarray, cutoffs: Tuple[float, float, float],
                    angle_is_theta: bool, with_epsilon: bool, with_phi: bool,
                    threads: int, raw: bool) -> np.ndarray:
    """One task: the points of one block, as a record array of the result fields."""
    W, Q2, angle = blocks[:3]
    epsilon = blocks[3] if with_epsilon else None
    phi = blocks[4] if with_phi else None
    angle_arguments = {"theta_rad": angle} if angle_is_theta else {"minus_t_GeV2": angle}
    result = evaluate(cutoffs, W, Q2, **angle_arguments, epsilon=epsilon, phi_deg=phi,
                      threads=threads, raw=raw)
    fields = _fields(with_epsilon, with_phi)
    records = np.empty(result.shape, dtype=_record_dtype(fields))
    for name in fields:
        records[name] = getattr(result, name)
    return records


def _field(records: np.ndarray, field: str) -> np.ndarray:
    return np.array(records[field], copy=True)


def _default_chunks(shape: Tuple[int, ...]) -> Tuple[int, ...]:
    """Blocks of about DEFAULT_BLOCK_POINTS points, split along the first axis only."""
    if not shape:
        return ()
    rest = max(1, int(np.prod(shape[1:], dtype=np.int64)))
    return (max(1, DEFAULT_BLOCK_POINTS // rest),) + tuple(shape[1:])


def _fields(with_epsilon: bool, with_phi: bool) -> List[str]:
    names = [name for name, _ in RESULT_FIELDS[:9]]
    if with_epsilon:
        names.append("dsigU_dt")
    if with_phi:
        names.append("dsig_dt_phi")
    return names


def _chunks_of_dask_arguments(arrays: List[da.Array], from_dask: List[bool],
                              shape: Tuple[int, ...]) -> Tuple[Tuple[int, ...], ...]:
    """Per dimension the blocks of the first dask argument that spans it; one
    block where none does."""
    target = []
    for d, length in enumerate(shape):
        spanning = [a.chunks[d] for a, is_dask in zip(arrays, from_dask)
                    if is_dask and a.shape[d] == length]
        target.append(spanning[0] if spanning else (length,))
    return tuple(target)


def _as_dask(name: str, value: Any) -> da.Array:
    if value is None:
        raise TypeError(f"{name} must be a real number or an array of them, got None")
    array = value if isinstance(value, da.Array) else da.asarray(np.asarray(value))
    if array.dtype.kind not in "iuf":
        raise TypeError(
            f"{name} must be real numbers (an integer or floating-point array), "
            f"got an array of dtype {array.dtype}"
        )
    return array


def evaluate_dask(
    cutoffs: Sequence[float],
    W_GeV: ArrayLike,
    Q2_GeV2: ArrayLike,
    minus_t_GeV2: Optional[ArrayLike] = None,
    *,
    theta_rad: Optional[ArrayLike] = None,
    epsilon: Optional[ArrayLike] = None,
    phi_deg: Optional[ArrayLike] = None,
    chunks: Any = None,
    threads_per_task: int = 1,
    raw: bool = False,
) -> Dict[str, da.Array]:
    """The model over dask arrays, one block per task.

    The arguments are those of :func:`pion_electroproduction.evaluate`; any of
    W, Q², −t (or θ), ε, φ may be a dask array, a NumPy array or a scalar, and
    they broadcast together. Nothing is computed here: the returned dask
    arrays are evaluated where and when they are computed (``dask.compute``,
    ``.compute()``, ``.persist()``, on the cluster of the active ``Client``).

    Parameters
    ----------
    cutoffs : sequence of three floats
        (Λπ, Λρ, ΛN), GeV.
    W_GeV, Q2_GeV2, minus_t_GeV2 : array_like or dask array
        W (GeV), Q² (GeV²), −t (GeV²). Give exactly one of ``minus_t_GeV2``
        and ``theta_rad``.
    theta_rad, epsilon, phi_deg : array_like or dask array, optional, keyword only
        θ (rad), ε, φ (degrees) as in :func:`~pion_electroproduction.evaluate`.
    chunks : dask chunks, optional
        The blocks of the broadcast arrays (``dask.array.rechunk`` form).
        Default: the blocks of the dask arguments (along each dimension those
        of the first dask argument that spans it); when none is a dask array,
        blocks of 100 000 points along the first axis.
    threads_per_task : int
        Library threads per task (default 1: one task per worker thread;
        0: every core of the worker's machine).
    raw : bool
        As in :func:`~pion_electroproduction.evaluate`.

    Returns
    -------
    dict of str to dask.array.Array
        ``dsigT_dt``, ``dsigL_dt``, ``dsigTT_dt``, ``dsigLT_dt``, ``theta_rad``,
        ``minus_t_GeV2``, ``minus_t_min_GeV2``, ``minus_t_max_GeV2`` (float64),
        ``status`` (int32), and ``dsigU_dt``, ``dsig_dt_phi`` when ε (and φ) are
        given: the attributes of a Result, of the broadcast shape. Arrays
        computed together (``dask.compute(*scan.values())``) share their tasks.

    Raises
    ------
    TypeError, ValueError
        As :func:`~pion_electroproduction.evaluate`, at once (before any
        computation).
    """
    cuts = _cutoffs(cutoffs)
    if (minus_t_GeV2 is None) == (theta_rad is None):
        raise TypeError("give exactly one of minus_t_GeV2 and theta_rad")
    if phi_deg is not None and epsilon is None:
        raise TypeError("phi_deg needs epsilon (dsigma/dt at phi depends on the polarisation)")
    if not isinstance(raw, (bool, np.bool_)):
        raise TypeError(f"raw must be True or False, got {raw!r}")
    threads = _threads(threads_per_task)
    angle_is_theta = theta_rad is not None
    named = [("W_GeV", W_GeV), ("Q2_GeV2", Q2_GeV2),
             ("theta_rad", theta_rad) if angle_is_theta else ("minus_t_GeV2", minus_t_GeV2)]
    if epsilon is not None:
        named.append(("epsilon", epsilon))
    if phi_deg is not None:
        named.append(("phi_deg", phi_deg))
    any_dask = any(isinstance(value, da.Array) for _, value in named)
    arrays = [_as_dask(name, value) for name, value in named]
    try:
        shape = np.broadcast_shapes(*(a.shape for a in arrays))
    except ValueError:
        shapes = ", ".join(f"{name} {a.shape}" for (name, _), a in zip(named, arrays))
        raise ValueError(f"the arguments do not broadcast to one shape: {shapes}") from None
    ndim = len(shape)
    # Every argument with the dimensions of the result, those it broadcasts
    # along of length 1: each task gets its pieces and broadcasts them itself.
    arrays = [a[(np.newaxis,) * (ndim - a.ndim)] for a in arrays]
    if chunks is not None:
        target = da.core.normalize_chunks(chunks, shape, dtype=np.float64)
    elif any_dask:
        target = _chunks_of_dask_arguments(arrays, [isinstance(v, da.Array) for _, v in named],
                                           shape)
    else:
        target = da.core.normalize_chunks(_default_chunks(shape), shape, dtype=np.float64)
    arrays = [
        a.rechunk(tuple(target[d] if a.shape[d] == shape[d] else (1,) for d in range(ndim)))
        for a in arrays
    ]
    fields = _fields(epsilon is not None, phi_deg is not None)
    record = _record_dtype(fields)
    records = da.map_blocks(
        _evaluate_block, *arrays, dtype=record, meta=np.empty((0,) * ndim, dtype=record),
        cutoffs=cuts, angle_is_theta=angle_is_theta, with_epsilon=epsilon is not None,
        with_phi=phi_deg is not None, threads=threads, raw=bool(raw),
        name="pion-electroproduction-evaluate")
    kinds = dict(RESULT_FIELDS)
    return {
        name: records.map_blocks(_field, field=name, dtype=kinds[name],
                                 meta=np.empty((0,) * ndim, dtype=kinds[name]))
        for name in fields
    }
