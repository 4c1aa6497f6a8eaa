#pragma once
// The event files of `generate`: HepMC3 (its own Asciiv3 writer) and LUND
// text. A writer turns events into text that the command writes out in
// order; it never writes a file itself.
//
// HepMC3 (units GEV and MM): per event two vertices, the electron's
// (beam e -> photon + e') and the hadrons' (photon + beam p -> pi+ n); the
// beams have the status 4, the final particles 1 and the exchanged photon
// the status 13 (an internal line of the hard process). One weight, named
// in the run info: "weight_nb" for weighted events (nb; their mean is sigma),
// "weight" for unweighted ones (1, or w / envelope for an overweight).
// GenCrossSection on every event: the running estimate of sigma and its
// error in pb (HepMC3's unit) with the accepted and attempted counts so far.
// The run info carries the tool (name, version) and every option used as
// an attribute "option_<name>" (the seed among them), plus
// "flux_convention".
//
// LUND: per event a header line of 10 columns (3 particles, A = 1, Z = 1,
// target and beam polarisation 0, beam type 11, the beam electron's energy
// GeV, struck nucleon 2212, process id 1, the event's weight) and three
// lines of 14 columns for e', pi+, n (index, lifetime 0, type 1, PDG id,
// parent 0, first daughter 0, px py pz E m in GeV, vertex 0 0 0 in cm).
// LUND has no place for the options; the command prints them on standard
// error and, when asked, writes them to a file.
//
// The kinematics table (CSV, beside either file): header lines "# " with the
// program and version, the options (optionsText of events/generator_run.h), the flux convention,
// the number format and each column's meaning and unit; the line of column names; one row per
// event, in the order of the event file:
//   event         its number in the event file (HepMC3's event number; in
//                 LUND its place, from 0)
//   trial         the index of the trial that gave it (its random numbers'
//                 counter)
//   Q2_GeV2, W_GeV, minus_t_GeV2, phi_deg, phi_e_rad, epsilon
//                 the sampled Q^2, W, -t, the model's phi, the scattered
//                 electron's azimuth and the photon's polarisation
//   x_B, y        Q^2 / (2 p.q) and p.q / p.k of the event's four-momenta
//   weight        unweighted: 1, or w / envelope for an overweight;
//   (weight_nb)   weighted: the trial's weight, nb
// Every number is the library's double as its shortest round-trip text.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "events/generator_run.h"
#include "pep/generator.h"

namespace pep {

class EventWriter {
 public:
  virtual ~EventWriter() = default;
  // Appends an event to `text`; sigma is the running estimate, with the
  // events and trials so far.
  virtual void write(const Event& event, std::size_t number, const SigmaEstimate& sigma,
                     std::uint64_t events, std::uint64_t trials) = 0;
  // Takes the text written so far (the header first).
  virtual std::string take() = 0;
  // Ends the file and takes the rest of its text.
  virtual std::string finish() = 0;
  // A writer of the same file's events (not its header or end) for another
  // thread: the events it writes read the same as this writer's.
  virtual std::unique_ptr<EventWriter> forWorker() const = 0;
};

std::unique_ptr<EventWriter> makeHepMC3Writer(const OptionList& options, bool weighted,
                                              const char* version);
std::unique_ptr<EventWriter> makeLundWriter(double beamEnergy_GeV);
std::unique_ptr<EventWriter> makeKinematicsTableWriter(const OptionList& options, bool weighted,
                                                       const char* version);

// The flux convention of the weights, as the files record it.
inline constexpr const char* fluxConventionText =
    "Hand: K = (W^2 - M^2)/(2M); weights per d4sigma/(dQ2 dW dt dphi) / density";

}  // namespace pep
