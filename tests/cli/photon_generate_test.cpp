// Whole runs of `pion_electroproduction generate` with a photon beam in
// temporary folders: the HepMC3 file read back by HepMC3's reader (one
// vertex gamma p -> pi+ n, the beams of status 4), LUND's lines and the
// kinematics table against it, the run's options in every file, the same
// bytes for any --jobs and from the options file it wrote, and the inputs
// refused (one line naming the value, exit 2, nothing written).

#include <HepMC3/Attribute.h>
#include <HepMC3/GenEvent.h>
#include <HepMC3/GenParticle.h>
#include <HepMC3/GenRunInfo.h>
#include <HepMC3/GenVertex.h>
#include <HepMC3/ReaderAscii.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "cli/scan_run.h"
#include "support/program_run.h"

namespace pep {
namespace {

const std::vector<std::string> photonWindow = {"generate",        "--cutoffs", "0.6,0.8,0.843",
                                               "--photon-energy", "2:5",       "--t",
                                               "0.1:1.5",         "--t-slope", "1"};

// Appends extra after base; base is taken by value, so photonWindow itself is never changed. For
// example, with({"-o", "x"}, run) gives every argument of run followed by -o x.
std::vector<std::string> with(std::vector<std::string> extra,
                              std::vector<std::string> base = photonWindow) {
  base.insert(base.end(), extra.begin(), extra.end());
  return base;
}

// Splits on newlines; a final newline adds no empty element, but a blank line in the middle gives
// an empty string, so "a\n\nb\n" yields {"a", "", "b"}.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    out.push_back(line);
  }
  return out;
}

// Splitting is on a single separator, so two separators in a row give an empty field: "a  b"
// yields {"a", "", "b"}. The LUND field counts below therefore expect exactly one space between
// fields.
std::vector<std::string> words(const std::string& line, char separator = ' ') {
  std::vector<std::string> out;
  std::istringstream in(line);
  for (std::string w; std::getline(in, w, separator);) {
    out.push_back(w);
  }
  return out;
}

// The rows of a kinematics table (the lines after the "# " lines and the names).
std::vector<std::vector<std::string>> tableRows(const std::string& text, std::string& names) {
  std::vector<std::vector<std::string>> rows;
  for (const std::string& line : lines(text)) {
    // A prefix test: only lines starting with "# " (hash and space) are skipped, so a bare "#"
    // line would be taken as the names or as a row.
    if (line.rfind("# ", 0) == 0) {
      continue;
    }
    // names must be empty on entry; otherwise the header line would be stored as a data row.
    if (names.empty()) {
      names = line;
    } else {
      rows.push_back(words(line, ','));
    }
  }
  return rows;
}

// The rows mix a space separator, a comma separator ("3.5,1") and a blank line, so the run expects
// the reader to accept all three. They cover 1.5 to 6 GeV, which spans the 2:5 window as the
// refused-input cases require.
const char* const spectrumText =
    "# E_gamma GeV, relative intensity\n1.5 4\n2.5 2.0\n3.5,1\n\n6 0.5\n";

// The same options are run twice, first for HepMC3 with a kinematics table and then for LUND, and
// the table's rows are matched to the LUND lines by index, so both runs must draw identical events
// from seed 5 whatever the output format.
TEST(PhotonGenerate, FilesOfAPhotonBeam) {
  TemporaryDirectory dir;
  writeFile(dir.file("beam.txt"), spectrumText);
  const std::vector<std::string> run =
      with({"--photon-spectrum", "beam.txt", "--polarisation", "0.7", "--polarisation-angle", "45",
            "--events", "200", "--seed", "5", "--jobs", "2"});
  ArgumentRun hepmc =
      runWithArguments(dir.path, with({"-o", "ev.hepmc", "--kinematics-csv", "k.csv"}, run));
  ASSERT_EQ(hepmc.exitStatus, 0) << hepmc.stderrText;
  ArgumentRun lund = runWithArguments(dir.path, with({"--format", "lund", "-o", "ev.lund"}, run));
  // The expected option string below puts --t and --phi after the photon options, and includes
  // --phi=0:360 though it was never passed, so the order and the defaults come from the program
  // and not from the command line.
  ASSERT_EQ(lund.exitStatus, 0) << lund.stderrText;
  // The options of the run, photon options and all, on LUND's line.
  EXPECT_NE(lund.stderrText.find("--cutoffs=0.6,0.8,0.843 --photon-energy=2:5 "
                                 "--photon-spectrum=beam.txt --polarisation=0.7 "
                                 "--polarisation-angle=45 --t=0.1:1.5 --phi=0:360 --t-slope=1 "
                                 "--events=200"),
            std::string::npos)
      << lund.stderrText;

  std::string names;
  const std::string table = readFile(dir.file("k.csv"));
  const auto rows = tableRows(table, names);
  EXPECT_EQ(names, "event,trial,E_gamma_GeV,W_GeV,minus_t_GeV2,phi_deg,weight");
  // No value anywhere in the table may print as nan.
  EXPECT_EQ(table.find("nan"), std::string::npos);
  EXPECT_NE(table.find("# options: --cutoffs=0.6,0.8,0.843 --photon-energy=2:5"),
            std::string::npos);
  EXPECT_NE(table.find("nb per photon of the spectrum normalised to 1"), std::string::npos);
  // One row per requested event, and 200 events were asked for.
  ASSERT_EQ(rows.size(), 200U);

  HepMC3::ReaderAscii reader(dir.file("ev.hepmc"));
  HepMC3::GenEvent event;
  std::size_t count = 0;
  const std::vector<std::string> lundLines = lines(readFile(dir.file("ev.lund")));
  // Three LUND lines per event: a header, then one line for the pi+ and one for the neutron.
  ASSERT_EQ(lundLines.size(), 3 * rows.size());
  while (reader.read_event(event) && !reader.failed()) {
    // Guards rows[count] below, so a file with more events than table rows fails here and does not
    // index out of range.
    ASSERT_LT(count, rows.size());
    ASSERT_EQ(event.vertices().size(), 1U);
    ASSERT_EQ(event.particles().size(), 4U);
    // Keyed by PDG id. Because there are exactly four particles and the map must equal four
    // distinct keys, a repeated id would fail the comparison.
    std::map<int, int> statusOf;
    HepMC3::FourVector in;
    HepMC3::FourVector out;
    double photonEnergy = NAN;
    for (const auto& p : event.particles()) {
      statusOf[p->pid()] = p->status();
      (p->status() == 4 ? in : out) += p->momentum();
      if (p->pid() == 22) {
        photonEnergy = p->momentum().e();
        // Exact equality: the photon must travel along +z with pz equal to its energy and px equal
        // to zero; py is not checked.
        EXPECT_EQ(p->momentum().pz(), photonEnergy);
        EXPECT_EQ(p->momentum().px(), 0.0);
      }
    }
    const std::map<int, int> expected = {{22, 4}, {2212, 4}, {211, 1}, {2112, 1}};
    EXPECT_EQ(statusOf, expected);
    for (const auto& p : event.vertices()[0]->particles_in()) {
      EXPECT_EQ(p->status(), 4);
    }
    // Conservation of four-momentum at the single vertex, to an absolute 1e-12 GeV in each
    // component.
    EXPECT_NEAR(in.e(), out.e(), 1e-12);
    EXPECT_NEAR(in.pz(), out.pz(), 1e-12);
    EXPECT_NEAR(in.px(), out.px(), 1e-12);
    EXPECT_NEAR(in.py(), out.py(), 1e-12);
    // The table's E_gamma, W and phi are the event's.
    const std::vector<std::string>& row = rows[count];
    const double E = std::stod(row[2]);
    // A relative tolerance of 1e-15, so the table must print E_gamma with nearly full double
    // precision.
    EXPECT_NEAR(photonEnergy, E, 1e-15 * E);
    // Energies are drawn only inside --photon-energy, even though the spectrum runs from 1.5 to 6
    // GeV.
    EXPECT_GE(E, 2.0);
    EXPECT_LE(E, 5.0);
    const double W = std::stod(row[3]);
    // W squared taken from the incoming energy and pz alone. For a 2 GeV photon on a proton at
    // rest this gives 0.880 + 2 * 0.938 * 2 = 4.633 GeV^2, so W is about 2.152 GeV.
    const double s = (in.e() * in.e() - in.pz() * in.pz());
    EXPECT_NEAR(std::sqrt(s), W, 1e-12);
    // LUND: the header with beam type 22 and the photon's energy, then pi+ and n.
    const std::vector<std::string> header = words(lundLines[3 * count]);
    // Ten header fields. Field 0 is 2, which matches the two particle lines that follow. The exact
    // match of field 6 with the table's E means both files print the energy to the same digits.
    ASSERT_EQ(header.size(), 10U);
    EXPECT_EQ(header[0], "2");
    EXPECT_EQ(header[5], "22");
    EXPECT_EQ(std::stod(header[6]), E);
    EXPECT_EQ(header[7], "2212");
    // The fourth field of a particle line is the PDG id, and a particle line has 14 fields.
    EXPECT_EQ(words(lundLines[3 * count + 1])[3], "211");
    EXPECT_EQ(words(lundLines[3 * count + 2])[3], "2112");
    EXPECT_EQ(words(lundLines[3 * count + 2]).size(), 14U);
    ++count;
  }
  // Together with the guard above, the file holds exactly as many events as the table has rows.
  EXPECT_EQ(count, rows.size());
  const auto info = reader.run_info();
  ASSERT_TRUE(info);
  // An option missing from the run info reads as "(none)", which is how the absence of the
  // electron-beam options is tested.
  const auto option = [&](const char* name) {
    const auto a = info->attribute<HepMC3::StringAttribute>(name);
    return a ? a->value() : std::string("(none)");
  };
  EXPECT_EQ(option("option_photon_energy"), "2:5");
  EXPECT_EQ(option("option_photon_spectrum"), "beam.txt");
  EXPECT_EQ(option("option_polarisation"), "0.7");
  EXPECT_EQ(option("option_polarisation_angle"), "45");
  EXPECT_EQ(option("option_Q2"), "(none)");
  EXPECT_EQ(option("option_beam_energy"), "(none)");
  EXPECT_NE(option("flux_convention").find("per photon"), std::string::npos);
}

// The same bytes for 1 and 4 jobs, weighted and unweighted, and from the
// options file a run wrote (its photon options read back by --config).
TEST(PhotonGenerate, SameBytesForAnyJobsAndFromItsOptionsFile) {
  TemporaryDirectory dir;
  writeFile(dir.file("beam.txt"), spectrumText);
  // The empty string stands for an unweighted run; the whole comparison is repeated with
  // --weighted.
  for (const char* weighted : {"", "--weighted"}) {
    std::vector<std::string> run =
        with({"--photon-spectrum", "beam.txt", "--polarisation", "1", "--polarisation-angle",
              "-30.5", "--phi", "-90:90", "--events", "3000", "--seed", "99"});
    if (*weighted != '\0') {
      run.push_back(weighted);
    }
    std::map<std::string, std::string> bytes;
    // The two runs differ only in job count and file names, with seed 99 shared, so identical
    // bytes show the output does not depend on how events are split among jobs.
    for (const char* jobs : {"1", "4"}) {
      const std::string tag = std::string(jobs);
      ArgumentRun r = runWithArguments(
          dir.path, with({"--jobs", jobs, "-o", "ev" + tag + ".hepmc", "--kinematics-csv",
                          "k" + tag + ".csv", "--options-file", "o" + tag + ".ini"},
                         run));
      ASSERT_EQ(r.exitStatus, 0) << r.stderrText;
      bytes["hepmc" + tag] = readFile(dir.file("ev" + tag + ".hepmc"));
      bytes["csv" + tag] = readFile(dir.file("k" + tag + ".csv"));
    }
    EXPECT_EQ(bytes["hepmc1"], bytes["hepmc4"]) << weighted;
    EXPECT_EQ(bytes["csv1"], bytes["csv4"]) << weighted;
    // Only the one-job options file is read; values are written quoted, and the angle keeps its
    // minus sign.
    const std::string options = readFile(dir.file("o1.ini"));
    EXPECT_NE(options.find("photon-spectrum = \"beam.txt\""), std::string::npos) << options;
    EXPECT_NE(options.find("polarisation-angle = \"-30.5\""), std::string::npos) << options;
    // Rerunning from the options file with 3 jobs, a count neither earlier run used, must
    // reproduce the one-job HepMC3 bytes. In the weighted pass this also shows that --weighted was
    // written to the options file and read back.
    ArgumentRun again = runWithArguments(
        dir.path, {"generate", "--config", "o1.ini", "--jobs", "3", "-o", "again.hepmc"});
    ASSERT_EQ(again.exitStatus, 0) << again.stderrText;
    EXPECT_EQ(readFile(dir.file("again.hepmc")), bytes["hepmc1"]) << weighted;
  }
}

TEST(PhotonGenerate, BadInputsNameTheValueAndWriteNothing) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::string spectrum;  // written to s.txt when not empty
    // Each needle is a substring that must appear in the single error line.
    std::vector<std::string> needles;
  };
  // There is no --photon-energy here, so each case supplies its own beam options, or leaves them
  // out on purpose.
  const std::vector<std::string> base = {"generate", "--cutoffs", "0.6,0.8,0.843", "--t", "0:1"};
  // Most needles quote the refused value in single quotes as the user typed it. The electron-only
  // options, the target and the spectrometer options are each refused by name when given with a
  // photon beam.
  const std::vector<Case> cases = {
      {"below threshold",
       {"--photon-energy", "0.1:2"},
       "",
       {"--photon-energy", "threshold", "0.151437", "'0.1:2'"}},
      {"MIN above MAX", {"--photon-energy", "3:2"}, "", {"--photon-energy", "'3:2'"}},
      {"MIN at MAX", {"--photon-energy", "2:2"}, "", {"--photon-energy", "'2:2'"}},
      {"not a range", {"--photon-energy", "2"}, "", {"--photon-energy", "'2'"}},
      {"polarisation above 1",
       {"--photon-energy", "1:2", "--polarisation", "1.5"},
       "",
       {"--polarisation", "'1.5'"}},
      {"polarisation negative",
       {"--photon-energy", "1:2", "--polarisation", "-0.1"},
       "",
       {"--polarisation", "'-0.1'"}},
      {"angle not a number",
       {"--photon-energy", "1:2", "--polarisation-angle", "nan"},
       "",
       {"--polarisation-angle", "'nan'"}},
      {"spectrum file missing",
       {"--photon-energy", "1:2", "--photon-spectrum", "none.txt"},
       "",
       {"the photon spectrum file 'none.txt'", "No such file"}},
      {"spectrum file empty",
       {"--photon-energy", "1:2", "--photon-spectrum", "s.txt"},
       "# only a comment\n\n",
       {"'s.txt' has no rows"}},
      {"spectrum file of one row",
       {"--photon-energy", "1:2", "--photon-spectrum", "s.txt"},
       "1 2\n",
       {"'s.txt' has one row"}},
      {"spectrum file unsorted",
       {"--photon-energy", "1:2", "--photon-spectrum", "s.txt"},
       "1 1\n3 1\n2 1\n",
       {"'s.txt', line 3", "'2'", "'3'"}},
      {"spectrum file negative",
       {"--photon-energy", "1:2", "--photon-spectrum", "s.txt"},
       "# header\n1 1\n3 -0.5\n",
       {"'s.txt', line 3", "negative", "'-0.5'"}},
      {"spectrum file not numbers",
       {"--photon-energy", "1:2", "--photon-spectrum", "s.txt"},
       "1 1\n2 abc\n",
       {"'s.txt', line 2", "'2 abc'"}},
      {"spectrum file of three columns",
       {"--photon-energy", "1:2", "--photon-spectrum", "s.txt"},
       "1 1 1\n2 1 1\n",
       {"'s.txt', line 1", "'1 1 1'"}},
      {"spectrum file not covering the range",
       {"--photon-energy", "1:4", "--photon-spectrum", "s.txt"},
       "1 1\n3 1\n",
       {"'s.txt' covers E_gamma from 1 to 3 GeV", "'1:4'"}},
      {"spectrum file without intensity in the range",
       {"--photon-energy", "1.5:2.5", "--photon-spectrum", "s.txt"},
       "1 0\n3 0\n",
       {"'s.txt' has no intensity", "'1.5:2.5'"}},
      {"with a beam energy",
       {"--photon-energy", "1:2", "--beam-energy", "6"},
       "",
       {"--beam-energy", "not for a photon beam"}},
      {"with Q2", {"--photon-energy", "1:2", "--Q2", "1:2"}, "", {"--Q2", "not for a photon beam"}},
      {"with W", {"--photon-energy", "1:2", "--W", "2:3"}, "", {"--W", "not for a photon beam"}},
      {"with a Q2 power",
       {"--photon-energy", "1:2", "--Q2-power", "1"},
       "",
       {"--Q2-power", "not for a photon beam"}},
      {"polarisation on an electron beam",
       {"--beam-energy", "6", "--Q2", "1:2", "--W", "2:3", "--polarisation", "0.5"},
       "",
       {"--beam-energy", "not for a photon beam (--polarisation)"}},
      {"spectrum without photon energy",
       {"--photon-spectrum", "flat"},
       "",
       {"--photon-energy is required with --photon-spectrum"}},
      {"with a target",
       {"--photon-energy", "1:2", "--target-length", "10"},
       "",
       {"--target-length", "a photon beam's run has no acceptance, target or luminosity"}},
      {"with a spectrometer",
       {"--photon-energy", "1:2", "--pion-arm", "shms", "--pion-angle", "10", "--pion-momentum",
        "1"},
       "",
       {"--pion-arm", "a photon beam's run has no acceptance, target or luminosity"}},
  };
  // Each case gets a fresh directory, so files left by one case cannot hide the behaviour of
  // another.
  for (const Case& k : cases) {
    TemporaryDirectory dir;
    // Cases with an empty spectrum never write s.txt; the missing-file case names none.txt
    // instead.
    if (!k.spectrum.empty()) {
      writeFile(dir.file("s.txt"), k.spectrum);
    }
    std::vector<std::string> arguments = base;
    arguments.insert(arguments.end(), k.arguments.begin(), k.arguments.end());
    // Outputs are requested so the test can check that a refused run creates neither of them.
    for (const char* extra : {"-o", "ev.hepmc", "--kinematics-csv", "k.csv"}) {
      arguments.push_back(extra);
    }
    const ArgumentRun run = runWithArguments(dir.path, arguments);
    EXPECT_EQ(run.exitStatus, 2) << k.name << ": " << run.stderrText;
    // Exactly one newline: the whole message is on one line.
    EXPECT_EQ(std::count(run.stderrText.begin(), run.stderrText.end(), '\n'), 1) << k.name;
    for (const std::string& needle : k.needles) {
      EXPECT_NE(run.stderrText.find(needle), std::string::npos)
          << k.name << ": '" << needle << "' not in " << run.stderrText;
    }
    EXPECT_FALSE(fileExists(dir.file("ev.hepmc"))) << k.name;
    EXPECT_FALSE(fileExists(dir.file("k.csv"))) << k.name;
    // Counts everything in the folder, so any partial or temporary file left by the refused run
    // shows up here, not just the two named outputs.
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path)) {
      ++entries;
    }
    // Only s.txt may remain, and only when the case wrote it.
    EXPECT_EQ(entries, k.spectrum.empty() ? 0U : 1U) << k.name;
  }
}

}  // namespace
}  // namespace pep
