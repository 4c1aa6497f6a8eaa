// docs/parameters.md against the code: its table of constants lists every
// named constant of the physics headers (each `inline constexpr double` of
// dirac/, model/ and observables/) with the exact double the code holds,
// written as the shortest text that reads back to it, and its table of the
// usual quantities holds what follows from those doubles, correctly rounded
// to the digits it shows. So the page cannot drift from the model.

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <numbers>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "dirac/physical_constants.h"
#include "dirac/spinors.h"
#include "model/model_constants.h"
#include "model/regge_propagators.h"
#include "support/markdown_table.h"

namespace pep {

namespace {

// The constants by their names in the code.
const std::map<std::string, double>& codeConstants() {
  static const std::map<std::string, double> constants{
      {"protonMass", protonMass},
      {"neutronMass", neutronMass},
      {"pionMass", pionMass},
      {"protonMassSquared", protonMassSquared},
      {"neutronMassSquared", neutronMassSquared},
      {"pionMassSquared", pionMassSquared},
      {"pi", pi},
      {"mevPerGev", mevPerGev},
      {"mev2PerGev2", mev2PerGev2},
      {"degreesPerHalfTurn", degreesPerHalfTurn},
      {"rhoMassSquared", rhoMassSquared},
      {"pionSlope", pionSlope},
      {"rhoSlope", rhoSlope},
      {"rhoIntercept", rhoIntercept},
      {"reggeScale", reggeScale},
      {"pionCoupling", pionCoupling},
      {"rhoCoupling", rhoCoupling},
      {"rhoTensorCoefficient", rhoTensorCoefficient},
      {"protonMagneticMoment", protonMagneticMoment},
      {"fourPi", fourPi},
      {"sqrtTwo", sqrtTwo},
      {"microbarnFactor", microbarnFactor},
      {"transverseX", transverseX},
      {"transverseY", transverseY},
  };
  return constants;
}

// The usual quantities, as the page names them, from the code's doubles.
// e = sqrt(4 pi alpha) with the fine-structure constant of CODATA 2018; the
// rho couplings in the normalisation that the page states.
std::map<std::string, double> usualQuantities() {
  const double e = std::sqrt(4.0 * std::numbers::pi / 137.035999084);
  const double pionMass = std::sqrt(pionMassSquared);
  const double gPiNN = pionCoupling / (std::numbers::sqrt2 * e);
  const double couplingProduct = rhoCoupling * pionMass / (std::numbers::sqrt2 * e);
  const double gRhoNN = couplingProduct / 0.103;
  return {
      {"m_π", pionMass},
      {"m_ρ", std::sqrt(rhoMassSquared)},
      {"α′_π", pionSlope * mev2PerGev2},
      {"α_π(0)", pionTrajectory(0.0)},
      {"α′_ρ", rhoSlope * mev2PerGev2},
      {"α_ρ(0)", rhoTrajectory(0.0)},
      {"α_ρ(m_ρ²)", rhoTrajectory(rhoMassSquared)},
      {"s₀", reggeScale / mev2PerGev2},
      {"g_πNN", gPiNN},
      {"g_πNN²/4π", gPiNN * gPiNN / (4.0 * std::numbers::pi)},
      {"g_ρ", rhoCoupling * mevPerGev},
      {"g_ρπγ g_ρNN", couplingProduct},
      {"g_ρNN at g_ρπγ = 0.103", gRhoNN},
      {"g_ρNN²/4π at g_ρπγ = 0.103", gRhoNN * gRhoNN / (4.0 * std::numbers::pi)},
      {"κ_ρ", 4.0 * rhoTensorCoefficient},
      {"κ_p", protonMagneticMoment - 1.0},
      {"(ħc)²", microbarnFactor / 1.0e9},
      {"π_f − π", pi - std::numbers::pi},
  };
}

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

using test::cells;
using test::trim;

// Rows of every table of the page whose header's first cell is `firstHeader`:
// first cell (backticks removed) -> cells.
std::multimap<std::string, std::vector<std::string>> tableRows(const std::string& page,
                                                               const std::string& firstHeader) {
  std::multimap<std::string, std::vector<std::string>> rows;
  for (const std::vector<std::string>& c : test::tableRows(page, firstHeader)) {
    std::string key = c.empty() ? "" : c[0];
    if (key.size() >= 2 && key.front() == '`' && key.back() == '`') {
      key = key.substr(1, key.size() - 2);
    }
    rows.emplace(key, c);
  }
  return rows;
}

// Significant digits of a decimal text: its digits without leading and
// trailing zeros (the exponent not counted).
int significantDigits(const std::string& text) {
  std::string digits;
  for (char ch : text.substr(0, text.find_first_of("eE"))) {
    if (ch >= '0' && ch <= '9') {
      digits += ch;
    }
  }
  const auto first = digits.find_first_not_of('0');
  if (first == std::string::npos) {
    return 0;
  }
  return static_cast<int>(digits.find_last_not_of('0') - first + 1);
}

std::string shortestText(double x) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, x);
  return std::string(buffer, result.ptr);
}

// The page writes a minus sign as U+2212 or '-'.
double readNumber(std::string text) {
  const std::string minus = "\u2212";
  if (text.rfind(minus, 0) == 0) {
    text = "-" + text.substr(minus.size());
  }
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  EXPECT_EQ(*end, '\0') << "not a number: '" << text << "'";
  return value;
}

// The decimal place of a text's last digit: 2 for 0.25 and for 2.5e-1.
int decimals(const std::string& text) {
  const auto exponentAt = text.find_first_of("eE");
  const std::string mantissa = text.substr(0, exponentAt);
  const auto point = mantissa.find('.');
  const int places = point == std::string::npos ? 0 : static_cast<int>(mantissa.size() - point - 1);
  const int exponent =
      exponentAt == std::string::npos ? 0 : std::atoi(text.c_str() + exponentAt + 1);
  return places - exponent;
}

const std::string& page() {
  static const std::string text = readFile(PION_PARAMETERS_PAGE);
  return text;
}

}  // namespace

TEST(ParametersPage, ListsEveryConstantOfThePhysicsHeaders) {
  ASSERT_FALSE(page().empty()) << PION_PARAMETERS_PAGE;
  const std::regex declaration(R"(inline constexpr double (\w+) =)");
  std::set<std::string> declared;
  for (const char* folder : {"dirac", "model", "observables"}) {
    for (const auto& entry :
         std::filesystem::directory_iterator(std::filesystem::path(PION_SOURCE_DIR) / folder)) {
      if (entry.path().extension() != ".h") {
        continue;
      }
      const std::string text = readFile(entry.path());
      for (auto it = std::sregex_iterator(text.begin(), text.end(), declaration);
           it != std::sregex_iterator(); ++it) {
        declared.insert((*it)[1]);
      }
    }
  }
  ASSERT_FALSE(declared.empty());
  const auto rows = tableRows(page(), "constant");
  for (const std::string& name : declared) {
    EXPECT_EQ(codeConstants().count(name), 1U)
        << name << " is a new constant: add it to this test and to docs/parameters.md";
    EXPECT_EQ(rows.count(name), 1U) << name << " must be a row of the page's table of constants";
  }
  for (const auto& [name, row] : rows) {
    EXPECT_EQ(declared.count(name), 1U) << "the page lists '" << name << "', not a constant";
  }
}

TEST(ParametersPage, ValuesAreTheCodesDoublesInShortestText) {
  const auto rows = tableRows(page(), "constant");
  EXPECT_EQ(rows.size(), codeConstants().size());
  for (const auto& [name, row] : rows) {
    ASSERT_GE(row.size(), 4U) << name;
    const auto constant = codeConstants().find(name);
    ASSERT_NE(constant, codeConstants().end()) << name;
    const std::string& text = row[2];
    EXPECT_EQ(readNumber(text), constant->second)
        << name << ": the page has " << text << ", the code " << shortestText(constant->second);
    EXPECT_EQ(significantDigits(text), significantDigits(shortestText(constant->second)))
        << name << ": " << text << " is not the shortest text of "
        << shortestText(constant->second);
  }
}

TEST(ParametersPage, UsualQuantitiesFollowFromTheConstants) {
  const auto rows = tableRows(page(), "quantity");
  const std::map<std::string, double> quantities = usualQuantities();
  EXPECT_EQ(rows.size(), quantities.size());
  for (const auto& [name, row] : rows) {
    ASSERT_GE(row.size(), 2U) << name;
    const auto quantity = quantities.find(name);
    ASSERT_NE(quantity, quantities.end()) << "the page's quantity '" << name << "' is unknown";
    const double value = readNumber(row[1]);
    const double halfUnit = 0.5 * std::pow(10.0, -decimals(row[1]));
    char computed[64];
    std::snprintf(computed, sizeof computed, "%.17g", quantity->second);
    EXPECT_LE(std::fabs(value - quantity->second), halfUnit * (1.0 + 1e-9))
        << name << ": the page has " << row[1] << ", the constants give " << computed;
  }
}

}  // namespace pep
