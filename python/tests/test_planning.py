"""The planning of an experiment in Python: the spectrometers' presets and
coordinates, the target's luminosity, the rate inside two spectrometers (the
library's and the `rate` command's values bit for bit), what is refused, and
the coverage figure with its command."""

from __future__ import annotations

import math
import subprocess
import sys

import numpy as np
import pytest

from pion_electroproduction import events, lepton, planning, plots
from pion_electroproduction.__main__ import main

CUTOFFS = (0.6, 0.8, 0.843)
BEAM_GEV = 6.0
M_P = lepton.PROTON_MASS_GEV


def hall_c():
    """A Fπ-like setting: the electron in the HMS on the right, the π⁺ in the
    SHMS on the left near q (W about 2.2 GeV, Q² about 1.6 GeV²)."""
    return planning.hms(17.0, 3.04, side="right"), planning.shms(16.0, 2.9, side="left")


def test_the_presets_are_the_nominal_hall_c_spectrometers():
    h, s = hall_c()
    assert (h.preset, h.particle, h.polarity, h.side) == ("hms", "electron", -1, "right")
    assert (s.preset, s.particle, s.polarity, s.side) == ("shms", "pion", 1, "left")
    assert (h.delta, h.in_plane_mrad, h.out_of_plane_mrad) == (
        (-0.1, 0.1), (-27.5, 27.5), (-70.0, 70.0))
    assert (s.delta, s.in_plane_mrad, s.out_of_plane_mrad) == (
        (-0.1, 0.22), (-24.0, 24.0), (-40.0, 40.0))
    assert planning.preset_limits("hms").shape == h.shape
    limits = planning.preset_limits("shms")
    assert (limits.name, limits.central_momentum_GeV, limits.central_angle_deg) == (
        "SHMS", (2.0, 11.0), (5.5, 40.0))
    assert planning.hms(20.0, 2.0, shape="ellipse").shape == "ellipse"
    assert planning.hms(20.0, 2.0, particle="pion").polarity == 1


def solid_angle_by_quadrature(spectrometer, ellipse):
    # dOmega = dx' dy' / (1 + x'^2 + y'^2)^(3/2), midpoint rule on a fine grid.
    n = 2000
    (x0, x1), (y0, y1) = (np.array(r) * 1e-3
                          for r in (spectrometer.out_of_plane_mrad, spectrometer.in_plane_mrad))
    x = x0 + (np.arange(n) + 0.5) * (x1 - x0) / n
    y = y0 + (np.arange(n) + 0.5) * (y1 - y0) / n
    X, Y = np.meshgrid(x, y)
    f = (1 + X**2 + Y**2) ** -1.5
    if ellipse:
        cx, cy, ax, ay = (x0 + x1) / 2, (y0 + y1) / 2, (x1 - x0) / 2, (y1 - y0) / 2
        f = np.where(((X - cx) / ax) ** 2 + ((Y - cy) / ay) ** 2 <= 1.0, f, 0.0)
    return f.sum() * (x1 - x0) * (y1 - y0) / n**2 * 1e3


@pytest.mark.parametrize("shape", ["rectangle", "ellipse"])
def test_the_solid_angle_by_an_independent_quadrature(shape):
    h = planning.hms(20.0, 2.0, shape=shape)
    want = solid_angle_by_quadrature(h, shape == "ellipse")
    assert h.solid_angle_msr == pytest.approx(want, rel=2e-3 if shape == "ellipse" else 1e-6)


@pytest.mark.parametrize("side", ["left", "right"])
def test_coordinates_round_trip_and_the_acceptance_edges(side):
    h = planning.hms(25.0, 2.0, side=side)
    delta = np.array([-0.09, 0.0, 0.05, 0.099])
    x = np.array([-49.0, 0.0, 30.0, 69.9])   # inside the preset's ellipse
    y = np.array([19.0, 0.0, -10.0, -0.5])
    p = h.momentum(delta, x, y, 0.000511)
    assert p.shape == (4, 4)
    assert np.allclose(p[:, 0] ** 2 - (p[:, 1:] ** 2).sum(axis=1), 0.000511**2, atol=1e-12)
    c = h.coordinates(p)
    assert np.allclose(c["delta"], delta, atol=1e-12) and c["forward"].all()
    assert np.allclose(c["out_of_plane_mrad"], x, atol=1e-9)
    assert np.allclose(c["in_plane_mrad"], y, atol=1e-9)
    assert h.contains(p).all()
    # The central ray: in the horizontal plane at theta_0 on its side; dx/dz points down.
    ray = h.direction(0.0, 0.0)
    sign = 1.0 if side == "left" else -1.0
    assert np.allclose(ray, [sign * math.sin(math.radians(25)), 0.0, math.cos(math.radians(25))])
    assert h.direction(10.0, 0.0)[1] < 0.0
    # Just outside each range, and behind the spectrometer.
    outside = h.momentum([0.11, 0.0, 0.0], [0.0, 70.5, 0.0], [0.0, 0.0, 28.0], 0.000511)
    assert not h.contains(outside).any()
    assert not h.contains(-p * np.array([-1, 1, 1, 1])).any()


def test_central_kinematics_by_the_lepton_level():
    h, s = hall_c()
    c = planning.central_kinematics(BEAM_GEV, h, s)
    assert c.physical
    beams = lepton.fixed_target(BEAM_GEV)
    e_prime = math.hypot(3.04, lepton.ELECTRON_MASS_GEV)
    k = lepton.lepton_kinematics(beams, E_prime_GeV=e_prime, theta_e_rad=math.radians(17.0),
                                 phi_e_rad=math.pi)
    assert c.Q2_GeV2 == pytest.approx(float(k.Q2_GeV2), rel=1e-12)
    assert c.W_GeV == pytest.approx(float(k.W_GeV), rel=1e-12)
    assert c.epsilon == pytest.approx(float(k.epsilon), rel=1e-12)
    assert c.x_B == pytest.approx(float(k.x_B), rel=1e-12)
    # The pi+ on the SHMS's ray with the neutron's missing mass.
    q = np.asarray(k.virtual_photon, dtype=np.float64).ravel()
    theta = math.radians(16.0)
    p = c.pion_momentum_GeV
    pion = np.array([math.hypot(p, lepton.PION_MASS_GEV), p * math.sin(theta), 0.0, p * math.cos(theta)])
    missing = q + np.array([M_P, 0, 0, 0]) - pion
    minkowski = lambda v: v[0] ** 2 - v[1] ** 2 - v[2] ** 2 - v[3] ** 2  # noqa: E731
    assert math.sqrt(minkowski(missing)) == pytest.approx(lepton.NEUTRON_MASS_GEV, rel=1e-9)
    assert c.minus_t_GeV2 == pytest.approx(-minkowski(q - pion), rel=1e-9)


def test_the_luminosity_of_a_beam_on_a_target():
    # 50 uA on 10 cm of liquid hydrogen: the header's 1.348e38 cm^-2 s^-1, and the
    # formula (I/e) rho L N_A / M by hand.
    lum = planning.luminosity(50.0, 10.0)
    assert lum == pytest.approx(1.348e38, rel=5e-4)
    assert lum == pytest.approx(50e-6 / 1.602176634e-19 * 0.0723 * 10 * 6.02214076e23 / 1.00794,
                                rel=1e-14)
    assert planning.luminosity(50.0, 10.0, density=0.1623, molar_mass=2.014 / 1) == pytest.approx(
        lum * 0.1623 / 0.0723 * 1.00794 / 2.014, rel=1e-14)
    assert planning.luminosity(0.0, 10.0) == 0.0
    assert planning.Target(length_cm=10.0).protons_per_cm2 == pytest.approx(
        0.0723 * 10 * 6.02214076e23 / 1.00794, rel=1e-14)
    assert planning.expected_counts(2.0, 1e38, 3600.0) == pytest.approx(7.2e8, rel=1e-15)


def test_vertices_and_beam_energies():
    t = planning.Target(length_cm=10.0, z_offset_cm=1.0, raster="square", raster_size_mm=2.0)
    v = planning.vertex_of(t, [0.5, 0.0 + 1e-12, 0.75], [0.5, 0.25, 1.0 - 1e-12], [0.5, 0.0, 1.0])
    assert np.allclose(v[0], [0.0, 0.0, 10.0])       # the centre: z at the offset, mm
    assert np.allclose(v[1, :2], [-1.0, -0.5]) and v[1, 2] == pytest.approx(-40.0)
    assert np.allclose(v[2, :2], [0.5, 1.0]) and v[2, 2] == pytest.approx(60.0)
    disc = planning.Target(raster="disc", raster_size_mm=4.0)
    r = np.hypot(*planning.vertex_of(disc, np.linspace(0.01, 0.99, 50), 0.3, 0.5)[:, :2].T)
    assert r.max() <= 2.0 + 1e-12
    assert planning.beam_energy_of(6.0, 1e-3, 0.5) == 6.0
    # The standard normal's 84.13 % quantile is 1.
    assert float(planning.beam_energy_of(6.0, 1e-3, 0.8413447460685429)) == pytest.approx(
        6.006, rel=1e-9)
    n = [planning.poisson_count(100.0, seed=s) for s in range(200)]
    assert n == [planning.poisson_count(100.0, seed=s) for s in range(200)]
    assert 97 < np.mean(n) < 103


def same_events(a, b):
    """Every field of two event arrays bit for bit (not their padding bytes)."""
    return len(a) == len(b) and all(a[n].tobytes() == b[n].tobytes() for n in a.dtype.names)


RATE = dict(tolerance=0.02, seed=3, luminosity=1e38, time_s=7200.0)


@pytest.fixture(scope="module")
def estimate():
    h, s = hall_c()
    return planning.rate(BEAM_GEV, CUTOFFS, h, s, **RATE)


def test_the_rate_inside_two_spectrometers(estimate):
    r = estimate
    assert r.converged and r.status == planning.RATE_STATUS_OK
    assert r.sigma_nb > 0 and r.error_nb <= 0.02 * r.sigma_nb
    assert r.trials % planning.RATE_BLOCK_TRIALS == 0
    assert r.rate_Hz == r.sigma_nb * 1e-33 * 1e38
    assert r.counts == planning.expected_counts(r.sigma_nb, 1e38, 7200.0)
    assert r.events_per_hour == planning.expected_counts(r.sigma_nb, 1e38, 3600.0)
    assert 0 < r.accepted_share < 1
    # The events are the accepted ones: inside both spectrometers, weighted in nb.
    h, s = hall_c()
    assert len(r.events) == r.coverage.events > 0
    assert h.contains(np.array(r.events["electron"].tolist())).all()
    assert s.contains(np.array(r.events["pion"].tolist())).all()
    assert (r.events["weight"] > 0).all()
    assert np.array_equal(r.events["weight"], r.events["trial_weight_nb"])
    # The coverage surrounds the central kinematics.
    for name in ("Q2_GeV2", "W_GeV", "minus_t_GeV2"):
        q = getattr(r.coverage, name)
        assert q.min <= q.p05 <= q.median <= q.p95 <= q.max
        assert q.min < getattr(r.central, name) < q.max, name
    assert r.coverage == planning.coverage(r.events)


def test_the_rate_is_the_same_on_any_number_of_threads(estimate):
    h, s = hall_c()
    one = planning.rate(BEAM_GEV, CUTOFFS, h, s, **RATE, threads=1)
    assert (one.sigma_nb, one.error_nb, one.trials) == (estimate.sigma_nb, estimate.error_nb,
                                                        estimate.trials)
    assert same_events(one.events, estimate.events)


@pytest.mark.parametrize("make, error, message", [
    (lambda: planning.hms(5.0, 2.0), ValueError, "5"),
    (lambda: planning.shms(20.0, 12.0), ValueError, "12"),
    (lambda: planning.hms(20.0, 2.0, side="up"), ValueError, "side"),
    (lambda: planning.hms(20.0, 2.0, particle="neutron"), ValueError, "neutron"),
    (lambda: planning.hms("20", 2.0), TypeError, "angle_deg"),
    (lambda: planning.luminosity(-1.0, 10.0), ValueError, "beam_current_uA"),
    (lambda: planning.luminosity(50.0, -1.0), ValueError, "-1"),
    (lambda: planning.Target(length_cm=10.0, density_gPerCm3=0.0), ValueError, "0"),
    (lambda: planning.Detector(polar_angle_rad="wide"), TypeError, "polar_angle_rad"),
    (lambda: planning.Acceptance(neutron=planning.hms(20.0, 2.0)), ValueError, "neutron"),
    (lambda: planning.rate(BEAM_GEV, CUTOFFS, *hall_c(), time_s=0), ValueError, "time_s"),
    (lambda: planning.rate(BEAM_GEV, CUTOFFS, *hall_c(), luminosity=-1e38), ValueError,
     "luminosity"),
    (lambda: planning.rate(BEAM_GEV, CUTOFFS, *hall_c(), tolerance=0.0), ValueError,
     "tolerance"),
    (lambda: planning.rate(BEAM_GEV, CUTOFFS, *hall_c(), sampling="vegas"), ValueError,
     "sampling"),
])
def test_what_is_refused_names_the_value(make, error, message):
    with pytest.raises(error, match=message):
        make()


def test_an_acceptance_no_event_reaches_is_refused():
    # The pion's spectrometer on the electron's side, far from q: no physical event.
    electron = planning.hms(17.0, 3.04, side="right")
    pion = planning.shms(39.0, 10.5, side="right")
    with pytest.raises(planning.EmptyAcceptanceError, match="acceptance"):
        planning.rate(BEAM_GEV, CUTOFFS, electron, pion, tolerance=0.1,
                      max_trials=4 * planning.RATE_BLOCK_TRIALS)
    assert issubclass(planning.EmptyAcceptanceError, ValueError)


def test_the_coverage_figure(estimate):
    figure = plots.plot_coverage(estimate.events, central=estimate.central)
    left, polar = [ax for ax in figure.axes if ax.name in ("rectilinear", "polar")
                   and ax.get_label() != "<colorbar>"][:2]
    assert (left.get_xlabel(), left.get_ylabel()) == ("W (GeV)", "Q² (GeV²)")
    assert polar.name == "polar"
    assert (polar.get_xlabel(), polar.get_ylabel()) == ("φ (deg)", "−t (GeV²)")
    bars = [ax for ax in figure.axes if ax.get_label() == "<colorbar>"]
    assert [b.get_ylabel() for b in bars] == ["Σ weights per bin (nb)"] * 2
    # The histogram holds every accepted event's weight.
    mesh = left.collections[0]
    assert mesh.get_array().sum() == pytest.approx(estimate.events["weight"].sum(), rel=1e-12)
    wheel = polar.collections[0]
    assert wheel.get_array().sum() == pytest.approx(estimate.events["weight"].sum(), rel=1e-12)
    assert [t.get_text() for t in left.get_legend().get_texts()] == ["central rays"]
    with pytest.raises(ValueError, match="no events"):
        plots.plot_coverage(estimate.events[:0])


def test_the_coverage_figure_leaves_the_callers_backend_alone():
    script = """
import matplotlib
matplotlib.use("svg")
import numpy as np
from pion_electroproduction import plots
n = 100
plots.plot_coverage({"Q2_GeV2": np.linspace(1, 2, n), "W_GeV": np.linspace(2, 2.4, n),
                     "minus_t_GeV2": np.linspace(0, 0.4, n), "phi_deg": np.linspace(0, 359, n),
                     "weight_nb": np.ones(n)})
import sys
print(matplotlib.get_backend(), "matplotlib.pyplot" in sys.modules)
"""
    run = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    assert run.stdout.split() == ["svg", "False"]


def test_the_plot_command_draws_a_table_of_accepted_events(tmp_path, estimate, capsys):
    table = tmp_path / "accepted.csv"
    run = events.GeneratorRun(CUTOFFS, lepton.fixed_target(BEAM_GEV), (0.5, 3.0), (1.9, 2.4),
                              (0.0, 0.5), weighted=True)
    events.write_kinematics_table(table, estimate.events, events.run_record(run))
    out = tmp_path / "coverage.svg"
    assert main(["plot", "coverage", str(table), "--bins", "10", "-o", str(out)]) == 0
    assert capsys.readouterr().out == f"{out}\n"
    assert "<svg" in out.read_text()
    assert main(["plot", "coverage", str(tmp_path / "none.csv"), "-o", str(out)]) == 2
    assert "none.csv" in capsys.readouterr().err


def hall_c_run(**more):
    """The setting of hall_c() as the run record's options (those of generate and rate)."""
    return events.GeneratorRun(CUTOFFS, lepton.fixed_target(BEAM_GEV), electron_arm="hms",
                               electron_angle_deg=17.0, electron_momentum_GeV=3.04,
                               electron_side="right", pion_arm="shms", pion_angle_deg=16.0,
                               pion_momentum_GeV=2.9, pion_side="left", **more)


def test_the_run_records_planning_fields():
    run = hall_c_run(seed=3, weighted=True, target_length_cm=10.0, beam_current_uA=50.0,
                     time="2h", tolerance=0.02)
    assert (run.Q2_GeV2, run.W_GeV, run.minus_t_GeV2) == (None, None, None)
    assert (run.electron_angle_deg, run.pion_momentum_GeV, run.time) == (17.0, 2.9, "2h")
    text = run.options_text()
    assert "--Q2=" not in text and "--W=" not in text and "--t=" not in text
    assert ("--electron-arm=hms --electron-angle=17 --electron-momentum=3.04 "
            "--electron-side=right --pion-arm=shms") in text
    assert text.endswith("--target-length=10 --beam-current=50 --time=2h --tolerance=0.02")
    assert events.GeneratorRun.from_options_text(text) == run
    assert events.GeneratorRun.from_options(run.options()) == run
    # Seconds given as a number; a field of the wrong kind or value, by name.
    assert hall_c_run(time=90, luminosity_per_cm2_per_s=1e38).time == "90s"
    with pytest.raises(TypeError, match="electron_delta"):
        hall_c_run(electron_delta=(1, 2, 3))
    with pytest.raises(ValueError, match="electron_shape"):
        hall_c_run(electron_shape="circle")
    with pytest.raises(ValueError, match="Q2_GeV2"):
        events.GeneratorRun(CUTOFFS, lepton.fixed_target(BEAM_GEV), W_GeV=(2, 3),
                            minus_t_GeV2=(0, 1))


def test_the_rate_is_the_mean_weight_of_the_runs_blocks_of_trials():
    # The run record's two arms give the generator's trials; summed block by
    # block as the plain estimate sums them, their mean is rate()'s sigma bit for bit.
    h, s = hall_c()
    estimate = planning.rate(BEAM_GEV, CUTOFFS, h, s, sampling="plain", **RATE)
    run = hall_c_run(seed=3, weighted=True)
    total, squares, kept = 0.0, 0.0, []
    for block in range(estimate.trials // planning.RATE_BLOCK_TRIALS):
        sample, totals = events.generate_chunk(run, 0.0, block * planning.RATE_BLOCK_TRIALS,
                                               planning.RATE_BLOCK_TRIALS)
        total += totals["sum_weight_nb"]
        squares += totals["sum_weight2_nb2"]
        kept.append(sample)
    sigma = total / estimate.trials
    assert estimate.sigma_nb == sigma
    assert estimate.error_nb == math.sqrt((squares / estimate.trials - sigma * sigma)
                                          / estimate.trials)
    assert same_events(np.concatenate(kept), estimate.events)


RATE_COMMAND = ["rate", "--cutoffs", "0.6,0.8,0.843", "--beam-energy", "6",
                "--electron-arm", "hms", "--electron-angle", "17", "--electron-momentum", "3.04",
                "--electron-side", "right", "--pion-arm", "shms", "--pion-angle", "16",
                "--pion-momentum", "2.9", "--pion-side", "left", "--luminosity", "1e38",
                "--time", "2h", "--tolerance", "0.02", "--seed", "3"]


def test_the_rate_commands_json_and_events(tmp_path, console_program, estimate):
    # The command in a folder of its own: its JSON and its table of accepted
    # events are rate()'s values bit for bit.
    import json

    run = subprocess.run([str(console_program), *RATE_COMMAND, "--json", "--events", "acc.csv"],
                         capture_output=True, text=True, cwd=tmp_path)
    assert run.returncode == 0, run.stderr
    got = json.loads(run.stdout)
    r = estimate
    assert got["status"] == "ok"
    assert (got["sigma_nb"], got["error_nb"], got["trials"], got["accepted_share"]) == (
        r.sigma_nb, r.error_nb, r.trials, r.accepted_share)
    assert (got["luminosity_per_cm2_per_s"], got["time_s"]) == (r.luminosity_perCm2PerS, r.time_s)
    assert (got["rate_Hz"], got["counts"], got["events_per_hour"]) == (
        r.rate_Hz, r.counts, r.events_per_hour)
    assert got["accepted_events"] == len(r.events)
    assert got["central"] == {name: getattr(r.central, name) for name in got["central"]}
    assert got["coverage"]["events"] == r.coverage.events
    for name in planning.COVERAGE_VARIABLES:
        assert got["coverage"][name] == vars(getattr(r.coverage, name)), name
    table = events.read_kinematics_table(tmp_path / "acc.csv")
    assert table.weighted
    for column in ("trial", "Q2_GeV2", "W_GeV", "minus_t_GeV2", "phi_deg", "phi_e_rad",
                   "epsilon"):
        assert np.array_equal(table.columns[column], r.events[column]), column
    assert np.array_equal(table.columns["weight_nb"], r.events["weight"])
    # The table's options are the run record of the same setting.
    assert table.run == hall_c_run(seed=3, luminosity_per_cm2_per_s=1e38, time="2h",
                                   tolerance=0.02)
    # And the figure of its table through the plot command.
    out = tmp_path / "coverage.png"
    assert main(["plot", "coverage", str(tmp_path / "acc.csv"), "-o", str(out)]) == 0
    assert out.read_bytes().startswith(b"\x89PNG")


@pytest.mark.parametrize("weighted, planned", [
    (False, {}),
    (True, dict(target_length_cm=10.0, target_offset_cm=-1.0, raster="disc",
                raster_size_mm=3.0, beam_energy_spread=1e-3)),
])
def test_generate_events_inside_the_arms_are_the_commands(tmp_path, console_program,
                                                          weighted, planned):
    run = hall_c_run(seed=5, events=300, weighted=weighted, format="lund", **planned)
    sample, totals = events.generate_events(run)
    words = [f"--{name}={value}" for name, value in run.options()]
    made = subprocess.run([str(console_program), "generate", *words, "-o", "ev.lund",
                           "--kinematics-csv", "k.csv"], capture_output=True, text=True,
                          cwd=tmp_path)
    assert made.returncode == 0, made.stderr
    table = events.read_kinematics_table(tmp_path / "k.csv")
    assert table.run == run
    for column in ("trial", "Q2_GeV2", "W_GeV", "minus_t_GeV2", "phi_deg", "epsilon"):
        assert np.array_equal(table.columns[column], sample[column]), column
    if planned:
        for k, axis in enumerate(("x_mm", "y_mm", "z_mm")):
            assert np.array_equal(table.columns["v" + axis], sample["vertex"][axis]), axis
        assert np.array_equal(table.columns["beam_energy_GeV"], sample["beam_electron"]["E_GeV"])
        assert np.abs(sample["vertex"]["z_mm"] + 10.0).max() <= 50.0
        assert np.hypot(sample["vertex"]["x_mm"], sample["vertex"]["y_mm"]).max() <= 1.5
        # The files Python writes are the command's bytes.
    events.write_lund(tmp_path / "py.lund", sample, events.run_record(run))
    assert (tmp_path / "py.lund").read_bytes() == (tmp_path / "ev.lund").read_bytes()
    events.write_kinematics_table(tmp_path / "py.csv", sample, events.run_record(run))
    assert (tmp_path / "py.csv").read_bytes() == (tmp_path / "k.csv").read_bytes()
    h, s = hall_c()
    assert h.contains(np.array(sample["electron"].tolist())).all()
    assert s.contains(np.array(sample["pion"].tolist())).all()
