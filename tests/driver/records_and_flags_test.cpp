// Records of the result files, the floating-point note and the processor's
// float-to-integer conversion.

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>

#include "driver/console.h"
#include "driver/floating_point_flags.h"
#include "driver/result_files.h"

namespace pep {

TEST(Records, WorkedExamples) {
  // -t = 0.5 and sigma_T = 1.234: 52 characters before CR LF.
  const MinusTRecord r = minusTRecord(0.5, 1.234);
  EXPECT_EQ(std::string(r.data(), r.size()),
            "  0.50000000000000000        1.2340000000000000     \r\n");
  // phi = 1 and 2.5: 38 characters before CR LF.
  const PhiRecord p = phiRecord(1, 2.5);
  EXPECT_EQ(std::string(p.data(), p.size()), "           1   2.5000000000000000     \r\n");
  // A NaN keeps the record length.
  const MinusTRecord n = minusTRecord(std::nan(""), std::nan(""));
  EXPECT_EQ(std::string(n.data(), n.size()),
            "                       NaN                       NaN\r\n");
  EXPECT_EQ(minusTRecordSize, 54u);
  EXPECT_EQ(phiRecordSize, 40u);
}

TEST(FloatingPointNote, NamesTheRaisedFlagsInOrder) {
  struct Row {
    FloatingPointFlags flags;
    std::string note;
  };
  const std::string head = "Note: The following floating-point exceptions are signalling:";
  const Row rows[] = {
      {{false, false, false, false, false}, ""},
      {{true, false, false, false, false}, head + " IEEE_INVALID_FLAG\n"},
      {{false, true, false, true, false}, head + " IEEE_DIVIDE_BY_ZERO IEEE_UNDERFLOW_FLAG\n"},
      {{true, true, true, true, true},
       head + " IEEE_INVALID_FLAG IEEE_DIVIDE_BY_ZERO IEEE_OVERFLOW_FLAG IEEE_UNDERFLOW_FLAG "
              "IEEE_DENORMAL\n"},
  };
  for (const Row& row : rows) {
    const FlagNote note = floatingPointNote(row.flags);
    EXPECT_EQ(std::string(note.text, static_cast<std::size_t>(note.length)), row.note);
  }
}

TEST(FloatingPointFlags, AreRaisedAndClearedByTheComputation) {
  clearFloatingPointFlags();
  FloatingPointFlags flags = raisedFloatingPointFlags();
  EXPECT_FALSE(flags.invalid || flags.divideByZero || flags.overflow || flags.underflow ||
               flags.denormal);
  volatile double minusOne = -1.0;
  volatile double zero = 0.0;
  volatile double huge = 1e300;
  volatile double tiny = 1e-300;
  volatile double result = std::sqrt(minusOne);
  result = 1.0 / zero;
  result = huge * huge;
  result = tiny * tiny;
  (void)result;
  flags = raisedFloatingPointFlags();
  EXPECT_TRUE(flags.invalid);
  EXPECT_TRUE(flags.divideByZero);
  EXPECT_TRUE(flags.overflow);
  EXPECT_TRUE(flags.underflow);
#if defined(__x86_64__) || defined(__i386__)
  clearFloatingPointFlags();
  volatile double subnormal = 1e-310;
  result = subnormal * 2.0;
  EXPECT_TRUE(raisedFloatingPointFlags().denormal);
#endif
  clearFloatingPointFlags();
}

TEST(ProcessorConversion, TruncatesAndFlagsTheUnconvertible) {
  struct Row {
    double x;
    std::int32_t expected;
    bool invalid;
  };
  const Row rows[] = {
      {0.0, 0, false},  // a finite W: one trip
      {-0.0, 0, false},
      {2.9, 2, false},  // truncation toward zero
      {-2.9, -2, false},
      {std::nan(""), std::numeric_limits<std::int32_t>::min(), true},  // W typed NaN
      {std::numeric_limits<double>::infinity(), std::numeric_limits<std::int32_t>::min(), true},
      {3e9, std::numeric_limits<std::int32_t>::min(), true},  // out of range
  };
  for (const Row& row : rows) {
    clearFloatingPointFlags();
    EXPECT_EQ(truncateToInt32(row.x), row.expected) << row.x;
    EXPECT_EQ(raisedFloatingPointFlags().invalid, row.invalid) << row.x;
  }
  clearFloatingPointFlags();
}

TEST(ConsoleLines, BlankTextCrLfWhateverTheLength) {
  struct Row {
    const char* name;
    std::string text;
  };
  const Row rows[] = {
      {"a prompt with its trailing blank", "Please input the cut-off of Pion in GeV: "},
      {"the two-blank line", " "},
      {"an empty text", ""},
      {"longer than the line buffer", std::string(300, 'x')},
  };
  for (const Row& row : rows) {
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    EXPECT_FALSE(writeConsoleLine(row.text, fileno(file)).failed) << row.name;
    std::rewind(file);
    std::string written;
    for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) {
      written.push_back(static_cast<char>(c));
    }
    std::fclose(file);
    EXPECT_EQ(written, " " + row.text + "\r\n") << row.name;
  }
}

}  // namespace pep
