#pragma once
// The report of an input or output failure, carried back to the program's
// entry as a plain record. The program prints it as two lines on standard
// error, a location line and "Runtime error: " followed by the message, and
// ends with exit status 2.

#include <string>
#include <utility>

namespace pep {

struct IoError {
  bool failed = false;
  std::string location;  // which step failed: opening, reading or writing what (and the unit)
  std::string message;   // the error text
};

inline IoError ioFailure(std::string location, std::string message) {
  return IoError{true, std::move(location), std::move(message)};
}

}  // namespace pep
