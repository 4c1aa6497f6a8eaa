// Whole processes, timed side by side: the console program making a
// choice-1 run (the laboratory point of the README: 180 records to each of
// four files) and a trivial C++ program that prints one line. Each
// iteration starts both, in alternating order, with the answers on standard
// input and standard output on /dev/null, in a temporary directory, and
// waits for each. The counters are medians over the iterations, so that a
// busy machine, which slows both alike within an iteration, disturbs the
// ratios little: real and processor time (user and system) of each program
// per run, in ms, and the medians of the per-iteration ratios.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/median.h"

#ifndef PION_PROGRAM_PATH
#error "PION_PROGRAM_PATH must name the console program"
#endif
#ifndef PION_ONE_LINE_PROGRAM_PATH
#error "PION_ONE_LINE_PROGRAM_PATH must name the one-line program"
#endif

namespace pep {

namespace {

// A directory for the runs' result files and the answers of a choice-1 run.
const std::string& runDirectory() {
  static const std::string directory = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "pion-timing-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      std::abort();
    }
    std::ofstream(pattern + "/answers") << "0.6\n0.8\n0.843\n1\n2.22\n1.60\n";
    return pattern;
  }();
  return directory;
}

struct RunTime {
  double realMs;       // from the start to the end of the wait
  double processorMs;  // user and system time of the program
  bool ok;             // exited with status 0
};

double milliseconds(const timeval& t) {
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) * 1e-3;
}

// Starts `program` in the run directory and waits for it.
RunTime runOnce(const char* program) {
  const std::string& directory = runDirectory();
  const std::string answers = directory + "/answers";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, answers.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
  char* const arguments[] = {const_cast<char*>(program), nullptr};
  const auto start = std::chrono::steady_clock::now();
  pid_t child = 0;
  const int spawned = ::posix_spawn(&child, program, &actions, nullptr, arguments, environ);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  rusage usage{};
  const bool waited = spawned == 0 && ::wait4(child, &status, 0, &usage) == child;
  const auto end = std::chrono::steady_clock::now();
  return RunTime{std::chrono::duration<double, std::milli>(end - start).count(),
                 milliseconds(usage.ru_utime) + milliseconds(usage.ru_stime),
                 waited && WIFEXITED(status) && WEXITSTATUS(status) == 0};
}

void wholeRunBesideOneLineProgram(benchmark::State& state) {
  std::vector<double> oneLineReal, oneLineProcessor, runReal, runProcessor, realRatio,
      processorRatio;
  bool consoleFirst = false;
  for (auto _ : state) {
    RunTime oneLine{};
    RunTime run{};
    if (consoleFirst) {
      run = runOnce(PION_PROGRAM_PATH);
      oneLine = runOnce(PION_ONE_LINE_PROGRAM_PATH);
    } else {
      oneLine = runOnce(PION_ONE_LINE_PROGRAM_PATH);
      run = runOnce(PION_PROGRAM_PATH);
    }
    consoleFirst = !consoleFirst;
    if (!oneLine.ok || !run.ok) {
      state.SkipWithError("a program did not end with status 0");
      break;
    }
    oneLineReal.push_back(oneLine.realMs);
    oneLineProcessor.push_back(oneLine.processorMs);
    runReal.push_back(run.realMs);
    runProcessor.push_back(run.processorMs);
    realRatio.push_back(run.realMs / oneLine.realMs);
    if (oneLine.processorMs > 0.0) {
      processorRatio.push_back(run.processorMs / oneLine.processorMs);
    }
  }
  state.counters["oneLineMs"] = median(oneLineReal);
  state.counters["oneLineCpuMs"] = median(oneLineProcessor);
  state.counters["choiceOneMs"] = median(runReal);
  state.counters["choiceOneCpuMs"] = median(runProcessor);
  state.counters["ratio"] = median(realRatio);
  state.counters["cpuRatio"] = median(processorRatio);
}

}  // namespace

BENCHMARK(wholeRunBesideOneLineProgram)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(400);

}  // namespace pep
