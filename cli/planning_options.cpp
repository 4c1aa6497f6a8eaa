// The planning options of `rate` and `generate` (cli/planning_options.h).

#include "cli/planning_options.h"

#include <CLI/CLI.hpp>

namespace pep {

namespace {

// One row of an option table: the run field whose text the option fills, the type name that
// CLI11's help shows for its value, and the help line.
struct OptionHelp {
  RunField field;
  const char* type;
  const char* help;
};

// The options that addPlanningOptions adds, in the order the help lists them. isPlanningOption
// searches this same table, so a row added here is at once an option of both commands and a
// planning field. --poisson has no row here: it is a flag, added apart.
constexpr OptionHelp planningHelp[] = {
    {RunField::electronArm, "hms|shms|custom", "Electron spectrometer (nominal preset or custom)"},
    {RunField::electronAngle, "DEG", "Its central angle to the beam, degrees"},
    {RunField::electronMomentum, "GEV", "Its central momentum, GeV"},
    {RunField::electronSide, "left|right", "Its side of the beam (HMS right, SHMS left)"},
    {RunField::electronDelta, "MIN:MAX", "Its momentum bite (p - p0)/p0 (default the preset's)"},
    {RunField::electronInPlane, "MIN:MAX", "Its dy/dz acceptance, mrad (default the preset's)"},
    {RunField::electronOutOfPlane, "MIN:MAX", "Its dx/dz acceptance, mrad (default the preset's)"},
    {RunField::electronShape, "rectangle|ellipse", "Its angles' shape (default the preset's)"},
    {RunField::electronTheta, "MIN:MAX", "Electron detector: polar angle, degrees"},
    {RunField::electronAzimuth, "MIN:MAX", "Electron detector: azimuth, degrees"},
    {RunField::electronP, "MIN:MAX", "Electron detector: momentum, GeV"},
    {RunField::pionArm, "hms|shms|custom", "Pion spectrometer (nominal preset or custom)"},
    {RunField::pionAngle, "DEG", "Its central angle to the beam, degrees"},
    {RunField::pionMomentum, "GEV", "Its central momentum, GeV"},
    {RunField::pionSide, "left|right", "Its side of the beam (HMS right, SHMS left)"},
    {RunField::pionDelta, "MIN:MAX", "Its momentum bite (p - p0)/p0 (default the preset's)"},
    {RunField::pionInPlane, "MIN:MAX", "Its dy/dz acceptance, mrad (default the preset's)"},
    {RunField::pionOutOfPlane, "MIN:MAX", "Its dx/dz acceptance, mrad (default the preset's)"},
    {RunField::pionShape, "rectangle|ellipse", "Its angles' shape (default the preset's)"},
    {RunField::pionTheta, "MIN:MAX", "Pion detector: polar angle, degrees"},
    {RunField::pionAzimuth, "MIN:MAX", "Pion detector: azimuth, degrees"},
    {RunField::pionP, "MIN:MAX", "Pion detector: momentum, GeV"},
    {RunField::neutronTheta, "MIN:MAX", "Neutron detector: polar angle, degrees"},
    {RunField::neutronAzimuth, "MIN:MAX", "Neutron detector: azimuth, degrees"},
    {RunField::neutronP, "MIN:MAX", "Neutron detector: momentum, GeV"},
    {RunField::targetLength, "CM", "Target length, cm (0: a point)"},
    {RunField::targetDensity, "G/CM3", "Target density, g/cm^3 (default liquid hydrogen, 0.0723)"},
    {RunField::targetMolarMass, "G/MOL", "Molar mass per target proton, g/mol (default 1.00794)"},
    {RunField::targetOffset, "CM", "Target centre along the beam, cm (default 0)"},
    {RunField::raster, "none|square|disc", "Beam raster's shape (default none)"},
    {RunField::rasterSize, "MM", "Raster's full side or diameter, mm"},
    {RunField::beamEnergySpread, "S", "Beam energy spread sigma_E/E, 0 to 0.1 (default 0)"},
    {RunField::luminosity, "PER_CM2_S", "Luminosity, cm^-2 s^-1"},
    {RunField::beamCurrent, "UA", "Beam current, uA (with --target-length: the luminosity)"},
    {RunField::time, "TIME", "Beam time with a unit: 3600s, 90min, 24h, 2d"},
    {RunField::tolerance, "R", "Relative error of the rate's estimate (default 0.001)"},
};

// Kept out of planningHelp, so isPlanningOption answers false for these fields even though
// `generate` offers them.
constexpr OptionHelp radiationHelp[] = {
    {RunField::radiative, "none|internal|internal+external",
     "The electrons' radiated photons (default none: the Born level)"},
    {RunField::minPhotonEnergy, "GEV",
     "With --radiative: the softest photon an event carries, GeV (default 0.001)"},
    {RunField::targetRadius, "CM", "With external radiation: the target cell's radius, cm (2)"},
    {RunField::radiationLength, "G/CM2",
     "With external radiation: the target liquid's X0, g/cm^2 (default hydrogen's, 63.04)"},
};

// The table's length comes from the array reference, so both tables pass without a count.
template <std::size_t N>
void addOptions(CLI::App& command, std::vector<std::string>& texts, const OptionHelp (&table)[N]) {
  for (const OptionHelp& h : table) {
    // The option is "--" plus runOptionName of its field, and it stores its text as given in
    // texts[field]. No number is read here. texts therefore needs an entry at every field's index,
    // or this indexes past its end.
    command
        .add_option(std::string("--") + runOptionName(h.field),
                    texts[static_cast<std::size_t>(h.field)], h.help)
        ->type_name(h.type);
  }
}

}  // namespace

void addRadiationOptions(CLI::App& command, std::vector<std::string>& texts) {
  addOptions(command, texts, radiationHelp);
}

void addPlanningOptions(CLI::App& command, std::vector<std::string>& texts, bool* poisson) {
  addOptions(command, texts, planningHelp);
  // A null `poisson` leaves the flag out, as for `rate`.
  if (poisson != nullptr) {
    command.add_flag("--poisson", *poisson,
                     "With --time: the number of events a Poisson number of mean sigma L T");
  }
}

bool isPlanningOption(RunField field, bool withPoisson) {
  // poisson has no row in planningHelp, so it counts only when the caller has the flag
  // (withPoisson).
  if (field == RunField::poisson) {
    return withPoisson;
  }
  // A linear search of the planning table: a radiation field, or any field without a row, gives
  // false.
  for (const OptionHelp& h : planningHelp) {
    if (h.field == field) {
      return true;
    }
  }
  return false;
}

}  // namespace pep
