// Whole runs of the program in temporary directories: the console transcript
// of every kind of choice, the records and their files, the reading errors
// and the file errors.

#include "support/program_run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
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
  for (const std::string name : {"choice1-W2.22-Q1.60", "choice2-W1.95-Q0.60",
                                 "choice3-W2.22-Q1.60-t0.20", "choice1-below-threshold"}) {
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

TEST(Reading, ErrorsEndTheRunAtTheirPrompt) {
  struct Row {
    const char* name;
    std::string answers;
    std::string console;  // everything printed before the failing read
    std::string prompt;   // the prompt named in the location line
    std::string message;
  };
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
}

TEST(Reading, NonFiniteEnergyOrVirtualityEndsTheRunAtItsPrompt) {
  // A W or Q^2 that is not finite in MeV (MeV^2), typed so or overflowing
  // when scaled, would scan no point: an input error at its prompt, with
  // every file as it was. Finite unphysical values give NaN records instead
  // (the below-threshold reference run).
  struct Row {
    const char* name;
    std::string answers;
    std::string console;
    std::string prompt;
    std::string message;
  };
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

}  // namespace pep
