#include "driver/run.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "dirac/dirac_algebra.h"
#include "dirac/kinematics.h"
#include "driver/answer_reader.h"
#include "driver/console.h"
#include "driver/integer_conversion.h"
#include "library/floating_point_flags.h"
#include "library/polarised_point.h"
#include "model/model_constants.h"
#include "pep/evaluation.h"

namespace pep {

namespace {

// Scan steps: the W loop adds 10 MeV per index, the Q^2 loop 10000 MeV^2.
constexpr int energyStep = 10;
constexpr int virtualityStep = 10000;

constexpr std::string_view cutoffPionPrompt = "Please input the cut-off of Pion in GeV: ";
constexpr std::string_view cutoffRhoPrompt = "Please input the cut-off of Rho in GeV: ";
constexpr std::string_view cutoffNucleonPrompt = "Please input the cut-off of Nucleon in GeV: ";
constexpr std::string_view choicePrompt =
    "WHICH ONE PRINT TO OUT: 4-kinds of DCS(1), dSIGMA_U(2) OR SUM OF 4-DCS(3)";
constexpr std::string_view energyPrompt = "INPUT: TOTAL CM ENERGY W(GeV)?";
constexpr std::string_view virtualityPrompt = "INPUT: Q^2(GeV^2)?";
constexpr std::string_view epsilonPrompt = "INPUT: PHOTON POL Epsilon_L(0<EL<1)?";
constexpr std::string_view minusTPrompt = "INPUT: -T(GeV^2)?";

std::string answerLocation(std::string_view prompt) {
  std::string_view shown = prompt;
  while (!shown.empty() && shown.back() == ' ') {
    shown.remove_suffix(1);
  }
  return "Error reading the answer to \"" + std::string(shown) +
         "\" (unit = " + std::to_string(consoleInputUnit) + ", standard input)";
}

IoError answerFailure(std::string_view prompt, AnswerStatus status) {
  // The message first: a read failure's text comes from errno.
  std::string message = answerErrorMessage(status, 1).text.data();
  return ioFailure(answerLocation(prompt), std::move(message));
}

// Prints the prompt, then reads a real answer into `value`.
IoError askReal(std::string_view prompt, double& value, std::FILE* in, int outFd) {
  if (IoError e = writeConsoleLine(prompt, outFd); e.failed) {
    return e;
  }
  const RealAnswer answer = readRealAnswer(in);
  if (answer.status != AnswerStatus::value) {
    return answerFailure(prompt, answer.status);
  }
  value = answer.value;
  return {};
}

// A W or Q^2 that is not finite in the program's units (typed Inf or NaN, or
// overflowing when scaled to MeV) would give a scan of no point at all: it
// is an input error at its prompt. `quantity` names the value and its unit.
IoError requireFinite(double value, std::string_view prompt, std::string_view quantity) {
  if (std::isfinite(value)) {
    return {};
  }
  const RealItemText item = formatRealItem(value);
  std::string_view shown(item.data(), item.size());
  shown.remove_prefix(shown.find_first_not_of(' '));
  return ioFailure(answerLocation(prompt),
                   std::string(quantity) + " is not a finite number: " + std::string(shown));
}

IoError writeLines(std::initializer_list<std::string_view> lines, int outFd) {
  for (std::string_view line : lines) {
    if (IoError e = writeConsoleLine(line, outFd); e.failed) {
      return e;
    }
  }
  return {};
}

}  // namespace

IoError runDialogue(RunParameters& parameters, std::FILE* in, int outFd) {
  parameters = RunParameters{};
  parameters.epsilon = defaultEpsilon;
  if (IoError e = writeLines({"*******************************************",
                              "***** Charged Pion Electro-PRODUCTION *****",
                              "*****   with pion and Rho exchanges  ******",
                              "*******************************************", "GAMMA p -> PI+ n",
                              "Monopole type form-factor is used for Pion."},
                             outFd);
      e.failed) {
    return e;
  }
  if (IoError e = askReal(cutoffPionPrompt, parameters.cutoffPion, in, outFd); e.failed) {
    return e;
  }
  if (IoError e = writeConsoleLine("Monopole type form-factor is used for Rho.", outFd); e.failed) {
    return e;
  }
  if (IoError e = askReal(cutoffRhoPrompt, parameters.cutoffRho, in, outFd); e.failed) {
    return e;
  }
  if (IoError e = writeConsoleLine("Dipole type form-factor is used for Nucleon.", outFd);
      e.failed) {
    return e;
  }
  if (IoError e = askReal(cutoffNucleonPrompt, parameters.cutoffNucleon, in, outFd); e.failed) {
    return e;
  }
  if (IoError e =
          writeLines({"WE WILL CALCULATE DIFF. CROSS SECTION(DCS)!!!", choicePrompt}, outFd);
      e.failed) {
    return e;
  }
  const IntegerAnswer choice = readIntegerAnswer(in);
  if (choice.status != AnswerStatus::value) {
    return answerFailure(choicePrompt, choice.status);
  }
  parameters.choice = choice.value;

  if (IoError e = askReal(energyPrompt, parameters.energyGev, in, outFd); e.failed) {
    return e;
  }
  parameters.energyW = parameters.energyGev * mevPerGev;
  if (IoError e = requireFinite(parameters.energyW, energyPrompt, "W in MeV"); e.failed) {
    return e;
  }
  if (IoError e = askReal(virtualityPrompt, parameters.virtualityGev2, in, outFd); e.failed) {
    return e;
  }
  parameters.virtualityQ2 = parameters.virtualityGev2 * mev2PerGev2;
  if (IoError e = requireFinite(parameters.virtualityQ2, virtualityPrompt, "Q^2 in MeV^2");
      e.failed) {
    return e;
  }
  if (parameters.choice == unseparatedCrossSection || parameters.choice == phiDistribution) {
    if (IoError e = askReal(epsilonPrompt, parameters.epsilon, in, outFd); e.failed) {
      return e;
    }
  }
  if (parameters.choice == phiDistribution) {
    if (IoError e = askReal(minusTPrompt, parameters.minusT, in, outFd); e.failed) {
      return e;
    }
  }
  return {};
}

IoError printRunNotices(OutputChoice choice, int outFd) {
  if (IoError e = writeLines({" ", "OUTPUT UNIT IS MICROBARN.", " "}, outFd); e.failed) {
    return e;
  }
  IoError notices{};
  if (choice == separatedCrossSections) {
    notices = writeLines({"OUT FILE dST_t.dat FOR SIGMA_T.", "OUT FILE dSL_t.dat FOR SIGMA_L.",
                          "OUT FILE dSTT_t.dat FOR SIGMA_TT.", "OUT FILE dSLT_t.dat FOR SIGMA_LT."},
                         outFd);
  } else if (choice == unseparatedCrossSection) {
    notices = writeConsoleLine("OUT FILE dSU_t.dat FOR SIGMA_U.", outFd);
  } else if (choice == phiDistribution) {
    notices = writeConsoleLine("OUT FILE dS_t.dat FOR SUM OF 4-SIGMAs.", outFd);
  }
  if (notices.failed) {
    return notices;
  }
  return writeLines({"                              ", "            WAIT!!!           ",
                     "   SMILE AND BE HAPPY!!! ^o^  ", "                              "},
                    outFd);
}

IoError claimFilesOfChoice(ResultFiles& files, OutputChoice choice) {
  constexpr std::uint64_t minusTRunBytes = std::uint64_t{angleGridSize} * minusTRecordSize;
  constexpr std::uint64_t phiRunBytes = std::uint64_t{phiCount} * phiRecordSize;
  if (choice == separatedCrossSections) {
    for (const ResultFileIndex index : {ResultFileIndex::sigmaT, ResultFileIndex::sigmaL,
                                        ResultFileIndex::sigmaTT, ResultFileIndex::sigmaLT}) {
      if (IoError e = claimResultFile(files, index, minusTRunBytes); e.failed) {
        return e;
      }
    }
  } else if (choice == unseparatedCrossSection) {
    return claimResultFile(files, ResultFileIndex::sigmaU, minusTRunBytes);
  } else if (choice == phiDistribution) {
    return claimResultFile(files, ResultFileIndex::phiDistribution, phiRunBytes);
  }
  return {};
}

IoError writePointRecords(ResultFiles& files, OutputChoice choice, const PointRecords& records) {
  if (choice == separatedCrossSections) {
    constexpr std::array<ResultFileIndex, 4> order{ResultFileIndex::sigmaT, ResultFileIndex::sigmaL,
                                                   ResultFileIndex::sigmaTT,
                                                   ResultFileIndex::sigmaLT};
    for (int i = 0; i < 4; ++i) {
      const MinusTRecord record = minusTRecord(records.minusT, records.separated[i]);
      if (IoError e = writeResultRecord(files, order[i], {record.data(), record.size()});
          e.failed) {
        return e;
      }
    }
  } else if (choice == unseparatedCrossSection) {
    const MinusTRecord record = minusTRecord(records.minusT, records.unseparated);
    return writeResultRecord(files, ResultFileIndex::sigmaU, {record.data(), record.size()});
  } else if (choice == phiDistribution) {
    for (int phi = 1; phi <= phiCount; ++phi) {
      const PhiRecord record = phiRecord(phi, records.phiValues[phi - 1]);
      if (IoError e = writeResultRecord(files, ResultFileIndex::phiDistribution,
                                        {record.data(), record.size()});
          e.failed) {
        return e;
      }
    }
  }
  return {};
}

IoError scanKinematicPoints(const RunParameters& parameters, ResultFiles& files) {
  const Cutoffs cutoffs{parameters.cutoffPion, parameters.cutoffRho, parameters.cutoffNucleon};
  const OutputChoice choice = parameters.choice;
  const int angleSteps = choice == phiDistribution ? 1 : angleGridSize;

  // Each loop runs from index 0 to the truncated quotient (end - start) / step,
  // with both ends the typed value: one trip for a finite value, none when the
  // quotient is NaN (the conversion then gives the most negative integer).
  // The one trip evaluates at the typed value plus a zero step (which turns a
  // typed -0 into +0), in GeV; the library multiplies it into MeV as the
  // dialogue does.
  PointRecords records{};
  const double energyW = parameters.energyW;
  const std::int32_t lastEnergyIndex = truncateToInt32((energyW - energyW) / energyStep);
  for (std::int32_t i = 0; i <= lastEnergyIndex; ++i) {
    const double energyGev = parameters.energyGev + static_cast<double>(energyStep * i) / mevPerGev;
    const double virtualityQ2 = parameters.virtualityQ2;
    const std::int32_t lastVirtualityIndex =
        truncateToInt32((virtualityQ2 - virtualityQ2) / virtualityStep);
    for (std::int32_t j = 0; j <= lastVirtualityIndex; ++j) {
      const double virtualityGev2 =
          parameters.virtualityGev2 + static_cast<double>(virtualityStep * j) / mev2PerGev2;
      for (int a = 0; a < angleSteps; ++a) {
        // The electroproduction formulas at every Q^2: at Q^2 = 0 they are
        // 0/0, NaN records, as this program has always written them.
        const PointResult point =
            choice == phiDistribution
                ? detail::evaluateElectroproductionRaw(cutoffs, energyGev, virtualityGev2,
                                                       parameters.minusT, AngleVariable::minusT)
                : detail::evaluateElectroproductionRaw(cutoffs, energyGev, virtualityGev2,
                                                       gridAngle(a), AngleVariable::theta);
        records.minusT = point.minusT;
        if (choice == phiDistribution) {
          for (int phi = 1; phi <= phiCount; ++phi) {
            records.phiValues[phi - 1] =
                dsigma_dt(point, parameters.epsilon, static_cast<double>(phi));
          }
        } else if (choice == unseparatedCrossSection) {
          records.unseparated = dsigmaU_dt(point, parameters.epsilon);
        } else {
          // Choice 1, and any other choice, whose values are formed alike and
          // not written.
          records.separated = {point.dsigT_dt, point.dsigL_dt, point.dsigTT_dt, point.dsigLT_dt};
        }
        if (IoError e = writePointRecords(files, choice, records); e.failed) {
          return e;
        }
      }
    }
  }
  return {};
}

namespace {

constexpr int failureStatus = 2;

void reportFailure(const IoError& error) {
  const std::string text = error.location + "\n" + "Runtime error: " + error.message + "\n";
  writeAll(STDERR_FILENO, text.data(), text.size());
}

// The report of a failed allocation, written without allocating.
void reportAllocationFailure() {
  constexpr std::string_view text =
      "Error allocating memory\nRuntime error: Cannot allocate memory\n";
  writeAll(STDERR_FILENO, text.data(), text.size());
}

int runStages(ResultFiles& files) {
  detail::clearRunFlags();
  if (IoError e = openResultFiles(files, AT_FDCWD); e.failed) {
    abandonResultFiles(files);
    reportFailure(e);
    return failureStatus;
  }
  RunParameters parameters{};
  IoError failure = runDialogue(parameters, stdin, STDOUT_FILENO);
  if (!failure.failed) {
    failure = printRunNotices(parameters.choice, STDOUT_FILENO);
  }
  if (!failure.failed) {
    failure = claimFilesOfChoice(files, parameters.choice);
  }
  if (!failure.failed) {
    failure = scanKinematicPoints(parameters, files);
  }
  // The flags are read when the computation is over, before the files are
  // closed, so that nothing of the closing enters the note.
  const int flags = detail::raisedRunFlags();
  if (failure.failed) {
    abandonResultFiles(files);
    reportFailure(failure);
    return failureStatus;
  }
  if (IoError closing = closeResultFiles(files); closing.failed) {
    reportFailure(closing);
    return failureStatus;
  }
  const detail::FlagNote note = detail::floatingPointNote(flags);
  if (note.length > 0) {
    writeAll(STDERR_FILENO, note.text, static_cast<std::size_t>(note.length));
  }
  return 0;
}

// The buffers of the six result files, kept out of the stack.
ResultFiles programFiles;

}  // namespace

int runProgram() {
  // A write to a closed pipe or beyond the file size limit fails with EPIPE
  // or EFBIG and is reported, instead of killing the process.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  try {
    return runStages(programFiles);
  } catch (const std::bad_alloc&) {
    abandonResultFiles(programFiles);
    reportAllocationFailure();
    return failureStatus;
  }
}

}  // namespace pep
