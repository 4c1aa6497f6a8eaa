// The progress bar of the scan command.

#include "cli/progress.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>

namespace pep {

namespace {

// showProgress skips any redraw that comes sooner than this after the last one, so the bar is
// written at most ten times a second however often it is called.
constexpr auto redrawInterval = std::chrono::milliseconds(100);
constexpr int barWidth = 30;  // characters

void writeText(const std::string& text) {
  const char* p = text.data();
  std::size_t left = text.size();
  // write may take only part of the text, so the loop goes on from where the last call stopped; an
  // error or a zero-byte write ends it quietly.
  while (left > 0) {
    const ssize_t n = ::write(STDERR_FILENO, p, left);
    if (n <= 0) {
      return;  // a progress bar that cannot be shown is no failure
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

// "12.3 s" below a minute, "m:ss" above.
std::string clockText(double seconds) {
  char text[32];
  // At 59.96 s "%.1f" would print "60.0 s", so the switch comes at 59.95 instead; 59.96 then
  // rounds to 60 and prints "1:00", and 125.4 prints "2:05".
  if (seconds < 59.95) {
    std::snprintf(text, sizeof text, "%.1f s", seconds);
  } else {
    const long whole = std::lround(seconds);
    std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
  }
  return text;
}

void draw(ProgressBar& bar, std::size_t done, std::chrono::steady_clock::time_point now) {
  // A total of zero counts as finished, which avoids dividing by zero.
  const double fraction =
      bar.total == 0 ? 1.0 : static_cast<double>(done) / static_cast<double>(bar.total);
  // The count is truncated, so half done fills 15 of the 30 places.
  const int filled = static_cast<int>(fraction * barWidth);
  const double elapsed = std::chrono::duration<double>(now - bar.started).count();
  std::string line = "\rscan [";
  line.append(static_cast<std::size_t>(filled), '#');
  line.append(static_cast<std::size_t>(barWidth - filled), '.');
  char percent[16];
  std::snprintf(percent, sizeof percent, "] %5.1f%%", 100.0 * fraction);
  line += percent;
  // The time left is elapsed * (1 - f) / f: 20 s at 25% gives 20 * 0.75 / 0.25 = 60 s, "1:00
  // left"; done = 0 would divide by zero, so it shows the time taken instead, as done = total
  // does.
  if (done > 0 && done < bar.total) {
    line += "  " + clockText(elapsed * (1.0 - fraction) / fraction) + " left";
  } else {
    line += "  " + clockText(elapsed) + " taken";
  }
  // Blanks over what a longer line drawn before left.
  constexpr std::size_t lineWidth = 64;
  if (line.size() < lineWidth) {
    line.append(lineWidth - line.size(), ' ');
  }
  writeText(line);
  // lastDrawn restarts the redraw interval, and drawn tells stopProgress that there is a line to
  // end.
  bar.lastDrawn = now;
  bar.drawn = true;
}

}  // namespace

ProgressBar startProgress(std::size_t total) {
  ProgressBar bar;
  bar.enabled = ::isatty(STDERR_FILENO) == 1;
  bar.total = total;
  bar.started = std::chrono::steady_clock::now();
  // Starting lastDrawn at the start time keeps the first draw back until one interval has passed.
  bar.lastDrawn = bar.started;
  return bar;
}

void showProgress(ProgressBar& bar, std::size_t done) {
  if (!bar.enabled) {
    return;
  }
  const auto now = std::chrono::steady_clock::now();
  if (now - bar.lastDrawn >= redrawInterval) {
    draw(bar, done, now);
  }
}

void finishProgress(ProgressBar& bar) {
  if (!bar.enabled) {
    return;
  }
  // Drawn without regard to the interval, with done = total, so the bar always ends at 100%.
  draw(bar, bar.total, std::chrono::steady_clock::now());
  writeText("\n");
}

void stopProgress(ProgressBar& bar) {
  // A bar that was never drawn has no line to end, so nothing is written for it.
  if (bar.enabled && bar.drawn) {
    writeText("\n");
  }
}

}  // namespace pep
