// Fuzz target for the generator's configuration reader: the options file
// that --config reads and the options text of the outputs, both read into
// the record of a run by its codec (events/generator_run.h). The input is
// read three ways: as an options file, as an options text and as a record
// whose numbers are the input's bytes. Checked:
// - a refusal is clean: an error text of one line (for the cut-offs: of
//   an input of one line), the options file's naming its line, a reading's
//   fault set exactly when it has an error;
// - an options file read without error has names of letters, digits, - and
//   _, each option once (t and minus-t being one), its lines increasing;
// - a run read without error keeps every rule (checkRun finds nothing);
// - a valid run encodes to an options text and an options file that read
//   back to the same record bit for bit, and encoding that record again
//   gives the same texts;
// - a record made of the input's bytes is valid exactly when each of its
//   fields' texts reads back without error, and then it round-trips;
// - the cut-offs reader gives three positive finite numbers or an error.
// A disagreement prints the details and aborts, which libFuzzer reports.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "events/generator_run.h"
#include "fuzz/failure_report.h"

namespace pep {

namespace {

[[noreturn]] void fail(const char* what, std::string_view text) {
  failFuzzCheck("generatorRunFuzz", what, text);
}

void checkError(const std::string& error, std::string_view input) {
  if (error.empty() || error.find('\n') != std::string::npos) {
    fail("an error that is empty or not one line", input);
  }
}

// A valid run through both texts and back.
void checkRoundTrip(const GeneratorRun& run, std::string_view input) {
  if (checkRun(run)) {
    fail("a run read without error breaks a rule", input);
  }
  const OptionList options = runOptions(run);
  const std::string text = optionsText(options);
  const RunReading fromText = readOptionsText(text);
  if (fromText.fault != RunReading::Fault::none || !sameRun(fromText.run, run)) {
    fail("the options text does not read back to the same run", text);
  }
  const std::string file = optionsFileText(options, "0");
  std::vector<OptionsFileEntry> entries;
  if (!readOptionsFile(file, entries).empty()) {
    fail("the options file is refused", file);
  }
  OptionList fileOptions;
  for (const OptionsFileEntry& e : entries) {
    fileOptions.emplace_back(e.name, e.value);
  }
  const RunReading fromFile = readRunOptions(fileOptions);
  if (fromFile.fault != RunReading::Fault::none || !sameRun(fromFile.run, run)) {
    fail("the options file does not read back to the same run", file);
  }
  if (optionsText(runOptions(fromText.run)) != text ||
      optionsFileText(runOptions(fromFile.run), "0") != file) {
    fail("encoding the run read back gives another text", text);
  }
}

void checkReading(const RunReading& reading, std::string_view input) {
  if ((reading.fault == RunReading::Fault::none) != reading.error.empty()) {
    fail("a reading's fault and its error disagree", input);
  }
  if (reading.fault == RunReading::Fault::none) {
    checkRoundTrip(reading.run, input);
  } else {
    checkError(reading.error, input);
  }
}

void checkOptionsFile(std::string_view input) {
  std::vector<OptionsFileEntry> entries;
  const std::string error = readOptionsFile(input, entries);
  if (!error.empty()) {
    checkError(error, input);
    if (error.rfind("line ", 0) != 0) {
      fail("an options file's error names no line", input);
    }
    return;
  }
  OptionList options;
  std::size_t previous = 0;
  for (std::size_t k = 0; k < entries.size(); ++k) {
    const OptionsFileEntry& e = entries[k];
    if (e.name.empty() || e.name.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTU"
                                                   "VWXYZ0123456789-_") != std::string::npos) {
      fail("an options file's name of other characters", input);
    }
    if (e.line <= previous) {
      fail("an options file's lines not increasing", input);
    }
    previous = e.line;
    for (std::size_t j = 0; j < k; ++j) {
      const auto a = runFieldOfOption(e.name);
      const auto b = runFieldOfOption(entries[j].name);
      if (a ? a == b : e.name == entries[j].name) {
        fail("an options file's option taken twice", input);
      }
    }
    if (runFieldOfOption(e.name)) {
      options.emplace_back(e.name, e.value);
    }
  }
  checkReading(readRunOptions(options), input);
}

template <typename T>
T take(const std::uint8_t*& data, std::size_t& size) {
  T value{};
  const std::size_t n = size < sizeof value ? size : sizeof value;
  std::memcpy(&value, data, n);
  data += n;
  size -= n;
  return value;
}

// A record of the input's bytes: valid exactly when every field's text
// reads back, then the same record.
void checkRecordOfBytes(const std::uint8_t* data, std::size_t size, std::string_view input) {
  GeneratorRun run;
  const std::uint8_t flags = take<std::uint8_t>(data, size);
  run.beams.setup = (flags & 1) != 0 ? BeamSetup::collider : BeamSetup::fixedTarget;
  run.weighted = (flags & 2) != 0;
  run.format = (flags & 4) != 0 ? EventFormat::lund : EventFormat::hepmc3;
  for (double* d : {&run.cutoffs_GeV.pion, &run.cutoffs_GeV.rho, &run.cutoffs_GeV.nucleon,
                    &run.beams.electronEnergy_GeV, &run.beams.protonEnergy_GeV, &run.Q2_GeV2.low,
                    &run.Q2_GeV2.high, &run.W_GeV.low, &run.W_GeV.high, &run.minusT_GeV2.low,
                    &run.minusT_GeV2.high, &run.phi_deg.low, &run.phi_deg.high,
                    &run.minusTSlope_perGeV2, &run.Q2Power, &run.envelopeSafety}) {
    if (size > 0) {
      *d = take<double>(data, size);
    }
  }
  for (std::uint64_t* u : {&run.seed, &run.events, &run.envelopeTrials}) {
    if (size > 0) {
      *u = take<std::uint64_t>(data, size);
    }
  }
  if (run.beams.setup == BeamSetup::fixedTarget) {
    run.beams.protonEnergy_GeV = protonMass_GeV;
  }
  const bool valid = !checkRun(run).has_value();
  const RunReading back = readOptionsText(optionsText(runOptions(run)));
  if (valid != (back.fault == RunReading::Fault::none)) {
    fail(valid ? "a valid record's text is refused" : "an invalid record's text is read", input);
  }
  if (valid) {
    checkRoundTrip(run, input);
  }
}

}  // namespace

}  // namespace pep

using namespace pep;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  checkOptionsFile(input);
  checkReading(readOptionsText(input), input);
  checkRecordOfBytes(data, size, input);
  Cutoffs cutoffs{};
  const std::string error = readCutoffs(input, cutoffs);
  if (error.empty()) {
    for (const double v : {cutoffs.pion, cutoffs.rho, cutoffs.nucleon}) {
      if (!(std::isfinite(v) && v > 0.0)) {
        fail("cut-offs read that are not positive and finite", input);
      }
    }
  } else if (input.find('\n') == std::string_view::npos) {
    checkError(error, input);
  }
  return 0;
}
