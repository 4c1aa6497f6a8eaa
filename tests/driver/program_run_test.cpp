// Whole runs of the program in temporary directories: the console transcript
// of every kind of choice, the records and their files, the reading errors
// and the file errors, and runs in a hostile environment (closed standard
// streams, resource limits, endless answers, failed allocations, an
// unprivileged user, files held by another run).

#include "support/program_run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace pep {

#ifndef PION_TEST_DATA_DIR
#error "PION_TEST_DATA_DIR must name the folder of the expected runs"
#endif

namespace {

const std::vector<std::string> resultFiles = {"dST_t.dat",  "dSL_t.dat", "dSTT_t.dat",
                                              "dSLT_t.dat", "dS_t.dat",  "dSU_t.dat"};

std::string referenceDir(const std::string& name) {
  return std::string(PION_TEST_DATA_DIR) + "/reference-runs/" + name;
}

// Console line: a blank, the text, CR LF.
std::string line(const std::string& text) { return " " + text + "\r\n"; }

std::string lines(const std::vector<std::string>& texts) {
  std::string out;
  for (const std::string& t : texts) {
    out += line(t);
  }
  return out;
}

// The console up to and including each prompt of the dialogue.
const std::string banner = lines(
    {"*******************************************", "***** Charged Pion Electro-PRODUCTION *****",
     "*****   with pion and Rho exchanges  ******", "*******************************************",
     "GAMMA p -> PI+ n", "Monopole type form-factor is used for Pion.",
     "Please input the cut-off of Pion in GeV: "});
const std::string toRho = banner + lines({"Monopole type form-factor is used for Rho.",
                                          "Please input the cut-off of Rho in GeV: "});
const std::string toNucleon = toRho + lines({"Dipole type form-factor is used for Nucleon.",
                                             "Please input the cut-off of Nucleon in GeV: "});
const std::string toChoice =
    toNucleon +
    lines({"WE WILL CALCULATE DIFF. CROSS SECTION(DCS)!!!",
           "WHICH ONE PRINT TO OUT: 4-kinds of DCS(1), dSIGMA_U(2) OR SUM OF 4-DCS(3)"});
const std::string toW = toChoice + line("INPUT: TOTAL CM ENERGY W(GeV)?");
const std::string toQ2 = toW + line("INPUT: Q^2(GeV^2)?");
const std::string toEpsilon = toQ2 + line("INPUT: PHOTON POL Epsilon_L(0<EL<1)?");
const std::string toMinusT = toEpsilon + line("INPUT: -T(GeV^2)?");

std::string notices(const std::vector<std::string>& fileNotices) {
  std::string out = lines({" ", "OUTPUT UNIT IS MICROBARN.", " "}) + lines(fileNotices);
  out += lines({std::string(30, ' '), std::string(12, ' ') + "WAIT!!!" + std::string(11, ' '),
                std::string(3, ' ') + "SMILE AND BE HAPPY!!! ^o^" + std::string(2, ' '),
                std::string(30, ' ')});
  return out;
}

const std::string choice1Notices =
    notices({"OUT FILE dST_t.dat FOR SIGMA_T.", "OUT FILE dSL_t.dat FOR SIGMA_L.",
             "OUT FILE dSTT_t.dat FOR SIGMA_TT.", "OUT FILE dSLT_t.dat FOR SIGMA_LT."});

const std::string invalidNote =
    "Note: The following floating-point exceptions are signalling: IEEE_INVALID_FLAG\n";

// Fills every result file of `dir` with a recognisable earlier content.
void fillResultFiles(const TemporaryDirectory& dir) {
  for (const std::string& name : resultFiles) {
    writeFile(dir.file(name), "earlier content of " + name + "\r\n");
  }
}

void expectResultFilesUntouched(const TemporaryDirectory& dir) {
  for (const std::string& name : resultFiles) {
    EXPECT_EQ(readFile(dir.file(name)), "earlier content of " + name + "\r\n") << name;
  }
}

// The error line of a report: the second of its two lines.
std::string errorLine(const std::string& report) {
  const auto first = report.find('\n');
  return first == std::string::npos ? "" : report.substr(first + 1);
}

int lineCount(const std::string& text) {
  int n = 0;
  for (char c : text) {
    n += c == '\n';
  }
  return n;
}

}  // namespace

TEST(ReferenceRuns, AreReproducedByteForByte) {
  for (const std::string name :
       {"choice1-W2.22-Q1.60", "choice2-W1.95-Q0.60", "choice3-W2.22-Q1.60-t0.20",
        "choice1-below-threshold", "choice1-real-photon", "choice3-real-photon"}) {
    SCOPED_TRACE(name);
    const std::string expected = referenceDir(name);
    TemporaryDirectory dir;
    const ProgramRun run = runProgramIn(dir.path, readFile(expected + "/answers.txt"));
    ASSERT_TRUE(run.started);
    EXPECT_EQ(run.stdoutText, readFile(expected + "/stdout.txt"));
    EXPECT_EQ(run.stderrText, readFile(expected + "/stderr.txt"));
    EXPECT_EQ(std::to_string(run.exitStatus) + "\n", readFile(expected + "/exit-status.txt"));
    for (const std::string& file : resultFiles) {
      // The files that received records are kept in run/; the others are empty.
      const std::string kept = expected + "/run/" + file;
      EXPECT_EQ(readFile(dir.file(file)), fileExists(kept) ? readFile(kept) : "") << file;
    }
  }
}

TEST(Transcripts, EveryKindOfChoice) {
  struct Row {
    const char* name;
    std::string answers;
    std::string console;
    std::vector<std::string> writtenFiles;
    int recordsPerFile;
  };
  const std::string cutoffs = "0.6\n0.8\n0.843\n";
  const Row rows[] = {
      {"choice 1",
       cutoffs + "1\n2.22\n1.60\n",
       toQ2 + choice1Notices,
       {"dST_t.dat", "dSL_t.dat", "dSTT_t.dat", "dSLT_t.dat"},
       180},
      {"choice 2",
       cutoffs + "2\n2.22\n1.60\n0.5\n",
       toEpsilon + notices({"OUT FILE dSU_t.dat FOR SIGMA_U."}),
       {"dSU_t.dat"},
       180},
      {"choice 3",
       cutoffs + "3\n2.22\n1.60\n0.5\n0.2\n",
       toMinusT + notices({"OUT FILE dS_t.dat FOR SUM OF 4-SIGMAs."}),
       {"dS_t.dat"},
       360},
      {"choice 0", cutoffs + "0\n2.22\n1.60\n", toQ2 + notices({}), {}, 0},
      {"choice 4", cutoffs + "4\n2.22\n1.60\n", toQ2 + notices({}), {}, 0},
      {"choice -1", cutoffs + "-1\n2.22\n1.60\n", toQ2 + notices({}), {}, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TemporaryDirectory dir;
    const ProgramRun run = runProgramIn(dir.path, row.answers);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.stdoutText, row.console);
    EXPECT_EQ(run.stderrText, "");
    for (const std::string& file : resultFiles) {
      const bool written = std::find(row.writtenFiles.begin(), row.writtenFiles.end(), file) !=
                           row.writtenFiles.end();
      const std::string content = readFile(dir.file(file));
      EXPECT_TRUE(fileExists(dir.file(file))) << file;
      EXPECT_EQ(lineCount(content), written ? row.recordsPerFile : 0) << file;
    }
  }
}

TEST(Transcripts, ChoiceThreeRecordsRunOverPhi) {
  TemporaryDirectory dir;
  runProgramIn(dir.path, "0.6\n0.8\n0.843\n3\n2.22\n1.60\n0.5\n0.2\n");
  const std::string content = readFile(dir.file("dS_t.dat"));
  ASSERT_EQ(content.size(), 360u * 40u);
  for (int phi = 1; phi <= 360; ++phi) {
    const std::string record = content.substr(static_cast<std::size_t>(phi - 1) * 40, 40);
    const std::string phiText = std::to_string(phi);
    EXPECT_EQ(record.substr(0, 12), std::string(12 - phiText.size(), ' ') + phiText);
    EXPECT_EQ(record.substr(38), "\r\n");
  }
}

TEST(Transcripts, OtherChoicesRaiseTheFlagsOfChoiceOne) {
  // Below threshold choice 1 raises the invalid flag; choice 0 evaluates the
  // same points and reports the same note, writing nothing.
  TemporaryDirectory dir;
  const ProgramRun run = runProgramIn(dir.path, "0.6\n0.8\n0.843\n0\n1.0\n1.0\n");
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.stderrText, invalidNote);
  for (const std::string& file : resultFiles) {
    EXPECT_EQ(readFile(dir.file(file)), "") << file;
  }
}

TEST(Transcripts, EveryPromptIsOnTheConsoleBeforeItsAnswerIsRead) {
  // Over pipes, each answer is written only once its prompt has arrived; a
  // prompt held back in a buffer would stall the dialogue.
  TemporaryDirectory dir;
  std::string console;
  const bool completed =
      holdDialogue(dir.path, {banner, toRho, toNucleon, toChoice, toW, toQ2, toEpsilon, toMinusT},
                   {"0.6", "0.8", "0.843", "3", "2.22", "1.60", "0.50", "0.20"}, console);
  EXPECT_TRUE(completed) << console;
  EXPECT_EQ(console, toMinusT + notices({"OUT FILE dS_t.dat FOR SUM OF 4-SIGMAs."}));
}

TEST(ResultFiles, KeepAndCut) {
  const std::string expected = referenceDir("choice1-W2.22-Q1.60") + "/run/dST_t.dat";
  TemporaryDirectory dir;
  // A dST_t.dat of 1000 longer lines holds exactly the 180 records afterwards.
  std::string old;
  for (int i = 0; i < 1000; ++i) {
    old += "an earlier line of this file that is longer than a record of the program\r\n";
  }
  writeFile(dir.file("dST_t.dat"), old);
  // A choice-3 run first, then choice 1: dS_t.dat keeps the choice-3 records.
  const ProgramRun phiRun = runProgramIn(dir.path, "0.6\n0.8\n0.843\n3\n2.22\n1.60\n0.50\n0.20\n");
  EXPECT_EQ(phiRun.exitStatus, 0);
  EXPECT_EQ(readFile(dir.file("dST_t.dat")), old);  // not written by choice 3
  writeFile(dir.file("dSU_t.dat"), "kept\r\n");
  const ProgramRun run = runProgramIn(dir.path, "0.6\n0.8\n0.843\n1\n2.22\n1.60\n");
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(readFile(dir.file("dST_t.dat")), readFile(expected));
  EXPECT_EQ(readFile(dir.file("dS_t.dat")),
            readFile(referenceDir("choice3-W2.22-Q1.60-t0.20") + "/run/dS_t.dat"));
  EXPECT_EQ(readFile(dir.file("dSU_t.dat")), "kept\r\n");
}

TEST(Reading, AnswerFormsGiveTheSameRun) {
  // Every answer in another accepted form: the records are those of the
  // reference run with 0.6, 0.8, 0.843, 1, 2.22, 1.60.
  const std::string answers =
      "  0.6  extra text\r\n"  // blanks around, the rest of the line ignored, CR LF
      "\n\t\n"                 // empty lines before an answer
      "8D-1\n"                 // D exponent
      "0.843,0.5\n"            // a comma ends the value
      "+1 / 2\n"               // signed integer, the rest ignored
      "2*2.22\n"               // repeat prefix
      "0.16+1";                // sign exponent, the last answer without a line end
  TemporaryDirectory dir;
  const ProgramRun run = runProgramIn(dir.path, answers);
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.stdoutText, toQ2 + choice1Notices);
  for (const std::string file : {"dST_t.dat", "dSL_t.dat", "dSTT_t.dat", "dSLT_t.dat"}) {
    EXPECT_EQ(readFile(dir.file(file)),
              readFile(referenceDir("choice1-W2.22-Q1.60") + "/run/" + file))
        << file;
  }
}

namespace {

// A run that ends with an input error at one prompt: its answers, the
// console up to the failing read, the prompt and the message of the report.
struct InputErrorRow {
  const char* name;
  std::string answers;
  std::string console;  // everything printed before the failing read
  std::string prompt;   // the prompt named in the location line
  std::string message;
};

// The run of the row in a seeded directory: status 2, the console so far,
// the two-line report, every result file as it was.
void expectInputErrorRun(const InputErrorRow& row) {
  SCOPED_TRACE(row.name);
  TemporaryDirectory dir;
  fillResultFiles(dir);
  const ProgramRun run = runProgramIn(dir.path, row.answers);
  EXPECT_EQ(run.exitStatus, 2);
  EXPECT_EQ(run.stdoutText, row.console);
  EXPECT_EQ(run.stderrText, "Error reading the answer to \"" + row.prompt +
                                "\" (unit = 5, standard input)\nRuntime error: " + row.message +
                                "\n");
  expectResultFilesUntouched(dir);
}

}  // namespace

TEST(Reading, ErrorsEndTheRunAtTheirPrompt) {
  using Row = InputErrorRow;
  const std::string c = "0.6\n0.8\n0.843\n";
  const Row rows[] = {
      {"empty input", "", banner, "Please input the cut-off of Pion in GeV:", "End of file"},
      {"end after empty lines", "\n\n  \n", banner,
       "Please input the cut-off of Pion in GeV:", "End of file"},
      {"end at the rho cut-off", "0.6\n", toRho,
       "Please input the cut-off of Rho in GeV:", "End of file"},
      {"end at the nucleon cut-off", "0.6\n0.8\n", toNucleon,
       "Please input the cut-off of Nucleon in GeV:", "End of file"},
      {"end at the choice", c, toChoice,
       "WHICH ONE PRINT TO OUT: 4-kinds of DCS(1), dSIGMA_U(2) OR SUM OF 4-DCS(3)", "End of file"},
      {"end at W", c + "1\n", toW, "INPUT: TOTAL CM ENERGY W(GeV)?", "End of file"},
      {"end at Q^2", c + "1\n2.22\n", toQ2, "INPUT: Q^2(GeV^2)?", "End of file"},
      {"end at epsilon", c + "2\n2.22\n1.6\n", toEpsilon, "INPUT: PHOTON POL Epsilon_L(0<EL<1)?",
       "End of file"},
      {"end at -t", c + "3\n2.22\n1.6\n0.5\n", toMinusT, "INPUT: -T(GeV^2)?", "End of file"},
      {"real choice", c + "2.0\n", toChoice,
       "WHICH ONE PRINT TO OUT: 4-kinds of DCS(1), dSIGMA_U(2) OR SUM OF 4-DCS(3)",
       "Bad integer for item 1 in list input"},
      {"choice too large", c + "2147483648\n", toChoice,
       "WHICH ONE PRINT TO OUT: 4-kinds of DCS(1), dSIGMA_U(2) OR SUM OF 4-DCS(3)",
       "Integer overflow while reading item 1"},
      {"not a number", "abc\n", banner,
       "Please input the cut-off of Pion in GeV:", "Bad real number in item 1 of list input"},
      {"a sign alone", c + "1\n-\n", toW, "INPUT: TOTAL CM ENERGY W(GeV)?",
       "Bad real number in item 1 of list input"},
      {"a point alone", c + "1\n2.22\n.\n", toQ2, "INPUT: Q^2(GeV^2)?",
       "Error during floating point read"},
      {"zero repeat count", "0*1\n", banner,
       "Please input the cut-off of Pion in GeV:", "Zero repeat count in item 1 of list input"},
      {"repeat count too large", "200000001*1\n", banner,
       "Please input the cut-off of Pion in GeV:", "Repeat count overflow in item 1 of list input"},
      {"no value: comma", ",\n", banner,
       "Please input the cut-off of Pion in GeV:", "No value given for item 1 of list input"},
      {"no value: slash", "0.6\n/\n", toRho,
       "Please input the cut-off of Rho in GeV:", "No value given for item 1 of list input"},
      {"no value: bare repeat", "0.6\n0.8\n3* 1\n", toNucleon,
       "Please input the cut-off of Nucleon in GeV:", "No value given for item 1 of list input"},
  };
  for (const Row& row : rows) {
    expectInputErrorRun(row);
  }
}

TEST(Reading, NonFiniteEnergyOrVirtualityEndsTheRunAtItsPrompt) {
  // A W or Q^2 that is not finite in MeV (MeV^2), typed so or overflowing
  // when scaled, would scan no point: an input error at its prompt, with
  // every file as it was. Finite unphysical values give NaN records instead
  // (the below-threshold reference run).
  using Row = InputErrorRow;
  const std::string c = "0.6\n0.8\n0.843\n";
  const std::string atW = "INPUT: TOTAL CM ENERGY W(GeV)?";
  const std::string atQ2 = "INPUT: Q^2(GeV^2)?";
  const Row rows[] = {
      {"W beyond the doubles", c + "1\n2.2e999\n1.6\n", toW, atW,
       "W in MeV is not a finite number: Infinity"},
      {"W typed NaN", c + "1\nNaN\n1.6\n", toW, atW, "W in MeV is not a finite number: NaN"},
      {"W typed -infinity", c + "1\n-infinity\n1.6\n", toW, atW,
       "W in MeV is not a finite number: -Infinity"},
      {"W overflowing in MeV", c + "1\n1e306\n1.6\n", toW, atW,
       "W in MeV is not a finite number: Infinity"},
      {"W of a choice that writes nothing", c + "0\nInf\n1.6\n", toW, atW,
       "W in MeV is not a finite number: Infinity"},
      {"Q^2 typed Inf", c + "1\n2.22\nInf\n", toQ2, atQ2,
       "Q^2 in MeV^2 is not a finite number: Infinity"},
      {"Q^2 overflowing in MeV^2", c + "3\n2.22\n-1e303\n0.5\n0.2\n", toQ2, atQ2,
       "Q^2 in MeV^2 is not a finite number: -Infinity"},
      {"Q^2 typed NaN(1)", c + "2\n2.22\nNaN(1)\n0.5\n", toQ2, atQ2,
       "Q^2 in MeV^2 is not a finite number: NaN"},
  };
  for (const Row& row : rows) {
    expectInputErrorRun(row);
  }
}

TEST(Reading, AReadErrorInTheMiddleOfAnAnswer) {
  // The input gives "0.6" and then fails (not an end of file): a stream
  // socket whose peer was closed with data of its own unread reports
  // ECONNRESET after the data sent. The answer is the pion cut-off's.
  int sockets[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sockets), 0);
  ASSERT_EQ(::write(sockets[1], "0.6", 3), 3);  // the program's input
  ASSERT_EQ(::write(sockets[0], "x", 1), 1);    // left unread by the peer
  ::close(sockets[1]);
  TemporaryDirectory dir;
  fillResultFiles(dir);
  RunOptions options;
  options.stdinDescriptor = sockets[0];
  const ProgramRun run = runProgramWith(dir.path, "", options);
  ::close(sockets[0]);
  EXPECT_EQ(run.exitStatus, 2);
  EXPECT_EQ(run.stdoutText, banner);
  EXPECT_EQ(run.stderrText,
            "Error reading the answer to \"Please input the cut-off of Pion in GeV:\" (unit = 5, "
            "standard input)\nRuntime error: Connection reset by peer\n");
  expectResultFilesUntouched(dir);
}

TEST(FileErrors, AResultFileThatIsADirectory) {
  TemporaryDirectory dir;
  ::mkdir(dir.file("dSL_t.dat").c_str(), 0755);
  const ProgramRun run = runProgramIn(dir.path, "0.6\n0.8\n0.843\n1\n2.22\n1.60\n");
  EXPECT_EQ(run.exitStatus, 2);
  EXPECT_EQ(run.stdoutText, "");  // before the banner
  EXPECT_EQ(run.stderrText,
            "Error opening result file (unit = 21, file = 'dSL_t.dat')\n"
            "Runtime error: Is a directory\n");
}

TEST(FileErrors, AFullDiskEndsTheRun) {
  if (!fileExists("/dev/full")) {
    GTEST_SKIP() << "no /dev/full on this machine";
  }
  TemporaryDirectory dir;
  ::symlink("/dev/full", dir.file("dSU_t.dat").c_str());
  const ProgramRun run = runProgramIn(dir.path, "0.6\n0.8\n0.843\n2\n2.22\n1.60\n0.5\n");
  EXPECT_EQ(run.exitStatus, 2);
  EXPECT_EQ(run.stdoutText, toEpsilon + notices({"OUT FILE dSU_t.dat FOR SIGMA_U."}));
  EXPECT_EQ(run.stderrText,
            "Error writing a record to result file (unit = 26, file = 'dSU_t.dat')\n"
            "Runtime error: No space left on device\n");
  // A choice that does not write to it runs normally.
  const ProgramRun other = runProgramIn(dir.path, "0.6\n0.8\n0.843\n0\n2.22\n1.60\n");
  EXPECT_EQ(other.exitStatus, 0);
}

TEST(FileErrors, AConsoleThatCannotBeWrittenEndsTheRun) {
  if (!fileExists("/dev/full")) {
    GTEST_SKIP() << "no /dev/full on this machine";
  }
  TemporaryDirectory dir;
  const ProgramRun run =
      runProgramIn(dir.path, "0.6\n0.8\n0.843\n1\n2.22\n1.60\n", false, "/dev/full");
  EXPECT_EQ(run.exitStatus, 2);
  EXPECT_EQ(run.stderrText,
            "Error writing to the console (unit = 6, standard output)\n"
            "Runtime error: No space left on device\n");
  EXPECT_EQ(readFile(dir.file("dST_t.dat")), "");  // the run ended at the first banner line
}

TEST(FileErrors, PermissionsAsAnUnprivilegedUser) {
  if (!canRunUnprivileged()) {
    GTEST_SKIP() << "switching to an unprivileged user needs root; as a plain user the "
                    "permission checks of the file system apply to the test itself";
  }
  const std::string choice1 = "0.6\n0.8\n0.843\n1\n2.22\n1.60\n";
  {
    SCOPED_TRACE("read-only dST_t.dat, choice 1: fails at its first record");
    TemporaryDirectory dir(true);
    fillResultFiles(dir);
    for (const std::string& file : resultFiles) {
      ::chown(dir.file(file).c_str(), 65534, 65534);
    }
    ::chmod(dir.file("dST_t.dat").c_str(), 0444);
    const ProgramRun run = runProgramIn(dir.path, choice1, true);
    if (!run.started) {
      GTEST_SKIP() << "the program cannot be started as uid 65534 from its build folder";
    }
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_EQ(run.stdoutText, toQ2 + choice1Notices);
    EXPECT_EQ(run.stderrText,
              "Error writing a record to result file (unit = 20, file = 'dST_t.dat')\n"
              "Runtime error: Cannot write to file opened for READ\n");
    expectResultFilesUntouched(dir);
    SCOPED_TRACE("read-only dST_t.dat, choice 2: not affected");
    const ProgramRun other = runProgramIn(dir.path, "0.6\n0.8\n0.843\n2\n2.22\n1.60\n0.5\n", true);
    EXPECT_EQ(other.exitStatus, 0);
    EXPECT_EQ(lineCount(readFile(dir.file("dSU_t.dat"))), 180);
  }
  {
    SCOPED_TRACE("unreadable and unwritable dSTT_t.dat: fails before the banner");
    TemporaryDirectory dir(true);
    writeFile(dir.file("dSTT_t.dat"), "secret\r\n");
    ::chmod(dir.file("dSTT_t.dat").c_str(), 0000);
    const ProgramRun run = runProgramIn(dir.path, choice1, true);
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_EQ(run.stdoutText, "");
    EXPECT_EQ(run.stderrText,
              "Error opening result file (unit = 22, file = 'dSTT_t.dat')\n"
              "Runtime error: Permission denied trying to open file 'dSTT_t.dat'\n");
    EXPECT_EQ(readFile(dir.file("dSTT_t.dat")), "secret\r\n");
  }
  {
    SCOPED_TRACE("a directory where files cannot be created");
    TemporaryDirectory dir;
    ::chmod(dir.path.c_str(), 0555);
    const ProgramRun run = runProgramIn(dir.path, choice1, true);
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_EQ(errorLine(run.stderrText),
              "Runtime error: Permission denied trying to open file 'dST_t.dat'\n");
  }
}

TEST(ReadmeExample, FirstRecordsOfTheLaboratoryPoint) {
  // The worked example of the README: W = 2.2 GeV, Q^2 = 1.6 GeV^2. The
  // expected records are the program's own output, checked against the
  // reference run at W = 2.22 GeV, which takes the same code path, and
  // against the identities at theta = 0 (sigma_LT = -0, sigma_TT ~ 0).
  struct Row {
    const char* file;
    std::vector<std::string> firstRecords;
  };
  const Row rows[] = {
      {"dST_t.dat",
       {"   9.6244397030319326E-002  0.22914045299904004     ",
        "   9.6618100693240588E-002  0.22872680322055092     ",
        "   9.7739097848242154E-002  0.22750942690623976     "}},
      {"dSL_t.dat",
       {"   9.6244397030319326E-002   2.9993666224927451     ",
        "   9.6618100693240588E-002   2.9875788286810701     ",
        "   9.7739097848242154E-002   2.9526199245032640     "}},
      {"dSTT_t.dat",
       {"   9.6244397030319326E-002  -7.8431437027837910E-009",
        "   9.6618100693240588E-002  -3.5929644860254573E-004",
        "   9.7739097848242154E-002  -1.4146404203441670E-003"}},
      {"dSLT_t.dat",
       {"   9.6244397030319326E-002  -0.0000000000000000     ",
        "   9.6618100693240588E-002  -2.9381021698461417E-002",
        "   9.7739097848242154E-002  -5.8260117578745635E-002"}},
  };
  TemporaryDirectory dir;
  const ProgramRun run = runProgramIn(dir.path, "0.6\n0.8\n0.843\n1\n2.2\n1.6\n");
  EXPECT_EQ(run.exitStatus, 0);
  for (const Row& row : rows) {
    std::string expected;
    for (const std::string& record : row.firstRecords) {
      expected += record + "\r\n";
    }
    EXPECT_EQ(readFile(dir.file(row.file)).substr(0, expected.size()), expected) << row.file;
  }
}

// ---------------------------------------------------------------------------
// Runs in a hostile environment: closed standard streams, limits that raise
// signals, endless or huge answers, failed allocations, other runs.

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool addressSanitizer = true;  // reserves far more address space than any limit below
#else
constexpr bool addressSanitizer = false;
#endif

const std::string choice1Answers = "0.6\n0.8\n0.843\n1\n2.22\n1.60\n";
const std::string choice3Answers = "0.6\n0.8\n0.843\n3\n2.22\n1.60\n0.50\n0.20\n";

const std::string choice3Console = toMinusT + notices({"OUT FILE dS_t.dat FOR SUM OF 4-SIGMAs."});

void expectReferenceFiles(const TemporaryDirectory& dir, const std::string& reference,
                          const std::vector<std::string>& files) {
  for (const std::string& file : files) {
    EXPECT_EQ(readFile(dir.file(file)), readFile(referenceDir(reference) + "/run/" + file)) << file;
  }
}

const std::vector<std::string> choice1Files = {"dST_t.dat", "dSL_t.dat", "dSTT_t.dat",
                                               "dSLT_t.dat"};

}  // namespace

TEST(HostileEnvironment, ClosedStandardStreams) {
  // A closed stream's descriptor is never taken by a result file: the
  // console, the report and the answers never meet a file.
  struct Row {
    const char* name;
    std::vector<int> closed;
    std::string answers;
    bool sigmaUDirectory;  // dSU_t.dat is a directory: the open fails
    int status;
    std::string console;
    std::string report;
  };
  const std::string badDescriptor = "Runtime error: Bad file descriptor\n";
  const Row rows[] = {
      {"closed standard output: the first console line fails",
       {1},
       choice3Answers,
       false,
       2,
       "",
       "Error writing to the console (unit = 6, standard output)\n" + badDescriptor},
      {"closed standard error: the report is lost, not the status",
       {2},
       choice3Answers,
       true,
       2,
       "",
       ""},
      {"closed standard input: an input error at the first prompt",
       {0},
       choice3Answers,
       false,
       2,
       banner,
       "Error reading the answer to \"Please input the cut-off of Pion in GeV:\" (unit = 5, "
       "standard input)\n" +
           badDescriptor},
      {"all three closed", {0, 1, 2}, choice3Answers, false, 2, "", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TemporaryDirectory dir;
    fillResultFiles(dir);
    if (row.sigmaUDirectory) {
      ::unlink(dir.file("dSU_t.dat").c_str());
      ::mkdir(dir.file("dSU_t.dat").c_str(), 0755);
    }
    RunOptions options;
    options.closedStreams = row.closed;
    const ProgramRun run = runProgramWith(dir.path, row.answers, options);
    EXPECT_EQ(run.exitStatus, row.status);
    EXPECT_EQ(run.stdoutText, row.console);
    EXPECT_EQ(run.stderrText, row.report);
    for (const std::string& name : resultFiles) {
      if (!(row.sigmaUDirectory && name == "dSU_t.dat")) {
        EXPECT_EQ(readFile(dir.file(name)), "earlier content of " + name + "\r\n") << name;
      }
    }
  }
}

TEST(HostileEnvironment, ClosedStandardErrorKeepsANormalRun) {
  // Below threshold the run ends with a floating-point note on standard
  // error; with standard error closed the note is lost and the run is the
  // same.
  const std::string expected = referenceDir("choice1-below-threshold");
  TemporaryDirectory dir;
  fillResultFiles(dir);
  RunOptions options;
  options.closedStreams = {2};
  const ProgramRun run = runProgramWith(dir.path, readFile(expected + "/answers.txt"), options);
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.stdoutText, readFile(expected + "/stdout.txt"));
  expectReferenceFiles(dir, "choice1-below-threshold", choice1Files);
  EXPECT_EQ(readFile(dir.file("dSU_t.dat")), "earlier content of dSU_t.dat\r\n");
}

TEST(HostileEnvironment, ANonBlockingInputIsWaitedFor) {
  // Each answer is written only after its prompt has arrived, so the
  // program finds the non-blocking input empty at every prompt: it must wait
  // for the answer instead of failing with EAGAIN.
  TemporaryDirectory dir;
  std::string console;
  const bool completed =
      holdDialogue(dir.path, {banner, toRho, toNucleon, toChoice, toW, toQ2, toEpsilon, toMinusT},
                   {"0.6", "0.8", "0.843", "3", "2.22", "1.60", "0.50", "0.20"}, console, true);
  EXPECT_TRUE(completed) << console;
  EXPECT_EQ(console, choice3Console);
  expectReferenceFiles(dir, "choice3-W2.22-Q1.60-t0.20", {"dS_t.dat"});
}

TEST(HostileEnvironment, LimitsThatRaiseSignalsAreWriteErrors) {
  // The file size limit (SIGXFSZ) and a closed pipe (SIGPIPE) would kill the
  // program; they are write failures, reported with status 2.
  const std::string dSTReport =
      "Error writing a record to result file (unit = 20, file = 'dST_t.dat')\n"
      "Runtime error: File too large\n";
  const rlim_t choice1FileBytes = 180 * 54;
  {
    SCOPED_TRACE("a file size limit below a choice-1 file (ulimit -f 4): found before any record");
    for (const rlim_t limit : {rlim_t{4096}, choice1FileBytes - 1}) {
      TemporaryDirectory dir;
      fillResultFiles(dir);
      RunOptions options;
      options.limits = {{RLIMIT_FSIZE, limit}};
      const ProgramRun run = runProgramWith(dir.path, choice1Answers, options);
      EXPECT_EQ(run.signal, 0) << limit;
      EXPECT_EQ(run.exitStatus, 2) << limit;
      EXPECT_EQ(run.stdoutText, toQ2 + choice1Notices) << limit;
      EXPECT_EQ(run.stderrText, dSTReport) << limit;
      expectResultFilesUntouched(dir);
    }
  }
  {
    SCOPED_TRACE("a file size limit that a choice-1 file just fits");
    TemporaryDirectory dir;
    fillResultFiles(dir);
    RunOptions options;
    options.limits = {{RLIMIT_FSIZE, choice1FileBytes}};
    const ProgramRun run = runProgramWith(dir.path, choice1Answers, options);
    EXPECT_EQ(run.exitStatus, 0);
    expectReferenceFiles(dir, "choice1-W2.22-Q1.60", choice1Files);
  }
  {
    SCOPED_TRACE("console output to a file that reaches the limit mid-line");
    TemporaryDirectory dir;
    TemporaryDirectory outside;
    const std::string console = outside.file("console.txt");
    writeFile(console, "");
    RunOptions options;
    options.stdoutTarget = console;
    options.limits = {{RLIMIT_FSIZE, 200}};
    const ProgramRun run = runProgramWith(dir.path, choice1Answers, options);
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_EQ(run.stderrText,
              "Error writing to the console (unit = 6, standard output)\n"
              "Runtime error: File too large\n");
    // The line that crosses the limit is written up to it: the short write
    // was continued until the system refused.
    EXPECT_EQ(readFile(console), banner.substr(0, 200));
  }
  {
    SCOPED_TRACE("standard output a pipe whose reader has gone (P | head -c 0)");
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    ::close(pipeFds[0]);
    TemporaryDirectory dir;
    fillResultFiles(dir);
    RunOptions options;
    options.stdoutDescriptor = pipeFds[1];
    const ProgramRun run = runProgramWith(dir.path, choice1Answers, options);
    ::close(pipeFds[1]);
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_EQ(run.stderrText,
              "Error writing to the console (unit = 6, standard output)\n"
              "Runtime error: Broken pipe\n");
    expectResultFilesUntouched(dir);
  }
}

TEST(HostileEnvironment, EndlessAndHugeAnswersUseBoundedMemory) {
  // At most 32 MiB of address space, where the sanitizers allow a limit.
  std::vector<std::pair<int, rlim_t>> memoryLimit;
  if (!addressSanitizer) {
    memoryLimit = {{RLIMIT_AS, rlim_t{32} << 20}};
  }
  {
    SCOPED_TRACE("P < /dev/zero: a NUL cannot start a number, the read ends at once");
    const int zero = ::open("/dev/zero", O_RDONLY);
    ASSERT_GE(zero, 0);
    TemporaryDirectory dir;
    fillResultFiles(dir);
    RunOptions options;
    options.stdinDescriptor = zero;
    options.limits = memoryLimit;
    options.limits.emplace_back(RLIMIT_CPU, 20);  // a reader that reads on cannot hang the test
    const ProgramRun run = runProgramWith(dir.path, "", options);
    ::close(zero);
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_EQ(run.stdoutText, banner);
    EXPECT_EQ(run.stderrText,
              "Error reading the answer to \"Please input the cut-off of Pion in GeV:\" (unit = 5, "
              "standard input)\nRuntime error: Bad real number in item 1 of list input\n");
    expectResultFilesUntouched(dir);
  }
  if (addressSanitizer) {
    return;  // the huge answer takes long under the sanitizers and has no limit to prove
  }
  {
    SCOPED_TRACE("a cut-off of 48 million digits, more than the address space allows");
    // "0.6", zeros, and a final 1: the nearest double of 0.6, so the run is
    // the reference run. The answer comes through a pipe, written as read.
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    std::thread writer([out = pipeFds[1]] {
      const std::string zeros(1 << 20, '0');
      std::string rest = "1\n" + choice1Answers.substr(4);
      bool ok = ::write(out, "0.6", 3) == 3;
      for (int i = 0; ok && i < 48; ++i) {
        ok = ::write(out, zeros.data(), zeros.size()) == static_cast<ssize_t>(zeros.size());
      }
      ok = ok && ::write(out, rest.data(), rest.size()) == static_cast<ssize_t>(rest.size());
      ::close(out);
    });
    TemporaryDirectory dir;
    RunOptions options;
    options.stdinDescriptor = pipeFds[0];
    options.limits = memoryLimit;
    options.limits.emplace_back(RLIMIT_CPU, 60);
    std::signal(SIGPIPE, SIG_IGN);  // the writer sees a program that ended early as EPIPE
    const ProgramRun run = runProgramWith(dir.path, "", options);
    ::close(pipeFds[0]);
    writer.join();
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.exitStatus, 0) << run.stderrText;
    EXPECT_EQ(run.stdoutText, toQ2 + choice1Notices);
    expectReferenceFiles(dir, "choice1-W2.22-Q1.60", choice1Files);
  }
}

TEST(HostileEnvironment, AFileThatCannotBeWrittenIsFoundBeforeAnyRecord) {
  if (!canRunUnprivileged()) {
    GTEST_SKIP() << "switching to an unprivileged user needs root";
  }
  // A read-only file among those of the choice: the error its first record
  // would give, after the same console output, and no file touched (the
  // files before it in the order of writing included).
  for (const std::string readOnly : {"dSL_t.dat", "dSLT_t.dat"}) {
    SCOPED_TRACE(readOnly);
    TemporaryDirectory dir(true);
    fillResultFiles(dir);
    for (const std::string& file : resultFiles) {
      ::chown(dir.file(file).c_str(), 65534, 65534);
    }
    ::chmod(dir.file(readOnly).c_str(), 0444);
    const ProgramRun run = runProgramIn(dir.path, choice1Answers, true);
    if (!run.started) {
      GTEST_SKIP() << "the program cannot be started as uid 65534 from its build folder";
    }
    const std::string unit = readOnly == "dSL_t.dat" ? "21" : "23";
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_EQ(run.stdoutText, toQ2 + choice1Notices);
    EXPECT_EQ(run.stderrText, "Error writing a record to result file (unit = " + unit +
                                  ", file = '" + readOnly +
                                  "')\nRuntime error: Cannot write to file opened for READ\n");
    expectResultFilesUntouched(dir);
  }
}

TEST(FileErrors, FilesThatTakeRecordsWithoutBeingRegularOrReadable) {
  {
    SCOPED_TRACE("dST_t.dat a link to /dev/null: it takes the records and is not cut");
    TemporaryDirectory dir;
    ::symlink("/dev/null", dir.file("dST_t.dat").c_str());
    const ProgramRun run = runProgramIn(dir.path, choice1Answers);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.stderrText, "");
    expectReferenceFiles(dir, "choice1-W2.22-Q1.60", {"dSL_t.dat", "dSTT_t.dat", "dSLT_t.dat"});
  }
  if (!canRunUnprivileged()) {
    GTEST_SKIP() << "switching to an unprivileged user needs root";
  }
  {
    SCOPED_TRACE("dST_t.dat may only be written (mode 0200): the run succeeds");
    TemporaryDirectory dir(true);
    writeFile(dir.file("dST_t.dat"),
              "an earlier line of this file, longer than a record of it\r\n"
              "and a second one\r\n");
    ::chown(dir.file("dST_t.dat").c_str(), 65534, 65534);
    ::chmod(dir.file("dST_t.dat").c_str(), 0200);
    const ProgramRun run = runProgramIn(dir.path, choice1Answers, true);
    if (!run.started) {
      GTEST_SKIP() << "the program cannot be started as uid 65534 from its build folder";
    }
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.stderrText, "");
    expectReferenceFiles(dir, "choice1-W2.22-Q1.60", choice1Files);
  }
}

TEST(HostileEnvironment, ARunHoldsTheFilesItWrites) {
  // Another run holds a file with an flock(2) lock, as every run does for the
  // files it writes: a run that would write it ends before writing anything;
  // a run that writes other files is not held up.
  TemporaryDirectory dir;
  fillResultFiles(dir);
  for (const std::string held : {"dST_t.dat", "dSLT_t.dat"}) {
    SCOPED_TRACE(held);
    const int lock = ::open(dir.file(held).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
    const ProgramRun run = runProgramIn(dir.path, choice1Answers);
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_EQ(run.stdoutText, toQ2 + choice1Notices);
    const std::string unit = held == "dST_t.dat" ? "20" : "23";
    EXPECT_EQ(run.stderrText, "Error locking result file (unit = " + unit + ", file = '" + held +
                                  "')\nRuntime error: File '" + held +
                                  "' is being written by another run\n");
    expectResultFilesUntouched(dir);
    ::close(lock);
  }
  const int lock = ::open(dir.file("dST_t.dat").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
  {
    SCOPED_TRACE("a choice-3 run beside a held choice-1 file");
    const ProgramRun run = runProgramIn(dir.path, choice3Answers);
    EXPECT_EQ(run.exitStatus, 0);
    expectReferenceFiles(dir, "choice3-W2.22-Q1.60-t0.20", {"dS_t.dat"});
  }
  ::close(lock);
  {
    SCOPED_TRACE("the lock released");
    const ProgramRun run = runProgramIn(dir.path, choice1Answers);
    EXPECT_EQ(run.exitStatus, 0);
    expectReferenceFiles(dir, "choice1-W2.22-Q1.60", choice1Files);
  }
}

TEST(HostileEnvironment, TheFilesAreHeldUntilAllAreWritten) {
  // dSLT_t.dat is a FIFO whose buffer the test has filled: the run blocks
  // while writing it, after the other three files are written. Meanwhile
  // dST_t.dat must still be held; once the FIFO is drained the run ends.
  TemporaryDirectory dir;
  ASSERT_EQ(::mkfifo(dir.file("dSLT_t.dat").c_str(), 0644), 0);
  const int fifo = ::open(dir.file("dSLT_t.dat").c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(fifo, 0);
  const std::string filler(4096, 'f');
  std::size_t filled = 0;
  for (ssize_t n = 0; (n = ::write(fifo, filler.data(), filler.size())) > 0;) {
    filled += static_cast<std::size_t>(n);
  }
  const std::string reference = referenceDir("choice1-W2.22-Q1.60") + "/run/";
  bool heldWhileWriting = false;
  std::string drained;
  RunOptions options;
  options.whileRunning = [&] {
    // The run has written dST_t.dat once it holds its records (at most a
    // few seconds even on a busy machine).
    const std::string expected = readFile(reference + "dST_t.dat");
    for (int i = 0; i < 1000 && readFile(dir.file("dST_t.dat")) != expected; ++i) {
      ::usleep(10000);
    }
    const int probe = ::open(dir.file("dST_t.dat").c_str(), O_RDONLY | O_CLOEXEC);
    heldWhileWriting = probe >= 0 && ::flock(probe, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    if (probe >= 0) {
      ::close(probe);
    }
    const std::size_t total = filled + readFile(reference + "dSLT_t.dat").size();
    char buffer[4096];
    for (int i = 0; i < 1000 && drained.size() < total; ++i) {
      const ssize_t n = ::read(fifo, buffer, sizeof buffer);
      if (n > 0) {
        drained.append(buffer, static_cast<std::size_t>(n));
      } else {
        ::usleep(10000);
      }
    }
  };
  const ProgramRun run = runProgramWith(dir.path, choice1Answers, options);
  ::close(fifo);
  EXPECT_TRUE(heldWhileWriting);
  EXPECT_EQ(run.exitStatus, 0);
  ASSERT_GE(drained.size(), filled);
  EXPECT_EQ(drained.substr(filled), readFile(reference + "dSLT_t.dat"));
  expectReferenceFiles(dir, "choice1-W2.22-Q1.60", {"dST_t.dat", "dSL_t.dat", "dSTT_t.dat"});
}

#ifdef PION_FAILING_ALLOCATION_LIBRARY
TEST(HostileEnvironment, AFailedAllocationIsReported) {
  if (addressSanitizer) {
    GTEST_SKIP() << "the sanitizers' allocator cannot be replaced by a preloaded one";
  }
  // A preloaded operator new fails from its n-th call on; for every n up to
  // the run's own count of allocations, the run ends with a report and
  // status 2, never with an abort.
  const std::string memoryReport =
      "Error allocating memory\nRuntime error: Cannot allocate memory\n";
  struct Row {
    const char* name;
    std::string answers;
    bool sigmaLDirectory;
    std::string report;  // without a failed allocation
  };
  const Row rows[] = {
      {"an answer that is not a number", "0.6\nabc\n", false,
       "Error reading the answer to \"Please input the cut-off of Rho in GeV:\" (unit = 5, "
       "standard input)\nRuntime error: Bad real number in item 1 of list input\n"},
      {"a result file that cannot be opened", choice1Answers, true,
       "Error opening result file (unit = 21, file = 'dSL_t.dat')\nRuntime error: Is a "
       "directory\n"},
      {"a W that is not finite", "0.6\n0.8\n0.843\n1\ninf\n", false,
       "Error reading the answer to \"INPUT: TOTAL CM ENERGY W(GeV)?\" (unit = 5, standard "
       "input)\nRuntime error: W in MeV is not a finite number: Infinity\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TemporaryDirectory dir;
    if (row.sigmaLDirectory) {
      ::mkdir(dir.file("dSL_t.dat").c_str(), 0755);
    }
    int memoryReports = 0;
    bool reachedTheRunsOwnEnd = false;
    for (int n = 0; n < 100 && !reachedTheRunsOwnEnd; ++n) {
      RunOptions options;
      options.environment = {std::string("LD_PRELOAD=") + PION_FAILING_ALLOCATION_LIBRARY,
                             "PION_TEST_FAILING_ALLOCATION=" + std::to_string(n)};
      const ProgramRun run = runProgramWith(dir.path, row.answers, options);
      EXPECT_EQ(run.signal, 0) << n;
      EXPECT_EQ(run.exitStatus, 2) << n;
      if (run.stderrText == memoryReport) {
        ++memoryReports;
      } else {
        EXPECT_EQ(run.stderrText, row.report) << n;
        reachedTheRunsOwnEnd = true;
      }
    }
    EXPECT_TRUE(reachedTheRunsOwnEnd);
    EXPECT_GT(memoryReports, 0) << "the preloaded allocator failed no allocation";
  }
}
#endif

}  // namespace pep
