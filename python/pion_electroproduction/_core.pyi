"""The compiled part of pion_electroproduction (pybind11): the library's batch
evaluation over flat float64 arrays. Use pion_electroproduction.evaluate."""

from typing import Any, Dict, List, Optional, Tuple

import numpy as np
import numpy.typing as npt

version: str
status_count: int
status_ok: int
status_non_finite_input: int
status_unphysical_input: int
status_below_threshold: int
status_outside_physical_region: int
status_non_finite_result: int
model_pi: float
flag_invalid: int
flag_divide_by_zero: int
flag_overflow: int
flag_underflow: int
flag_denormal: int
max_batch_threads: int
min_points_per_batch_thread: int

def status_text(code: int) -> str: ...
def evaluate_flat(
    pion: float,
    rho: float,
    nucleon: float,
    W_GeV: npt.NDArray[np.float64],
    Q2_GeV2: npt.NDArray[np.float64],
    angle: npt.NDArray[np.float64],
    angle_is_theta: bool,
    epsilon: Optional[npt.NDArray[np.float64]],
    phi_deg: Optional[npt.NDArray[np.float64]],
    threads: int,
    raw: bool,
) -> dict: ...
def w_from_photon_energy(photon_energy_GeV: npt.NDArray[np.float64]) -> npt.NDArray[np.float64]: ...
def photon_energy_from_w(W_GeV: npt.NDArray[np.float64]) -> npt.NDArray[np.float64]: ...
def photon_flat(
    pion: float,
    rho: float,
    nucleon: float,
    W_GeV: npt.NDArray[np.float64],
    Q2_GeV2: npt.NDArray[np.float64],
    angle: npt.NDArray[np.float64],
    angle_is_theta: bool,
    degree: npt.NDArray[np.float64],
    psi_deg: npt.NDArray[np.float64],
    raw: bool,
) -> dict: ...

# The lepton level (binding/lepton_module.cpp); use pion_electroproduction.lepton.
proton_mass_GeV: float
neutron_mass_GeV: float
pion_mass_GeV: float
electron_mass_GeV: float
largest_electron_mass_ratio: float
smallest_Q2_GeV2: float
default_max_model_evaluations: int
model_phi_offset_from_trento_deg: float

def lepton_status_text(code: int) -> str: ...
def window_status_text(code: int) -> str: ...
def lepton_kinematics_flat(
    setup: int, electron_energy_GeV: float, proton_energy_GeV: float, input: int,
    a: npt.NDArray[np.float64], b: npt.NDArray[np.float64], phi_e_rad: npt.NDArray[np.float64],
) -> dict: ...
def final_state_flat(
    setup: int, electron_energy_GeV: float, proton_energy_GeV: float, input: int,
    a: npt.NDArray[np.float64], b: npt.NDArray[np.float64], phi_e_rad: npt.NDArray[np.float64],
    minus_t_GeV2: npt.NDArray[np.float64], phi_deg: npt.NDArray[np.float64],
) -> dict: ...
def lepton_cross_section_flat(
    pion: float, rho: float, nucleon: float, setup: int, electron_energy_GeV: float,
    proton_energy_GeV: float, input: int, a: npt.NDArray[np.float64],
    b: npt.NDArray[np.float64], phi_e_rad: npt.NDArray[np.float64],
    minus_t_GeV2: npt.NDArray[np.float64], phi_deg: npt.NDArray[np.float64],
) -> dict: ...
def integrate_window(
    pion: float, rho: float, nucleon: float, setup: int, electron_energy_GeV: float,
    proton_energy_GeV: float, variables: int, ranges: list, relative_tolerance: float,
    max_depth: int, max_evaluations: int, cancel: Any = None,
) -> dict: ...
RUN_FIELDS: Tuple[str, ...]
RUN_DEFAULTS: Dict[str, Any]
LARGEST_CHUNK_TRIALS: int
def run_fields_of(run: Any) -> Tuple[Any, ...]: ...
def run_options(run: Any) -> List[Tuple[str, str]]: ...
def read_run_options(options: List[Tuple[str, str]]) -> Tuple[Any, ...]: ...
def read_options_text(text: str) -> Tuple[Any, ...]: ...
def options_text(run: Any) -> str: ...
def parse_cutoffs(text: str) -> Tuple[float, float, float]: ...
def generator_status(run: Any) -> int: ...
def generator_status_text(code: int) -> str: ...
def generator_invalid_reason(run: Any) -> Optional[str]: ...
def find_envelope(run: Any, trials: int, safety: float) -> dict: ...
def generate_trials(
    run: Any, envelope_nb: float, first: int, count: int,
) -> Tuple[npt.NDArray[Any], dict]: ...
def largest_t_slope(run: Any, trials: int) -> float: ...
def shortest_text(x: float) -> str: ...
def run_record(options: list, weighted: bool) -> dict: ...
def event_file_start(format: int, record: dict) -> bytes: ...
def event_text(
    format: int, record: dict, events: npt.NDArray[Any], running: npt.NDArray[Any],
    first_number: int,
) -> bytes: ...
def event_file_end(format: int) -> bytes: ...
def read_hepmc3(path: str) -> Tuple[npt.NDArray[Any], npt.NDArray[Any], dict]: ...
