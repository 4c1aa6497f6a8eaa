// Whole runs of `pion_electroproduction generate` in temporary folders: the
// HepMC3 file read back by HepMC3's own reader, the LUND file by a small
// parser here and against the library's events bit for bit, the kinematics
// table against the events of either file (its kinematics formed again from
// their four-momenta), the same bytes for any --jobs and from a config file,
// every file the bytes of the library's writers on the library's sample, the
// totals of the trials up to the last event written, and every error case:
// outputs naming one file, a slope too steep, an options file that fails, a
// signal while the files are written.

#include <HepMC3/Attribute.h>
#include <HepMC3/GenCrossSection.h>
#include <HepMC3/GenEvent.h>
#include <HepMC3/GenParticle.h>
#include <HepMC3/GenRunInfo.h>
#include <HepMC3/ReaderAscii.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <numbers>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/csv_table.h"
#include "cli/scan_run.h"
#include "events/generator_run.h"
#include "pep/event_files.h"
#include "pep/generator.h"
#include "pep/rate.h"
#include "support/hall_c_setting.h"
#include "support/program_run.h"

namespace pep {
namespace {

// The largest config file (cli/generate_command.h), 1 MiB.
constexpr std::size_t largestConfigFileForTest = 1024 * 1024;

// The base arguments of most runs: cut-offs, a fixed-target beam energy, and Q2, W and t ranges.
// Tests append their own options after these with with().
const std::vector<std::string> window = {"generate", "--cutoffs", "0.6,0.8,0.843", "--beam-energy",
                                         "6",        "--Q2",      "0.5:3",         "--W",
                                         "1.9:2.4",  "--t",       "0:0.5"};

// Appends extra to a copy of base, so the added options come after base's. Nested calls stack up:
// with(a, with(b)) gives window, then b, then a.
std::vector<std::string> with(std::vector<std::string> extra,
                              std::vector<std::string> base = window) {
  base.insert(base.end(), extra.begin(), extra.end());
  return base;
}

// Sorted so that tests can compare a folder's contents whatever the directory iterator's order.
// Names starting with a dot are listed too, so leftover temporaries show up.
std::vector<std::string> directoryEntries(const std::string& path) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// sigma = X from the summary line.
double summarySigma(const std::string& summary) {
  // Returns NaN when the summary has no "sigma = ", so a later EXPECT_NEAR against it fails
  // instead of comparing with 0. The 8 skips the text "sigma = " itself.
  const std::size_t at = summary.find("sigma = ");
  return at == std::string::npos ? NAN : std::strtod(summary.c_str() + at + 8, nullptr);
}

// Records a failure, with standard error shown, unless the exit status is 0. The run is returned
// either way, so callers can still inspect its output.
ArgumentRun runOk(const TemporaryDirectory& dir, const std::vector<std::string>& arguments) {
  ArgumentRun run = runWithArguments(dir.path, arguments);
  EXPECT_EQ(run.exitStatus, 0) << run.stderrText;
  return run;
}

// Reads back a two-job unweighted run of 300 events with HepMC3's own reader. For each event it
// checks the particles, the units, the weight and the cross section. It then checks the run info's
// tool, weight name and recorded options.
TEST(Generate, HepMC3ReadBackByItsReader) {
  TemporaryDirectory dir;
  const ArgumentRun run =
      runOk(dir, with({"--events", "300", "--seed", "11", "--jobs", "2", "-o", "ev.hepmc"}));
  EXPECT_NE(run.stderrText.find("300 unweighted events"), std::string::npos) << run.stderrText;
  EXPECT_NE(run.stderrText.find("overweights 0"), std::string::npos) << run.stderrText;

  HepMC3::ReaderAscii reader(dir.file("ev.hepmc"));
  HepMC3::GenEvent event;
  int count = 0;
  double lastSigma_pb = 0.0;
  // The loop ends at the end of the file or when the reader reports a failure.
  while (reader.read_event(event) && !reader.failed()) {
    ASSERT_EQ(event.particles().size(), 6U);
    EXPECT_EQ(event.momentum_unit(), HepMC3::Units::GEV);
    EXPECT_EQ(event.length_unit(), HepMC3::Units::MM);
    // Event numbers start at 0 and follow the order written, so they equal count.
    EXPECT_EQ(event.event_number(), count);
    std::map<int, int> statusOf;
    HepMC3::FourVector in;
    HepMC3::FourVector out;
    for (const auto& p : event.particles()) {
      // Combines the PDG id with a beam flag so that the two electrons get different keys. The
      // beam electron (11, status 4) gives 111 and the scattered one (11, status 1) gives 110. The
      // proton beam gives 22121, and the status-13 particle with id 22 gives 220.
      const int key = p->pid() * 10 + (p->status() == 4 ? 1 : 0);
      statusOf[key] = p->status();
      // Only status 4 (incoming) and status 1 (final) enter the two sums; the status-13 particle
      // is in neither.
      if (p->status() == 4) {
        in += p->momentum();
      } else if (p->status() == 1) {
        out += p->momentum();
      }
    }
    const std::map<int, int> expected = {{111, 4}, {22121, 4}, {220, 13},
                                         {110, 1}, {2110, 1},  {21120, 1}};
    EXPECT_EQ(statusOf, expected);
    // Energy and momentum of the beams must equal those of the final particles to 1e-12 GeV.
    EXPECT_NEAR(in.e(), out.e(), 1e-12);
    EXPECT_NEAR(in.pz(), out.pz(), 1e-12);
    EXPECT_NEAR(in.px(), out.px(), 1e-12);
    ASSERT_EQ(event.weights().size(), 1U);
    // An unweighted event carries weight exactly 1.
    EXPECT_EQ(event.weights()[0], 1.0);
    const auto xs = event.attribute<HepMC3::GenCrossSection>("GenCrossSection");
    ASSERT_TRUE(xs);
    EXPECT_GT(xs->xsec(), 0.0);
    EXPECT_GT(xs->xsec_err(), 0.0);
    // Overwritten for each event, so after the loop it holds the last event's estimate.
    lastSigma_pb = xs->xsec();
    ++count;
  }
  EXPECT_EQ(count, 300);
  // The last event has the final estimate (pb in the file, nb in the summary).
  EXPECT_NEAR(lastSigma_pb / 1000.0, summarySigma(run.stderrText), 1e-5 * lastSigma_pb / 1000.0);
  // The run info records the options as option_ attributes holding the command-line text. --jobs
  // must not appear, consistent with every job count giving the same bytes.
  const auto runInfo = reader.run_info();
  ASSERT_TRUE(runInfo);
  EXPECT_EQ(runInfo->weight_names(), std::vector<std::string>{"weight"});
  ASSERT_EQ(runInfo->tools().size(), 1U);
  EXPECT_EQ(runInfo->tools()[0].name, "pion_electroproduction");
  const std::map<std::string, std::string> attributes = {
      {"option_seed", "11"},    {"option_beam_energy", "6"},  {"option_Q2", "0.5:3"},
      {"option_events", "300"}, {"option_weighted", "false"}, {"option_cutoffs", "0.6,0.8,0.843"}};
  for (const auto& [name, value] : attributes) {
    const auto a = runInfo->attribute<HepMC3::StringAttribute>(name);
    ASSERT_TRUE(a) << name;
    EXPECT_EQ(a->value(), value) << name;
  }
  EXPECT_FALSE(runInfo->attribute<HepMC3::StringAttribute>("option_jobs"));

  // Weighted: the weight's name says its unit.
  runOk(dir, with({"--events", "5", "--seed", "11", "--weighted", "-o", "w.hepmc"}));
  HepMC3::ReaderAscii weighted(dir.file("w.hepmc"));
  // A weighted run names its weight weight_nb, and its weights are positive values rather than 1.
  ASSERT_TRUE(weighted.read_event(event));
  EXPECT_EQ(weighted.run_info()->weight_names(), std::vector<std::string>{"weight_nb"});
  EXPECT_GT(event.weights()[0], 0.0);
}

// One LUND event as parsed: the header line's numbers and one row of numbers per particle line.
struct LundEvent {
  std::vector<double> header;
  std::vector<std::vector<double>> particles;
};

std::vector<LundEvent> parseLund(const std::string& text) {
  std::vector<LundEvent> events;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::vector<double> values;
    for (double v; fields >> v;) {
      values.push_back(v);
    }
    // eof() confirms the line was read to its end; a token that is not a number stops >> early and
    // fails this check.
    EXPECT_TRUE(fields.eof()) << line;
    if (events.empty() ||
        events.back().particles.size() == static_cast<std::size_t>(events.back().header[0])) {
      EXPECT_EQ(values.size(), 10U) << line;
      events.push_back({values, {}});
    } else {
      EXPECT_EQ(values.size(), 14U) << line;
      events.back().particles.push_back(values);
    }
  }
  return events;
}

// Runs the command weighted with seed 5 and compares every LUND line exactly with the library's
// own events for the same configuration.
TEST(Generate, LundIsTheLibrarysEvents) {
  TemporaryDirectory dir;
  const ArgumentRun run = runOk(dir, with({"--events", "2000", "--seed", "5", "--weighted",
                                           "--format", "lund", "-o", "ev.lund"}));
  const std::vector<LundEvent> events = parseLund(readFile(dir.file("ev.lund")));
  ASSERT_EQ(events.size(), 2000U);
  // The options, for LUND on standard error.
  EXPECT_NE(run.stderrText.find("options: --cutoffs=0.6,0.8,0.843 --beam-energy=6"),
            std::string::npos)
      << run.stderrText;

  // The command's configuration rebuilt by hand: the window's ranges plus the t-slope of 5 and
  // Q2-power of 3 the command applies when none is given.
  GeneratorConfig config;
  config.cutoffs = {0.6, 0.8, 0.843};
  config.beams = fixedTargetBeams(6.0);
  config.Q2_GeV2 = {0.5, 3.0};
  config.W_GeV = {1.9, 2.4};
  config.minusT_GeV2 = {0.0, 0.5};
  config.minusTSlope_perGeV2 = 5.0;  // the command's defaults
  config.Q2Power = 3.0;
  config.seed = 5;
  const Generator g = prepareGenerator(config);
  std::vector<Event> library;
  // Envelope 0, as librarySample uses for weighted runs: 2100 trials from trial 0. The assertion
  // below confirms these yield at least 2000 events.
  generateTrials(g, 0.0, 0, 2100, library);
  ASSERT_GE(library.size(), 2000U);
  double sum = 0.0;
  for (std::size_t i = 0; i < events.size(); ++i) {
    const LundEvent& e = events[i];
    // The header's first number is the particle count, 3, and its last is the event weight. The
    // weight is compared exactly, so the file's text must read back as the same double.
    const std::vector<double> header = {3, 1, 1, 0, 0, 11, 6, 2212, 1, library[i].eventWeight};
    EXPECT_EQ(e.header, header) << i;
    // With weighted events, the mean of the summed weights estimates sigma.
    sum += e.header[9];
    ASSERT_EQ(e.particles.size(), 3U);
    const FourMomentum* p[3] = {&library[i].electron, &library[i].pion, &library[i].neutron};
    const double pdg[3] = {11, 211, 2112};
    const double mass[3] = {electronMass_GeV, pionMass_GeV, neutronMass_GeV};
    for (int k = 0; k < 3; ++k) {
      // A particle row holds its index from 1, the PDG id in column 3, px, py, pz and E in columns
      // 6 to 9, and the mass in column 10. The other columns are constants.
      const std::vector<double> row = {
          k + 1.0,      0,           1,       pdg[k], 0, 0, p[k]->px_GeV, p[k]->py_GeV,
          p[k]->pz_GeV, p[k]->E_GeV, mass[k], 0,      0, 0};
      EXPECT_EQ(e.particles[k], row) << i;
    }
  }
  // The mean weight estimates sigma: the summary's (its trials a little more).
  EXPECT_NEAR(sum / 2000.0, summarySigma(run.stderrText), 0.05 * sum / 2000.0);
}

// The four-momenta of an event as a file gives them.
struct FileEvent {
  // The beams and final particles of one event. A HepMC3 file gives all five; for LUND, the beams
  // are rebuilt from the run's settings.
  FourMomentum beamElectron, beamProton, electron, pion, neutron;
  // The event's first weight.
  double weight;
};

// FourMomentum is built as E, px, py, pz, and both helpers keep that order.
FourMomentum fourMomentum(const HepMC3::FourVector& v) { return {v.e(), v.px(), v.py(), v.pz()}; }
// A LUND particle row holds px, py, pz and E in columns 6 to 9.
FourMomentum lundMomentum(const std::vector<double>& row) {
  return {row[9], row[6], row[7], row[8]};
}

// Sorts each HepMC3 event's particles by PDG id, using status 4 to tell the beam electron from the
// scattered one. Other ids, such as the status-13 particle with id 22, fall to default and are
// dropped.
std::vector<FileEvent> hepmc3Events(const std::string& path) {
  std::vector<FileEvent> events;
  HepMC3::ReaderAscii reader(path);
  HepMC3::GenEvent event;
  while (reader.read_event(event) && !reader.failed()) {
    // Value-initialised, so a particle absent from the event leaves a zero four-momentum.
    FileEvent e{};
    for (const auto& p : event.particles()) {
      const FourMomentum m = fourMomentum(p->momentum());
      const bool beam = p->status() == 4;
      switch (p->pid()) {
        case 11:
          (beam ? e.beamElectron : e.electron) = m;
          break;
        case 2212:
          e.beamProton = m;
          break;
        case 211:
          e.pion = m;
          break;
        case 2112:
          e.neutron = m;
          break;
        default:
          break;
      }
    }
    // Throws if an event has no weight at all.
    e.weight = event.weights().at(0);
    events.push_back(e);
  }
  return events;
}

// The Minkowski product with metric (+,-,-,-), so dot(q, q) is the invariant mass squared. It is
// negative for a spacelike q, which is why Q2 is its negation.
double dot(const FourMomentum& a, const FourMomentum& b) {
  return a.E_GeV * b.E_GeV - a.px_GeV * b.px_GeV - a.py_GeV * b.py_GeV - a.pz_GeV * b.pz_GeV;
}
// Component-wise sum, used for the hadronic system p + q.
FourMomentum operator+(const FourMomentum& a, const FourMomentum& b) {
  return {a.E_GeV + b.E_GeV, a.px_GeV + b.px_GeV, a.py_GeV + b.py_GeV, a.pz_GeV + b.pz_GeV};
}
// Component-wise difference, used for q = k - k' and t = q - p_pi.
FourMomentum operator-(const FourMomentum& a, const FourMomentum& b) {
  return {a.E_GeV - b.E_GeV, a.px_GeV - b.px_GeV, a.py_GeV - b.py_GeV, a.pz_GeV - b.pz_GeV};
}

// The Trento azimuth of the pi+ about the photon in the proton rest frame,
// degrees in [0, 360), and the azimuth of the scattered electron, rad.
double trentoPhi_deg(const FileEvent& e, const FourMomentum& q) {
  const auto cross = [](const double a[3], const double b[3], double c[3]) {
    c[0] = a[1] * b[2] - a[2] * b[1];
    c[1] = a[2] * b[0] - a[0] * b[2];
    c[2] = a[0] * b[1] - a[1] * b[0];
  };
  const double qv[3] = {q.px_GeV, q.py_GeV, q.pz_GeV};
  const double kv[3] = {e.beamElectron.px_GeV, e.beamElectron.py_GeV, e.beamElectron.pz_GeV};
  const double pv[3] = {e.pion.px_GeV, e.pion.py_GeV, e.pion.pz_GeV};
  double a[3], b[3], ab[3];
  // a is normal to the lepton plane (q × k) and b to the hadron plane (q × p_pi). a × b points
  // along q, with a sign that gives the sense of rotation from a to b.
  cross(qv, kv, a);
  cross(qv, pv, b);
  cross(a, b, ab);
  const double qn = std::sqrt(qv[0] * qv[0] + qv[1] * qv[1] + qv[2] * qv[2]);
  // The numerator is |a||b| sin(phi), from (a × b)·q divided by |q|, and the denominator is |a||b|
  // cos(phi). So atan2 gives phi in (-pi, pi] without normalising a or b.
  const double phi = std::atan2((ab[0] * qv[0] + ab[1] * qv[1] + ab[2] * qv[2]) / qn,
                                a[0] * b[0] + a[1] * b[1] + a[2] * b[2]);
  // Adding 360 before fmod maps (-180, 180] to [0, 360): -90 gives 270, while 90 stays 90.
  return std::fmod(phi * 180.0 / std::numbers::pi + 360.0, 360.0);
}

// For each format, runs one job and two jobs, each with a kinematics table, and requires both
// outputs to match byte for byte. It then recomputes each row's Q2, W, -t, phi, phi_e, x_B and y
// from the event file's four-momenta.
TEST(Generate, KinematicsTableIsTheEventsOfTheFile) {
  struct Case {
    const char* format;
    bool weighted;
  };
  for (const Case& c : {Case{"hepmc3", false}, Case{"lund", true}}) {
    SCOPED_TRACE(c.format);
    TemporaryDirectory dir;
    std::vector<std::string> args = {"--events", "1500", "--seed", "17", "--format", c.format};
    if (c.weighted) {
      args.push_back("--weighted");
    }
    // The window comes first, then jobs and outputs, then the case's own options.
    runOk(dir, with(args, with({"--jobs", "1", "-o", "one", "--kinematics-csv", "one.csv"})));
    runOk(dir, with(args, with({"--jobs", "2", "-o", "two", "--kinematics-csv", "two.csv"})));
    const std::string text = readFile(dir.file("one.csv"));
    EXPECT_EQ(text, readFile(dir.file("two.csv")));
    EXPECT_EQ(readFile(dir.file("one")), readFile(dir.file("two")));

    const Table table = parseCsv(text);
    ASSERT_FALSE(table.comments.empty());
    // The first metadata line must start with the program name. The options line may be anywhere
    // among the metadata lines, hence find_if.
    EXPECT_EQ(table.comments[0].rfind("# pion_electroproduction ", 0), 0U) << table.comments[0];
    const auto options =
        std::find_if(table.comments.begin(), table.comments.end(),
                     [](const std::string& l) { return l.rfind("# options: ", 0) == 0; });
    ASSERT_NE(options, table.comments.end());
    for (const char* option : {"--cutoffs=0.6,0.8,0.843", "--beam-energy=6", "--Q2=0.5:3",
                               "--seed=17", "--events=1500", "--t-slope=5"}) {
      EXPECT_NE(options->find(option), std::string::npos) << option << " in " << *options;
    }
    // --jobs is not recorded, matching the identical bytes across job counts.
    EXPECT_EQ(options->find("--jobs"), std::string::npos) << *options;
    // The weight column carries its unit in its name only for a weighted run, as the HepMC3 weight
    // names do.
    const std::string weight = c.weighted ? "weight_nb" : "weight";
    const std::vector<std::string> names = {"event",        "trial",   "Q2_GeV2",   "W_GeV",
                                            "minus_t_GeV2", "phi_deg", "phi_e_rad", "epsilon",
                                            "x_B",          "y",       weight};
    EXPECT_EQ(table.header, names);

    std::vector<FileEvent> events;
    if (std::string(c.format) == "hepmc3") {
      events = hepmc3Events(dir.file("one"));
    } else {
      // LUND has the final particles; the beams are the run's.
      for (const LundEvent& l : parseLund(readFile(dir.file("one")))) {
        // The beam electron has energy 6 GeV along z, with pz = sqrt(E^2 - m_e^2), and the proton
        // is at rest; these are the run's fixed-target beams.
        events.push_back({{6.0, 0.0, 0.0, std::sqrt(36.0 - electronMass_GeV * electronMass_GeV)},
                          {protonMass_GeV, 0.0, 0.0, 0.0},
                          lundMomentum(l.particles.at(0)),
                          lundMomentum(l.particles.at(1)),
                          lundMomentum(l.particles.at(2)),
                          l.header.at(9)});
      }
    }
    ASSERT_EQ(events.size(), 1500U);
    ASSERT_EQ(table.rows.size(), events.size());
    // Starts below any trial index, so trial 0 in the first row passes the strictly increasing
    // check.
    double previousTrial = -1.0;
    for (std::size_t i = 0; i < events.size(); ++i) {
      SCOPED_TRACE(i);
      const FileEvent& e = events[i];
      std::map<std::string, double> row;
      for (const std::string& name : names) {
        // number() records a failure for an absent column or a field that is not a number.
        row[name] = table.number(i, name);
      }
      EXPECT_EQ(row.at("event"), static_cast<double>(i));
      EXPECT_GT(row.at("trial"), previousTrial);  // the trials in order
      previousTrial = row.at("trial");
      // The invariants rebuilt from the file: q = k - k', Q2 = -q², W² = (p + q)², t = (q -
      // p_pi)², x_B = Q2 / (2 p·q) and y = p·q / p·k.
      const FourMomentum q = e.beamElectron - e.electron;
      const double Q2 = -dot(q, q);
      const FourMomentum hadrons = e.beamProton + q;
      const FourMomentum t = q - e.pion;
      const double pq = dot(e.beamProton, q);
      EXPECT_NEAR(row.at("Q2_GeV2"), Q2, 1e-10 * Q2);
      EXPECT_NEAR(row.at("W_GeV"), std::sqrt(dot(hadrons, hadrons)), 1e-10);
      EXPECT_NEAR(row.at("minus_t_GeV2"), -dot(t, t), 1e-9);
      // remainder with 360 brings the difference into [-180, 180], so a table value near 360
      // matches a recomputed one near 0.
      const double dPhi = std::remainder(row.at("phi_deg") - trentoPhi_deg(e, q), 360.0);
      EXPECT_NEAR(dPhi, 0.0, 1e-7);
      const double electronPhi = std::atan2(e.electron.py_GeV, e.electron.px_GeV);
      // The same wrap for the electron's azimuth, since atan2 gives (-pi, pi] while the table's
      // value must not be negative.
      EXPECT_NEAR(std::remainder(row.at("phi_e_rad") - electronPhi, 2.0 * std::numbers::pi), 0.0,
                  1e-9);
      EXPECT_GE(row.at("phi_e_rad"), 0.0);
      EXPECT_NEAR(row.at("x_B"), Q2 / (2.0 * pq), 1e-10);
      EXPECT_NEAR(row.at("y"), pq / dot(e.beamProton, e.beamElectron), 1e-10);
      EXPECT_GT(row.at("epsilon"), 0.0);
      EXPECT_LT(row.at("epsilon"), 1.0);
      // Exact equality: the table must print the very double the event file holds.
      EXPECT_EQ(row.at(weight), e.weight);
    }
  }
}

// The same seed gives the same bytes for 1, 2 and 3 jobs in both formats, and another seed gives
// different bytes. Then a drawn seed, an options file read back through --config, and a
// hand-written collider config each reproduce or produce a run.
TEST(Generate, SameBytesForAnyJobsAndFromAConfigFile) {
  TemporaryDirectory dir;
  for (const char* format : {"hepmc3", "lund"}) {
    SCOPED_TRACE(format);
    const auto args = [&](const char* jobs, const char* seed, const char* name) {
      return with(
          {"--events", "3000", "--seed", seed, "--format", format, "--jobs", jobs, "-o", name});
    };
    runOk(dir, args("1", "21", "one"));
    runOk(dir, args("2", "21", "two"));
    runOk(dir, args("3", "21", "three"));
    runOk(dir, args("1", "22", "other"));
    const std::string one = readFile(dir.file("one"));
    EXPECT_EQ(one, readFile(dir.file("two")));
    EXPECT_EQ(one, readFile(dir.file("three")));
    EXPECT_NE(one, readFile(dir.file("other")));
  }
  // Without --seed a seed is drawn, said and recorded; it gives the events again.
  const ArgumentRun drawn =
      runOk(dir, with({"--events", "50", "--options-file", "used.ini", "-o", "drawn.hepmc"}));
  // The drawn seed is the text from after the first "seed " up to the end of that line of standard
  // error: the length is the newline's position minus at minus 5.
  const std::size_t at = drawn.stderrText.find("seed ");
  ASSERT_NE(at, std::string::npos);
  const std::string seed =
      drawn.stderrText.substr(at + 5, drawn.stderrText.find('\n', at) - at - 5);
  // The drawn seed is recorded as the option_seed attribute line of the HepMC3 text, so the run
  // can be repeated.
  EXPECT_NE(readFile(dir.file("drawn.hepmc")).find("A option_seed " + seed + "\n"),
            std::string::npos);
  runOk(dir, with({"--events", "50", "--seed", seed, "-o", "again.hepmc"}));
  EXPECT_EQ(readFile(dir.file("drawn.hepmc")), readFile(dir.file("again.hepmc")));
  // The options file read back by --config alone gives the same file.
  runOk(dir, {"generate", "--config", "used.ini", "-o", "config.hepmc"});
  EXPECT_EQ(readFile(dir.file("drawn.hepmc")), readFile(dir.file("config.hepmc")));
  // A config file written by hand, a collider.
  writeFile(dir.file("collider.ini"),
            "cutoffs = \"0.6,0.8,0.843\"\nelectron-energy = 5\nproton-energy = 41\n"
            "Q2 = \"1:5\"\nW = \"2:3\"\nt = \"0:1\"\nevents = 20\nseed = 3\nformat = \"lund\"\n");
  // The file's format key selects LUND, which must read back as 20 events.
  const ArgumentRun collider = runOk(dir, {"generate", "--config", "collider.ini", "-o", "c.lund"});
  EXPECT_EQ(parseLund(readFile(dir.file("c.lund"))).size(), 20U);
}

// The options file of a collider run with every option away from its
// default, exactly, and --config of it alone giving the same bytes.
TEST(Generate, EveryOptionOfAColliderRunThroughItsOptionsFile) {
  TemporaryDirectory dir;
  const std::vector<std::string> args = {"generate",
                                         "--cutoffs",
                                         "0.55,0.75,0.9",
                                         "--electron-energy",
                                         "5",
                                         "--proton-energy",
                                         "41",
                                         "--Q2",
                                         "2:10",
                                         "--W",
                                         "2:4",
                                         "--t",
                                         "0.1:1.5",
                                         "--phi",
                                         "10:350",
                                         "--t-slope",
                                         "2.5",
                                         "--Q2-power",
                                         "2",
                                         "--events",
                                         "300",
                                         "--weighted",
                                         "--seed",
                                         "12345678901234567890",
                                         "--envelope-trials",
                                         "5000",
                                         "--envelope-safety",
                                         "2",
                                         "--format",
                                         "lund",
                                         "--options-file",
                                         "used.ini",
                                         "-o",
                                         "ev.lund",
                                         "--kinematics-csv",
                                         "k.csv"};
  // Every option differs from its default, so each must appear in the recorded options line and in
  // the options file.
  const ArgumentRun run = runOk(dir, args);
  const std::string options =
      "--cutoffs=0.55,0.75,0.9 --electron-energy=5 --proton-energy=41 --Q2=2:10 --W=2:4 "
      "--t=0.1:1.5 --phi=10:350 --t-slope=2.5 --Q2-power=2 --events=300 --weighted=true "
      "--seed=12345678901234567890 --envelope-trials=5000 --envelope-safety=2 --format=lund";
  // Standard error and the table's metadata hold the same options line. Each option is written as
  // --name=value in a fixed order, with --weighted spelled true.
  EXPECT_NE(run.stderrText.find("\npion_electroproduction: generate: options: " + options + "\n"),
            std::string::npos)
      << run.stderrText;
  EXPECT_NE(readFile(dir.file("k.csv")).find("\n# options: " + options + "\n"), std::string::npos);
  const std::string file = readFile(dir.file("used.ini"));
  // The options file's first line is skipped. The rest has one key per line: whole-number and
  // boolean options are written bare, the others as quoted text.
  EXPECT_EQ(file.substr(file.find('\n') + 1),
            "cutoffs = \"0.55,0.75,0.9\"\nelectron-energy = \"5\"\nproton-energy = \"41\"\n"
            "Q2 = \"2:10\"\nW = \"2:4\"\nt = \"0.1:1.5\"\nphi = \"10:350\"\nt-slope = \"2.5\"\n"
            "Q2-power = \"2\"\nevents = 300\nweighted = true\nseed = 12345678901234567890\n"
            "envelope-trials = 5000\nenvelope-safety = \"2\"\nformat = \"lund\"\n");
  runOk(dir,
        {"generate", "--config", "used.ini", "-o", "again.lund", "--kinematics-csv", "again.csv"});
  // EXPECT_TRUE on == reports a mismatch without printing both event files.
  EXPECT_TRUE(readFile(dir.file("again.lund")) == readFile(dir.file("ev.lund")));
  EXPECT_EQ(readFile(dir.file("again.csv")), readFile(dir.file("k.csv")));
  // The command line wins, the beams as a whole: a fixed target over the
  // file's collider.
  const ArgumentRun fixed = runOk(dir, {"generate", "--config", "used.ini", "--beam-energy", "10.6",
                                        "--events", "5", "-o", "fixed.lund"});
  // The command line's --beam-energy replaces the file's two collider energies and takes the
  // beam's place in the option order.
  EXPECT_NE(fixed.stderrText.find("--cutoffs=0.55,0.75,0.9 --beam-energy=10.6 --Q2=2:10"),
            std::string::npos)
      << fixed.stderrText;
  // A safety of exactly 1 is taken: the envelope is the largest weight of the pre-scan.
  runOk(dir, with({"--events", "50", "--seed", "3", "--envelope-safety", "1", "-o", "one.hepmc"}));
}

// Each bad config file makes the run exit with status 2 and one exact message, and produces no
// output file. The message names the file and, where it applies, the line.
TEST(Generate, ConfigFileOnlyARegularFileOfBoundedSize) {
  TemporaryDirectory dir;
  std::filesystem::create_directory(dir.file("folder"));
  // One byte over the 1 MiB limit. In limit.ini below, 1048566 '#' plus the 10 characters of
  // "\nseed = 1\n" make exactly 1048576 bytes.
  writeFile(dir.file("big.ini"), std::string(largestConfigFileForTest + 1, '#'));
  writeFile(dir.file("limit.ini"),
            std::string(largestConfigFileForTest - 10, '#') + "\nseed = 1\n");
  writeFile(dir.file("twice.ini"), "weighted = true\nweighted = false\n");
  writeFile(dir.file("unknown.ini"), "seed = 1\nbogus = 2\n");
  writeFile(dir.file("value.ini"), "\nseed = -1\n");
  writeFile(dir.file("jobs.ini"), "jobs = 0\n");
  struct Case {
    const char* file;
    std::string message;
  };
  // /dev/zero and a folder both exist but are not regular files, so both are refused.
  const Case cases[] = {
      {"/dev/zero", "the config file '/dev/zero' is not a regular file"},
      {"folder", "the config file 'folder' is not a regular file"},
      {"none.ini", "cannot read the config file 'none.ini': No such file or directory"},
      {"big.ini", "the config file 'big.ini' is larger than 1 MiB (1048576 bytes)"},
      {"twice.ini",
       "the config file 'twice.ini', line 2: 'weighted' is given twice (first on "
       "line 1)"},
      {"unknown.ini", "the config file 'unknown.ini', line 2: unknown option 'bogus'"},
      {"value.ini",
       "the config file 'value.ini', line 2: --seed: must be a whole number from 0 "
       "to 18446744073709551615, got '-1'"},
      {"jobs.ini",
       "the config file 'jobs.ini': --jobs: must be a whole number of at least 1 (at "
       "most 64 threads run), got '0'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // -o out lets each case check that no output file appears.
    const ArgumentRun run = runWithArguments(dir.path, with({"--config", c.file, "-o", "out"}));
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_EQ(run.stderrText, "pion_electroproduction: generate: " + c.message + "\n");
    EXPECT_FALSE(fileExists(dir.file("out")));
  }
  // A file of exactly the limit is read.
  runOk(dir, with({"--config", "limit.ini", "--events", "5", "-o", "out"}));
}

// Each case exits with status 2 and a single-line message starting with the command's prefix. The
// earlier out file keeps its text, and no other file appears.
TEST(Generate, ErrorsLeaveTheTargetAsItWas) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    const char* message;
  };
  // The beams and cut-offs alone, so that a case can supply its own Q2, W and t ranges.
  const std::vector<std::string> noWindow = {"generate", "--cutoffs", "0.6,0.8,0.843",
                                             "--beam-energy", "6"};
  const Case cases[] = {
      {"reversed range", with({"--Q2", "3:1"}, noWindow),
       "pion_electroproduction: generate: --Q2: MIN must be below MAX in '3:1' (see --help)\n"},
      {"malformed number", with({"--Q2", "0.5:3", "--W", "1.9:x", "--t", "0:1"}, noWindow), ""},
      {"no cut-offs",
       {"generate", "--beam-energy", "6", "--Q2", "1:2", "--W", "2:3", "--t", "0:1"},
       ""},
      {"unknown option", with({"--bogus", "1"}), ""},
      {"two kinds of beams", with({"--electron-energy", "5", "--proton-energy", "41"}), ""},
      {"no beam",
       {"generate", "--cutoffs", "0.6,0.8,0.843", "--Q2", "1:2", "--W", "2:3", "--t", "0:1"},
       "pion_electroproduction: generate: give --beam-energy (fixed target) or --electron-energy "
       "and --proton-energy\n"},
      {"missing config file", with({"--config", "none.ini"}), ""},
      {"bad config key", with({"--config", "bad.ini"}), ""},
      {"empty window", with({"--W", "0.9:1.05"}, with({"--Q2", "1:2", "--t", "0:1"}, noWindow)),
       "pion_electroproduction: generate: empty window: no physical point of e p -> e' pi+ n in "
       "the window\n"},
      // The -t range is just below the largest -t of the window's corner:
      // the few trials of the pre-scan miss the physical sliver.
      {"no envelope",
       with({"--Q2", "1:1.1", "--W", "2:2.1", "--t", "4.04:11", "--envelope-trials", "3", "--seed",
             "1", "--t-slope", "0"},
            noWindow),
       "pion_electroproduction: generate: envelope not found: no trial of the pre-scan (3 "
       "trials) has a positive weight\n"},
      // Numbers: each refused by its option's rule, in its words.
      {"seed below 0", with({"--seed", "-1"}),
       "pion_electroproduction: generate: --seed: must be a whole number from 0 to "
       "18446744073709551615, got '-1' (see --help)\n"},
      {"seed beyond 64 bits", with({"--seed", "18446744073709551616"}),
       "pion_electroproduction: generate: --seed: must be a whole number from 0 to "
       "18446744073709551615, got '18446744073709551616' (see --help)\n"},
      {"events beyond the trial budget", with({"--events", "18446744073709551615"}),
       "pion_electroproduction: generate: --events: must be a whole number from 1 to "
       "1000000000000000, got '18446744073709551615' (see --help)\n"},
      {"no events", with({"--events", "0"}),
       "pion_electroproduction: generate: --events: must be a whole number from 1 to "
       "1000000000000000, got '0' (see --help)\n"},
      {"no jobs", with({"--jobs", "0"}),
       "pion_electroproduction: generate: --jobs: must be a whole number of at least 1 (at most "
       "64 threads run), got '0' (see --help)\n"},
      {"negative slope", with({"--t-slope", "-1"}),
       "pion_electroproduction: generate: --t-slope: must be a number of at least 0 (GeV^-2), "
       "got '-1' (see --help)\n"},
      {"NaN safety", with({"--envelope-safety", "nan"}),
       "pion_electroproduction: generate: --envelope-safety: must be a number from 1 to 1000000 "
       "(the envelope is at least the largest weight of the pre-scan), got 'nan' (see --help)\n"},
      {"safety just below 1", with({"--envelope-safety", "0.99999999999999989"}),
       "pion_electroproduction: generate: --envelope-safety: must be a number from 1 to 1000000 "
       "(the envelope is at least the largest weight of the pre-scan), got "
       "'0.99999999999999989' (see --help)\n"},
      {"Q2 without width", with({"--Q2", "1:1"}, noWindow),
       "pion_electroproduction: generate: --Q2: MIN must be below MAX in '1:1' (see --help)\n"},
      {"-t above the physical region",
       with({"--Q2", "0.5:3", "--W", "1.9:2.4", "--t", "10:20"}, noWindow),
       "pion_electroproduction: generate: empty window: no physical point of e p -> e' pi+ n in "
       "the window\n"},
      {"phi longer than a turn", with({"--phi=-360:720"}),
       "pion_electroproduction: generate: invalid window: the phi range is longer than 360 "
       "degrees\n"},
      {"phi to 1e300", with({"--phi=0:1e300"}),
       "pion_electroproduction: generate: invalid window: the phi range is longer than 360 "
       "degrees\n"},
      {"table and events one file", with({"--kinematics-csv", "out"}),
       "pion_electroproduction: generate: --kinematics-csv names the same file as --output "
       "(standard output when not given)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TemporaryDirectory dir;
    // An earlier output that a failed run must leave as it was.
    writeFile(dir.file("out"), "earlier\n");
    // Written in every folder, though only the bad-config-key case reads it, so every folder
    // listing includes it.
    writeFile(dir.file("bad.ini"), "no-such-option = 3\n");
    std::vector<std::string> args = c.arguments;
    args.insert(args.end(), {"-o", "out"});
    const ArgumentRun run = runWithArguments(dir.path, args);
    EXPECT_EQ(run.exitStatus, 2);
    // Exactly one newline: the message is a single line.
    EXPECT_EQ(std::count(run.stderrText.begin(), run.stderrText.end(), '\n'), 1) << run.stderrText;
    EXPECT_EQ(run.stderrText.rfind("pion_electroproduction: generate: ", 0), 0U) << run.stderrText;
    // Cases with an empty message check only the status, the single line and the prefix.
    if (*c.message != '\0') {
      EXPECT_EQ(run.stderrText, c.message);
    }
    EXPECT_EQ(readFile(dir.file("out")), "earlier\n");
    // Only the two files written here remain, so no temporary is left behind.
    EXPECT_EQ(directoryEntries(dir.path), (std::vector<std::string>{"bad.ini", "out"}));
  }
  // A full device and a closed pipe: one message, status 2, and the
  // kinematics table asked for beside them not made.
  TemporaryDirectory dir;
  // /dev/full fails every write with no space left on the device; the block is skipped where it
  // does not exist.
  if (fileExists("/dev/full")) {
    // The file beside the full device stays as it was.
    for (const auto& [events, table] : {std::pair{"/dev/full", "ev"}, {"ev", "/dev/full"}}) {
      writeFile(dir.file("ev"), "earlier\n");
      const ArgumentRun full = runWithArguments(
          dir.path, with({"--events", "2000", "-o", events, "--kinematics-csv", table}));
      EXPECT_EQ(full.exitStatus, 2);
      EXPECT_EQ(full.stderrText,
                "pion_electroproduction: generate: cannot write the output file '/dev/full': No "
                "space left on device\n");
      EXPECT_EQ(readFile(dir.file("ev")), "earlier\n");
      EXPECT_EQ(directoryEntries(dir.path), std::vector<std::string>{"ev"});
      // Removed so that the next case starts from an empty folder.
      std::filesystem::remove(dir.file("ev"));
    }
  }
  // Standard output is a pipe whose read end is closed, so writing to it fails with a broken pipe.
  RunSetup closedPipe;
  closedPipe.stdoutKind = StdoutKind::closedPipe;
  // Without and with a table file. In both, the events go to standard output, and k.csv must not
  // be left behind.
  for (const auto& table : {std::vector<std::string>{}, {"--kinematics-csv", "k.csv"}}) {
    const ArgumentRun pipe =
        runWithArguments(dir.path, with(table, with({"--events", "2000"})), closedPipe);
    EXPECT_EQ(pipe.exitStatus, 2);
    EXPECT_EQ(pipe.stderrText,
              "pion_electroproduction: generate: cannot write standard output: Broken pipe\n");
  }
  // The table on a closed pipe, the events to a file.
  const ArgumentRun tablePipe = runWithArguments(
      dir.path, with({"--events", "2000", "-o", "ev", "--kinematics-csv", "-"}), closedPipe);
  EXPECT_EQ(tablePipe.exitStatus, 2);
  EXPECT_EQ(tablePipe.stderrText,
            "pion_electroproduction: generate: cannot write standard output: Broken pipe\n");
  // None of these runs left a file: neither ev, nor k.csv, nor a temporary.
  EXPECT_TRUE(directoryEntries(dir.path).empty());
}

// The command's window with its default sampling and `seed`.
GeneratorConfig windowConfig(std::uint64_t seed, Range Q2 = {0.5, 3.0}, Range W = {1.9, 2.4},
                             Range minusT = {0.0, 0.5}) {
  // Matches the window arguments plus the command's t-slope of 5 and Q2-power of 3 when they are
  // not given.
  GeneratorConfig config;
  config.cutoffs = {0.6, 0.8, 0.843};
  config.beams = fixedTargetBeams(6.0);
  config.Q2_GeV2 = Q2;
  config.W_GeV = W;
  config.minusT_GeV2 = minusT;
  config.minusTSlope_perGeV2 = 5.0;
  config.Q2Power = 3.0;
  config.seed = seed;
  return config;
}

// A sample as the command makes it, by the library alone: chunks of 1024
// trials in order, each event carrying the estimate after its chunk, the
// chunk that completes the events counted through the last event's trial.
struct LibrarySample {
  std::vector<Event> events;
  std::vector<RunningEstimate> running;
  TrialTotals totals;
};

// A weighted sample uses envelope 0. An unweighted one finds its envelope with 20000 trials and
// safety 1.5, the envelope-trials and envelope-safety values the option lists below record.
LibrarySample librarySample(const GeneratorConfig& config, bool weighted, std::size_t wanted) {
  const Generator g = prepareGenerator(config);
  EXPECT_EQ(g.status, GeneratorStatus::ok);
  const double envelope = weighted ? 0.0 : findEnvelope(g, 20000, 1.5).envelope_nb;
  LibrarySample sample;
  // Chunks of 1024 trials starting at first = 0, 1024, 2048 and so on, until enough events are
  // kept.
  for (std::uint64_t first = 0; sample.events.size() < wanted; first += 1024) {
    std::vector<Event> chunk;
    TrialTotals t = generateTrials(g, envelope, first, 1024, chunk);
    // Takes the whole chunk's events, or only as many as are still wanted.
    const std::size_t take = std::min(chunk.size(), wanted - sample.events.size());
    // When this chunk completes the sample, its totals are recomputed over only the trials up to
    // the last kept event. For example, first 1024 and a last kept index of 1500 give 1500 + 1 -
    // 1024 = 477 trials.
    if (take > 0 && sample.events.size() + take == wanted) {
      std::vector<Event> ignored;
      t = generateTrials(g, envelope, first, chunk[take - 1].index + 1 - first, ignored);
    }
    addTotals(sample.totals, t);
    sample.events.insert(sample.events.end(), chunk.begin(),
                         chunk.begin() + static_cast<std::ptrdiff_t>(take));
    // Every event taken from a chunk gets the same estimate: that of all the totals after this
    // chunk.
    sample.running.insert(sample.running.end(), take, runningEstimate(sample.totals));
  }
  return sample;
}

// The count after `word` in the summary ("from 1024 trials": "from").
std::uint64_t summaryCount(const std::string& summary, const std::string& word) {
  // The spaces on both sides keep the word from matching inside another word. The count starts
  // word.size() + 2 characters after the match, and 0 is returned when the word is absent.
  const std::size_t at = summary.find(" " + word + " ");
  return at == std::string::npos
             ? 0
             : std::strtoull(summary.c_str() + at + word.size() + 2, nullptr, 10);
}

// Compares each run's summary and every event's GenCrossSection with librarySample's totals and
// running estimates, which are counted only through the last event's trial.
TEST(Generate, TotalsAreTheTrialsUpToTheLastEventWritten) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    GeneratorConfig config;
    bool weighted;
    std::size_t events;
  };
  const std::vector<std::string> narrow = {
      "generate", "--cutoffs", "0.6,0.8,0.843", "--beam-energy", "6",    "--Q2",
      "1:2",      "--W",       "2.0:2.3",       "--t",           "0:0.4"};
  // 1000 events end inside the first 1024-trial chunk, one event stops at its own trial, and 300
  // unweighted events on three threads span more than one chunk.
  const Case cases[] = {
      {"weighted, 1000 of a chunk's 1024",
       with({"--events", "1000", "--weighted", "--seed", "11"}, narrow),
       windowConfig(11, {1, 2}, {2.0, 2.3}, {0, 0.4}), true, 1000},
      {"unweighted, one event", with({"--events", "1", "--seed", "11"}, narrow),
       windowConfig(11, {1, 2}, {2.0, 2.3}, {0, 0.4}), false, 1},
      {"unweighted, over two chunks on three threads",
       with({"--events", "300", "--seed", "4", "--jobs", "3"}), windowConfig(4), false, 300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TemporaryDirectory dir;
    std::vector<std::string> args = c.arguments;
    args.insert(args.end(), {"-o", "ev.hepmc"});
    const ArgumentRun run = runOk(dir, args);
    const LibrarySample sample = librarySample(c.config, c.weighted, c.events);
    ASSERT_EQ(sample.events.size(), c.events);
    // Counted through the last event's trial, no further.
    EXPECT_EQ(sample.totals.trials, sample.events.back().index + 1);
    EXPECT_EQ(sample.totals.events, c.events);
    EXPECT_EQ(summaryCount(run.stderrText, "from"), sample.totals.trials) << run.stderrText;
    const SigmaEstimate sigma = sigmaEstimate(sample.totals);
    // The summary's expected text: sigma to 6 significant digits, its error to 3, and the
    // efficiency (events per trial, in percent) to 4.
    char expected[160];
    std::snprintf(
        expected, sizeof expected, "sigma = %.6g +- %.3g nb; efficiency %.4g%%", sigma.sigma_nb,
        sigma.error_nb,
        100.0 * static_cast<double>(c.events) / static_cast<double>(sample.totals.trials));
    EXPECT_NE(run.stderrText.find(expected), std::string::npos) << expected << "\n"
                                                                << run.stderrText;
    // Every event's GenCrossSection is its chunk's estimate.
    HepMC3::ReaderAscii reader(dir.file("ev.hepmc"));
    HepMC3::GenEvent event;
    std::size_t i = 0;
    // Stops after c.events events; the check after the loop requires exactly that many to be read.
    while (reader.read_event(event) && !reader.failed() && i < c.events) {
      const auto xs = event.attribute<HepMC3::GenCrossSection>("GenCrossSection");
      ASSERT_TRUE(xs);
      const RunningEstimate& r = sample.running[i];
      // The file gives pb and the estimate gives nb, hence the factor 1000: 0.8 nb is 800 pb.
      EXPECT_NEAR(xs->xsec(), 1000.0 * r.sigma_nb, 1e-8 * xs->xsec()) << i;
      EXPECT_NEAR(xs->xsec_err(), 1000.0 * r.error_nb, 1e-8 * xs->xsec_err()) << i;
      // The accepted and attempted counts are the estimate's events and trials after the event's
      // chunk.
      EXPECT_EQ(xs->get_accepted_events(), static_cast<long>(r.events)) << i;
      EXPECT_EQ(xs->get_attempted_events(), static_cast<long>(r.trials)) << i;
      ++i;
    }
    EXPECT_EQ(i, c.events);
  }
}

TEST(Generate, EveryFileIsTheLibrarysWritersOnTheLibrarysSample) {
  // Whole runs against pep/event_files.h on the library's own sample: the
  // same bytes, HepMC3, LUND and the kinematics table, fixed target and
  // collider, weighted and not.
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    GeneratorConfig config;
    OptionList options;
    const char* format;
    bool weighted;
  };
  // The window configuration with seed 2 and the collider's own ranges, with the beams then
  // replaced by the collider's.
  GeneratorConfig collider = windowConfig(2, {2, 10}, {2, 4}, {0, 1});
  collider.beams = colliderBeams(5.0, 41.0);
  const OptionList fixedOptions = {{"cutoffs", "0.6,0.8,0.843"},
                                   {"beam-energy", "6"},
                                   {"Q2", "0.5:3"},
                                   {"W", "1.9:2.4"},
                                   {"t", "0:0.5"},
                                   {"phi", "0:360"},
                                   {"t-slope", "5"},
                                   {"Q2-power", "3"},
                                   {"events", "700"},
                                   {"weighted", "false"},
                                   {"seed", "8"},
                                   {"envelope-trials", "20000"},
                                   {"envelope-safety", "1.5"},
                                   {"format", "hepmc3"}};
  // In fixedOptions, index 9 is weighted and index 13 is format, so the copy differs only in those
  // two.
  OptionList weightedOptions = fixedOptions;
  weightedOptions[9].second = "true";
  weightedOptions[13].second = "lund";
  const OptionList colliderOptions = {{"cutoffs", "0.6,0.8,0.843"},
                                      {"electron-energy", "5"},
                                      {"proton-energy", "41"},
                                      {"Q2", "2:10"},
                                      {"W", "2:4"},
                                      {"t", "0:1"},
                                      {"phi", "0:360"},
                                      {"t-slope", "5"},
                                      {"Q2-power", "3"},
                                      {"events", "700"},
                                      {"weighted", "false"},
                                      {"seed", "2"},
                                      {"envelope-trials", "20000"},
                                      {"envelope-safety", "1.5"},
                                      {"format", "hepmc3"}};
  const Case cases[] = {
      {"fixed target, unweighted HepMC3", with({"--events", "700", "--seed", "8"}), windowConfig(8),
       fixedOptions, "hepmc3", false},
      {"fixed target, weighted LUND",
       with({"--events", "700", "--seed", "8", "--weighted", "--format", "lund"}), windowConfig(8),
       weightedOptions, "lund", true},
      {"collider, unweighted HepMC3",
       {"generate", "--cutoffs", "0.6,0.8,0.843", "--electron-energy", "5", "--proton-energy", "41",
        "--Q2", "2:10", "--W", "2:4", "--t", "0:1", "--events", "700", "--seed", "2"},
       collider,
       colliderOptions,
       "hepmc3",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TemporaryDirectory dir;
    std::vector<std::string> args = c.arguments;
    // The run uses two jobs while the library sample is built chunk by chunk in order, so matching
    // bytes also show the job count changes nothing.
    args.insert(args.end(), {"--jobs", "2", "-o", "events", "--kinematics-csv", "k.csv"});
    runOk(dir, args);
    const LibrarySample sample = librarySample(c.config, c.weighted, 700);
    // The record built from the option list must report the same weighted flag as the case.
    const RunRecord record = makeRunRecord(c.options, c.weighted);
    EXPECT_EQ(recordIsWeighted(record), c.weighted);
    const EventFormat format =
        std::string(c.format) == "lund" ? EventFormat::lund : EventFormat::hepmc3;
    std::ostringstream events;
    ASSERT_TRUE(writeEventFile(events, format, record, sample.events, sample.running));
    EXPECT_EQ(events.str(), readFile(dir.file("events")));
    std::ostringstream table;
    // The kinematics table is written from the same record and events, with an empty list of
    // running estimates.
    ASSERT_TRUE(writeEventFile(table, EventFormat::kinematicsTable, record, sample.events, {}));
    EXPECT_EQ(table.str(), readFile(dir.file("k.csv")));
    // The same text in pieces: start, events from any number on, end.
    std::string pieces = eventFileStart(format, record);
    const std::span<const Event> all(sample.events);
    const std::span<const RunningEstimate> running(sample.running);
    // Split at event 250, with the second call numbering its events from 250, so the two pieces
    // joined must equal the whole file.
    appendEventText(format, record, all.first(250), running.first(250), 0, pieces);
    appendEventText(format, record, all.subspan(250), running.subspan(250), 250, pieces);
    pieces += eventFileEnd(format);
    EXPECT_EQ(pieces, events.str());
  }
}

// Each pair of outputs that reaches one file, whether by two spellings, a link, a linked folder or
// standard output, is refused before anything is written.
TEST(Generate, OutputsNamingOneFileAreRefused) {
  struct Case {
    const char* name;
    std::vector<std::string> outputs;
    const char* message;  // after "pion_electroproduction: generate: "
  };
  const char* sameAsEvents =
      "--kinematics-csv names the same file as --output (standard output when not given)";
  const Case cases[] = {
      {"a new file by two names", {"-o", "n.hepmc", "--kinematics-csv", "./n.hepmc"}, sameAsEvents},
      {"an existing file", {"-o", "old", "--kinematics-csv", "old"}, sameAsEvents},
      {"a link and the new file it names",
       {"-o", "link", "--kinematics-csv", "target.csv"},
       sameAsEvents},
      {"through a folder's other name",
       {"-o", "sub/e.hepmc", "--kinematics-csv", "other/e.hepmc"},
       sameAsEvents},
      {"the events and the options",
       {"-o", "x.hepmc", "--options-file", "x.hepmc"},
       "--options-file names the same file as --output (standard output when not given)"},
      {"the table and the options",
       {"-o", "e.hepmc", "--kinematics-csv", "k.csv", "--options-file", "k.csv"},
       "--options-file names the same file as --kinematics-csv"},
      {"standard output by name", {"--kinematics-csv", "/dev/stdout"}, sameAsEvents},
      {"standard output by two names",
       {"-o", "/dev/fd/1", "--kinematics-csv", "/dev/stdout"},
       sameAsEvents},
      {"the options on standard output beside the events",
       {"--options-file", "-"},
       "--options-file names the same file as --output (standard output when not given)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TemporaryDirectory dir;
    // The folder holds an existing file old, a folder sub, a link other to sub, and a link named
    // link to target.csv, which does not exist.
    writeFile(dir.file("old"), "earlier\n");
    std::filesystem::create_directory(dir.file("sub"));
    std::filesystem::create_directory_symlink("sub", dir.file("other"));
    std::filesystem::create_symlink("target.csv", dir.file("link"));
    const ArgumentRun run = runWithArguments(dir.path, with(c.outputs, with({"--events", "10"})));
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_EQ(run.stderrText, std::string("pion_electroproduction: generate: ") + c.message + "\n");
    // Nothing reaches standard output, including in the cases where standard output is the shared
    // file.
    EXPECT_EQ(run.stdoutText, "");
    EXPECT_EQ(readFile(dir.file("old")), "earlier\n");
    EXPECT_EQ(directoryEntries(dir.path),
              (std::vector<std::string>{"link", "old", "other", "sub"}));
    // sub stays empty, so e.hepmc was created under neither name.
    EXPECT_TRUE(directoryEntries(dir.file("sub")).empty());
  }
  // A device takes both: /dev/null.
  TemporaryDirectory dir;
  runOk(dir, with({"--events", "10", "-o", "/dev/null", "--kinematics-csv", "/dev/null"}));
}

// A slope too steep for the available trials is refused, naming the slope and the largest usable
// one. An unweighted run counts the pre-scan's trials; a weighted run counts its own.
TEST(Generate, SteepSlopesAreRefusedNamingThem) {
  struct Case {
    std::vector<std::string> arguments;
    const char* message;  // after "pion_electroproduction: generate: "
  };
  const std::string preScan =
      " is too steep for the -t range 0:0.5: the pre-scan's 20000 trials would see less than "
      "one trial in the far half of the range (at most 39.6 GeV^-2 for them; a smaller "
      "--t-slope, or more --envelope-trials)";
  // The message writes the slope in its own form: 1e5 becomes 1e+05, while 1000 stays 1000.
  const std::string steep1e5 = "--t-slope 1e+05" + preScan;
  const std::string steep1000 = "--t-slope 1000" + preScan;
  const std::string steep1e308 = "--t-slope 1e+308" + preScan;
  // 2048 and the 20480 below match 2000 and 20000 events rounded up to whole chunks of 1024
  // trials.
  const std::string weighted =
      "--t-slope 39 is too steep for the -t range 0:0.5: the run's 2048 trials would see less "
      "than one trial in the far half of the range (at most 30.5 GeV^-2 for them; a smaller "
      "--t-slope, or more --events)";
  const Case cases[] = {
      {{"--events", "1", "--t-slope", "1e5"}, steep1e5.c_str()},
      {{"--events", "1", "--t-slope", "1000"}, steep1000.c_str()},
      {{"--events", "1", "--t-slope", "1e308"}, steep1e308.c_str()},
      {{"--events", "2000", "--weighted", "--t-slope", "39"}, weighted.c_str()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    TemporaryDirectory dir;
    const ArgumentRun run =
        runWithArguments(dir.path, with(c.arguments, with({"--seed", "1", "-o", "x.hepmc"})));
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_EQ(run.stderrText, std::string("pion_electroproduction: generate: ") + c.message + "\n");
    // Nothing is written, not even a temporary.
    EXPECT_TRUE(directoryEntries(dir.path).empty());
  }
  // Just below the bound of its 20480 trials a weighted run goes, and its
  // sigma is the window's (0.8115 nb by the model's quadrature) within its
  // error.
  TemporaryDirectory dir;
  const ArgumentRun run = runOk(dir, with({"--events", "20000", "--weighted", "--seed", "1",
                                           "--t-slope", "39.5", "-o", "x.hepmc"}));
  const double sigma = summarySigma(run.stderrText);
  const std::size_t at = run.stderrText.find("+- ");
  ASSERT_NE(at, std::string::npos);
  // The error is the number after "+- " in the summary, and sigma must lie within 4 errors of the
  // window's value.
  const double error = std::strtod(run.stderrText.c_str() + at + 3, nullptr);
  EXPECT_NEAR(sigma, 0.8115, 4 * error) << run.stderrText;
}

TEST(Generate, AFailingOutputLeavesEveryFileAsItWas) {
  // The options file fails after the events are complete, or a folder that
  // does not exist: the event files already written stay as they were.
  for (const char* options : {"/nonexistent/x.ini", "/dev/full"}) {
    // Skipped where the system has no /dev/full.
    if (std::string(options) == "/dev/full" && !fileExists("/dev/full")) {
      continue;
    }
    SCOPED_TRACE(options);
    TemporaryDirectory dir;
    writeFile(dir.file("e.hepmc"), "OLD\n");
    writeFile(dir.file("k.csv"), "OLD\n");
    const ArgumentRun run =
        runWithArguments(dir.path, with({"--events", "10", "--seed", "1", "-o", "e.hepmc",
                                         "--kinematics-csv", "k.csv", "--options-file", options}));
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_EQ(std::count(run.stderrText.begin(), run.stderrText.end(), '\n'), 1) << run.stderrText;
    // The message names the failing options path.
    EXPECT_NE(run.stderrText.find(options), std::string::npos) << run.stderrText;
    EXPECT_EQ(readFile(dir.file("e.hepmc")), "OLD\n");
    EXPECT_EQ(readFile(dir.file("k.csv")), "OLD\n");
    // Only the two earlier files remain, so no temporary is left behind.
    EXPECT_EQ(directoryEntries(dir.path), (std::vector<std::string>{"e.hepmc", "k.csv"}));
  }
  // All three complete: each in place.
  TemporaryDirectory dir;
  runOk(dir, with({"--events", "10", "--seed", "1", "-o", "e.hepmc", "--kinematics-csv", "k.csv",
                   "--options-file", "o.ini"}));
  EXPECT_EQ(directoryEntries(dir.path), (std::vector<std::string>{"e.hepmc", "k.csv", "o.ini"}));
  // The options file starts with the program's metadata line.
  EXPECT_EQ(readFile(dir.file("o.ini")).rfind("# pion_electroproduction generate", 0), 0U);
}

// Stops the program once `temporaries` temporary files are in `folder`,
// sends it `signal` and lets it go on; false when the program ended first.
bool signalWhileWriting(const RunningProgram& program, const std::string& folder,
                        std::size_t temporaries, int signal) {
  using namespace std::chrono_literals;
  // Counts the dot-prefixed temporaries whose names start with ".pion_electroproduction-".
  const auto pending = [&] {
    std::size_t n = 0;
    for (const std::string& name : directoryEntries(folder)) {
      n += name.rfind(".pion_electroproduction-", 0) == 0 ? 1 : 0;
    }
    return n;
  };
  // A one-minute deadline, so a run that never shows the files cannot hang the test.
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (std::chrono::steady_clock::now() < deadline) {
    siginfo_t info{};
    // WNOHANG returns at once, with si_pid 0 meaning the program is still running. WNOWAIT leaves
    // the exit for the runner to collect.
    if (::waitid(P_PID, static_cast<id_t>(program.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
        info.si_pid != 0) {
      return false;
    }
    // SIGSTOP freezes the program, and a blocking waitid confirms the stop. The count is then
    // checked again, since the files may change between the count and the stop.
    if (pending() == temporaries) {
      ::kill(program.pid, SIGSTOP);
      info = siginfo_t{};
      ::waitid(P_PID, static_cast<id_t>(program.pid), &info, WSTOPPED | WEXITED | WNOWAIT);
      // It counts as caught only if the stop is confirmed with the count unchanged. The signal
      // then stays pending while the program is stopped and acts once SIGCONT resumes it.
      const bool caught = info.si_code == CLD_STOPPED && pending() == temporaries;
      if (caught) {
        ::kill(program.pid, signal);
      }
      ::kill(program.pid, SIGCONT);
      // SIGCONT is sent in both cases, so the program is never left stopped.
      return caught;
    }
    // Polls about every millisecond.
    std::this_thread::sleep_for(1ms);
  }
  return false;
}

TEST(Generate, ASignalRemovesEveryTemporaryFile) {
  // For each signal, the run must end by that signal, leaving only the earlier e.hepmc with its
  // old text.
  for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGALRM, SIGXFSZ}) {
    SCOPED_TRACE(sigabbrev_np(signal));
    TemporaryDirectory dir;
    writeFile(dir.file("e.hepmc"), "OLD\n");
    RunSetup setup;
    // A core size of 0, so SIGQUIT and SIGXFSZ, whose default action dumps core, leave no core
    // file in the folder.
    setup.limits = {{RLIMIT_CORE, 0}};
    bool caught = false;
    setup.whileRunning = [&](RunningProgram& program) {
      // Three temporaries: the events, the table and the options file.
      caught = signalWhileWriting(program, dir.path, 3, signal);
    };
    // A large run with two jobs, so the temporaries exist long enough for the poll to see all
    // three.
    const ArgumentRun run =
        runWithArguments(dir.path,
                         with({"--events", "3000000", "--seed", "1", "--jobs", "2", "-o", "e.hepmc",
                               "--kinematics-csv", "k.csv", "--options-file", "o.ini"}),
                         setup);
    ASSERT_TRUE(caught) << "the run ended before its three temporary files were seen";
    // The program ends by the signal itself, not with an exit status.
    EXPECT_EQ(run.signal, signal) << run.exitStatus;
    EXPECT_EQ(directoryEntries(dir.path), std::vector<std::string>{"e.hepmc"});
    EXPECT_EQ(readFile(dir.file("e.hepmc")), "OLD\n");
  }
}

// A planned run: the HMS and the SHMS at a Hall C setting, 50 uA on 10 cm
// of liquid hydrogen for 20 s. Its events number sigma L T (sigma the
// rate's estimate of the library on the same setting), each inside both
// spectrometers; with --poisson a Poisson number of that mean, the same for
// a seed; the options file repeats the run byte for byte without a new
// estimate.
TEST(Generate, APlannedRunHasTheEventsOfItsLuminosityInsideTheArms) {
  // The Hall C setting's arguments, completed with a time of 20 s, tolerance 3e-3, seed 9 and LUND
  // output.
  std::vector<std::string> planned = hallCSettingWords("generate");
  planned.insert(planned.end(),
                 {"--time", "20s", "--tolerance", "3e-3", "--seed", "9", "--format", "lund"});
  // The same setting built by hand: full Q2, W and -t ranges, both arms' acceptances and a 10 cm
  // target. From this, estimateRate gives the sigma the command should use.
  GeneratorConfig config;
  config.cutoffs = {0.6, 0.8, 0.843};
  config.beams = fixedTargetBeams(10.6);
  config.Q2_GeV2 = noCut;
  config.W_GeV = noCut;
  config.minusT_GeV2 = noCut;
  config.minusTSlope_perGeV2 = 5.0;
  config.Q2Power = 3.0;
  config.seed = 9;
  config.acceptance.electron = {
      AcceptanceKind::spectrometer,
      presetSpectrometer(SpectrometerPreset::hms, DetectedParticle::electron, BeamSide::right, 14.0,
                         5.7),
      {}};
  config.acceptance.pion = {AcceptanceKind::spectrometer,
                            presetSpectrometer(SpectrometerPreset::shms, DetectedParticle::pion,
                                               BeamSide::left, 15.7, 4.6),
                            {}};
  config.target.length_cm = 10.0;
  RateOptions options;
  options.relativeTolerance = 3e-3;
  options.sampling = RateSampling::plain;  // the planned run's estimate
  const AcceptanceRate rate = estimateRate(prepareGenerator(config), options, nullptr);
  ASSERT_EQ(rate.status, RateStatus::ok);
  // sigma L T from the estimate, the beam's luminosity on the target and 20 s. It must exceed 20,
  // so the run has events to check.
  const double expected =
      expectedCounts(rate.sigma.sigma_nb, luminosityOfBeam_perCm2PerS(50.0, config.target), 20.0);
  ASSERT_GT(expected, 20.0);

  TemporaryDirectory dir;
  const ArgumentRun run =
      runOk(dir, with({"-o", "ev.lund", "--options-file", "used.ini", "--jobs", "2"}, planned));
  // llround rounds to the nearest whole count, with halves away from zero: 31.5 gives 32.
  const auto events = static_cast<std::size_t>(std::llround(expected));
  char said[128];
  // The message prints the expected count with 6 significant digits, then the rounded number.
  std::snprintf(said, sizeof said, "expected events sigma L T = %.6g; rounded: %zu events\n",
                expected, events);
  EXPECT_NE(run.stderrText.find(said), std::string::npos) << run.stderrText;
  EXPECT_NE(run.stderrText.find("tolerance 0.003"), std::string::npos) << run.stderrText;
  const std::vector<LundEvent> lund = parseLund(readFile(dir.file("ev.lund")));
  ASSERT_EQ(lund.size(), events);
  for (const LundEvent& e : lund) {
    ASSERT_EQ(e.particles.size(), 3U);
    // Every written event lies inside both arms' acceptances.
    EXPECT_TRUE(insideAcceptance(config.acceptance, lundMomentum(e.particles[0]),
                                 lundMomentum(e.particles[1]), lundMomentum(e.particles[2])));
  }
  const std::string used = readFile(dir.file("used.ini"));
  // The options file records the rounded event count beside the time and the expected-events
  // entry, so --config repeats the count without a new estimate.
  EXPECT_NE(used.find("\nevents = " + std::to_string(events) + "\n"), std::string::npos) << used;
  EXPECT_NE(used.find("\ntime = \"20s\"\n"), std::string::npos) << used;
  EXPECT_NE(used.find("\nexpected-events = \""), std::string::npos) << used;
  // The options file repeats the run: the same number, the same bytes.
  const ArgumentRun again =
      runOk(dir, {"generate", "--config", "used.ini", "-o", "again.lund", "--jobs", "1"});
  // No estimate is made again; the recorded events are taken as they are.
  EXPECT_EQ(again.stderrText.find("expected events"), std::string::npos) << again.stderrText;
  EXPECT_TRUE(readFile(dir.file("again.lund")) == readFile(dir.file("ev.lund")));

  // The HepMC3 run info carries the same record, bit for bit.
  runOk(dir, {"generate", "--config", "used.ini", "--format", "hepmc3", "-o", "ev.hepmc"});
  HepMC3::ReaderAscii reader(dir.file("ev.hepmc"));
  HepMC3::GenEvent first;
  ASSERT_TRUE(reader.read_event(first));
  OptionList fromRunInfo;
  // The option_ attributes turned back into option names: option_Q2_power becomes Q2-power.
  for (const auto& [name, attribute] : reader.run_info()->attributes()) {
    if (name.rfind("option_", 0) == 0) {
      std::string option = name.substr(7);
      std::replace(option.begin(), option.end(), '_', '-');
      fromRunInfo.emplace_back(option, reader.run_info()->attribute_as_string(name));
    }
  }
  const RunReading recorded = readRunOptions(fromRunInfo);
  ASSERT_EQ(recorded.error, "");
  std::vector<OptionsFileEntry> entries;
  ASSERT_EQ(readOptionsFile(used, entries), "");
  OptionList fromFile;
  for (const OptionsFileEntry& e : entries) {
    fromFile.emplace_back(e.name, e.value);
  }
  RunReading written = readRunOptions(fromFile);
  ASSERT_EQ(written.error, "");
  // The format is the only intended difference from the file's run, so it is set to hepmc3 before
  // the comparison.
  written.run.format = EventFormat::hepmc3;
  EXPECT_TRUE(sameRun(recorded.run, written.run));
  EXPECT_EQ(recorded.run.events, events);
  EXPECT_EQ(secondsOf(*recorded.run.time), 20.0);

  // A Poisson number of the expected events: the same for the seed.
  runOk(dir, with({"--poisson", "-o", "p1.lund", "--jobs", "3"}, planned));
  const ArgumentRun second =
      runOk(dir, with({"--poisson", "-o", "p2.lund", "--jobs", "1"}, planned));
  // The library's draw for seed 9 and stream 3, the stream the message names. It must be the same
  // with 3 jobs and with 1.
  const std::uint64_t drawn = poissonCount(expected, 9, 3);
  EXPECT_NE(second.stderrText.find("drawn as a Poisson number (seed 9, stream 3): " +
                                   std::to_string(drawn) + " events\n"),
            std::string::npos)
      << second.stderrText;
  EXPECT_TRUE(readFile(dir.file("p1.lund")) == readFile(dir.file("p2.lund")));
  EXPECT_EQ(parseLund(readFile(dir.file("p1.lund"))).size(), drawn);

  // A number of events and a time are one too many.
  TemporaryDirectory empty;
  // The planned setting already gives --time, so adding --events must be refused.
  const ArgumentRun both =
      runWithArguments(empty.path, with({"--events", "10", "-o", "ev.lund"}, planned));
  EXPECT_EQ(both.exitStatus, 2);
  EXPECT_EQ(both.stderrText,
            "pion_electroproduction: generate: --events and --time: give one (the time gives the "
            "number of events, sigma L T)\n");
  EXPECT_TRUE(directoryEntries(empty.path).empty());
}

// A radiating run as a user makes it: HepMC3 read back by its reader has
// the photons (PDG 22, status 1) beside e', pi+ and n and conserves
// four-momentum over the final particles; LUND has a line per photon; the
// kinematics table's detected kinematics, missing mass and photon energies
// are those of the HepMC3 file's four-momenta; the radiation's options are
// refused where they do not belong.
TEST(Generate, ARadiatingRunsFilesCarryItsPhotons) {
  TemporaryDirectory dir;
  const std::vector<std::string> radiating =
      with({"--radiative", "internal", "--min-photon-energy", "0.002", "--events", "400", "--seed",
            "3", "--jobs", "3"});
  runOk(dir, with({"-o", "ev.hepmc", "--kinematics-csv", "k.csv"}, radiating));
  const Table table = parseCsv(readFile(dir.file("k.csv")));
  HepMC3::ReaderAscii reader(dir.file("ev.hepmc"));
  HepMC3::GenEvent event;
  std::size_t row = 0;
  int photons = 0;
  while (reader.read_event(event) && !reader.failed()) {
    ASSERT_LT(row, table.rows.size());
    HepMC3::FourVector in;
    HepMC3::FourVector out;
    HepMC3::FourVector beam;
    HepMC3::FourVector electron;
    HepMC3::FourVector pion;
    std::vector<double> photonEnergies;
    for (const auto& p : event.particles()) {
      // Beams go into in, with the beam electron kept for q; final particles go into out, with
      // photon energies listed in file order.
      if (p->status() == 4) {
        in += p->momentum();
        if (p->pid() == 11) {
          beam = p->momentum();
        }
      } else if (p->status() == 1) {
        out += p->momentum();
        if (p->pid() == 22) {
          photonEnergies.push_back(p->momentum().e());
          // A relative allowance of 1e-9 below the 0.002 GeV minimum absorbs rounding.
          EXPECT_GE(p->momentum().e(), 0.002 * (1.0 - 1e-9));
          // Radiated by an electron line: its parent is an electron.
          ASSERT_EQ(p->parents().size(), 1U);
          EXPECT_EQ(p->parents()[0]->pid(), 11);
        } else if (p->pid() == 11) {
          electron = p->momentum();
        } else if (p->pid() == 211) {
          pion = p->momentum();
        }
      }
    }
    // Conservation to 1e-12 scaled by 6, the beam energy.
    for (const auto& [a, b] : {std::pair{in.e(), out.e()}, std::pair{in.px(), out.px()},
                               std::pair{in.py(), out.py()}, std::pair{in.pz(), out.pz()}}) {
      EXPECT_NEAR(a, b, 1e-12 * 6.0) << "event " << row;
    }
    const double ki = table.number(row, "k_incident_GeV");
    const double kf = table.number(row, "k_scattered_GeV");
    std::vector<double> tablePhotons;
    // Zero marks no photon on that side. The remaining energies must match the file's photons in
    // order, incident before scattered.
    for (const double k : {ki, kf}) {
      if (k != 0.0) {
        tablePhotons.push_back(k);
      }
    }
    ASSERT_EQ(photonEnergies.size(), tablePhotons.size()) << "event " << row;
    for (std::size_t k = 0; k < tablePhotons.size(); ++k) {
      EXPECT_NEAR(photonEnergies[k], tablePhotons[k], 1e-14 * 6.0 + 1e-15 * tablePhotons[k]);
    }
    photons += static_cast<int>(photonEnergies.size());
    // Detected kinematics from the scattered electron and pion, with the proton at rest. HepMC3's
    // FourVector takes px, py, pz, e, so p has energy protonMass_GeV.
    const HepMC3::FourVector q = beam - electron;
    const HepMC3::FourVector p(0.0, 0.0, 0.0, protonMass_GeV);
    EXPECT_NEAR(table.number(row, "Q2_detected_GeV2"), -q.m2(), 1e-12);
    EXPECT_NEAR(table.number(row, "W_detected_GeV"), (q + p).m(), 1e-12);
    EXPECT_NEAR(table.number(row, "minus_t_detected_GeV2"), -(q - pion).m2(), 1e-11);
    EXPECT_NEAR(table.number(row, "missing_mass_GeV"), (q + p - pion).m(), 1e-10);
    ++row;
  }
  EXPECT_EQ(row, 400U);
  EXPECT_EQ(table.rows.size(), 400U);
  // More than 100 photons over 400 events, so radiation actually occurs.
  EXPECT_GT(photons, 100);
  EXPECT_EQ(reader.run_info()->attribute<HepMC3::StringAttribute>("option_radiative")->value(),
            "internal");

  // LUND: the header's count is 3 and the photons, each a line of PDG 22.
  runOk(dir, with({"--format", "lund", "-o", "ev.lund"}, radiating));
  const std::vector<LundEvent> lund = parseLund(readFile(dir.file("ev.lund")));
  ASSERT_EQ(lund.size(), 400U);
  int lundPhotons = 0;
  for (const LundEvent& e : lund) {
    // Lines after the first three particles are photons: PDG 22 in column 3 and mass 0 in column
    // 10.
    for (std::size_t k = 3; k < e.particles.size(); ++k) {
      EXPECT_EQ(e.particles[k][3], 22.0);
      EXPECT_EQ(e.particles[k][10], 0.0);  // the mass
      ++lundPhotons;
    }
  }
  // The LUND run uses the same arguments, so its photon count must equal the HepMC3 count.
  EXPECT_EQ(lundPhotons, photons);

  // The radiation's options where they do not belong: one line naming them.
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    const char* message;
  };
  // Collider beams with radiation asked for, which must be refused.
  const std::vector<std::string> collider = {"generate",
                                             "--cutoffs",
                                             "0.6,0.8,0.843",
                                             "--electron-energy",
                                             "10",
                                             "--proton-energy",
                                             "100",
                                             "--Q2",
                                             "1:2",
                                             "--W",
                                             "2:3",
                                             "--t",
                                             "0:1",
                                             "--radiative",
                                             "internal"};
  const Case cases[] = {
      {"a minimum photon energy without radiation", with({"--min-photon-energy", "0.01"}),
       "pion_electroproduction: generate: --min-photon-energy needs --radiative internal or "
       "internal+external"},
      {"an unknown radiation", with({"--radiative", "external"}),
       "pion_electroproduction: generate: --radiative: must be none, internal or "
       "internal+external, got 'external'"},
      {"a minimum photon energy of 0",
       with({"--radiative", "internal", "--min-photon-energy", "0"}),
       "pion_electroproduction: generate: --min-photon-energy: must be a photon energy in GeV "
       "above 0, got '0'"},
      {"collider beams", collider,
       "pion_electroproduction: generate: --radiative: the electrons radiate for a fixed target "
       "(--beam-energy), not with collider beams"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ArgumentRun run = runWithArguments(dir.path, with({"-o", "refused.hepmc"}, c.arguments));
    EXPECT_EQ(run.exitStatus, 2);
    // Only the start of standard error is compared with the message.
    EXPECT_EQ(run.stderrText.substr(0, std::string(c.message).size()), c.message) << run.stderrText;
    EXPECT_FALSE(std::filesystem::exists(dir.file("refused.hepmc")));
  }
}

}  // namespace
}  // namespace pep
