// docs/conventions.md against the library: what is checked and in which
// order, the statuses and their texts, the pi+ n threshold, the range of
// eps, which C++ and C interfaces check eps and what they make of an eps
// outside [0, 1], the raw phi distribution at negative eps, and the C++
// names and units of the units table. The page's statements are read from
// the page and each is set against what the library does, so that a changed
// statement or a changed behaviour fails here. The rows of Python, the scan
// command, the web page and the console are checked by
// python/tests/test_conventions_page.py.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "pep/angles.h"
#include "pep/batch.h"
#include "pep/evaluation.h"
#include "pep/pep.h"
#include "support/markdown_table.h"

namespace pep {

namespace {

const Cutoffs cutoffs{0.6, 0.8, 0.843};
constexpr double W = 2.22;
constexpr double Q2 = 1.6;
constexpr double minusT = 0.3;
constexpr double phi = 10.0;
const double nan = std::numeric_limits<double>::quiet_NaN();

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

const std::string& page() {
  static const std::string text = readFile(PION_CONVENTIONS_PAGE);
  return text;
}

using test::cells;
using test::trim;

// The rows, in order, of the page's table whose header starts with `firstHeader`.
std::vector<std::vector<std::string>> tableRows(const std::string& firstHeader) {
  return test::tableRows(page(), firstHeader);
}

// The section of the page under the heading `heading` (to the next "## ").
std::string section(const std::string& heading) {
  const auto at = page().find("\n## " + heading + "\n");
  if (at == std::string::npos) {
    return "";
  }
  const auto end = page().find("\n## ", at + 1);
  return page().substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// Markdown text with its line breaks as spaces, for sentences that wrap.
std::string flowed(std::string text) {
  for (char& c : text) {
    if (c == '\n') {
      c = ' ';
    }
  }
  std::string out;
  for (char c : text) {
    if (!(c == ' ' && !out.empty() && out.back() == ' ')) {
      out += c;
    }
  }
  return out;
}

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// What an interface made of the eps values: "refused" where the point's
// status is unphysical input, then "NaN" where the values that need eps are
// NaN, "value" where they are the formula's (the raw helpers' bits).
struct Outcome {
  bool haveStatus = false;
  bool refused = true;
  bool allNaN = true;
  bool allFormula = true;

  void add(const PointResult& point, double eps, double u, double dt) {
    allNaN = allNaN && std::isnan(u) && std::isnan(dt);
    allFormula = allFormula && sameBits(u, dsigmaU_dt(point, eps)) &&
                 sameBits(dt, dsigma_dt(point, eps, phi));
  }
  void addStatus(int status) {
    haveStatus = true;
    refused = refused && status == static_cast<int>(Status::unphysicalInput);
  }
  std::string text() const {
    const std::string values = allNaN ? "NaN" : allFormula ? "value" : "other values";
    if (!haveStatus) {
      return values;
    }
    return (refused ? "refused, " : "a status other than unphysical input, ") + values;
  }
};

// Outside [0, 1], and finite in the raw formula (eps <= -1 or eps > 1).
const std::vector<double> outsideEpsilons{-2.0, 1.5};

std::string cppBatch(Arithmetic arithmetic) {
  const PointResult point = evaluateAtMinusT(cutoffs, W, Q2, minusT);
  const std::size_t n = outsideEpsilons.size();
  const std::vector<double> w(n, W), q2(n, Q2), t(n, minusT), phis(n, phi);
  std::vector<double> u(n), dt(n);
  std::vector<Status> status(n);
  PointArrays points{w, q2, t, AngleVariable::minusT, outsideEpsilons, phis};
  ResultArrays results;
  results.dsigU_dt = u;
  results.dsig_dt_phi = dt;
  results.status = status;
  BatchOptions options;
  options.threads = 1;
  options.arithmetic = arithmetic;
  EXPECT_EQ(evaluateBatch(cutoffs, points, results, options).error, BatchError::none);
  Outcome outcome;
  for (std::size_t i = 0; i < n; ++i) {
    outcome.addStatus(static_cast<int>(status[i]));
    outcome.add(point, outsideEpsilons[i], u[i], dt[i]);
  }
  return outcome.text();
}

std::string cBatch(int arithmetic) {
  const PointResult point = evaluateAtMinusT(cutoffs, W, Q2, minusT);
  const std::size_t n = outsideEpsilons.size();
  const std::vector<double> w(n, W), q2(n, Q2), t(n, minusT), phis(n, phi);
  std::vector<double> u(n), dt(n);
  std::vector<int> status(n);
  const pep_cutoffs c{cutoffs.pion, cutoffs.rho, cutoffs.nucleon};
  const pep_batch_points points{
      n, w.data(), q2.data(), t.data(), PEP_MINUS_T, outsideEpsilons.data(), phis.data()};
  pep_batch_results results{};
  results.dsig_u_dt = u.data();
  results.dsig_dt_phi = dt.data();
  results.status = status.data();
  const pep_batch_options options{1, arithmetic};
  EXPECT_EQ(pep_evaluate_batch(&c, &points, &results, &options, nullptr), PEP_ERROR_NONE);
  Outcome outcome;
  for (std::size_t i = 0; i < n; ++i) {
    outcome.addStatus(status[i]);
    outcome.add(point, outsideEpsilons[i], u[i], dt[i]);
  }
  return outcome.text();
}

template <typename Helpers>
std::string helpers(Helpers&& form) {
  const PointResult point = evaluateAtMinusT(cutoffs, W, Q2, minusT);
  Outcome outcome;
  for (double eps : outsideEpsilons) {
    double u = 0.0;
    double dt = 0.0;
    form(point, eps, u, dt);
    outcome.add(point, eps, u, dt);
  }
  return outcome.text();
}

// The rows of the table of where eps is checked that this test evaluates,
// by their first cell; each gives the outcome in the page's words.
const std::map<std::string, std::string (*)()>& cxxRows() {
  static const std::map<std::string, std::string (*)()> rows{
      {"`pep::evaluateBatch` (`Arithmetic::checked`, the default)",
       [] { return cppBatch(Arithmetic::checked); }},
      {"`pep::evaluateBatch` with `Arithmetic::raw`", [] { return cppBatch(Arithmetic::raw); }},
      {"`pep::dsigmaU_dt`, `pep::dsigma_dt` with `Arithmetic::checked`",
       [] {
         return helpers([](const PointResult& p, double eps, double& u, double& dt) {
           u = dsigmaU_dt(p, eps, Arithmetic::checked);
           dt = dsigma_dt(p, eps, phi, Arithmetic::checked);
         });
       }},
      {"`pep::dsigmaU_dt`, `pep::dsigma_dt` with `Arithmetic::raw`",
       [] {
         return helpers([](const PointResult& p, double eps, double& u, double& dt) {
           u = dsigmaU_dt(p, eps, Arithmetic::raw);
           dt = dsigma_dt(p, eps, phi, Arithmetic::raw);
         });
       }},
      {"`pep::dsigmaU_dt`, `pep::dsigma_dt` without an arithmetic",
       [] {
         return helpers([](const PointResult& p, double eps, double& u, double& dt) {
           u = dsigmaU_dt(p, eps);
           dt = dsigma_dt(p, eps, phi);
         });
       }},
      {"`pep_evaluate_batch` (`PEP_CHECKED`)", [] { return cBatch(PEP_CHECKED); }},
      {"`pep_evaluate_batch` with `PEP_RAW`", [] { return cBatch(PEP_RAW); }},
      {"`pep_dsigma_u_dt`, `pep_dsigma_dt`",
       [] {
         return helpers([](const PointResult& p, double eps, double& u, double& dt) {
           const pep_cutoffs cc{cutoffs.pion, cutoffs.rho, cutoffs.nucleon};
           pep_point_result c{};
           EXPECT_EQ(pep_evaluate_at_minus_t(&cc, W, Q2, minusT, PEP_CHECKED, &c), PEP_ERROR_NONE);
           EXPECT_TRUE(sameBits(c.dsig_l_dt, p.dsigL_dt));
           u = pep_dsigma_u_dt(&c, eps);
           dt = pep_dsigma_dt(&c, eps, phi);
         });
       }},
  };
  return rows;
}

}  // namespace

TEST(ConventionsPage, ChecksComeInTheOrderThePageGives) {
  ASSERT_FALSE(page().empty()) << PION_CONVENTIONS_PAGE;
  const std::string checks = section("What is checked, and where");
  ASSERT_FALSE(checks.empty()) << "the page has no section 'What is checked, and where'";
  // The numbered list: "1. ...: `non-finite input`;" and so on.
  const std::regex item(R"(\n(\d)\. [^`]*?: `([a-z -]+)`[;.])");
  std::vector<std::string> listed;
  for (auto it = std::sregex_iterator(checks.begin(), checks.end(), item);
       it != std::sregex_iterator(); ++it) {
    EXPECT_EQ(std::stoi((*it)[1]), static_cast<int>(listed.size()) + 1);
    listed.push_back((*it)[2]);
  }
  ASSERT_EQ(listed.size(), 4U) << "the page lists four checks";
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(listed[i], statusText(static_cast<Status>(i + 1))) << "check " << i + 1;
  }
  // Points that fail two checks at once get the status of the earlier one.
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* what;
    PointResult point;
    Status expected;
  };
  const Case cases[] = {
      {"infinite -t and W = 0", evaluateAtMinusT(cutoffs, 0.0, Q2, inf), Status::nonFiniteInput},
      {"Q2 < 0 below threshold", evaluateAtMinusT(cutoffs, 1.0, -1.0, minusT),
       Status::unphysicalInput},
      {"below threshold, -t far outside", evaluateAtMinusT(cutoffs, 1.0, Q2, 100.0),
       Status::belowThreshold},
      {"-t outside", evaluateAtMinusT(cutoffs, W, Q2, 100.0), Status::outsidePhysicalRegion},
      {"theta outside", evaluateAtAngle(cutoffs, W, Q2, 4.0), Status::outsidePhysicalRegion},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.point.status, c.expected) << c.what;
    EXPECT_TRUE(std::isnan(c.point.dsigL_dt)) << c.what;
  }
  // eps in a batch: NaN before unphysical input before the point's own checks.
  const std::vector<double> w{W, 1.0, W}, q2{Q2, Q2, Q2}, t{minusT, minusT, minusT};
  const std::vector<double> eps{1.5, 1.5, nan};
  std::vector<Status> status(3);
  ResultArrays results;
  results.status = status;
  evaluateBatch(cutoffs, {w, q2, t, AngleVariable::minusT, eps, {}}, results);
  EXPECT_EQ(status[0], Status::unphysicalInput);
  EXPECT_EQ(status[1], Status::unphysicalInput) << "eps outside [0, 1] below threshold";
  EXPECT_EQ(status[2], Status::nonFiniteInput);
}

TEST(ConventionsPage, StatusesAreTheLibrarys) {
  const auto rows = tableRows("status");
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(statusCount))
      << "the page's table of statuses has a row per pep::Status";
  EXPECT_EQ(statusCount, PEP_STATUS_COUNT);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    ASSERT_GE(rows[i].size(), 3U);
    EXPECT_EQ(rows[i][0], std::to_string(i)) << "rows in the order of the values";
    EXPECT_EQ(rows[i][1], statusText(static_cast<Status>(i))) << "status " << i;
    EXPECT_EQ(rows[i][1], pep_status_text(static_cast<int>(i))) << "status " << i;
  }
  // One point of each kind, so that every status the page names occurs.
  const PointResult ok = evaluateAtMinusT(cutoffs, W, Q2, minusT);
  EXPECT_EQ(ok.status, Status::ok);
  EXPECT_EQ(evaluateAtMinusT(cutoffs, W, Q2, nan).status, Status::nonFiniteInput);
  EXPECT_EQ(evaluateAtMinusT(cutoffs, 1e306, Q2, minusT).status, Status::nonFiniteInput)
      << "W overflows in MeV";
  EXPECT_EQ(evaluateAtMinusT({0.0, 0.8, 0.843}, W, Q2, minusT).status, Status::unphysicalInput);
  EXPECT_EQ(evaluateAtMinusT(cutoffs, 1.0, Q2, minusT).status, Status::belowThreshold);
  EXPECT_EQ(evaluateAtMinusT(cutoffs, W, Q2, 100.0).status, Status::outsidePhysicalRegion);
}

TEST(ConventionsPage, ThresholdIsTheLibrarys) {
  const std::string text = flowed(section("What is checked, and where"));
  std::smatch match;
  ASSERT_TRUE(std::regex_search(text, match, std::regex(R"(M_n \+ m_π = ([0-9.]+) GeV)")))
      << "the page states the threshold as 'M_n + m_π = X GeV'";
  const std::string shown = match[1];
  const double threshold = std::strtod(shown.c_str(), nullptr);
  // The largest W below threshold, found from the library itself.
  double low = 1.07;
  double high = 1.09;
  ASSERT_EQ(evaluateAtAngle(cutoffs, low, Q2, 0.0).status, Status::belowThreshold);
  ASSERT_NE(evaluateAtAngle(cutoffs, high, Q2, 0.0).status, Status::belowThreshold);
  while (std::nextafter(low, high) < high) {
    const double mid = 0.5 * (low + high);
    const double probe = (mid > low && mid < high) ? mid : std::nextafter(low, high);
    (evaluateAtAngle(cutoffs, probe, Q2, 0.0).status == Status::belowThreshold ? low : high) =
        probe;
  }
  const auto point = shown.find('.');
  const int decimals = point == std::string::npos ? 0 : static_cast<int>(shown.size() - point - 1);
  EXPECT_LE(std::fabs(threshold - low), 0.5 * std::pow(10.0, -decimals))
      << "the page has " << shown << " GeV, the library's threshold is " << low << " GeV";
  EXPECT_NE(page().find("W at or below the π⁺ n threshold"), std::string::npos);
}

TEST(ConventionsPage, EpsilonFromZeroToOneIncluded) {
  const std::string text = flowed(page());
  EXPECT_NE(text.find("ε = 0 and ε = 1 pass the check; any ε below 0 or above 1 fails it."),
            std::string::npos);
  EXPECT_NE(text.find("Every interface that takes ε checks it against [0, 1], ε = 1 included"),
            std::string::npos);
  EXPECT_NE(text.find("0 ≤ ε ≤ 1"), std::string::npos);
  for (double eps : {0.0, 0.5, 1.0}) {
    EXPECT_EQ(polarisationStatus(eps, phi), Status::ok) << eps;
    EXPECT_EQ(pep_polarisation_status(eps, phi), PEP_OK) << eps;
  }
  for (double eps : {std::nextafter(0.0, -1.0), std::nextafter(1.0, 2.0), -0.5, 1.5}) {
    EXPECT_EQ(polarisationStatus(eps, phi), Status::unphysicalInput) << eps;
    EXPECT_EQ(pep_polarisation_status(eps, phi), PEP_UNPHYSICAL_INPUT) << eps;
  }
}

TEST(ConventionsPage, WhereEpsilonIsCheckedInCppAndC) {
  const auto rows = tableRows("where");
  ASSERT_FALSE(rows.empty()) << "the page has no table of where eps is checked";
  // The rows that python/tests/test_conventions_page.py checks.
  const std::set<std::string> pythonRows{
      "`evaluate` (Python), `evaluate_dask`",
      "`evaluate` (Python) with `raw=True`",
      "`sigma_u`, `dsigma_dt_phi` (Python)",
      "`scan --eps`",
      "`plot phi --epsilon` (Python's command)",
      "the web page's API (`POST /api/evaluate`, `POST /api/scan`)",
      "the console program",
  };
  std::set<std::string> seen;
  for (const auto& row : rows) {
    ASSERT_GE(row.size(), 2U);
    seen.insert(row[0]);
    const auto probe = cxxRows().find(row[0]);
    if (probe == cxxRows().end()) {
      EXPECT_EQ(pythonRows.count(row[0]), 1U)
          << "the page's row '" << row[0] << "' is checked by neither test";
      continue;
    }
    EXPECT_EQ(row[1], probe->second()) << row[0];
  }
  for (const auto& [key, probe] : cxxRows()) {
    EXPECT_EQ(seen.count(key), 1U) << "the page lacks the row '" << key << "'";
  }
  for (const std::string& key : pythonRows) {
    EXPECT_EQ(seen.count(key), 1U) << "the page lacks the row '" << key << "'";
  }
}

TEST(ConventionsPage, RawDistributionAtNegativeEpsilon) {
  const std::string text = flowed(page());
  EXPECT_NE(text.find("dσ_U/dt is the straight line in ε, and dσ/dt(ε, φ) is NaN for −1 < ε < 0, "
                      "where 2ε(1 + ε) under its root is negative, and finite for ε ≤ −1 and "
                      "ε > 1."),
            std::string::npos);
  const PointResult point = evaluateAtMinusT(cutoffs, W, Q2, minusT);
  for (double eps : {-0.999, -0.5, -1e-300}) {
    EXPECT_TRUE(std::isnan(dsigma_dt(point, eps, phi))) << eps;
    EXPECT_TRUE(std::isfinite(dsigmaU_dt(point, eps))) << eps;
  }
  for (double eps : {-1.0, -2.0, 1.5, 1e3}) {
    EXPECT_TRUE(std::isfinite(dsigma_dt(point, eps, phi))) << eps;
  }
  // The straight line: dsigma_U/dt at eps is T + eps L (formed from dsigma/dOmega).
  for (double eps : {-2.0, -0.5, 1.5}) {
    const double line = point.dsigT_dt + eps * point.dsigL_dt;
    EXPECT_NEAR(dsigmaU_dt(point, eps), line, 1e-14 * std::fabs(point.dsigL_dt)) << eps;
  }
}

TEST(ConventionsPage, CxxNamesAndUnitsOfTheUnitsTable) {
  const std::string headers = readFile(std::string(PION_SOURCE_DIR) + "/include/pep/evaluation.h") +
                              readFile(std::string(PION_SOURCE_DIR) + "/include/pep/batch.h") +
                              readFile(std::string(PION_SOURCE_DIR) + "/include/pep/cutoffs.h");
  ASSERT_FALSE(headers.empty());
  const std::map<std::string, std::string> unitOfSuffix{
      {"_GeV", "GeV"}, {"_GeV2", "GeV²"}, {"_rad", "rad"}, {"_deg", "degrees"}, {"_dt", "μb/GeV²"}};
  const auto rows = tableRows("quantity");
  ASSERT_EQ(rows.size(), 8U);
  const std::regex cell(R"(^([^ (]+) \((.*)\)$)");
  const std::regex name(R"(`(\w+)`)");
  for (const auto& row : rows) {
    ASSERT_GE(row.size(), 2U);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(row[1], m, cell)) << "the C++ cell of " << row[0];
    const std::string unit = m[1];
    const std::string names = m[2];
    for (auto it = std::sregex_iterator(names.begin(), names.end(), name);
         it != std::sregex_iterator(); ++it) {
      const std::string n = (*it)[1];
      EXPECT_TRUE(std::regex_search(headers, std::regex("\\b" + n + "\\b")))
          << n << " is not a name of the C++ headers";
      for (const auto& [suffix, suffixUnit] : unitOfSuffix) {
        if (n.size() > suffix.size() && n.ends_with(suffix)) {
          EXPECT_EQ(unit, suffixUnit) << n;
        }
      }
    }
  }
  // The fields' own units, as the header documents them.
  EXPECT_TRUE(
      std::regex_search(headers, std::regex(R"(double sigmaT; +///< dsigma_T/dOmega, ub/sr)")));
  EXPECT_TRUE(
      std::regex_search(headers, std::regex(R"(double dsigT_dt; +///< dsigma_T/dt, ub/GeV\^2)")));
  // dsigma/dt = dsigma/dOmega pi_f / (|k| |q|) 1e6, as the page says.
  EXPECT_NE(flowed(page()).find("In the code the factor is π_f/(|k||q|) · 10⁶"), std::string::npos);
  const PointResult p = evaluateAtMinusT(cutoffs, W, Q2, minusT);
  const double factor = modelPi / (p.photonMomentum * p.pionMomentum) * 1e6;
  EXPECT_NEAR(p.dsigT_dt, p.sigmaT * factor, 1e-14 * std::fabs(p.dsigT_dt));
  EXPECT_NEAR(p.dsigL_dt, p.sigmaL * factor, 1e-14 * std::fabs(p.dsigL_dt));
  // theta in rad: the angle of -t back to the same point.
  EXPECT_NEAR(evaluateAtAngle(cutoffs, W, Q2, p.theta).minusT, minusT, 1e-12);
}

}  // namespace pep

namespace pep {

TEST(ConventionsPage, RealPhotonIsTheLibrarys) {
  const std::string text = flowed(section("The real photon"));
  ASSERT_FALSE(text.empty()) << "the page has no section 'The real photon'";
  for (const char* statement :
       {"σ_L = σ_LT = 0 exactly", "Σ = (σ_⊥ − σ_∥)/(σ_⊥ + σ_∥) = −σ_TT/σ_T",
        "dσ/dt(P, ψ) = dσ_T/dt + P cos 2ψ dσ_TT/dt", "W² = M_p² + 2 M_p E_γ"}) {
    EXPECT_NE(text.find(statement), std::string::npos) << statement;
  }
  // The library does what the page says: Q^2 = 0 passes the checks (and
  // "Q² ≥ 0" is check 2), sigma_L and sigma_LT are zero, Sigma is
  // -sigma_TT/sigma_T, the polarised photon is the phi distribution at
  // eps = P, and the threshold in E_gamma is the one stated.
  EXPECT_NE(flowed(section("What is checked, and where")).find("Q² ≥ 0"), std::string::npos);
  const PointResult r = evaluateAtMinusT(cutoffs, W, 0.0, minusT);
  ASSERT_EQ(r.status, Status::ok);
  EXPECT_TRUE(sameBits(r.dsigL_dt, 0.0) && sameBits(r.dsigLT_dt, 0.0));
  EXPECT_TRUE(sameBits(beamAsymmetry(r), -(r.dsigTT_dt / r.dsigT_dt)));
  EXPECT_TRUE(sameBits(polarisedPhotonDsigma_dt(r, 0.7, phi, Arithmetic::checked),
                       dsigma_dt(r, 0.7, phi, Arithmetic::checked)));
  EXPECT_EQ(evaluateAtMinusT(cutoffs, W, -1e-9, minusT).status, Status::unphysicalInput);
  std::smatch match;
  ASSERT_TRUE(std::regex_search(text, match, std::regex(R"(threshold is E_γ = ([0-9.]+) GeV)")));
  const double stated = std::strtod(match[1].str().c_str(), nullptr);
  const double threshold = photonEnergyFromW(1.079135009765625);
  EXPECT_NEAR(stated, threshold, 0.5e-5) << "the page rounds it to five places";
  EXPECT_NEAR(wFromPhotonEnergy(threshold), 1.079135009765625, 1e-12);
}

}  // namespace pep
