#pragma once
// A progress bar on standard error while a long scan runs, only when
// standard error is a terminal: the fraction done and the time left,
// redrawn in place (carriage return) at most ten times a second, ended with
// a line end when the scan is over. When standard error is not a terminal
// nothing is written.

#include <chrono>
#include <cstddef>

namespace pep {

struct ProgressBar {
  bool enabled = false;
  std::size_t total = 0;
  std::chrono::steady_clock::time_point started;
  std::chrono::steady_clock::time_point lastDrawn;
  bool drawn = false;
};

// A bar for `total` points; enabled when file descriptor 2 is a terminal.
ProgressBar startProgress(std::size_t total);

// `done` points of the total are finished; redraws when due.
void showProgress(ProgressBar& bar, std::size_t done);

// Draws the finished bar and ends its line.
void finishProgress(ProgressBar& bar);

// Ends the line of a bar that has been drawn, where it stands (a scan that
// failed), so that the message that follows starts on a line of its own.
void stopProgress(ProgressBar& bar);

}  // namespace pep
