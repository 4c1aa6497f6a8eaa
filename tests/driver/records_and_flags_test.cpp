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
#include "driver/integer_conversion.h"
#include "driver/result_files.h"
#include "library/floating_point_flags.h"

namespace pep {

// Each record is a fixed number of visible characters closed by CR LF: 52 plus 2 for a -t record
// and 38 plus 2 for a phi record, which are the sizes checked at the end of this test.
TEST(Records, WorkedExamples) {
  // -t = 0.5 and sigma_T = 1.234: 52 characters before CR LF.
  const MinusTRecord r = minusTRecord(0.5, 1.234);
  // Building the string from data() and size() compares every byte of the record, the closing CR
  // LF included, so any change in a field's width or padding fails here.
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
    int flags;
    std::string note;
  };
  // Every nonempty note starts with this head, and each raised flag adds one blank and its name; a
  // zero mask gives an empty note, with no head and no newline.
  const std::string head = "Note: The following floating-point exceptions are signalling:";
  const Row rows[] = {
      {0, ""},
      {flagInvalid, head + " IEEE_INVALID_FLAG\n"},
      {flagDivideByZero | flagUnderflow, head + " IEEE_DIVIDE_BY_ZERO IEEE_UNDERFLOW_FLAG\n"},
      {flagInvalid | flagDivideByZero | flagOverflow | flagUnderflow | flagDenormal,
       head + " IEEE_INVALID_FLAG IEEE_DIVIDE_BY_ZERO IEEE_OVERFLOW_FLAG IEEE_UNDERFLOW_FLAG "
              "IEEE_DENORMAL\n"},
  };
  for (const Row& row : rows) {
    // The note is compared through its length, so any bytes of the buffer past that length are
    // ignored.
    const detail::FlagNote note = detail::floatingPointNote(row.flags);
    EXPECT_EQ(std::string(note.text, static_cast<std::size_t>(note.length)), row.note);
  }
}

TEST(FloatingPointFlags, AreRaisedAndClearedByTheComputation) {
  // The flags are cleared first, so flags left by earlier tests or by gtest itself do not count.
  detail::clearRunFlags();
  int flags = detail::raisedRunFlags();
  EXPECT_EQ(flags, 0);
  // The operands are volatile so the compiler cannot fold the operations away at compile time;
  // each one runs and raises its flag.
  volatile double minusOne = -1.0;
  volatile double zero = 0.0;
  volatile double huge = 1e300;
  volatile double tiny = 1e-300;
  // sqrt(-1) raises invalid, 1/0 raises divide-by-zero, 1e300 squared raises overflow and 1e-300
  // squared raises underflow.
  volatile double result = std::sqrt(minusOne);
  result = 1.0 / zero;
  result = huge * huge;
  result = tiny * tiny;
  (void)result;
  flags = detail::raisedRunFlags();
  EXPECT_NE(flags & flagInvalid, 0);
  EXPECT_NE(flags & flagDivideByZero, 0);
  EXPECT_NE(flags & flagOverflow, 0);
  EXPECT_NE(flags & flagUnderflow, 0);
#if defined(__x86_64__) || defined(__i386__)
  detail::clearRunFlags();
  // 1e-310 is below the smallest normal double (about 2.2e-308), so the multiplication has a
  // subnormal operand; only x86 processors have a flag for that.
  volatile double subnormal = 1e-310;
  result = subnormal * 2.0;
  EXPECT_NE(detail::raisedRunFlags() & flagDenormal, 0);
#endif
  // The flags are cleared again so later tests start with none raised.
  detail::clearRunFlags();
}

TEST(ProcessorConversion, TruncatesAndFlagsTheUnconvertible) {
  struct Row {
    double x;
    std::int32_t expected;
    bool invalid;
  };
  // NaN, infinity and 3e9 (above the int32 maximum of 2147483647) all give INT32_MIN and raise
  // invalid, while -0.0 and truncation toward zero raise nothing.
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
    // The flags are cleared for each row, so the check of invalid concerns only this row's
    // conversion.
    detail::clearRunFlags();
    EXPECT_EQ(truncateToInt32(row.x), row.expected) << row.x;
    EXPECT_EQ((detail::raisedRunFlags() & flagInvalid) != 0, row.invalid) << row.x;
  }
  detail::clearRunFlags();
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
    // The line is written through the temporary file's descriptor, then read back from the start
    // through the FILE stream.
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    EXPECT_FALSE(writeConsoleLine(row.text, fileno(file)).failed) << row.name;
    std::rewind(file);
    std::string written;
    for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) {
      written.push_back(static_cast<char>(c));
    }
    std::fclose(file);
    // The written line is always one blank, then the text, then CR LF: an empty text gives "
    // \r\n", and a 300-character text comes back whole.
    EXPECT_EQ(written, " " + row.text + "\r\n") << row.name;
  }
}

}  // namespace pep
