// Whole processes, timed side by side: the console program making a
// choice-1 run (the laboratory point of the README: 180 records to each of
// four files) and a trivial C++ program that prints one line. Each
// iteration starts the program with its answers on standard input and
// standard output on /dev/null, in a temporary directory, and waits for it.
// Run with --benchmark_enable_random_interleaving=true and repetitions so
// that a busy machine affects both alike.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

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

// Starts `program` in the run directory and waits for it; false on failure.
bool runOnce(const char* program) {
  const std::string& directory = runDirectory();
  const std::string answers = directory + "/answers";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, answers.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
  char* const arguments[] = {const_cast<char*>(program), nullptr};
  pid_t child = 0;
  const int spawned = ::posix_spawn(&child, program, &actions, nullptr, arguments, environ);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  return spawned == 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

// Processor time (user and system) of the waited-for children so far, ms.
double childProcessorMs() {
  rusage usage{};
  ::getrusage(RUSAGE_CHILDREN, &usage);
  const auto ms = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) * 1e-3;
  };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// Real time per run in the table; the counter `childCpuMs` is the
// processor time that one run of the program itself takes, which a busy
// machine disturbs less.
void runProgram(benchmark::State& state, const char* program) {
  const double processorBefore = childProcessorMs();
  for (auto _ : state) {
    if (!runOnce(program)) {
      state.SkipWithError("the program did not end with status 0");
      break;
    }
  }
  state.counters["childCpuMs"] = benchmark::Counter((childProcessorMs() - processorBefore) /
                                                    static_cast<double>(state.iterations()));
}

void wholeRunOneLineProgram(benchmark::State& state) {
  runProgram(state, PION_ONE_LINE_PROGRAM_PATH);
}

void wholeRunChoiceOne(benchmark::State& state) { runProgram(state, PION_PROGRAM_PATH); }

}  // namespace

BENCHMARK(wholeRunOneLineProgram)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(wholeRunChoiceOne)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace pep
