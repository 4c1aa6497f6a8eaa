// The acceptances (pep/acceptance.h): the presets, the spectrometers'
// coordinates against their geometry and in round trips, the solid angles
// against a Monte Carlo, the inside tests at their edges, the central
// kinematics against the lepton level's final state, and the one-line
// faults of bad settings.

#include "pep/acceptance.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <random>
#include <string>

#include "pep/lepton.h"

namespace {

using pep::AcceptanceKind;
using pep::BeamSide;
using pep::DetectedParticle;
using pep::FourMomentum;
using pep::Spectrometer;
using pep::SpectrometerPreset;

constexpr double pi = std::numbers::pi;
// Degrees to radians: the spectrometer fields are in degrees, the checks below compare radians
// from std::atan2 and std::asin.
constexpr double degree = pi / 180.0;

// A pion arm at 3 GeV central momentum whose bites are lopsided about zero (delta -0.1 to 0.2, x'
// -50 to 30, y' -20 to 40 mrad), so no test can pass by assuming a centred window; as an ellipse
// its centre is (-10, 10) mrad with half axes 40 and 30.
Spectrometer custom(BeamSide side, double angle_deg, double beta_deg, pep::AngularShape shape) {
  Spectrometer s = pep::presetSpectrometer(SpectrometerPreset::custom, DetectedParticle::pion, side,
                                           angle_deg, 3.0);
  s.outOfPlaneAngle_deg = beta_deg;
  s.delta = {-0.1, 0.2};
  s.outOfPlane_mrad = {-50.0, 30.0};
  s.inPlane_mrad = {-20.0, 40.0};
  s.shape = shape;
  return s;
}

// Each preset's limits are checked against literal numbers, exact for every value a limit is read
// back as, so any change to a preset's table shows up here.
TEST(Acceptance, PresetsAreTheNominalHallCSpectrometers) {
  const pep::PresetLimits hms = pep::presetLimits(SpectrometerPreset::hms);
  const pep::PresetLimits shms = pep::presetLimits(SpectrometerPreset::shms);
  EXPECT_STREQ(hms.name, "HMS");
  EXPECT_EQ(hms.centralMomentum_GeV.low, 0.4);
  EXPECT_EQ(hms.centralMomentum_GeV.high, 7.4);
  EXPECT_EQ(hms.centralAngle_deg.low, 10.5);
  EXPECT_EQ(hms.centralAngle_deg.high, 90.0);
  EXPECT_EQ(hms.delta.low, -0.1);
  EXPECT_EQ(hms.delta.high, 0.1);
  EXPECT_EQ(hms.outOfPlane_mrad.high, 70.0);
  EXPECT_EQ(hms.inPlane_mrad.high, 27.5);
  EXPECT_EQ(hms.shape, pep::AngularShape::ellipse);
  EXPECT_STREQ(shms.name, "SHMS");
  EXPECT_EQ(shms.centralMomentum_GeV.low, 2.0);
  EXPECT_EQ(shms.centralMomentum_GeV.high, 11.0);
  EXPECT_EQ(shms.centralAngle_deg.low, 5.5);
  EXPECT_EQ(shms.centralAngle_deg.high, 40.0);
  EXPECT_EQ(shms.delta.low, -0.1);
  EXPECT_EQ(shms.delta.high, 0.22);
  EXPECT_EQ(shms.outOfPlane_mrad.low, -40.0);
  EXPECT_EQ(shms.inPlane_mrad.low, -24.0);
  EXPECT_EQ(shms.shape, pep::AngularShape::rectangle);
  EXPECT_STREQ(pep::presetLimits(SpectrometerPreset::custom).name, "custom");

  // An electron arm comes out with polarity -1 and no out-of-plane tilt whatever the preset, and
  // it takes its shape from the preset (HMS: ellipse).
  const Spectrometer e = pep::presetSpectrometer(
      SpectrometerPreset::hms, DetectedParticle::electron, BeamSide::right, 12.0, 5.0);
  EXPECT_EQ(e.polarity, -1);
  EXPECT_EQ(e.side, BeamSide::right);
  EXPECT_EQ(e.centralAngle_deg, 12.0);
  EXPECT_EQ(e.centralMomentum_GeV, 5.0);
  EXPECT_EQ(e.outOfPlaneAngle_deg, 0.0);
  EXPECT_EQ(e.shape, pep::AngularShape::ellipse);
  EXPECT_EQ(pep::presetSpectrometer(SpectrometerPreset::shms, DetectedParticle::pion,
                                    BeamSide::left, 12.0, 5.0)
                .polarity,
            +1);
  // The stated solid angles: SHMS's rectangle about 4 msr, HMS's ellipse
  // about 6 msr (the collimator's 6.7 msr lies between its ellipse and its
  // rectangle's 7.7 msr).
  EXPECT_NEAR(pep::spectrometerSolidAngle_msr(pep::presetSpectrometer(
                  SpectrometerPreset::shms, DetectedParticle::pion, BeamSide::left, 12.0, 5.0)),
              3.84, 0.01);
  // The tolerance of 0.01 msr pins the shape's integral, not just its area: an ellipse and a
  // rectangle of the same bites differ by far more than that.
  EXPECT_NEAR(pep::spectrometerSolidAngle_msr(e), 6.03, 0.01);
}

TEST(Acceptance, CoordinatesFollowTheSpectrometersGeometry) {
  struct Case {
    BeamSide side;
    double sign;  // +1 left (+x), -1 right
  };
  // sign is the x sign of the arm's side, so one loop checks both arms with the same formulas.
  for (const Case c : {Case{BeamSide::left, 1.0}, Case{BeamSide::right, -1.0}}) {
    SCOPED_TRACE(c.sign);
    const double theta0 = 25.0;
    Spectrometer s = custom(c.side, theta0, 0.0, pep::AngularShape::rectangle);
    // The central ray (x' = y' = 0) lies in the horizontal plane at theta0 from the beam: (sign
    // sin theta0, 0, cos theta0).
    const pep::Direction ray = pep::spectrometerDirection(s, 0.0, 0.0);
    EXPECT_NEAR(ray.x, c.sign * std::sin(theta0 * degree), 1e-15);
    EXPECT_NEAR(ray.y, 0.0, 1e-15);
    EXPECT_NEAR(ray.z, std::cos(theta0 * degree), 1e-15);
    // dy/dz > 0: a larger angle on the left, towards the beam on the right,
    // in the horizontal plane; tan(theta - theta0) = y'.
    const pep::Direction in = pep::spectrometerDirection(s, 0.0, 10.0);
    EXPECT_NEAR(in.y, 0.0, 1e-15);
    EXPECT_NEAR(std::atan2(std::abs(in.x), in.z), (theta0 * degree) + c.sign * std::atan(0.01),
                1e-12);
    // dx/dz > 0: down.
    const pep::Direction out = pep::spectrometerDirection(s, 10.0, 0.0);
    // x' = 10 mrad with beta 0 makes the local direction (.., -0.01, 1) before normalising, so y =
    // -0.01 / sqrt(1 + 0.01^2) = -0.01 / sqrt(1.0001).
    EXPECT_NEAR(out.y, -0.01 / std::sqrt(1.0001), 1e-15);
    // Raised by beta: the ray's elevation; dx/dz > 0 still lowers it.
    s.outOfPlaneAngle_deg = 3.0;
    const pep::Direction raised = pep::spectrometerDirection(s, 0.0, 0.0);
    EXPECT_NEAR(std::asin(raised.y), 3.0 * degree, 1e-15);
    EXPECT_NEAR(std::atan2(c.sign * raised.x, raised.z), theta0 * degree, 1e-15);
    EXPECT_NEAR(std::asin(pep::spectrometerDirection(s, 10.0, 0.0).y),
                3.0 * degree - std::atan(0.01), 1e-14);
  }
}

// Round trips over both sides, tilts up and down, and central angles forward, wide and backward
// (120 degrees); every delta, x' and y' on the grids lies inside custom's bites, so each momentum
// must also test inside.
TEST(Acceptance, CoordinatesAndMomentaRoundTrip) {
  for (const BeamSide side : {BeamSide::left, BeamSide::right}) {
    for (const double beta : {0.0, 4.0, -7.5}) {
      for (const double theta0 : {6.0, 40.0, 120.0}) {
        SCOPED_TRACE(std::to_string(static_cast<int>(side)) + " " + std::to_string(beta) + " " +
                     std::to_string(theta0));
        const Spectrometer s = custom(side, theta0, beta, pep::AngularShape::rectangle);
        for (const double delta : {-0.08, 0.0, 0.15}) {
          for (const double xp : {-45.0, 0.0, 25.0}) {
            for (const double yp : {-15.0, 0.0, 33.0}) {
              // The momentum's size is p0 (1 + delta), e.g. delta 0.15 gives 3 * 1.15 = 3.45 GeV;
              // its direction must be the ray spectrometerDirection gives for the same x', y'.
              const FourMomentum p = pep::spectrometerMomentum(s, delta, xp, yp, 0.13957);
              const double momentum = std::hypot(p.px_GeV, p.py_GeV, p.pz_GeV);
              EXPECT_NEAR(momentum, 3.0 * (1.0 + delta), 1e-14);
              EXPECT_NEAR(p.E_GeV, std::hypot(momentum, 0.13957), 1e-14);
              const pep::Direction n = pep::spectrometerDirection(s, xp, yp);
              EXPECT_NEAR(p.px_GeV / momentum, n.x, 1e-15);
              EXPECT_NEAR(p.py_GeV / momentum, n.y, 1e-15);
              EXPECT_NEAR(p.pz_GeV / momentum, n.z, 1e-15);
              // Coordinates recovered from the momentum must match those it was built from, to
              // 1e-11 mrad on the angles.
              const pep::SpectrometerCoordinates c = pep::spectrometerCoordinates(s, p);
              EXPECT_TRUE(c.forward);
              EXPECT_NEAR(c.delta, delta, 1e-14);
              EXPECT_NEAR(c.outOfPlane_mrad, xp, 1e-11);
              EXPECT_NEAR(c.inPlane_mrad, yp, 1e-11);
              EXPECT_TRUE(pep::insideSpectrometer(s, p));
              // Backwards: the same coordinates' ratio, not forward, not inside.
              const FourMomentum back{p.E_GeV, -p.px_GeV, -p.py_GeV, -p.pz_GeV};
              EXPECT_FALSE(pep::spectrometerCoordinates(s, back).forward);
              EXPECT_FALSE(pep::insideSpectrometer(s, back));
            }
          }
        }
      }
    }
  }
}

// Each solid angle is checked against the share of directions, uniform over a cone about the
// central ray, that insideSpectrometer accepts, times the cone's solid angle.
TEST(Acceptance, SolidAnglesAgreeWithAMonteCarlo) {
  struct Case {
    const char* name;
    Spectrometer s;
    double cap;  // half angle of the cone about the ray that holds the shape, rad
  };
  // The wide shape lies entirely off the ray in x' (100 to 600 mrad), so the cone (0.75 rad) must
  // be far larger than the bite to hold it.
  Spectrometer wide = custom(BeamSide::left, 50.0, 5.0, pep::AngularShape::rectangle);
  wide.outOfPlane_mrad = {100.0, 600.0};
  wide.inPlane_mrad = {-300.0, 200.0};
  Spectrometer wideEllipse = wide;
  wideEllipse.shape = pep::AngularShape::ellipse;
  const Case cases[] = {
      {"SHMS",
       pep::presetSpectrometer(SpectrometerPreset::shms, DetectedParticle::pion, BeamSide::left,
                               12.0, 5.0),
       0.05},
      {"HMS",
       pep::presetSpectrometer(SpectrometerPreset::hms, DetectedParticle::electron, BeamSide::right,
                               12.0, 5.0),
       0.08},
      {"a wide, offset rectangle", wide, 0.75},
      {"its ellipse", wideEllipse, 0.75},
  };
  // A fixed seed makes the counts, and so the test's outcome, the same on every run.
  std::mt19937_64 random(2024);
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Directions uniform in the cone about the ray: the ray's frame from the
    // spectrometer's own directions.
    const pep::Direction z = pep::spectrometerDirection(c.s, 0.0, 0.0);
    // x' = 1000 mrad is dx/dz = 1, so xd = (x + z) / sqrt(2) for the unit vector x of the local x
    // axis; solving gives x = sqrt(2) xd - z, and y = z cross x completes the right-handed frame.
    const pep::Direction xd = pep::spectrometerDirection(c.s, 1000.0, 0.0);  // 45 degrees down
    pep::Direction x{xd.x * std::sqrt(2.0) - z.x, xd.y * std::sqrt(2.0) - z.y,
                     xd.z * std::sqrt(2.0) - z.z};
    const pep::Direction y{z.y * x.z - z.z * x.y, z.z * x.x - z.x * x.z, z.x * x.y - z.y * x.x};
    const std::uint64_t n = 1000000;
    std::uint64_t inside = 0;
    const double cosCap = std::cos(c.cap);
    for (std::uint64_t i = 0; i < n; ++i) {
      // cos T uniform in [cos cap, 1] and the azimuth uniform in [0, 2 pi) give directions uniform
      // in solid angle over the cap.
      const double cosT = 1.0 - uniform(random) * (1.0 - cosCap);
      const double sinT = std::sqrt(1.0 - cosT * cosT);
      const double ph = 2.0 * pi * uniform(random);
      const double a = sinT * std::cos(ph), b = sinT * std::sin(ph);
      // The size is the central momentum, so delta = 0 sits inside every bite and only the angles
      // decide.
      const double p = c.s.centralMomentum_GeV;
      const FourMomentum m{p, p * (a * x.x + b * y.x + cosT * z.x),
                           p * (a * x.y + b * y.y + cosT * z.y),
                           p * (a * x.z + b * y.z + cosT * z.z)};
      inside += pep::insideSpectrometer(c.s, m) ? 1 : 0;
    }
    const double share = static_cast<double>(inside) / static_cast<double>(n);
    // The cap's solid angle 2 pi (1 - cos cap) in sr, times 1e3 for msr; the error is the binomial
    // spread of the share, scaled the same way.
    const double cone = 2.0 * pi * (1.0 - cosCap) * 1e3;
    const double error = cone * std::sqrt(share * (1.0 - share) / static_cast<double>(n));
    // A share below 5 % would make the binomial error too coarse for a meaningful comparison.
    EXPECT_GT(share, 0.05);
    EXPECT_LT(share, 0.9);  // the cone holds the whole shape with room
    EXPECT_NEAR(pep::spectrometerSolidAngle_msr(c.s), share * cone, 4.0 * error);
  }
  // Small shapes: the area times 1 - (3/2) <x'^2 + y'^2> (the next order,
  // r^4, is below 1e-11 of it): <x'^2 + y'^2> = (a^2 + b^2) / 4 over the
  // ellipse of half axes a, b, (a^2 + b^2) / 3 over their rectangle.
  Spectrometer small = custom(BeamSide::left, 20.0, 0.0, pep::AngularShape::ellipse);
  small.outOfPlane_mrad = {-1.0, 1.0};
  small.inPlane_mrad = {-2.0, 2.0};
  // Half axes 1 and 2 mrad: the ellipse's area pi * 1 * 2 mrad^2 = pi * 2e-3 msr, <r^2> = (1 +
  // 4)e-6 / 4; the 2 by 4 mrad rectangle is 8e-3 msr with <r^2> = 5e-6 / 3.
  EXPECT_NEAR(pep::spectrometerSolidAngle_msr(small), pi * 2e-3 * (1.0 - 1.5 * 5e-6 / 4.0), 1e-12);
  small.shape = pep::AngularShape::rectangle;
  EXPECT_NEAR(pep::spectrometerSolidAngle_msr(small), 8e-3 * (1.0 - 1.5 * 5e-6 / 3.0), 1e-12);
}

TEST(Acceptance, InsideTestsAtTheirEdges) {
  const Spectrometer rect = custom(BeamSide::left, 30.0, 0.0, pep::AngularShape::rectangle);
  const Spectrometer ellipse = custom(BeamSide::left, 30.0, 0.0, pep::AngularShape::ellipse);
  // The ellipse's centre (-10, 10), half axes (40, 30) mrad.
  struct Case {
    const char* name;
    double delta, xp, yp;
    bool inRectangle, inEllipse;
  };
  // The corner (-49, 39) is inside the rectangle but ((-49 + 10) / 40)^2 + ((39 - 10) / 30)^2 =
  // 0.95 + 0.93 > 1 puts it outside the ellipse; x' = 29.9 gives (39.9 / 40)^2 = 0.995, just
  // inside.
  const Case cases[] = {
      {"centre of the ellipse", 0.0, -10.0, 10.0, true, true},
      {"delta just below", -0.1001, -10.0, 10.0, false, false},
      {"delta just above", 0.2001, -10.0, 10.0, false, false},
      {"a corner of the rectangle", 0.0, -49.0, 39.0, true, false},
      {"the ellipse's end on x", 0.0, 29.9, 10.0, true, true},
      {"beyond the rectangle on y", 0.0, -10.0, 40.1, false, false},
      {"beyond on x", 0.0, -50.1, 10.0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One momentum serves both arms: they share every setting but the shape.
    const FourMomentum p = pep::spectrometerMomentum(rect, c.delta, c.xp, c.yp, 0.13957);
    EXPECT_EQ(pep::insideSpectrometer(rect, p), c.inRectangle);
    EXPECT_EQ(pep::insideSpectrometer(ellipse, p), c.inEllipse);
  }
  // Detectors: the polar angle, the azimuth (a range across pi holds
  // directions on both sides of it) and the momentum.
  pep::Detector d;
  d.polarAngle_rad = {0.1, 0.5};
  d.azimuth_rad = {3.0, 3.5};
  d.momentum_GeV = {1.0, 2.0};
  // A momentum of size p at polar angle theta and azimuth phi, with E set to p.
  const auto at = [](double p, double theta, double phi) {
    return FourMomentum{p, p * std::sin(theta) * std::cos(phi), p * std::sin(theta) * std::sin(phi),
                        p * std::cos(theta)};
  };
  EXPECT_TRUE(pep::insideDetector(d, at(1.5, 0.3, 3.1)));
  // 3.4 - 2 pi = -2.88 is the same direction as 3.4, inside the range 3.0 to 3.5 only when the
  // azimuth is taken modulo 2 pi.
  EXPECT_TRUE(pep::insideDetector(d, at(1.5, 0.3, 3.4 - 2.0 * pi)));  // -2.88: past pi
  // Each of these fails exactly one cut: azimuth 2.9 < 3.0, polar angle 0.6 > 0.5, momentum 2.1 >
  // 2.0.
  EXPECT_FALSE(pep::insideDetector(d, at(1.5, 0.3, 2.9)));
  EXPECT_FALSE(pep::insideDetector(d, at(1.5, 0.6, 3.1)));
  EXPECT_FALSE(pep::insideDetector(d, at(2.1, 0.3, 3.1)));
  // A default detector accepts a backward momentum at any azimuth.
  EXPECT_TRUE(pep::insideDetector(pep::Detector{}, at(2.1, 3.0, -1.0)));
  // The acceptance: each particle's own test.
  pep::Acceptance a;
  a.neutron.kind = AcceptanceKind::detector;
  a.neutron.detector = d;
  // Electron and pion keep the default kind, so only the third momentum, the neutron's, is tested;
  // `any` at polar angle 2.0 fails the neutron detector's 0.1 to 0.5.
  const FourMomentum any = at(5.0, 2.0, 0.0);
  EXPECT_TRUE(pep::insideAcceptance(a, any, any, at(1.5, 0.3, 3.1)));
  EXPECT_FALSE(pep::insideAcceptance(a, at(1.5, 0.3, 3.1), at(1.5, 0.3, 3.1), any));
  // Two arms means spectrometers on both the electron and the pion: one alone, or a neutron
  // detector, is not enough.
  EXPECT_FALSE(pep::isTwoArm(a));
  a.electron.kind = AcceptanceKind::spectrometer;
  EXPECT_FALSE(pep::isTwoArm(a));
  a.pion.kind = AcceptanceKind::spectrometer;
  EXPECT_TRUE(pep::isTwoArm(a));
}

TEST(Acceptance, CentralKinematicsAreTheLeptonLevelsFinalState) {
  // The electron on its ray at p_0, the pi+ of the lepton level's final state
  // at -t = 0.3 GeV^2 and phi = 40 degrees; a pion arm whose ray is that pi+'s
  // direction must give back the same point.
  const pep::Beams beams = pep::fixedTargetBeams(10.6);
  pep::Acceptance a;
  a.electron = {AcceptanceKind::spectrometer,
                pep::presetSpectrometer(SpectrometerPreset::hms, DetectedParticle::electron,
                                        BeamSide::right, 12.0, 5.5),
                {}};
  const pep::Direction ne = pep::spectrometerDirection(a.electron.spectrometer, 0.0, 0.0);
  // The electron at the arm's central momentum: energy sqrt(5.5^2 + m_e^2), polar angle acos(n_z),
  // azimuth atan2(n_y, n_x).
  const pep::LeptonKinematics lepton = pep::leptonKinematicsFromElectron(
      beams, std::hypot(5.5, pep::electronMass_GeV), std::acos(ne.z), std::atan2(ne.y, ne.x));
  ASSERT_EQ(lepton.status, pep::LeptonStatus::ok);
  const pep::FinalState fin = pep::finalState(lepton, 0.3, 40.0);
  ASSERT_EQ(fin.status, pep::LeptonStatus::ok);
  const FourMomentum& pion = fin.pion;
  const double p = fin.pionMomentum_GeV;
  // A pion arm aimed along the pi+: side from the sign of px, in-plane angle atan2(|px|, pz),
  // out-of-plane angle asin(py / p); its central momentum is set to 1.1 p, so the pion momentum
  // returned must come from the kinematics, not from the arm's setting.
  Spectrometer arm =
      pep::presetSpectrometer(SpectrometerPreset::custom, DetectedParticle::pion,
                              pion.px_GeV > 0 ? BeamSide::left : BeamSide::right,
                              std::atan2(std::abs(pion.px_GeV), pion.pz_GeV) / degree, p * 1.1);
  arm.outOfPlaneAngle_deg = std::asin(pion.py_GeV / p) / degree;
  a.pion = {AcceptanceKind::spectrometer, arm, {}};
  const pep::CentralKinematics c = pep::centralKinematics(beams, a);
  ASSERT_TRUE(c.physical);
  EXPECT_NEAR(c.Q2_GeV2, lepton.Q2_GeV2, 1e-12);
  EXPECT_NEAR(c.W_GeV, lepton.W_GeV, 1e-12);
  EXPECT_NEAR(c.xB, lepton.xB, 1e-12);
  EXPECT_NEAR(c.epsilon, lepton.epsilon, 1e-12);
  EXPECT_NEAR(c.minusT_GeV2, 0.3, 1e-10);
  EXPECT_NEAR(c.phi_deg, 40.0, 1e-8);
  EXPECT_NEAR(c.pionMomentum_GeV, p, 1e-11);
  // Not two arms, or collider beams: nothing.
  EXPECT_FALSE(pep::centralKinematics(pep::colliderBeams(10.0, 100.0), a).physical);
  a.pion.kind = AcceptanceKind::detector;
  const pep::CentralKinematics none = pep::centralKinematics(beams, a);
  EXPECT_FALSE(none.physical);
  // The result that is not physical carries NaN kinematics, not zeros.
  EXPECT_TRUE(std::isnan(none.Q2_GeV2));
}

TEST(Acceptance, FaultsNameTheParticleTheFieldAndTheValue) {
  const pep::Beams fixed = pep::fixedTargetBeams(10.6);
  // A valid baseline: HMS for the electron at 12 degrees, 5.5 GeV, SHMS for the pion at 11
  // degrees, 4.5 GeV, both inside their presets' limits; each case changes one thing and expects
  // one exact message, with the empty string meaning valid.
  const auto twoArms = [] {
    pep::Acceptance a;
    a.electron = {AcceptanceKind::spectrometer,
                  pep::presetSpectrometer(SpectrometerPreset::hms, DetectedParticle::electron,
                                          BeamSide::right, 12.0, 5.5),
                  {}};
    a.pion = {AcceptanceKind::spectrometer,
              pep::presetSpectrometer(SpectrometerPreset::shms, DetectedParticle::pion,
                                      BeamSide::left, 11.0, 4.5),
              {}};
    return a;
  };
  struct Case {
    const char* name;
    void (*change)(pep::Acceptance&);
    pep::Beams beams;
    const char* fault;
  };
  const Case cases[] = {
      {"valid", [](pep::Acceptance&) {}, fixed, ""},
      {"the pion's momentum above the SHMS's",
       [](pep::Acceptance& a) { a.pion.spectrometer.centralMomentum_GeV = 12.0; }, fixed,
       "the pion spectrometer's central momentum 12 GeV is outside the SHMS's 2 to 11 GeV"},
      {"the electron's angle below the HMS's",
       [](pep::Acceptance& a) { a.electron.spectrometer.centralAngle_deg = 10.0; }, fixed,
       "the electron spectrometer's central angle 10 degrees is outside the HMS's 10.5 to 90 "
       "degrees"},
      {"a preset's bite widened",
       [](pep::Acceptance& a) {
         // Only the low edge leaves the SHMS's bite: the preset's range bounds a preset arm's
         // setting.
         a.pion.spectrometer.delta = {-0.15, 0.22};
       },
       fixed,
       "the pion spectrometer's delta range -0.15 to 0.22 goes beyond the SHMS's -0.1 to 0.22"},
      {"a preset's angles widened",
       [](pep::Acceptance& a) {
         // The in-plane range widened on its low side alone is enough for the fault.
         a.electron.spectrometer.inPlane_mrad = {-30.0, 27.5};
       },
       fixed,
       "the electron spectrometer's in-plane (dy/dz) range -30 to 27.5 mrad goes beyond the "
       "HMS's -27.5 to 27.5 mrad"},
      {"a preset narrowed is valid",
       [](pep::Acceptance& a) {
         // A sub-range of the preset's bite is accepted.
         a.electron.spectrometer.delta = {-0.05, 0.05};
       },
       fixed, ""},
      {"wrong polarity", [](pep::Acceptance& a) { a.pion.spectrometer.polarity = -1; }, fixed,
       "the pion spectrometer's polarity -1 is not the pion's charge +1"},
      {"the electron's arm set for the pion",
       [](pep::Acceptance& a) { a.electron.spectrometer.particle = DetectedParticle::pion; }, fixed,
       "the electron spectrometer's particle is the pion, not the electron"},
      {"collider beams", [](pep::Acceptance&) {}, pep::colliderBeams(10.0, 100.0),
       "the electron spectrometer needs fixed-target beams, not a collider's"},
      {"a neutron spectrometer",
       [](pep::Acceptance& a) {
         a.neutron.kind = AcceptanceKind::spectrometer;
         a.neutron.spectrometer.particle = DetectedParticle::neutron;
       },
       fixed,
       "the neutron cannot have a spectrometer (no spectrometer bends it): give it a detector"},
      {"an empty range",
       [](pep::Acceptance& a) {
         // Switched to custom so no preset limit applies and the range's own rule, low < high,
         // fails for 10 to 10.
         a.pion.spectrometer.preset = SpectrometerPreset::custom;
         a.pion.spectrometer.outOfPlane_mrad = {10.0, 10.0};
       },
       fixed,
       "the pion spectrometer's out-of-plane (dx/dz) range 10 to 10 mrad is not two finite "
       "numbers, low < high"},
      {"a bite down to -1",
       [](pep::Acceptance& a) {
         // delta = -1 would make the momentum p0 (1 + delta) zero, hence the rule -1 < low.
         a.pion.spectrometer.preset = SpectrometerPreset::custom;
         a.pion.spectrometer.delta = {-1.0, 0.1};
       },
       fixed,
       "the pion spectrometer's delta range -1 to 0.1 is not two finite numbers, -1 < low < high"},
      {"a central angle of 180 degrees",
       [](pep::Acceptance& a) {
         a.pion.spectrometer.preset = SpectrometerPreset::custom;
         // 180 degrees is at the range's open edge and is refused, as the message says.
         a.pion.spectrometer.centralAngle_deg = 180.0;
       },
       fixed, "the pion spectrometer's central angle 180 degrees is not between 0 and 180 degrees"},
      {"a NaN momentum",
       [](pep::Acceptance& a) {
         // NaN fails the finiteness check and prints as NaN in the message.
         a.electron.spectrometer.centralMomentum_GeV = std::numeric_limits<double>::quiet_NaN();
       },
       fixed,
       "the electron spectrometer's central momentum NaN GeV is not a positive finite number"},
      {"an empty detector range",
       [](pep::Acceptance& a) {
         a.neutron.kind = AcceptanceKind::detector;
         // A detector's reversed range is refused like a spectrometer's.
         a.neutron.detector.polarAngle_rad = {0.5, 0.1};
       },
       fixed, "the neutron detector's polar angle range 0.5 to 0.1 rad is not low < high"},
      {"an unknown kind",
       [](pep::Acceptance& a) { a.neutron.kind = static_cast<AcceptanceKind>(7); }, fixed,
       "the neutron acceptance's kind 7 is not none, spectrometer or detector"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pep::Acceptance a = twoArms();
    c.change(a);
    // The whole message is compared, so a change of wording breaks the matching case.
    EXPECT_EQ(pep::acceptanceFault(a, c.beams), c.fault);
  }
  // Detectors are for either setup; no acceptance is always valid.
  pep::Acceptance detectors;
  // A neutron detector with collider beams gives no fault, unlike a spectrometer arm, which needs
  // fixed-target beams.
  detectors.neutron.kind = AcceptanceKind::detector;
  detectors.neutron.detector.polarAngle_rad = {0.0, 0.005};
  EXPECT_EQ(pep::acceptanceFault(detectors, pep::colliderBeams(10.0, 100.0)), "");
  // The default acceptance, no kind set for any particle, is valid even with collider beams.
  EXPECT_EQ(pep::acceptanceFault(pep::Acceptance{}, pep::colliderBeams(10.0, 100.0)), "");
}

}  // namespace
