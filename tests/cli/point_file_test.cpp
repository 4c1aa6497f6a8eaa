// The reader of points files, on what a whole run cannot show reliably: a
// file that changes between its first reading (checked and counted) and its
// second (the rows read as the scan needs them) is an error at the row where
// the change shows, never rows that were not counted.

#include "cli/point_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace pep {

namespace {

void writeFile(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

}  // namespace

TEST(PointFileReader, AFileThatChangesBetweenItsReadingsIsAnError) {
  struct Case {
    const char* name;
    std::string later;     // the file's content after the rows were counted
    std::string expected;  // the error of the second reading
  };
  const std::string header = "# points\nW,Q2,t,name\n";
  const std::string rows = "2.22,1.6,0.2,a\n2.22,1.6,0.3,b\n2.22,1.6,0.4,c\n";
  const std::string changed = " (the file changed while the scan read it)";
  const Case cases[] = {
      {"cut short", header + "2.22,1.6,0.2,a\n",
       ": the rows end after 1 of the 3 counted" + changed},
      {"a row spoilt", header + "2.22,1.6,0.2,a\n2.22,x,0.3,b\n2.22,1.6,0.4,c\n",
       ":4: column 'Q2': malformed number 'x'" + changed},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("pointFileTest-" + std::to_string(::getpid()) + "-points.csv"))
                                 .string();
    writeFile(path, header + rows);
    PointFileReader reader;
    ASSERT_EQ(reader.open(path, ColumnChoice{}), "");
    ASSERT_EQ(reader.countRows(10), "");
    ASSERT_EQ(reader.rowCount(), 3u);
    writeFile(path, k.later);
    PointRows read;
    std::string error;
    for (std::size_t row = 0; row < 3 && error.empty(); ++row) {
      error = reader.readRow(row, read);
    }
    EXPECT_EQ(error, path + k.expected);
    EXPECT_EQ(read.count, 1u);
    EXPECT_EQ(read.carriedTexts.at(0), "a");
    std::filesystem::remove(path);
  }
}

}  // namespace pep
