// The model constants are exactly the doubles of the model: each is compared
// with its 17-digit decimal text (read by strtod, correctly rounded) and, where
// it comes from a single-precision literal, with that literal widened.

#include "model/model_constants.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "dirac/spinors.h"

namespace pep {

namespace {

// Each row pairs a constant with its decimal text; the name labels any failure.
struct ConstantRow {
  const char* name;
  double value;
  const char* text;  // the constant's decimal value as tabulated for the model
};

const ConstantRow constantRows[] = {
    {"protonMass", protonMass, "938.27197265625"},
    {"neutronMass", neutronMass, "939.5650024414062"},
    {"protonMassSquared", protonMassSquared, "880354.2946722507"},
    {"neutronMassSquared", neutronMassSquared, "882782.3938127197"},
    {"pionMass", pionMass, "139.57000732421875"},
    {"pionMassSquared", pionMassSquared, "19479.786944482476"},
    {"rhoMassSquared", rhoMassSquared, "601028.082741797"},
    {"pionSlope", pionSlope, "6.999999880790711e-07"},
    {"rhoSlope", rhoSlope, "8.00000011920929e-07"},
    {"rhoIntercept", rhoIntercept, "0.550000011920929"},
    {"reggeScale", reggeScale, "1000000.0"},
    {"pionCoupling", pionCoupling, "5.738535069731987"},
    {"rhoCoupling", rhoCoupling, "0.0010770650999049336"},
    {"rhoTensorCoefficient", rhoTensorCoefficient, "1.524999976158142"},
    {"protonMagneticMoment", protonMagneticMoment, "2.7929999828338623"},
    {"pi", pi, "3.1415927410125732"},
    {"fourPi", fourPi, "12.566370964050293"},
    {"sqrtTwo", sqrtTwo, "1.4142135381698608"},
    {"microbarnFactor", microbarnFactor, "389379328.0"},
    {"transverseX", transverseX, "0.7071067690849304"},
    {"transverseY", transverseY, "0.7071067932881648"},
};

}  // namespace

TEST(ModelConstants, AreTheTabulatedDoubles) {
  for (const ConstantRow& row : constantRows) {
    // strtod rounds correctly, so an exact equality is the right test and no tolerance is needed.
    EXPECT_EQ(row.value, std::strtod(row.text, nullptr)) << row.name;
  }
}

TEST(ModelConstants, ComeFromSinglePrecisionLiterals) {
  struct Row {
    const char* name;
    double value;
    double expected;
  };
  // Widening a float to double is exact. Each squared constant is the product of these widened
  // values taken in double, not the square of a float.
  const double mp = static_cast<double>(938.272f);
  const double mn = static_cast<double>(939.565f);
  const double mpi = static_cast<double>(139.57f);
  const double mrho = static_cast<double>(775.26f);
  // transverseX is the widened float literal 0.7071067690849304. transverseY is 1 divided by the
  // widened sqrtTwo, computed in double, which gives 0.7071067932881648. The slopes are float
  // literals widened and then divided by 1e6 in double.
  const Row rows[] = {
      {"protonMass", protonMass, mp},
      {"neutronMass", neutronMass, mn},
      {"protonMassSquared", protonMassSquared, mp * mp},
      {"neutronMassSquared", neutronMassSquared, mn * mn},
      {"pionMass", pionMass, mpi},
      {"pionMassSquared", pionMassSquared, mpi * mpi},
      {"rhoMassSquared", rhoMassSquared, mrho * mrho},
      {"pionSlope", pionSlope, static_cast<double>(0.7f) / 1000000.0},
      {"rhoSlope", rhoSlope, static_cast<double>(0.8f) / 1000000.0},
      {"rhoIntercept", rhoIntercept, static_cast<double>(0.55f)},
      {"rhoTensorCoefficient", rhoTensorCoefficient, static_cast<double>(1.525f)},
      {"protonMagneticMoment", protonMagneticMoment, static_cast<double>(2.793f)},
      {"pi", pi, static_cast<double>(3.14159265358979f)},
      {"fourPi", fourPi, static_cast<double>(12.5663706143592f)},
      {"sqrtTwo", sqrtTwo, static_cast<double>(1.41421356237310f)},
      {"transverseX", transverseX, static_cast<double>(0.707106781186548f)},
      {"transverseY", transverseY, 1.0 / static_cast<double>(1.41421356237310f)},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(row.value, row.expected) << row.name;
  }
}

}  // namespace pep
