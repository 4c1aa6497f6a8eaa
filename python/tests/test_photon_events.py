"""Events of a real photon beam from Python (events.photon_beam_config,
GeneratorRun's photon fields): the command line's files bit for bit from the
package's sample and writers, the run read back from every text, a HepMC3 file
of one vertex read back, and the fields that break their rule refused by
name."""

import dataclasses
import math
import os
import pathlib
import subprocess
import tempfile

import numpy as np
import pytest

import pion_electroproduction as pep
from pion_electroproduction import events as ev
from pion_electroproduction import lepton

CUTOFFS = (0.6, 0.8, 0.843)
SPECTRUM = "# E_gamma GeV, intensity\n1.5 4\n2.5 2\n3.5 1\n6 0.5\n"
PROGRAM = os.environ.get("PION_PROGRAM")


def photon_run(spectrum, **extra):
    fields = dict(polarisation=0.75, polarisation_angle_deg=40.0, t_slope_perGeV2=1.0,
                  events=400)
    fields.update(extra)
    return ev.photon_beam_config(CUTOFFS, (2.0, 5.0), (0.1, 1.5), seed=17,
                                 photon_spectrum=spectrum, **fields)


def four(array, name):
    r = array[name]
    return np.stack([r["E_GeV"], r["px_GeV"], r["py_GeV"], r["pz_GeV"]], axis=1)


@pytest.mark.skipif(not PROGRAM, reason="PION_PROGRAM not set")
@pytest.mark.parametrize("weighted", [False, True])
def test_the_package_writes_the_commands_bytes(weighted):
    with tempfile.TemporaryDirectory() as folder:
        here = pathlib.Path(folder)
        spectrum = here / "beam.txt"
        spectrum.write_text(SPECTRUM)
        run = photon_run(str(spectrum), weighted=weighted)
        sample, totals = ev.generate_events(run)
        assert len(sample) == 400 and sample["physical"].all()
        assert np.isnan(four(sample, "beam_electron")).all()
        assert (sample["Q2_GeV2"] == 0).all() and (sample["epsilon"] == 0.75).all()
        words = [f"--{name}={value}" for name, value in run.options() if name != "format"]
        for arguments in (["-o", "ev.hepmc", "--kinematics-csv", "k.csv"],
                          ["--format", "lund", "-o", "ev.lund"]):
            subprocess.run([PROGRAM, "generate", *words, *arguments], check=True,
                           capture_output=True, cwd=folder)
        record = ev.run_record(run)
        assert record.weighted == weighted
        ev.write_hepmc3(here / "py.hepmc", sample, totals, record)
        ev.write_kinematics_table(here / "py.csv", sample, record)
        ev.write_lund(here / "py.lund", sample)
        assert (here / "py.hepmc").read_bytes() == (here / "ev.hepmc").read_bytes()
        assert (here / "py.csv").read_bytes() == (here / "k.csv").read_bytes()
        assert (here / "py.lund").read_bytes() == (here / "ev.lund").read_bytes()
        # The table's options line gives the run back, every field.
        options = next(line for line in (here / "k.csv").read_text().splitlines()
                       if line.startswith("# options: "))
        assert ev.GeneratorRun.from_options_text(options[len("# options: "):]) == run
        table = ev.read_kinematics_table(here / "k.csv")
        assert table.run == run
        assert np.array_equal(table.columns["E_gamma_GeV"], sample["photon"]["E_GeV"])
        assert np.array_equal(table.columns["phi_deg"], sample["phi_deg"])
        # The HepMC3 file read back: the same four-momenta, W, -t and phi.
        read, running, read_record = ev.read_hepmc3(here / "ev.hepmc")
        for name in ("beam_proton", "photon", "pion", "neutron"):
            assert np.array_equal(four(read, name), four(sample, name)), name
        assert np.isnan(four(read, "beam_electron")).all()
        assert np.isnan(four(read, "electron")).all()
        np.testing.assert_allclose(read["W_GeV"], sample["W_GeV"], rtol=1e-12)
        np.testing.assert_allclose(read["minus_t_GeV2"], sample["minus_t_GeV2"], rtol=0,
                                   atol=1e-10)
        np.testing.assert_allclose(read["phi_deg"], np.remainder(sample["phi_deg"], 360),
                                   rtol=0, atol=1e-9)
        assert (read["Q2_GeV2"] == 0).all() and (read["epsilon"] == 0.75).all()
        assert dict(read_record.options) == dict(record.options)
        assert "per photon" in read_record.flux_convention


def test_the_run_round_trips_through_its_texts():
    for spectrum in ("bremsstrahlung", "flat"):
        run = photon_run(spectrum)
        assert run.beams is None and run.Q2_GeV2 is None and run.W_GeV is None
        assert ev.GeneratorRun.from_options_text(run.options_text()) == run
        assert ev.GeneratorRun.from_options(run.options()) == run
        assert dict(run.options())["photon-spectrum"] == spectrum
    # An electron beam's run keeps its options: no photon option among them.
    electron = ev.generator_config(CUTOFFS, (0.5, 3.0), (1.9, 2.4), (0.0, 0.5), seed=1,
                                   beam_energy_GeV=6.0)
    assert electron.photon_energy_GeV is None
    assert not any(name.startswith(("photon", "polarisation")) for name, _ in electron.options())


def test_the_weights_follow_the_beam_asymmetry():
    """The weights of the same trials at two polarisation angles: their ratio is
    (1 - P Sigma cos 2(phi - a)) / (1 - P Sigma cos 2(phi - b)) with the model's
    Sigma at each event (the C++ tests take the distributions)."""
    run = photon_run("flat", weighted=True)
    turned = dataclasses.replace(run, polarisation_angle_deg=-10.0)
    a, _ = ev.generate_events(run, 300)
    b, _ = ev.generate_events(turned, 300)
    assert np.array_equal(a["trial"], b["trial"])
    point = pep.evaluate(CUTOFFS, a["W_GeV"], np.zeros(len(a)), a["minus_t_GeV2"])
    ratio = (pep.polarised_photon_dsigma_dt(point, 0.75, a["phi_deg"] - 40.0)
             / pep.polarised_photon_dsigma_dt(point, 0.75, a["phi_deg"] + 10.0))
    # And the shape: 1 - P Sigma cos 2 psi (psi in the model's degrees, to 1e-6).
    sigma = pep.beam_asymmetry(point)
    shape = ((1 - 0.75 * sigma * np.cos(2 * np.radians(a["phi_deg"] - 40.0)))
             / (1 - 0.75 * sigma * np.cos(2 * np.radians(a["phi_deg"] + 10.0))))
    np.testing.assert_allclose(ratio, shape, rtol=1e-6)
    np.testing.assert_allclose(a["weight"] / b["weight"], ratio, rtol=1e-14)


@pytest.mark.parametrize("make, error, message", [
    (lambda: photon_run("flat", polarisation=1.5), ValueError, "polarisation:.*'1.5'"),
    (lambda: ev.photon_beam_config(CUTOFFS, (0.1, 2.0), (0, 1), seed=1), ValueError,
     "photon_energy_GeV:.*threshold"),
    (lambda: ev.photon_beam_config(CUTOFFS, (3.0, 2.0), (0, 1), seed=1), ValueError,
     "photon_energy_GeV: MIN must be below MAX"),
    (lambda: photon_run("none.txt"), ValueError, "photon_spectrum: cannot read the photon spectrum "
     "file 'none.txt'"),
    (lambda: photon_run(3), TypeError, "photon_spectrum: must be a str"),
    (lambda: dataclasses.replace(photon_run("flat"), beams=lepton.fixed_target(6.0)), ValueError,
     "beams: must be None for a photon beam"),
    (lambda: ev.generator_config(CUTOFFS, (0.5, 3.0), (1.9, 2.4), (0.0, 0.5), seed=1,
                                 beam_energy_GeV=6.0, polarisation=0.5), ValueError,
     "polarisation: is for a photon beam"),
    (lambda: ev.GeneratorRun.from_options({"cutoffs": "0.6,0.8,0.843", "photon-energy": "1:2",
                                           "t": "0:1", "Q2": "1:2"}), ValueError,
     "--Q2 is an electron beam's option"),
    (lambda: dataclasses.replace(photon_run("flat"), target_length_cm=10.0), ValueError,
     "target_length_cm: a photon beam's run has no acceptance, target or luminosity"),
    (lambda: dataclasses.replace(photon_run("flat"), pion_arm="shms"), ValueError,
     "pion_arm: a photon beam's run has no acceptance"),
])
def test_fields_that_break_their_rule_are_refused_by_name(make, error, message):
    with pytest.raises(error, match=message):
        make()


def test_a_spectrum_file_at_fault_names_its_line():
    with tempfile.TemporaryDirectory() as folder:
        path = pathlib.Path(folder) / "s.txt"
        path.write_text("2 1\n# comment\n1.5 1\n")
        with pytest.raises(ValueError, match=r"s.txt', line 3: E_gamma '1.5' is not above"):
            photon_run(str(path))
        path.write_text("1 1\n6 1\n")
        assert math.isclose(ev.find_envelope(photon_run(str(path)), 2000),
                            ev.find_envelope(photon_run("flat"), 2000), rel_tol=1e-12)
