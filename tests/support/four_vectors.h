#pragma once
// The four-vector algebra the event tests check their events with: the
// Minkowski product (+, -, -, -), sums and differences, the spatial parts
// and their products, and the Trento azimuth of the pi+ about q.

#include <cmath>

#include "pep/beams.h"

namespace pep::testing {

inline double dot(const FourMomentum& a, const FourMomentum& b) {
  return a.E_GeV * b.E_GeV - a.px_GeV * b.px_GeV - a.py_GeV * b.py_GeV - a.pz_GeV * b.pz_GeV;
}
inline FourMomentum minus(const FourMomentum& a, const FourMomentum& b) {
  return {a.E_GeV - b.E_GeV, a.px_GeV - b.px_GeV, a.py_GeV - b.py_GeV, a.pz_GeV - b.pz_GeV};
}
inline FourMomentum plus(const FourMomentum& a, const FourMomentum& b) {
  return {a.E_GeV + b.E_GeV, a.px_GeV + b.px_GeV, a.py_GeV + b.py_GeV, a.pz_GeV + b.pz_GeV};
}

struct Vec3 {
  double x, y, z;
};
inline Vec3 spatial(const FourMomentum& a) { return {a.px_GeV, a.py_GeV, a.pz_GeV}; }
inline Vec3 cross(const Vec3& a, const Vec3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline double dot3(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// The Trento azimuth of the pi+ about q in the proton rest frame (the
// fixed-target frame): x along the electron's momentum transverse to q.
inline double trentoAzimuth(const FourMomentum& photon, const FourMomentum& beam,
                            const FourMomentum& pion) {
  const Vec3 q = spatial(photon);
  const Vec3 a = cross(q, spatial(beam));
  const Vec3 b = cross(q, spatial(pion));
  return std::atan2(dot3(cross(a, b), q) / std::sqrt(dot3(q, q)), dot3(a, b));
}

}  // namespace pep::testing
