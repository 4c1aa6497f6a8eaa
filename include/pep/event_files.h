#pragma once
/// @file pep/event_files.h
/// @brief The event files of `pion_electroproduction generate` from a
/// sample of pep/generator.h: HepMC3 (Asciiv3), LUND and the kinematics
/// table, the same bytes as the command writes for the same events, and the
/// run's record as HepMC3's GenRunInfo keeps it.
///
/// Conventions (stated once, for everything in this header)
/// - The record (RunRecord) is data apart from the writers, as HepMC3's
///   GenRunInfo: the tool (name, version, description), the names of the
///   weights, the options that decide the events (by their long names, the
///   seed among them as "seed") and the flux convention. makeRunRecord gives
///   the command's own.
/// - A sample is the events in file order with, for each, the running
///   estimate it carries (RunningEstimate: HepMC3's GenCrossSection): the
///   command gives every event of a chunk of trials the estimate after that
///   chunk, counted up to the trial of the last event written.
/// - Numbers: HepMC3's own text (its writer, 16 significant digits for the
///   momenta, GenCrossSection in pb with 8); LUND 17 significant digits
///   (%.17g); the kinematics table the shortest text that reads back to the
///   same double.
/// - HepMC3, units GEV and MM: per event two vertices, beam e -> gamma* e'
///   and gamma* p -> pi+ n; the beams have the status 4, the final particles
///   1, the exchanged photon 13 (its mass left to HepMC3: -sqrt(Q^2)); in
///   a run with a target or a spread (below) both vertices have the event's
///   vertex as their position (mm, time 0; none where it is zero). One
///   weight, named by the record ("weight_nb" for weighted events in nb,
///   "weight" for unweighted ones: 1, or w / envelope for an overweight).
///   GenCrossSection on every event: sigma and its error in pb with the
///   events and trials. The run info: the tool, the weight names, an
///   attribute "option_<name>" per option (dashes made underscores) and
///   "flux_convention".
/// - LUND: per event a header line of 10 columns (3 particles, A = 1, Z = 1,
///   target and beam polarisation 0, beam type 11, the beam electron's
///   energy GeV, struck nucleon 2212, process id 1, the event's weight) and
///   three lines of 14 columns for e', pi+, n (index, lifetime 0, type 1,
///   PDG id, parent 0, first daughter 0, px py pz E m in GeV, vertex x y z in
///   cm: the event's in a run with a target or a spread, 0 0 0 otherwise).
///   LUND keeps no record.
/// - The kinematics table (CSV): "# " lines with the program and version,
///   the options (--name=value words), the flux convention, the number
///   format and each column's meaning; the column names; one row per event:
///   event (its number in the event file), trial (its trial's index),
///   Q2_GeV2, W_GeV, minus_t_GeV2, phi_deg, phi_e_rad, epsilon (as sampled),
///   x_B, y (of its four-momenta), and weight (unweighted) or weight_nb
///   (weighted); in a run with a target or a spread also vx_mm, vy_mm, vz_mm
///   (the vertex) and beam_energy_GeV (the event's electron beam).
/// - A radiating run (its record's option "radiative" other than none;
///   pep/generator.h, "Radiated photons"): HepMC3 has, where the event has
///   the beam electron's photon, a vertex e -> gamma e before the lepton
///   vertex (the photon PDG 22 of status 1, the electron line to the lepton
///   vertex of status 11) and, where it has the scattered electron's, a
///   vertex e -> e' gamma after it (the line from the lepton vertex of status
///   11, e' and the photon of status 1), added after the hadron vertex; the
///   exchanged photon is the vertex's. LUND's header counts the photons,
///   each a line of PDG id 22 and mass 0 after those of e', pi+ and n (the
///   incident line's first). The kinematics table's Q2_GeV2 .. epsilon, x_B
///   and y are the vertex's; it gains, last, the columns Q2_detected_GeV2,
///   W_detected_GeV, minus_t_detected_GeV2, phi_detected_deg (of the beam,
///   the detected e' and the pi+), missing_mass_GeV (the mass recoiling
///   against e' and pi+) and k_incident_GeV, k_scattered_GeV (the photons'
///   energies, 0 for none). Without radiation every file is as above.
/// - A run has a target or a spread where its record's options give one: an
///   option target-length, target-offset, raster-size or beam-energy-spread
///   whose value is not a number equal to 0, or a raster other than none.
///   Without one every file is that of a point target on the axis, whatever
///   the events' vertices.
/// - A photon beam's run (its options have "photon-energy"; pep/photon_beam.h):
///   HepMC3 has one vertex gamma p -> pi+ n, the photon (PDG 22, mass 0) and
///   the proton of status 4, pi+ and n of status 1, and the flux convention
///   says sigma is in nb per photon of the spectrum; LUND's header has 2
///   particles, beam type 22 and the photon's energy, then the lines of pi+
///   and n; the kinematics table has the columns event, trial, E_gamma_GeV,
///   W_GeV, minus_t_GeV2, phi_deg (the pi+'s azimuth about the beam) and
///   the weight.
/// - Nothing here throws but std::bad_alloc; the functions may be called
///   from any thread.

#include <cstdint>
#include <iosfwd>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "pep/export.h"
#include "pep/generator.h"

namespace pep {

/// Options by long name and value, in the order the command line gives them.
using OptionList = std::vector<std::pair<std::string, std::string>>;

/// The record of a run, as HepMC3's GenRunInfo keeps it.
struct RunRecord {
  std::string toolName;                  ///< "pion_electroproduction"
  std::string toolVersion;               ///< the library's version (pep/version.h)
  std::string toolDescription;           ///< what the tool models
  std::vector<std::string> weightNames;  ///< {"weight"} or {"weight_nb"}
  OptionList options;          ///< the options that decide the events, the seed among them
  std::string fluxConvention;  ///< Hand's, as the files say it
};

/// The command's record of a run with these options: weighted events have
/// the weight "weight_nb", unweighted ones "weight".
PEP_API RunRecord makeRunRecord(const OptionList& options, bool weighted);

/// Whether a record's weights are in nb (its one weight named "weight_nb").
PEP_API bool recordIsWeighted(const RunRecord& record);

/// The estimate an event carries (HepMC3's GenCrossSection).
struct RunningEstimate {
  double sigma_nb;       ///< sigma, nb (the file has pb)
  double error_nb;       ///< its statistical error, nb
  std::uint64_t events;  ///< events counted
  std::uint64_t trials;  ///< trials counted
};

/// The estimate of totals with their counts.
PEP_API RunningEstimate runningEstimate(const TrialTotals& totals);

/// A file's format. Stable values.
enum class EventFormat : int {
  hepmc3 = 0,           ///< HepMC3 Asciiv3
  lund = 1,             ///< LUND text
  kinematicsTable = 2,  ///< the kinematics table (CSV)
};

/// The text that starts a file: HepMC3's header and run info, the table's
/// "# " lines and column names; nothing for LUND.
PEP_API std::string eventFileStart(EventFormat format, const RunRecord& record);

/// Appends the text of `events`, numbered from `firstNumber`, each with its
/// running estimate (running.size() == events.size(); LUND and the table
/// read none, and may be given none).
PEP_API void appendEventText(EventFormat format, const RunRecord& record,
                             std::span<const Event> events,
                             std::span<const RunningEstimate> running, std::uint64_t firstNumber,
                             std::string& text);

/// The text that ends a file: HepMC3's end of the listing; nothing else.
PEP_API std::string eventFileEnd(EventFormat format);

/// The whole file of a sample to `out` (start, the events numbered from 0,
/// end); false where the stream failed.
PEP_API bool writeEventFile(std::ostream& out, EventFormat format, const RunRecord& record,
                            std::span<const Event> events,
                            std::span<const RunningEstimate> running);

}  // namespace pep
