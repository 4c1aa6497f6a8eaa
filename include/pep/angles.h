#pragma once
/// @file pep/angles.h
/// @brief The model's pi and its conversion of degrees to radians.
///
/// The model takes pi as the single-precision value of pi, 3.14159274 (the
/// double 3.1415927410125732, which lies above the true pi by 8.7e-8): it
/// converts the azimuth phi from degrees with it and forms the photon flux
/// with it. The console program's angle grid is theta_i = i modelPi / 180
/// (i = 0 .. 179), and the command line converts every angle it is given in
/// degrees the same way. The physical region of theta ends at the true pi.

namespace pep {

/// The model's pi: the single-precision pi, exactly 3.1415927410125732.
inline constexpr double modelPi = 3.1415927410125732;

/// An angle in degrees in radians as the model converts it: deg * modelPi / 180,
/// in this order (bit for bit the console's grid angles for whole degrees).
constexpr double radiansFromDegrees(double angle_deg) { return angle_deg * modelPi / 180.0; }

}  // namespace pep
