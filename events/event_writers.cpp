// The writers of `generate`'s files (events/event_writers.h) and the public
// functions of pep/event_files.h over them.

#include "events/event_writers.h"

#include <HepMC3/Attribute.h>
#include <HepMC3/GenCrossSection.h>
#include <HepMC3/GenEvent.h>
#include <HepMC3/GenParticle.h>
#include <HepMC3/GenRunInfo.h>
#include <HepMC3/GenVertex.h>
#include <HepMC3/WriterAscii.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <ostream>
#include <sstream>
#include <utility>
#include <vector>

#include "events/four_momenta.h"
#include "events/generator_run.h"
#include "events/shortest_text.h"
#include "events/two_arm_sampling.h"
#include "pep/beams.h"
#include "pep/version.h"

namespace pep {

namespace {

using detail::dot;
using detail::minus;
using detail::plus;

constexpr double picobarnsPerNanobarn = 1000.0;
constexpr double millimetresPerCentimetre = 10.0;
constexpr const char* hepmc3End = "HepMC::Asciiv3-END_EVENT_LISTING\n\n";

// Whether a record's run has a target or a beam energy spread: an option
// target-length, target-offset, raster-size or beam-energy-spread whose
// value is not a number equal to 0, or a raster other than none.
bool recordHasTargetOrSpread(const RunRecord& record) {
  for (const auto& [name, value] : record.options) {
    if (name == "raster") {
      if (value != "none") {
        return true;
      }
    } else if (name == "target-length" || name == "target-offset" || name == "raster-size" ||
               name == "beam-energy-spread") {
      double number = 0.0;
      const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
      if (error != std::errc() || end != value.data() + value.size() || number != 0.0) {
        return true;
      }
    }
  }
  return false;
}

// Whether a record's run radiates: an option radiative other than none.
bool recordRadiates(const RunRecord& record) {
  return std::any_of(record.options.begin(), record.options.end(),
                     [](const auto& o) { return o.first == "radiative" && o.second != "none"; });
}

// Whether an event has a photon of this line (its four-momentum not all 0).
bool hasPhoton(const FourMomentum& k) {
  return k.E_GeV != 0.0 || k.px_GeV != 0.0 || k.py_GeV != 0.0 || k.pz_GeV != 0.0;
}

// The status of an electron line between a radiated photon and the vertex.
constexpr int radiatingLineStatus = 11;

HepMC3::FourVector vec(const FourMomentum& p) { return {p.px_GeV, p.py_GeV, p.pz_GeV, p.E_GeV}; }

HepMC3::GenParticlePtr particle(const FourMomentum& p, int pdg, int status, double mass) {
  auto result = std::make_shared<HepMC3::GenParticle>(vec(p), pdg, status);
  result->set_generated_mass(mass);
  return result;
}

class HepMC3Writer final : public EventWriter {
 public:
  explicit HepMC3Writer(const RunRecord& record)
      : run_(std::make_shared<HepMC3::GenRunInfo>()),
        vertices_(recordHasTargetOrSpread(record)),
        photonBeam_(recordIsPhotonBeam(record)) {
    run_->tools().push_back({record.toolName, record.toolVersion, record.toolDescription});
    run_->set_weight_names(record.weightNames);
    for (const auto& [name, value] : record.options) {
      std::string key = "option_" + name;
      std::replace(key.begin(), key.end(), '-', '_');
      run_->add_attribute(key, std::make_shared<HepMC3::StringAttribute>(value));
    }
    run_->add_attribute("flux_convention",
                        std::make_shared<HepMC3::StringAttribute>(record.fluxConvention));
    // HepMC3's writer of a stream gives its header and run info with the
    // first event: the text before an empty event's is the file's header.
    {
      std::ostringstream header;
      HepMC3::WriterAscii writer(header, run_);
      writer.write_event(HepMC3::GenEvent(run_, HepMC3::Units::GEV, HepMC3::Units::MM));
      const std::string text = header.str();
      const std::size_t event = text.find("\nE ");
      text_ = text.substr(0, event == std::string::npos ? 0 : event + 1);
    }
    writer_ = std::make_unique<HepMC3::WriterAscii>(stream_, run_);
    writer_->write_event(HepMC3::GenEvent(run_, HepMC3::Units::GEV, HepMC3::Units::MM));
    stream_.str({});
  }

  // A writer of events only, sharing the run info of `other`.
  explicit HepMC3Writer(const HepMC3Writer& other)
      : run_(other.run_), vertices_(other.vertices_), photonBeam_(other.photonBeam_) {
    writer_ = std::make_unique<HepMC3::WriterAscii>(stream_, run_);
    // HepMC3's writer gives its header and run info with the first event:
    // an empty one takes them, and they are not this writer's to give.
    writer_->write_event(HepMC3::GenEvent(run_, HepMC3::Units::GEV, HepMC3::Units::MM));
    take();
  }

  std::unique_ptr<EventWriter> forWorker() const override {
    return std::make_unique<HepMC3Writer>(*this);
  }

  void write(const Event& e, std::uint64_t number, const RunningEstimate& running) override {
    HepMC3::GenEvent evt(run_, HepMC3::Units::GEV, HepMC3::Units::MM);
    evt.set_event_number(static_cast<int>(number));
    if (photonBeam_) {
      addPhotonBeamEvent(evt, e);
    } else {
      addElectronBeamEvent(evt, e);
    }
    // A run with a target: the vertex, mm, time 0 (HepMC3 writes no
    // position where it is zero).
    const HepMC3::FourVector position{e.vertex.x_mm, e.vertex.y_mm, e.vertex.z_mm, 0.0};
    if (vertices_ && !position.is_zero()) {
      for (const auto& vertex : evt.vertices()) {
        vertex->set_position(position);
      }
    }
    evt.weights() = {e.eventWeight};
    auto xs = std::make_shared<HepMC3::GenCrossSection>();
    xs->set_cross_section(running.sigma_nb * picobarnsPerNanobarn,
                          running.error_nb * picobarnsPerNanobarn,
                          static_cast<long>(running.events), static_cast<long>(running.trials));
    evt.add_attribute("GenCrossSection", xs);
    writer_->write_event(evt);
  }

  std::string take() override {
    std::string text = std::exchange(text_, {}) + stream_.str();
    stream_.str({});
    return text;
  }

  // The end of the listing, as HepMC3's writer ends it.
  std::string finish() override { return take() + hepmc3End; }

 private:
  // One vertex: the beams gamma p -> pi+ n.
  static void addPhotonBeamEvent(HepMC3::GenEvent& evt, const Event& e) {
    auto vertex = std::make_shared<HepMC3::GenVertex>();
    vertex->add_particle_in(particle(e.photon, 22, 4, 0.0));
    vertex->add_particle_in(particle(e.beamProton, 2212, 4, protonMass_GeV));
    vertex->add_particle_out(particle(e.pion, 211, 1, pionMass_GeV));
    vertex->add_particle_out(particle(e.neutron, 2112, 1, neutronMass_GeV));
    evt.add_vertex(vertex);
  }

  // Two vertices: e -> gamma* e', gamma* p -> pi+ n; where the event has
  // radiated photons, a vertex before the lepton vertex, e -> gamma e (the
  // photon of status 1, the electron line to the vertex of status 11), and
  // one after it, e -> e' gamma.
  static void addElectronBeamEvent(HepMC3::GenEvent& evt, const Event& e) {
    auto beamE = particle(e.beamElectron, 11, 4, electronMass_GeV);
    auto beamP = particle(e.beamProton, 2212, 4, protonMass_GeV);
    // The photon's mass is left to HepMC3: from its four-momentum, -sqrt(Q^2).
    auto photon = std::make_shared<HepMC3::GenParticle>(vec(e.photon), 22, 13);
    auto electron = particle(e.electron, 11, 1, electronMass_GeV);
    auto pion = particle(e.pion, 211, 1, pionMass_GeV);
    auto neutron = particle(e.neutron, 2112, 1, neutronMass_GeV);
    auto lepton = std::make_shared<HepMC3::GenVertex>();
    if (hasPhoton(e.incidentPhoton)) {
      auto line = particle(minus(e.beamElectron, e.incidentPhoton), 11, radiatingLineStatus,
                           electronMass_GeV);
      auto before = std::make_shared<HepMC3::GenVertex>();
      before->add_particle_in(beamE);
      before->add_particle_out(particle(e.incidentPhoton, 22, 1, 0.0));
      before->add_particle_out(line);
      evt.add_vertex(before);
      lepton->add_particle_in(line);
    } else {
      lepton->add_particle_in(beamE);
    }
    lepton->add_particle_out(photon);
    std::shared_ptr<HepMC3::GenVertex> after;
    if (hasPhoton(e.scatteredPhoton)) {
      auto line =
          particle(plus(e.electron, e.scatteredPhoton), 11, radiatingLineStatus, electronMass_GeV);
      lepton->add_particle_out(line);
      after = std::make_shared<HepMC3::GenVertex>();
      after->add_particle_in(line);
      after->add_particle_out(electron);
      after->add_particle_out(particle(e.scatteredPhoton, 22, 1, 0.0));
    } else {
      lepton->add_particle_out(electron);
    }
    auto hadron = std::make_shared<HepMC3::GenVertex>();
    hadron->add_particle_in(photon);
    hadron->add_particle_in(beamP);
    hadron->add_particle_out(pion);
    hadron->add_particle_out(neutron);
    evt.add_vertex(lepton);
    evt.add_vertex(hadron);
    if (after) {
      evt.add_vertex(after);
    }
  }

  std::string text_;  // the header, until taken
  std::ostringstream stream_;
  std::shared_ptr<HepMC3::GenRunInfo> run_;
  std::unique_ptr<HepMC3::WriterAscii> writer_;
  bool vertices_ = false;  // the run has a target or a spread: the events' vertices
  bool photonBeam_ = false;
};

// The beam energy of the header line: the beam electron's energy of the
// event (the beam's, exactly, or the trial's own with a spread). The vertex
// columns: the event's vertex in cm where the run has a target or a spread,
// "0 0 0" otherwise.
// A photon beam's: two particles, beam type 22 and the photon's energy, the
// lines of pi+ and n.
class LundWriter final : public EventWriter {
 public:
  LundWriter(bool vertices, bool photonBeam) : vertices_(vertices), photonBeam_(photonBeam) {}

  void write(const Event& e, std::uint64_t, const RunningEstimate&) override {
    if (photonBeam_) {
      writePhotonBeam(e);
      return;
    }
    struct Row {
      const FourMomentum* p;
      int pdg;
      double mass;
    };
    // e', pi+, n, then the radiated photons the event has (incident first).
    Row rows[5] = {{&e.electron, 11, electronMass_GeV},
                   {&e.pion, 211, pionMass_GeV},
                   {&e.neutron, 2112, neutronMass_GeV}};
    std::size_t count = 3;
    for (const FourMomentum* k : {&e.incidentPhoton, &e.scatteredPhoton}) {
      if (hasPhoton(*k)) {
        rows[count++] = {k, 22, 0.0};
      }
    }
    char line[512];
    int n = std::snprintf(line, sizeof line, "%zu 1 1 0 0 11 %.17g 2212 1 %.17g\n", count,
                          e.beamElectron.E_GeV, e.eventWeight);
    text_.append(line, static_cast<std::size_t>(n));
    const Position v = vertices_ ? e.vertex : Position{0.0, 0.0, 0.0};
    int index = 1;
    for (const Row& r : std::span<const Row>(rows).first(count)) {
      n = std::snprintf(line, sizeof line,
                        "%d 0 1 %d 0 0 %.17g %.17g %.17g %.17g %.17g %.17g %.17g %.17g\n", index++,
                        r.pdg, r.p->px_GeV, r.p->py_GeV, r.p->pz_GeV, r.p->E_GeV, r.mass,
                        v.x_mm / millimetresPerCentimetre, v.y_mm / millimetresPerCentimetre,
                        v.z_mm / millimetresPerCentimetre);
      text_.append(line, static_cast<std::size_t>(n));
    }
  }

  std::string take() override { return std::exchange(text_, {}); }
  std::unique_ptr<EventWriter> forWorker() const override {
    return std::make_unique<LundWriter>(vertices_, photonBeam_);
  }
  std::string finish() override { return take(); }

 private:
  void writePhotonBeam(const Event& e) {
    char line[512];
    int n = std::snprintf(line, sizeof line, "2 1 1 0 0 22 %.17g 2212 1 %.17g\n", e.photon.E_GeV,
                          e.eventWeight);
    text_.append(line, static_cast<std::size_t>(n));
    const std::pair<const FourMomentum*, std::pair<int, double>> rows[] = {
        {&e.pion, {211, pionMass_GeV}}, {&e.neutron, {2112, neutronMass_GeV}}};
    int index = 1;
    for (const auto& [p, particle] : rows) {
      n = std::snprintf(line, sizeof line, "%d 0 1 %d 0 0 %.17g %.17g %.17g %.17g %.17g 0 0 0\n",
                        index++, particle.first, p->px_GeV, p->py_GeV, p->pz_GeV, p->E_GeV,
                        particle.second);
      text_.append(line, static_cast<std::size_t>(n));
    }
  }

  bool vertices_;
  std::string text_;
  bool photonBeam_ = false;
};

// A column of the kinematics table: its name and meaning.
using Column = std::pair<const char*, const char*>;

// The table's "# " lines (the program, the options, the flux convention, the
// number format, each column's meaning) and its column names.
std::string tableStart(const RunRecord& record, std::span<const Column> columns) {
  std::string text = "# " + record.toolName + " " + record.toolVersion +
                     " generate: the sampled kinematics of the events, one row per event in the "
                     "order of the event file\n# options: " +
                     optionsText(record.options) + "\n# flux: " + record.fluxConvention +
                     "\n# numbers: shortest decimal text that reads back to the same double\n";
  std::string names;
  for (const auto& [name, meaning] : columns) {
    text += std::string("# column ") + name + ": " + meaning + "\n";
    if (!names.empty()) {
      names += ',';
    }
    names += name;
  }
  return text + names + "\n";
}

// A radiating run's columns: the detected kinematics (the beam, e' and pi+),
// the missing mass and the photons' energies.
constexpr Column radiatedColumns[] = {
    {"Q2_detected_GeV2", "Q^2 of the beam and the detected e' (-(k - k')^2), GeV^2"},
    {"W_detected_GeV", "W of the beam, the proton and the detected e', GeV"},
    {"minus_t_detected_GeV2", "-t of the detected e' and pi+ (-(k - k' - pi)^2), GeV^2"},
    {"phi_detected_deg", "the Trento phi of the pi+ about k - k' (detected e'), deg"},
    {"missing_mass_GeV", "the mass recoiling against the detected e' and pi+, GeV"},
    {"k_incident_GeV", "the energy of the beam electron's photon (0: none above the minimum), GeV"},
    {"k_scattered_GeV",
     "the energy of the scattered electron's photon (0: none above the minimum), GeV"},
};

// The values of radiatedColumns of an event.
std::array<double, std::size(radiatedColumns)> radiatedValues(const Event& e) {
  const FourMomentum q = minus(e.beamElectron, e.electron);
  const FourMomentum hadrons = plus(q, e.beamProton);
  const FourMomentum recoil = minus(hadrons, e.pion);
  LeptonKinematics detected{};
  detected.beamElectron = e.beamElectron;
  detected.virtualPhoton = q;
  const FourMomentum qt = minus(q, e.pion);
  return {-dot(q, q),
          std::sqrt(dot(hadrons, hadrons)),
          -dot(qt, qt),
          detail::modelPhiOf(detected, e.pion),
          std::sqrt(dot(recoil, recoil)),
          e.incidentPhoton.E_GeV,
          e.scatteredPhoton.E_GeV};
}

class KinematicsTableWriter final : public EventWriter {
 public:
  explicit KinematicsTableWriter(const RunRecord& record)
      : vertexColumns_(recordHasTargetOrSpread(record)),
        photonBeam_(recordIsPhotonBeam(record)),
        radiated_(recordRadiates(record)) {
    const bool weighted = recordIsWeighted(record);
    const char* weight = weighted ? "weight_nb" : "weight";
    const Column event{"event",
                       "the event's number in the event file (HepMC3's; LUND: its place from 0)"};
    const Column trial{"trial",
                       "the index of the trial that gave it (the counter of its random numbers)"};
    if (photonBeam_) {
      // A photon beam's: E_gamma, W, -t, phi and the weight (no Q^2, no
      // electron).
      const Column columns[] = {
          event,
          trial,
          {"E_gamma_GeV", "the photon's laboratory energy (the proton at rest), GeV"},
          {"W_GeV", "W, GeV"},
          {"minus_t_GeV2", "-t, GeV^2"},
          {"phi_deg", "the pi+'s azimuth about the photon beam from the x axis, deg"},
          {weight, weighted ? "the trial's weight, nb per photon (their mean over all trials is "
                              "sigma)"
                            : "1, or w / envelope (> 1) for an overweight"},
      };
      text_ = tableStart(record, columns);
      return;
    }
    const Column columns[] = {
        event,
        trial,
        {"Q2_GeV2", "Q^2, GeV^2"},
        {"W_GeV", "W, GeV"},
        {"minus_t_GeV2", "-t, GeV^2"},
        {"phi_deg", "the model's phi (the Trento azimuth of the pi+ about the photon), deg"},
        {"phi_e_rad", "the scattered electron's azimuth about the beam axis, rad"},
        {"epsilon", "the photon's polarisation"},
        {"x_B", "Q^2 / (2 p.q) of the event's four-momenta"},
        {"y", "p.q / p.k of the event's four-momenta"},
        {weight, weighted ? "the trial's weight, nb (their mean over all trials is sigma)"
                          : "1, or w / envelope (> 1) for an overweight"},
        // A run with a target or a spread: the vertex and the beam energy.
        {"vx_mm", "the vertex's x, mm"},
        {"vy_mm", "the vertex's y, mm"},
        {"vz_mm", "the vertex's z along the beam, mm"},
        {"beam_energy_GeV", "the energy of the event's electron beam, GeV"},
    };
    std::vector<Column> shown(std::begin(columns), std::end(columns) - (vertexColumns_ ? 0 : 4));
    if (radiated_) {
      shown.insert(shown.end(), std::begin(radiatedColumns), std::end(radiatedColumns));
    }
    text_ = tableStart(record, shown);
  }
  KinematicsTableWriter(bool vertexColumns, bool photonBeam, bool radiated)
      : vertexColumns_(vertexColumns), photonBeam_(photonBeam), radiated_(radiated) {}

  void write(const Event& e, std::uint64_t number, const RunningEstimate&) override {
    if (photonBeam_) {
      const double values[] = {e.photon.E_GeV, e.W_GeV, e.minusT_GeV2, e.phi_deg, e.eventWeight};
      writeRow(e, number, values);
      return;
    }
    const double pq = dot(e.beamProton, e.photon);
    double values[13 + std::size(radiatedColumns)] = {e.Q2_GeV2,
                                                      e.W_GeV,
                                                      e.minusT_GeV2,
                                                      e.phi_deg,
                                                      e.electronPhi_rad,
                                                      e.epsilon,
                                                      e.Q2_GeV2 / (2 * pq),
                                                      pq / dot(e.beamProton, e.beamElectron),
                                                      e.eventWeight,
                                                      e.vertex.x_mm,
                                                      e.vertex.y_mm,
                                                      e.vertex.z_mm,
                                                      e.beamElectron.E_GeV};
    // The vertex and beam energy columns only in a run with a target or a
    // spread, the detected kinematics and the photons in a radiating run.
    std::size_t count = vertexColumns_ ? 13 : 9;
    if (radiated_) {
      for (const double v : radiatedValues(e)) {
        values[count++] = v;
      }
    }
    writeRow(e, number, std::span<const double>(values).first(count));
  }

  std::string take() override { return std::exchange(text_, {}); }
  std::string finish() override { return take(); }
  std::unique_ptr<EventWriter> forWorker() const override {
    return std::make_unique<KinematicsTableWriter>(vertexColumns_, photonBeam_, radiated_);
  }

 private:
  void writeRow(const Event& e, std::uint64_t number, std::span<const double> values) {
    char row[32 * 24 + 64];
    char* end = row + std::snprintf(row, 64, "%llu,%llu", static_cast<unsigned long long>(number),
                                    static_cast<unsigned long long>(e.index));
    for (const double v : values) {
      *end++ = ',';
      end = writeShortest(end, v);
    }
    *end++ = '\n';
    text_.append(row, end);
  }

  bool vertexColumns_ = false;
  std::string text_;
  bool photonBeam_ = false;
  bool radiated_ = false;  // the run radiates: the detected kinematics and the photons
};

}  // namespace

std::unique_ptr<EventWriter> makeEventWriter(EventFormat format, const RunRecord& record) {
  switch (format) {
    case EventFormat::lund:
      return std::make_unique<LundWriter>(recordHasTargetOrSpread(record),
                                          recordIsPhotonBeam(record));
    case EventFormat::kinematicsTable:
      return std::make_unique<KinematicsTableWriter>(record);
    case EventFormat::hepmc3:
      break;
  }
  return std::make_unique<HepMC3Writer>(record);
}

RunRecord makeRunRecord(const OptionList& options, bool weighted) {
  const bool photonBeam = std::any_of(options.begin(), options.end(),
                                      [](const auto& o) { return o.first == "photon-energy"; });
  if (photonBeam) {
    return {"pion_electroproduction",
            version,
            "gamma p -> pi+ n (a real photon beam), Regge-exchange model of gamma* p -> pi+ n",
            {weighted ? "weight_nb" : "weight"},
            options,
            photonFluxConventionText};
  }
  return {"pion_electroproduction",
          version,
          "e p -> e' pi+ n, Regge-exchange model of gamma* p -> pi+ n",
          {weighted ? "weight_nb" : "weight"},
          options,
          fluxConventionText};
}

bool recordIsPhotonBeam(const RunRecord& record) {
  return std::any_of(record.options.begin(), record.options.end(),
                     [](const auto& o) { return o.first == "photon-energy"; });
}

bool recordIsWeighted(const RunRecord& record) {
  return record.weightNames.size() == 1 && record.weightNames[0] == "weight_nb";
}

RunningEstimate runningEstimate(const TrialTotals& totals) {
  const SigmaEstimate sigma = sigmaEstimate(totals);
  return {sigma.sigma_nb, sigma.error_nb, totals.events, totals.trials};
}

std::string eventFileStart(EventFormat format, const RunRecord& record) {
  return makeEventWriter(format, record)->take();
}

void appendEventText(EventFormat format, const RunRecord& record, std::span<const Event> events,
                     std::span<const RunningEstimate> running, std::uint64_t firstNumber,
                     std::string& text) {
  const std::unique_ptr<EventWriter> writer = makeEventWriter(format, record)->forWorker();
  const RunningEstimate none{0.0, 0.0, 0, 0};
  for (std::size_t i = 0; i < events.size(); ++i) {
    writer->write(events[i], firstNumber + i, i < running.size() ? running[i] : none);
  }
  text += writer->take();
}

std::string eventFileEnd(EventFormat format) {
  return format == EventFormat::hepmc3 ? hepmc3End : "";
}

bool writeEventFile(std::ostream& out, EventFormat format, const RunRecord& record,
                    std::span<const Event> events, std::span<const RunningEstimate> running) {
  const std::unique_ptr<EventWriter> writer = makeEventWriter(format, record);
  const RunningEstimate none{0.0, 0.0, 0, 0};
  // In pieces, so that a large sample is never text all at once.
  constexpr std::size_t piece = 1024;
  for (std::size_t begin = 0; begin < events.size() && out; begin += piece) {
    for (std::size_t i = begin; i < std::min(events.size(), begin + piece); ++i) {
      writer->write(events[i], i, i < running.size() ? running[i] : none);
    }
    const std::string text = writer->take();
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
  }
  const std::string end = writer->finish();
  out.write(end.data(), static_cast<std::streamsize>(end.size()));
  return static_cast<bool>(out);
}

}  // namespace pep
