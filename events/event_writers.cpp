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
#include <charconv>
#include <cstdio>
#include <iterator>
#include <ostream>
#include <sstream>
#include <utility>

#include "events/generator_run.h"
#include "events/shortest_text.h"
#include "pep/beams.h"
#include "pep/version.h"

namespace pep {

namespace {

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

HepMC3::FourVector vec(const FourMomentum& p) { return {p.px_GeV, p.py_GeV, p.pz_GeV, p.E_GeV}; }

HepMC3::GenParticlePtr particle(const FourMomentum& p, int pdg, int status, double mass) {
  auto result = std::make_shared<HepMC3::GenParticle>(vec(p), pdg, status);
  result->set_generated_mass(mass);
  return result;
}

class HepMC3Writer final : public EventWriter {
 public:
  explicit HepMC3Writer(const RunRecord& record)
      : run_(std::make_shared<HepMC3::GenRunInfo>()), vertices_(recordHasTargetOrSpread(record)) {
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
  explicit HepMC3Writer(const HepMC3Writer& other) : run_(other.run_), vertices_(other.vertices_) {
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
    auto beamE = particle(e.beamElectron, 11, 4, electronMass_GeV);
    auto beamP = particle(e.beamProton, 2212, 4, protonMass_GeV);
    // The photon's mass is left to HepMC3: from its four-momentum, -sqrt(Q^2).
    auto photon = std::make_shared<HepMC3::GenParticle>(vec(e.photon), 22, 13);
    auto electron = particle(e.electron, 11, 1, electronMass_GeV);
    auto pion = particle(e.pion, 211, 1, pionMass_GeV);
    auto neutron = particle(e.neutron, 2112, 1, neutronMass_GeV);
    auto lepton = std::make_shared<HepMC3::GenVertex>();
    lepton->add_particle_in(beamE);
    lepton->add_particle_out(photon);
    lepton->add_particle_out(electron);
    auto hadron = std::make_shared<HepMC3::GenVertex>();
    hadron->add_particle_in(photon);
    hadron->add_particle_in(beamP);
    hadron->add_particle_out(pion);
    hadron->add_particle_out(neutron);
    // A run with a target: the vertex, mm, time 0 (HepMC3 writes no
    // position where it is zero).
    const HepMC3::FourVector position{e.vertex.x_mm, e.vertex.y_mm, e.vertex.z_mm, 0.0};
    if (vertices_ && !position.is_zero()) {
      lepton->set_position(position);
      hadron->set_position(position);
    }
    evt.add_vertex(lepton);
    evt.add_vertex(hadron);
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
  std::string text_;  // the header, until taken
  std::ostringstream stream_;
  std::shared_ptr<HepMC3::GenRunInfo> run_;
  std::unique_ptr<HepMC3::WriterAscii> writer_;
  bool vertices_ = false;  // the run has a target or a spread: the events' vertices
};

// The beam energy of the header line: the beam electron's energy of the
// event (the beam's, exactly, or the trial's own with a spread). The vertex
// columns: the event's vertex in cm where the run has a target or a spread,
// "0 0 0" otherwise.
class LundWriter final : public EventWriter {
 public:
  explicit LundWriter(bool vertices) : vertices_(vertices) {}

  void write(const Event& e, std::uint64_t, const RunningEstimate&) override {
    char line[512];
    int n = std::snprintf(line, sizeof line, "3 1 1 0 0 11 %.17g 2212 1 %.17g\n",
                          e.beamElectron.E_GeV, e.eventWeight);
    text_.append(line, static_cast<std::size_t>(n));
    struct Row {
      const FourMomentum* p;
      int pdg;
      double mass;
    };
    const Row rows[] = {{&e.electron, 11, electronMass_GeV},
                        {&e.pion, 211, pionMass_GeV},
                        {&e.neutron, 2112, neutronMass_GeV}};
    const Position v = vertices_ ? e.vertex : Position{0.0, 0.0, 0.0};
    int index = 1;
    for (const Row& r : rows) {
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
    return std::make_unique<LundWriter>(vertices_);
  }
  std::string finish() override { return take(); }

 private:
  bool vertices_;
  std::string text_;
};

double dot(const FourMomentum& a, const FourMomentum& b) {
  return a.E_GeV * b.E_GeV - a.px_GeV * b.px_GeV - a.py_GeV * b.py_GeV - a.pz_GeV * b.pz_GeV;
}

class KinematicsTableWriter final : public EventWriter {
 public:
  explicit KinematicsTableWriter(const RunRecord& record)
      : vertexColumns_(recordHasTargetOrSpread(record)) {
    const bool weighted = recordIsWeighted(record);
    const char* weight = weighted ? "weight_nb" : "weight";
    text_ = "# " + record.toolName + " " + record.toolVersion +
            " generate: the sampled kinematics of the events, one row per event in the order "
            "of the event file\n# options: " +
            optionsText(record.options) + "\n# flux: " + record.fluxConvention +
            "\n# numbers: shortest decimal text that reads back to the same double\n";
    const std::pair<const char*, const char*> columns[] = {
        {"event", "the event's number in the event file (HepMC3's; LUND: its place from 0)"},
        {"trial", "the index of the trial that gave it (the counter of its random numbers)"},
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
    };
    // A run with a target or a spread: the vertex and the beam energy.
    const std::pair<const char*, const char*> targetColumns[] = {
        {"vx_mm", "the vertex's x, mm"},
        {"vy_mm", "the vertex's y, mm"},
        {"vz_mm", "the vertex's z along the beam, mm"},
        {"beam_energy_GeV", "the energy of the event's electron beam, GeV"},
    };
    std::string names;
    const auto addColumn = [&](const char* name, const char* meaning) {
      text_ += std::string("# column ") + name + ": " + meaning + "\n";
      if (!names.empty()) {
        names += ',';
      }
      names += name;
    };
    for (const auto& [name, meaning] : columns) {
      addColumn(name, meaning);
    }
    if (vertexColumns_) {
      for (const auto& [name, meaning] : targetColumns) {
        addColumn(name, meaning);
      }
    }
    text_ += names + "\n";
  }
  explicit KinematicsTableWriter(bool vertexColumns) : vertexColumns_(vertexColumns) {}

  void write(const Event& e, std::uint64_t number, const RunningEstimate&) override {
    const double pq = dot(e.beamProton, e.photon);
    const double values[] = {e.Q2_GeV2,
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
    const std::size_t count = std::size(values) - (vertexColumns_ ? 0 : 4);
    char row[32 * std::size(values) + 64];
    char* end = row + std::snprintf(row, 64, "%llu,%llu", static_cast<unsigned long long>(number),
                                    static_cast<unsigned long long>(e.index));
    for (std::size_t i = 0; i < count; ++i) {
      *end++ = ',';
      end = writeShortest(end, values[i]);
    }
    *end++ = '\n';
    text_.append(row, end);
  }

  std::string take() override { return std::exchange(text_, {}); }
  std::string finish() override { return take(); }
  std::unique_ptr<EventWriter> forWorker() const override {
    return std::make_unique<KinematicsTableWriter>(vertexColumns_);
  }

 private:
  bool vertexColumns_ = false;
  std::string text_;
};

}  // namespace

std::unique_ptr<EventWriter> makeEventWriter(EventFormat format, const RunRecord& record) {
  switch (format) {
    case EventFormat::lund:
      return std::make_unique<LundWriter>(recordHasTargetOrSpread(record));
    case EventFormat::kinematicsTable:
      return std::make_unique<KinematicsTableWriter>(record);
    case EventFormat::hepmc3:
      break;
  }
  return std::make_unique<HepMC3Writer>(record);
}

RunRecord makeRunRecord(const OptionList& options, bool weighted) {
  return {"pion_electroproduction",
          version,
          "e p -> e' pi+ n, Regge-exchange model of gamma* p -> pi+ n",
          {weighted ? "weight_nb" : "weight"},
          options,
          fluxConventionText};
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
