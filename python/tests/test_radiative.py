"""The electrons' radiated photons in Python: the events' photons and missing
mass bit for bit those of `generate`'s files for the same run, the photons'
kinematics, the radiated rate below a missing mass bit for bit that of the
`rate` command, what is refused, and the missing-mass figure with its command."""

from __future__ import annotations

import json
import math
import subprocess

import matplotlib
import numpy as np
import pytest

from pion_electroproduction import events, lepton, planning, plots
from pion_electroproduction.__main__ import main

CUTOFFS = (0.6, 0.8, 0.843)
BEAM_GEV = 6.0
WINDOW = dict(Q2_GeV2=(1.0, 2.0), W_GeV=(1.9, 2.2), minus_t_GeV2=(0.0, 1.0))
M_N = lepton.NEUTRON_MASS_GEV
MOMENTUM = ("E_GeV", "px_GeV", "py_GeV", "pz_GeV")


def run_of(**fields):
    fields.setdefault("events", 300)
    return events.generator_config(CUTOFFS, seed=7, beam_energy_GeV=BEAM_GEV, **WINDOW,
                                   **fields)


def momenta(sample, name):
    """The (n, 4) E, px, py, pz of a four-momentum field."""
    return np.stack([sample[name][c] for c in MOMENTUM], axis=1)


RUNS = {
    "internal, unweighted": dict(radiative="internal"),
    "internal+external in a 10 cm cell, weighted, k_min 10 MeV": dict(
        radiative="internal+external", target_length_cm=10.0, weighted=True,
        min_photon_energy_GeV=0.01, target_radius_cm=1.5, radiation_length_g_per_cm2=60.0),
}


@pytest.fixture(scope="module", params=sorted(RUNS))
def made(request, tmp_path_factory, console_program):
    """A radiating run by generate_events and by the command, in a folder of its own."""
    run = run_of(**RUNS[request.param])
    sample, totals = events.generate_events(run)
    folder = tmp_path_factory.mktemp("radiated")
    words = [f"--{name}={value}" for name, value in run.options()]
    done = subprocess.run([str(console_program), "generate", *words, "-o", "ev.hepmc",
                           "--kinematics-csv", "k.csv"], capture_output=True, text=True,
                          cwd=folder)
    assert done.returncode == 0, done.stderr
    return run, sample, totals, folder


def test_the_events_photons_are_the_commands_files(made):
    run, sample, totals, folder = made
    table = events.read_kinematics_table(folder / "k.csv")
    assert table.run == run
    # The table's photons and missing mass are the array's, bit for bit.
    assert np.array_equal(table.columns["k_incident_GeV"], sample["incident_photon"]["E_GeV"])
    assert np.array_equal(table.columns["k_scattered_GeV"],
                          sample["scattered_photon"]["E_GeV"])
    assert np.array_equal(table.columns["missing_mass_GeV"], events.missing_mass_of(sample))
    assert np.array_equal(events.missing_mass_of(table.columns), table.columns["missing_mass_GeV"])
    for column in ("trial", "Q2_GeV2", "W_GeV", "minus_t_GeV2", "phi_deg", "epsilon"):
        assert np.array_equal(table.columns[column], sample[column]), column
    # Photons above k_min in some events, none in others (the softer ones are
    # in the weight).
    for line in ("incident_photon", "scattered_photon"):
        k = sample[line]["E_GeV"]
        assert (k == 0).any() and (k >= run.min_photon_energy_GeV if run.min_photon_energy_GeV
                                   else k >= 1e-3)[k > 0].all(), line
    # The files Python writes from the array are the command's bytes.
    record = events.run_record(run)
    events.write_kinematics_table(folder / "py.csv", sample, record)
    assert (folder / "py.csv").read_bytes() == (folder / "k.csv").read_bytes()
    events.write_hepmc3(folder / "py.hepmc", sample, totals, record)
    assert (folder / "py.hepmc").read_bytes() == (folder / "ev.hepmc").read_bytes()
    # HepMC3's reader gives the photons of each line back.
    back, _, _ = events.read_hepmc3(folder / "ev.hepmc")
    for name in ("incident_photon", "scattered_photon", "electron", "pion", "neutron"):
        assert np.array_equal(momenta(back, name), momenta(sample, name)), name
    assert np.array_equal(events.missing_mass_of(back), events.missing_mass_of(sample))


def test_the_photons_kinematics(made):
    run, sample, _, _ = made
    k_i, k_f = momenta(sample, "incident_photon"), momenta(sample, "scattered_photon")
    e = momenta(sample, "electron")
    # Massless (to O(m_e^2 k/E), the differences of on-shell electron lines),
    # the incident photon along the beam and the scattered one along the
    # detected electron (the peaking approximation).
    for k in (k_i, k_f):
        assert np.abs(k[:, 0] ** 2 - (k[:, 1:] ** 2).sum(axis=1)).max() < (
            lepton.ELECTRON_MASS_GEV ** 2)
    assert (k_i[:, 1:3] == 0).all() and (k_i[:, 3] >= 0).all()
    has = k_f[:, 0] > 0
    cross = np.cross(k_f[has, 1:], e[has, 1:])
    assert np.abs(cross).max() < 1e-9 * np.max(e[:, 0] * k_f[:, 0])
    # The hadron vertex: q + p = pi+ + n, Q^2 the vertex's -q^2.
    q, p = momenta(sample, "photon"), momenta(sample, "beam_proton")
    assert np.abs(q + p - momenta(sample, "pion") - momenta(sample, "neutron")).max() < 1e-12
    Q2 = -(q[:, 0] ** 2 - (q[:, 1:] ** 2).sum(axis=1))
    assert np.allclose(Q2, sample["Q2_GeV2"], rtol=1e-9)
    # The missing mass is the neutron's where no photon is carried.
    mass = events.missing_mass_of(sample)
    none = (k_i[:, 0] == 0) & (k_f[:, 0] == 0)
    assert none.any() and np.allclose(mass[none], M_N, rtol=1e-12, atol=0)


def test_the_photons_close_the_four_momenta_and_the_detected_electron_is_in_the_window(made):
    run, sample, _, folder = made
    left = momenta(sample, "beam_electron") + momenta(sample, "beam_proton")
    final = ("electron", "incident_photon", "scattered_photon", "pion", "neutron")
    right = sum(momenta(sample, n) for n in final)
    assert np.abs(left - right).max() < 1e-9
    # Above the neutron's mass wherever a photon is carried.
    carried = (sample["incident_photon"]["E_GeV"] > 0) | (sample["scattered_photon"]["E_GeV"] > 0)
    assert (events.missing_mass_of(sample)[carried] > M_N).all()
    # Q^2 and W sampled are the detected electron's: inside the window.
    table = events.read_kinematics_table(folder / "k.csv")
    for column, (low, high) in (("Q2_detected_GeV2", WINDOW["Q2_GeV2"]),
                                ("W_detected_GeV", WINDOW["W_GeV"])):
        values = table.columns[column]
        assert (values >= low - 1e-9).all() and (values <= high + 1e-9).all(), column


def test_a_run_without_radiation_has_no_photons_and_none_is_the_born_level():
    born, _ = events.generate_events(run_of(events=200))
    assert not momenta(born, "incident_photon").any()
    assert not momenta(born, "scattered_photon").any()
    assert np.allclose(events.missing_mass_of(born), M_N, rtol=1e-12, atol=0)
    none, _ = events.generate_events(run_of(events=200, radiative="none"))
    assert all(born[n].tobytes() == none[n].tobytes() for n in born.dtype.names)
    # Internal radiation shifts the vertex: other events from the same seed.
    radiated, _ = events.generate_events(run_of(events=200, radiative="internal"))
    assert not np.array_equal(radiated["Q2_GeV2"], born["Q2_GeV2"])


FIXED = lepton.fixed_target(BEAM_GEV)


@pytest.mark.parametrize("make, error, field", [
    (lambda: run_of(radiative="internal", min_photon_energy_GeV=0.0), ValueError,
     "min_photon_energy_GeV"),
    (lambda: run_of(radiative="internal", min_photon_energy_GeV=6.0), ValueError,
     "min_photon_energy_GeV"),
    (lambda: run_of(min_photon_energy_GeV=0.01), ValueError, "min_photon_energy_GeV"),
    (lambda: run_of(radiative="internal+external", target_radius_cm=0.0), ValueError,
     "target_radius_cm"),
    (lambda: run_of(radiative="internal", radiation_length_g_per_cm2=-1.0), ValueError,
     "radiation_length_g_per_cm2"),
    (lambda: run_of(radiative="external"), ValueError, "radiative"),
    (lambda: events.generator_config(CUTOFFS, seed=1, electron_energy_GeV=10.0,
                                     proton_energy_GeV=100.0, **WINDOW, radiative="internal"),
     ValueError, "radiative"),
    (lambda: events.photon_beam_config(CUTOFFS, (1.0, 2.0), (0.0, 1.0), 1,
                                       radiative="internal"), ValueError, "radiative"),
])
def test_what_a_radiating_run_refuses(make, error, field):
    with pytest.raises(error, match=f"^{field}: "):
        make()


def hall_c():
    return planning.hms(17.0, 3.04, side="right"), planning.shms(16.0, 2.9, side="left")


RATE_WORDS = ["rate", "--cutoffs", "0.6,0.8,0.843", "--beam-energy", "6", "--electron-arm",
              "hms", "--electron-angle", "17", "--electron-momentum", "3.04", "--electron-side",
              "right", "--pion-arm", "shms", "--pion-angle", "16", "--pion-momentum", "2.9",
              "--pion-side", "left", "--tolerance", "0.02", "--seed", "3", "--json"]

# (missing mass cut, radiative given, target length, the radiation used).
RATE_CASES = [
    (0.98, None, 0.0, "internal"),
    (0.98, None, 10.0, "internal+external"),
    (1.0, "internal", 10.0, "internal"),
    (0.98, "none", 0.0, "none"),
]


@pytest.fixture(scope="module")
def rates():
    h, s = hall_c()
    return {case: planning.rate(BEAM_GEV, CUTOFFS, h, s, tolerance=0.02, seed=3,
                                target=planning.Target(length_cm=case[2]),
                                missing_mass_max_GeV=case[0], radiative=case[1])
            for case in RATE_CASES}


@pytest.mark.parametrize("case", RATE_CASES, ids=[f"{c[0]}-{c[3]}-{c[2]}cm" for c in RATE_CASES])
def test_the_radiated_rate_is_the_commands(tmp_path, console_program, rates, case):
    cut, given, length, used = case
    words = [*RATE_WORDS, "--missing-mass-max", repr(cut)]
    words += ["--radiative", given] if given else []
    words += ["--target-length", repr(length)] if length else []
    done = subprocess.run([str(console_program), *words], capture_output=True, text=True,
                          cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    got = json.loads(done.stdout)
    r = rates[case]
    assert (r.missing_mass_max_GeV, r.radiative) == (cut, used) == (
        got["missing_mass_max_GeV"], got["radiative"])
    assert (r.sigma_nb, r.error_nb, r.trials) == (got["sigma_born_nb"],
                                                  got["sigma_born_error_nb"], got["trials"])
    assert (r.sigma_rad_nb, r.sigma_rad_error_nb, r.radiative_ratio,
            r.radiative_ratio_error) == (got["sigma_rad_nb"], got["sigma_rad_error_nb"],
                                         got["radiative_ratio"], got["radiative_ratio_error"])


def test_the_radiated_rate_against_the_born(rates):
    # No radiation: each event's factor is 1, the radiated sigma the Born's.
    plain = rates[(0.98, "none", 0.0, "none")]
    assert plain.sigma_rad_nb == plain.sigma_nb and plain.radiative_ratio == 1.0
    assert plain.radiative_ratio_error == 0.0
    # The ratio is sigma_rad / sigma over the same trials; the target's
    # liquid radiates more, and a looser cut keeps more.
    internal = rates[(0.98, None, 0.0, "internal")]
    both = rates[(0.98, None, 10.0, "internal+external")]
    looser = rates[(1.0, "internal", 10.0, "internal")]
    for r in (internal, both, looser):
        assert r.radiative_ratio == pytest.approx(r.sigma_rad_nb / r.sigma_nb, rel=1e-12)
        assert 0.5 < r.radiative_ratio < 1.0 and r.radiative_ratio_error < 1e-3
    assert both.radiative_ratio < internal.radiative_ratio < looser.radiative_ratio
    # Not asked: NaN and None.
    h, s = hall_c()
    born = planning.rate(BEAM_GEV, CUTOFFS, h, s, tolerance=0.02, seed=3)
    assert (born.missing_mass_max_GeV, born.radiative) == (None, None)
    assert all(math.isnan(v) for v in (born.sigma_rad_nb, born.sigma_rad_error_nb,
                                       born.radiative_ratio, born.radiative_ratio_error))
    assert born.sigma_nb == internal.sigma_nb


@pytest.mark.parametrize("options, error, field", [
    (dict(missing_mass_max_GeV=0.9), ValueError, "missing_mass_max_GeV"),
    (dict(missing_mass_max_GeV=M_N), ValueError, "missing_mass_max_GeV"),
    (dict(missing_mass_max_GeV=math.inf), ValueError, "missing_mass_max_GeV"),
    (dict(missing_mass_max_GeV="1"), TypeError, "missing_mass_max_GeV"),
    (dict(radiative="internal"), ValueError, "radiative"),
    (dict(missing_mass_max_GeV=1.0, radiative="external"), ValueError, "radiative"),
])
def test_what_the_radiated_rate_refuses(options, error, field):
    h, s = hall_c()
    with pytest.raises(error, match=f"^{field}: "):
        planning.rate(BEAM_GEV, CUTOFFS, h, s, tolerance=0.02, **options)


def step_patches(figure):
    axes = figure.axes[0]
    return axes, [p for p in axes.patches if type(p).__name__ == "StepPatch"]


def test_the_missing_mass_figure(made):
    run, radiated, totals, _ = made
    born, born_totals = events.generate_events(run_of(events=300, weighted=run.weighted))
    backend = matplotlib.get_backend()
    figure = plots.plot_missing_mass([born, radiated])
    assert matplotlib.get_backend() == backend
    axes, steps = step_patches(figure)
    assert "M_X" in axes.get_xlabel() and "(GeV)" in axes.get_xlabel()
    assert axes.get_ylabel() == ("Σ weights per bin (nb)" if run.weighted else "events per bin")
    texts = [t.get_text() for t in axes.get_legend().get_texts()]
    assert texts[0].startswith("Born") and texts[1].startswith("radiated")
    assert "neutron mass" in texts[2]
    assert [line.get_xdata()[0] for line in axes.get_lines()] == [M_N]
    # Every event in the histogram: its bins add up to the sum of weights, the
    # Born level's in the bin of the neutron's mass.
    for step, sample in zip(steps, (born, radiated)):
        values, edges, _ = step.get_data()
        assert math.fsum(values) == pytest.approx(math.fsum(sample["weight"]), rel=1e-12)
    values, edges, _ = steps[0].get_data()
    peak = np.searchsorted(edges, M_N) - 1
    assert values[peak] == pytest.approx(math.fsum(born["weight"]), rel=1e-12)
    # Normalised to sigma, a range and labels.
    sigmas = (born_totals["sigma_nb"], totals["sigma_nb"])
    figure = plots.plot_missing_mass([born, radiated], ["Born", "radiated"], sigmas_nb=sigmas,
                                     range_GeV=(0.9, 1.2), bins=30)
    axes, steps = step_patches(figure)
    assert axes.get_ylabel() == "σ per bin (nb)"
    outside = int(np.count_nonzero(events.missing_mass_of(radiated) > 1.2))
    inside = events.missing_mass_of(radiated) <= 1.2
    w = radiated["weight"]
    assert math.fsum(steps[1].get_data()[0]) == pytest.approx(
        sigmas[1] * math.fsum(w[inside]) / math.fsum(w), rel=1e-12)
    assert math.fsum(steps[0].get_data()[0]) == pytest.approx(sigmas[0], rel=1e-12)
    legend = [t.get_text() for t in axes.get_legend().get_texts()]
    assert legend[0] == "Born" and legend[1] == "radiated" + (
        f" ({outside} outside the range)" if outside else "")


@pytest.mark.parametrize("call, message", [
    (lambda born: plots.plot_missing_mass([born, born], ["one"]), "labels"),
    (lambda born: plots.plot_missing_mass([born], sigmas_nb=[0.0]), "sigmas_nb"),
    (lambda born: plots.plot_missing_mass([born], bins=0), "bins"),
    (lambda born: plots.plot_missing_mass([born], range_GeV=(1.0, 0.9)), "range_GeV"),
    (lambda born: plots.plot_missing_mass([]), "no runs"),
    (lambda born: plots.plot_missing_mass({"weight": np.ones(2)}), "missing_mass_GeV"),
])
def test_what_the_missing_mass_figure_refuses(call, message):
    born, _ = events.generate_events(run_of(events=20))
    with pytest.raises(ValueError, match=message):
        call(born)


def test_the_plot_command_draws_the_missing_mass_of_files(made, tmp_path, console_program,
                                                          capsys):
    run, _, _, folder = made
    born = run_of(events=100, weighted=run.weighted)
    words = [f"--{name}={value}" for name, value in born.options()]
    done = subprocess.run([str(console_program), "generate", *words, "-o", "born.hepmc",
                           "--kinematics-csv", "born.csv"], capture_output=True, text=True,
                          cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    out = tmp_path / "mm.png"
    assert main(["plot", "missing-mass", str(tmp_path / "born.hepmc"), str(folder / "k.csv"),
                 str(folder / "ev.hepmc"), "-o", str(out)]) == 0
    assert out.read_bytes().startswith(b"\x89PNG")
    # A Born run's table has no missing mass (its HepMC3 file has the four-momenta).
    capsys.readouterr()
    assert main(["plot", "missing-mass", str(tmp_path / "born.csv"), "-o", str(out)]) == 2
    assert "missing_mass_GeV" in capsys.readouterr().err
    assert main(["plot", "missing-mass", str(folder / "k.csv"), "--label", "a", "--label", "b",
                 "-o", str(out)]) == 2
