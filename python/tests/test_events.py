"""Events from Python (pion_electroproduction.events): every event exact, the
weighted mean against the window's quadrature, the unweighted sample's -t, phi,
Q^2 and W histograms against the bins' sigma by the model's quadrature, the
same events as the command line (bit for bit with its LUND file and its
kinematics table) and from chunks on a 2-worker Dask LocalCluster, the
writers' files the command's bytes, a HepMC3 file read back, the totals of
the trials up to the last event and a slope too steep refused."""

import dataclasses
import math
import os
import pathlib
import re
import subprocess
import tempfile

import numpy as np
import pytest

import pion_electroproduction as pep
from pion_electroproduction import _core
from pion_electroproduction import events as ev
from pion_electroproduction import lepton

CUTOFFS = (0.6, 0.8, 0.843)
WINDOW = dict(Q2_GeV2=(0.5, 3.0), W_GeV=(1.9, 2.4), minus_t_GeV2=(0.0, 0.5))


def config(seed=5, **extra):
    return ev.generator_config(CUTOFFS, seed=seed, beam_energy_GeV=6.0, **WINDOW, **extra)


def four(array, name):
    r = array[name]
    return np.stack([r["E_GeV"], r["px_GeV"], r["py_GeV"], r["pz_GeV"]], axis=1)


def test_events_conserve_and_weigh_to_the_window_integral():
    sample, totals = ev.generate_events(config(), 20000, weighted=True)
    assert len(sample) == 20000 and sample["physical"].all()
    before = four(sample, "beam_electron") + four(sample, "beam_proton")
    after = four(sample, "electron") + four(sample, "pion") + four(sample, "neutron")
    np.testing.assert_allclose(after, before, rtol=0, atol=1e-12)
    q = four(sample, "beam_electron") - four(sample, "electron")
    Q2 = -(q[:, 0] ** 2 - (q[:, 1:] ** 2).sum(axis=1))
    np.testing.assert_allclose(Q2, sample["Q2_GeV2"], rtol=1e-10)
    quadrature = lepton.integrate_window(CUTOFFS, lepton.fixed_target(6.0), **WINDOW)
    assert abs(totals["sigma_nb"] - quadrature.sigma_nb) < 3 * totals["error_nb"]


# The 99.9 % quantile of chi^2 with 9 degrees of freedom.
CHI2_QUANTILE_9 = 27.9


def test_unweighted_histograms_follow_the_models_bins():
    c = config(seed=31)
    sample, totals = ev.generate_events(c, 20000)
    assert totals["overweights"] == 0
    kinematics = ev.kinematics_of(sample)
    for variable in ev.HISTOGRAM_VARIABLES:
        edges = np.linspace(*c[variable], 11)
        sigmas = ev.expected_bin_sigmas(c, variable, edges)
        # The bins make up the window's sigma.
        whole = lepton.integrate_window(CUTOFFS, lepton.fixed_target(6.0), **WINDOW).sigma_nb
        assert sigmas.sum() == pytest.approx(whole, rel=2e-3)
        comparison = ev.compare_histogram(kinematics[variable], kinematics["weight"], edges,
                                          sigmas)
        assert comparison.ndf == 9 and comparison.counts.sum() == 20000
        assert comparison.chi2 < CHI2_QUANTILE_9, (variable, comparison)
        # A wrong shape (flat) is told apart.
        flat = ev.compare_histogram(kinematics[variable], kinematics["weight"], edges,
                                    np.ones(10))
        assert flat.chi2 > 10 * CHI2_QUANTILE_9, variable


def test_a_weighted_histograms_variance_is_its_weights():
    values, weights = np.array([0.5, 1.5, 1.5]), np.array([2.0, 1.0, 3.0])
    comparison = ev.compare_histogram(values, weights, [0, 1, 2, 3], [1.0, 2.0, 1.0])
    assert comparison.counts.tolist() == [2.0, 4.0, 0.0]
    assert comparison.errors.tolist() == [2.0, np.sqrt(10.0), 0.0]
    assert comparison.expected.tolist() == [1.5, 3.0, 1.5]
    # variance: expected times sum w^2 / sum w of the bin (the sample's for an empty bin)
    mean = 14.0 / 6.0
    assert comparison.chi2 == pytest.approx(0.25 / (1.5 * 2.0) + 1.0 / (3.0 * 2.5)
                                            + 2.25 / (1.5 * mean))
    assert comparison.ndf == 2


def test_errors():
    with pytest.raises(ValueError, match="empty window"):
        ev.generator_config(CUTOFFS, seed=1, beam_energy_GeV=6.0, Q2_GeV2=(1, 2),
                            W_GeV=(0.9, 1.05), minus_t_GeV2=(0, 1))
    with pytest.raises(ValueError, match="beam_energy_GeV or"):
        ev.generator_config(CUTOFFS, seed=1, **WINDOW)


def test_the_run_is_the_librarys_record():
    # The dataclass's fields and defaults are those of the C++ record.
    fields = dataclasses.fields(ev.GeneratorRun)
    assert tuple(f.name for f in fields) == _core.RUN_FIELDS
    assert {f.name: f.default for f in fields if f.default is not dataclasses.MISSING} == \
        _core.RUN_DEFAULTS
    run = ev.GeneratorRun(CUTOFFS, lepton.collider(5, 41), (2, 10), (2, 4), (0.1, 1.5),
                          phi_deg=(10, 350), t_slope_perGeV2=2.5, Q2_power=2,
                          seed=2**64 - 1, events=1500, weighted=True, envelope_trials=5000,
                          envelope_safety=2, format="lund")
    text = ("--cutoffs=0.6,0.8,0.843 --electron-energy=5 --proton-energy=41 --Q2=2:10 --W=2:4 "
            "--t=0.1:1.5 --phi=10:350 --t-slope=2.5 --Q2-power=2 --events=1500 --weighted=true "
            "--seed=18446744073709551615 --envelope-trials=5000 --envelope-safety=2 "
            "--format=lund")
    assert run.options_text() == text
    assert ev.GeneratorRun.from_options_text(text) == run
    assert ev.GeneratorRun.from_options(run.options()) == run
    assert isinstance(run.Q2_power, float) and isinstance(run.seed, int)
    # The keys of the dict of earlier versions stay readable.
    assert (run["pion"], run["setup"], run["electron_energy_GeV"], run["proton_energy_GeV"],
            run["Q2_GeV2"], run["seed"]) == (0.6, 1, 5.0, 41.0, (2.0, 10.0), 2**64 - 1)


RUN = dict(cutoffs_GeV=CUTOFFS, beams=lepton.fixed_target(6.0), Q2_GeV2=(0.5, 3.0),
           W_GeV=(1.9, 2.4), minus_t_GeV2=(0.0, 0.5))


@pytest.mark.parametrize("make, error, message", [
    (lambda: ev.generate_events(config(), 0), ValueError, "events: must be a whole number from 1"),
    (lambda: ev.generate_events(config(), -5), ValueError, "events: must be a whole number"),
    (lambda: ev.generate_events(config(), 10**15 + 1), ValueError, "events: must be a whole"),
    (lambda: ev.generate_events(config(), 10, envelope_nb=float("nan")), ValueError,
     "envelope_nb: must be a positive"),
    (lambda: ev.generate_events(config(), 10, envelope_nb=-1.0), ValueError, "envelope_nb: "),
    (lambda: ev.generate_events(config(), 10, envelope_nb=0.0), ValueError, "envelope_nb: "),
    (lambda: ev.generate_events(config(), 10, weighted=True, envelope_nb=1.0), ValueError,
     "envelope_nb is for unweighted"),
    (lambda: ev.generate_chunk(config(), 0, 0, 10**12), ValueError,
     "count: must be a whole number from 0 to 1048576"),
    (lambda: ev.generate_chunk(config(), 0, 0, ev.LARGEST_CHUNK_TRIALS + 1), ValueError, "count: "),
    (lambda: ev.generate_chunk(config(), float("nan"), 0), ValueError, "envelope_nb: "),
    (lambda: ev.generate_chunk(config(), -1.0, 0), ValueError, "envelope_nb: "),
    (lambda: ev.generate_chunk(config(), 0, -1), ValueError, "first: "),
    (lambda: ev.generate_chunk(config(), 0, 2**64 - 1000), ValueError, "first: "),
    (lambda: ev.generate_chunk(config(), 0, 1.5), ValueError, "first: "),
    (lambda: config(seed=-1), ValueError, "seed: must be a whole number from 0 to 18446744073709551615"),
    (lambda: config(seed=2**64), ValueError, "got '18446744073709551616'"),
    (lambda: config(seed=1.5), ValueError, "seed: must be a whole number"),
    (lambda: config(seed=True), ValueError, "seed: "),
    (lambda: config(seed="1"), TypeError, "seed: must be an integer"),
    (lambda: ev.GeneratorRun(**{**RUN, "Q2_GeV2": (1, 1)}), ValueError,
     "Q2_GeV2: MIN must be below MAX in '1:1'"),
    (lambda: ev.GeneratorRun(**{**RUN, "minus_t_GeV2": (-1, 1)}), ValueError, "minus_t_GeV2: "),
    (lambda: ev.GeneratorRun(**{**RUN, "cutoffs_GeV": (0.6, math.inf, 0.843)}), ValueError,
     "cutoffs_GeV: the cut-offs must be positive"),
    (lambda: ev.GeneratorRun(**RUN, envelope_safety=math.nextafter(1.0, 0.0)), ValueError,
     "envelope_safety: must be a number from 1 to 1000000"),
    (lambda: ev.GeneratorRun(**RUN, t_slope_perGeV2=math.nan), ValueError, "t_slope_perGeV2: "),
    (lambda: ev.GeneratorRun(**RUN, Q2_power=10.5), ValueError, "Q2_power: "),
    (lambda: ev.GeneratorRun(**RUN, weighted=1), TypeError, "weighted: "),
    (lambda: ev.GeneratorRun(**RUN, format="root"), ValueError, "format: must be hepmc3 or lund"),
    (lambda: ev.generate_events({"seed": 1}, 10), TypeError, "events.GeneratorRun"),
    (lambda: ev.config_from_options({"seed": "1"}), ValueError, "--cutoffs is required"),
    (lambda: ev.GeneratorRun.from_options_text("--seed=-1"), ValueError, "--seed: must be"),
    (lambda: ev.GeneratorRun.from_options_text("--Q2 1:2"), ValueError, "expected --name=value"),
])
def test_arguments_that_break_their_rule_are_refused_by_name(make, error, message):
    with pytest.raises(error, match=re.escape(message)):
        make()


def test_the_envelope_safety_may_be_one():
    run = ev.GeneratorRun(**RUN, envelope_safety=1.0, envelope_trials=100)
    assert ev.find_envelope(run) == ev.find_envelope(run, safety=2.0) / 2.0


def test_the_events_fields_are_the_tables_names_and_the_old_ones_stay_readable():
    sample, _ = ev.generate_chunk(config(), 0.0, 0, 64)
    for new, old in (("trial", "index"), ("beam_electron", "beamElectron"),
                     ("beam_proton", "beamProton"), ("minus_t_GeV2", "minusT_GeV2"),
                     ("phi_e_rad", "electronPhi_rad"), ("trial_weight_nb", "trialWeight_nb"),
                     ("weight", "eventWeight")):
        assert new in sample.dtype.names and old not in sample.dtype.names
        assert sample[old].tobytes() == sample[new].tobytes(), old
    assert set(ev.kinematics_of(sample)) <= set(ev._TABLE_COLUMNS) | {"weight"}


def run_command(folder, *arguments):
    """generate of the window with seed 9 and 500 events in `folder`."""
    subprocess.run([os.environ["PION_PROGRAM"], "generate", "--cutoffs", "0.6,0.8,0.843",
                    "--beam-energy", "6", "--Q2", "0.5:3", "--W", "1.9:2.4", "--t", "0:0.5",
                    "--events", "500", "--seed", "9", *arguments], check=True, capture_output=True,
                   cwd=folder)


def parse_lund(text):
    rows = [list(map(float, line.split())) for line in text.splitlines()]
    return [rows[i:i + 4] for i in range(0, len(rows), 4)]


@pytest.mark.skipif(not os.environ.get("PION_PROGRAM"), reason="PION_PROGRAM not set")
def test_the_command_lines_events():
    sample, totals = ev.generate_events(config(seed=9), 500)
    with tempfile.TemporaryDirectory() as folder:
        run_command(folder, "--format", "lund", "-o", "ev.lund")
        events = parse_lund((pathlib.Path(folder) / "ev.lund").read_text())
    assert len(events) == 500
    for k, name in enumerate(("electron", "pion", "neutron")):
        got = np.array([[e[k + 1][6], e[k + 1][7], e[k + 1][8], e[k + 1][9]] for e in events])
        want = four(sample, name)[:, [1, 2, 3, 0]]
        assert np.array_equal(got, want)
    assert np.array_equal([e[0][9] for e in events], sample["weight"])


@pytest.mark.skipif(not os.environ.get("PION_PROGRAM"), reason="PION_PROGRAM not set")
def test_the_command_lines_kinematics_table():
    sample, _ = ev.generate_events(config(seed=9), 500)
    with tempfile.TemporaryDirectory() as folder:
        run_command(folder, "-o", "e", "--kinematics-csv", "k.csv")
        read = ev.read_kinematics_table(pathlib.Path(folder) / "k.csv")
    assert not read.weighted and read.options["seed"] == "9"
    # The table's options are the run's record, bit for bit, and its text.
    run = config(seed=9, events=500)
    assert ev.config_from_options(read.options) == run == read.run
    assert f"options: {run.options_text()}" in read.header
    assert ev.GeneratorRun.from_options_text(run.options_text()) == run
    assert np.array_equal(read.columns["trial"], sample["trial"])
    assert np.array_equal(read.columns["event"], np.arange(500))
    for column, value in ev.kinematics_of(sample).items():
        assert np.array_equal(read.columns[column], value), column
    assert np.array_equal(read.columns["epsilon"], sample["epsilon"])


# Debian's distributed leaks a socket of its own when a worker's HTTP port is
# taken by another cluster running beside this test (a warning, not a fault).
@pytest.mark.filterwarnings(
    "ignore:Exception ignored in. <socket.socket:pytest.PytestUnraisableExceptionWarning")
def test_dask_chunks_give_the_local_events():
    distributed = pytest.importorskip("distributed")
    package_parent = str(pathlib.Path(pep.__file__).resolve().parents[1])
    paths = [p for p in os.environ.get("PYTHONPATH", "").split(os.pathsep) if p]
    if package_parent not in paths:
        os.environ["PYTHONPATH"] = os.pathsep.join([package_parent, *paths])
    c = config(seed=3)
    envelope = ev.find_envelope(c)
    local = np.concatenate([ev.generate_chunk(c, envelope, i * ev.CHUNK_TRIALS)[0]
                            for i in range(6)])
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  dashboard_address=None) as cluster, \
            distributed.Client(cluster) as client:
        futures = [client.submit(ev.generate_chunk, c, envelope, i * ev.CHUNK_TRIALS, pure=False)
                   for i in range(6)]
        remote = np.concatenate([f.result()[0] for f in futures])
    assert local.tobytes() == remote.tobytes()
    # Another seed, other events.
    other = ev.generate_chunk(config(seed=4), envelope, 0)[0]
    assert not np.array_equal(other["Q2_GeV2"][:10], local["Q2_GeV2"][:10])


@pytest.mark.skipif(not os.environ.get("PION_PROGRAM"), reason="PION_PROGRAM not set")
@pytest.mark.parametrize("weighted", [False, True])
def test_the_writers_write_the_commands_bytes(weighted):
    c = config(seed=9)
    sample, totals = ev.generate_events(c, 500, weighted=weighted)
    extra = ["--weighted"] if weighted else []
    with tempfile.TemporaryDirectory() as folder:
        run_command(folder, *extra, "-o", "ev.hepmc", "--kinematics-csv", "k.csv")
        run_command(folder, *extra, "--format", "lund", "-o", "ev.lund")
        here = pathlib.Path(folder)
        record = ev.run_record(dataclasses.replace(c, events=500, weighted=weighted))
        ev.write_hepmc3(here / "py.hepmc", sample, totals, record)
        ev.write_kinematics_table(here / "py.csv", sample, record)
        ev.write_lund(here / "py.lund", sample)
        assert (here / "py.hepmc").read_bytes() == (here / "ev.hepmc").read_bytes()
        assert (here / "py.csv").read_bytes() == (here / "k.csv").read_bytes()
        assert (here / "py.lund").read_bytes() == (here / "ev.lund").read_bytes()
        lund_record = ev.run_record(dataclasses.replace(c, events=500, weighted=weighted,
                                                        format="lund"))
        assert dict(lund_record.options)["format"] == "lund"
        assert record.weighted == weighted and record.seed == 9


@pytest.mark.skipif(not os.environ.get("PION_PROGRAM"), reason="PION_PROGRAM not set")
def test_a_hepmc3_file_read_back():
    c = config(seed=9)
    sample, totals = ev.generate_events(c, 500)
    with tempfile.TemporaryDirectory() as folder:
        run_command(folder, "-o", "ev.hepmc")
        read, running, record = ev.read_hepmc3(pathlib.Path(folder) / "ev.hepmc")
    assert read.dtype.names == sample.dtype.names and len(read) == 500
    for name in ("beamElectron", "beamProton", "photon", "electron", "pion", "neutron"):
        assert np.array_equal(four(read, name), four(sample, name)), name
    assert np.array_equal(read["eventWeight"], sample["eventWeight"])
    assert np.array_equal(read["index"], np.arange(500)) and read["physical"].all()
    assert np.isnan(read["trialWeight_nb"]).all()
    # The kinematics formed from the four-momenta: the sampled ones within rounding.
    for column, rtol in (("Q2_GeV2", 1e-10), ("W_GeV", 1e-12), ("epsilon", 1e-9)):
        np.testing.assert_allclose(read[column], sample[column], rtol=rtol, err_msg=column)
    np.testing.assert_allclose(read["minusT_GeV2"], sample["minusT_GeV2"], rtol=0, atol=1e-10)
    np.testing.assert_allclose(np.remainder(read["phi_deg"] - sample["phi_deg"] + 180, 360) - 180,
                               0, atol=1e-7)
    np.testing.assert_allclose(read["electronPhi_rad"], sample["electronPhi_rad"], rtol=0,
                               atol=1e-12)
    # Each event's GenCrossSection (pb, 9 digits) is the Python estimate of its chunk.
    for key in ("sigma_nb", "error_nb"):
        np.testing.assert_allclose(running[key], totals["running"][key], rtol=1e-8, err_msg=key)
        assert running[key][-1] == pytest.approx(totals[key], rel=1e-8), key
    assert np.array_equal(running["events"], totals["running"]["events"])
    assert np.array_equal(running["trials"], totals["running"]["trials"])
    assert running["trials"][-1] == totals["trials"] and running["events"][-1] == 500
    options = dict(record.options)
    assert options["seed"] == "9" and options["t-slope"] == "5" and options["Q2"] == "0.5:3"
    assert record.tool == "pion_electroproduction" and record.weight_names == ("weight",)
    assert record.flux_convention.startswith("Hand: K = (W^2 - M^2)/(2M)")
    assert dict(record.options) == dict(ev.run_record(dataclasses.replace(c, events=500)).options)
    with tempfile.TemporaryDirectory() as folder:
        with pytest.raises(OSError):
            ev.read_hepmc3(pathlib.Path(folder) / "none.hepmc")
        (pathlib.Path(folder) / "k.csv").write_text("# not HepMC3\n")
        with pytest.raises(ValueError, match="no HepMC3 run info"):
            ev.read_hepmc3(pathlib.Path(folder) / "k.csv")


@pytest.mark.parametrize("weighted", [False, True])
def test_totals_count_the_trials_up_to_the_last_event(weighted):
    c = ev.generator_config(CUTOFFS, seed=11, beam_energy_GeV=6.0, Q2_GeV2=(1, 2),
                            W_GeV=(2.0, 2.3), minus_t_GeV2=(0, 0.4))
    sample, totals = ev.generate_events(c, 1000, weighted=weighted)
    assert totals["events"] == 1000 == len(sample)
    assert totals["trials"] == sample["index"][-1] + 1
    # The library's totals of exactly those trials.
    _, direct = ev.generate_chunk(c, totals["envelope_nb"], 0, totals["trials"])
    assert direct["events"] == 1000
    n = direct["trials"]
    sigma = direct["sum_weight_nb"] / n
    assert totals["sigma_nb"] == pytest.approx(sigma, rel=1e-13)
    error = np.sqrt((direct["sum_weight2_nb2"] / n - sigma ** 2) / n)
    assert totals["error_nb"] == pytest.approx(error, rel=1e-9)


def test_a_slope_too_steep_is_refused():
    steep = config(t_slope_perGeV2=1000.0)
    with pytest.raises(ValueError, match=r"t_slope_perGeV2 1000 is too steep .* pre-scan's 20000 "
                                         r"trials .*at most 39\.6"):
        ev.generate_events(steep, 1)
    with pytest.raises(ValueError, match=r"the run's 2048 trials .*at most 30\.5"):
        ev.generate_events(config(t_slope_perGeV2=39.0), 2000, weighted=True)
    with pytest.raises(ValueError, match="t slope too steep"):
        config(t_slope_perGeV2=1e308)
