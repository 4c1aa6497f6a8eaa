#pragma once
// The median of repeated timings, for the benchmarks that time two things
// side by side and report their figures as counters, and the processor time
// they take.

#include <sys/resource.h>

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

// The processor time of this process so far (all its threads, user and
// system), ms.
inline double processorMs() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  const auto ms = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) * 1e-3;
  };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

}  // namespace pep
