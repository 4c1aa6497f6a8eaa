#pragma once
// The median of repeated timings, for the benchmarks that time two things
// side by side and report their figures as counters.

#include <algorithm>
#include <cstddef>
#include <vector>

namespace pep {

// The middle value (the upper of the two middle ones for an even count); 0
// for no values.
inline double median(std::vector<double> values) {
  if (values.empty()) {
    return 0.0;
  }
  const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

}  // namespace pep
