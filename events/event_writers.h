#pragma once
// The writers of `generate`'s files behind pep/event_files.h (whose top
// states their formats): a writer turns events into text that the command
// writes out in order; it never writes a file itself. HepMC3 by HepMC3's own
// Asciiv3 writer; LUND and the kinematics table by hand.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "pep/event_files.h"
#include "pep/generator.h"

namespace pep {

class EventWriter {
 public:
  virtual ~EventWriter() = default;
  // Appends an event, numbered `number`, with the running estimate it carries.
  virtual void write(const Event& event, std::uint64_t number, const RunningEstimate& running) = 0;
  // Takes the text written so far (the header first).
  virtual std::string take() = 0;
  // Ends the file and takes the rest of its text.
  virtual std::string finish() = 0;
  // A writer of the same file's events (not its header or end) for another
  // thread: the events it writes read the same as this writer's.
  virtual std::unique_ptr<EventWriter> forWorker() const = 0;
};

// Whether a record is a photon beam's (its options have "photon-energy").
bool recordIsPhotonBeam(const RunRecord& record);

// The writer of a file of `format` for a run of `record`.
std::unique_ptr<EventWriter> makeEventWriter(EventFormat format, const RunRecord& record);

// The flux convention of the weights, as the files record it.
inline constexpr const char* fluxConventionText =
    "Hand: K = (W^2 - M^2)/(2M); weights per d4sigma/(dQ2 dW dt dphi) / density";

// A photon beam's (the real photon, no flux factor): what its weights and
// sigma are per.
inline constexpr const char* photonFluxConventionText =
    "photon beam: weights per d2sigma/(dt dphi) / density; sigma in nb per photon of the "
    "spectrum normalised to 1 over the E_gamma range";

}  // namespace pep
