// The event rate of `generate` and where its time goes: unweighted events
// of e p -> e' pi+ n (6 GeV electrons on protons at rest, W = 1.9 .. 2.4 GeV,
// Q^2 = 0.5 .. 3 GeV^2, -t < 0.5 GeV^2, the command's default sampling)
// written as HepMC3 to /dev/null by the whole command, on one and on two
// threads, beside the cost of its parts: one evaluation of the model
// (pep::evaluateAtMinusT at the window's points), one trial
// (pep::trialEvent: the random numbers, the kinematics, the final state and
// one evaluation) and the HepMC3 text of one event.
//
// The command: each iteration runs it on one thread, on two threads, and as
// two runs on one thread each at once (two processes, forked), in an order
// that turns from one iteration to the next, so that a busy machine, which
// slows them alike within an iteration, disturbs the ratios little. The two
// runs at once are what the machine's second core gives two jobs that share
// nothing: the ceiling of any program's two-thread speed-up there. The
// counters are medians over the iterations: events per second on one and on
// two threads (wall clock, the whole command: options, envelope pre-scan,
// trials, text, writes), their ratio speedup2, the same ratio for the two
// independent runs (machine2: twice the events in their wall time over one
// run's rate), the processor time per event on one and on two threads (user
// and system, us) and the generation efficiency (events per trial, from the
// command's summary). The summary lines go to a temporary file, not to the
// terminal.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/median.h"
#include "cli/generate_command.h"
#include "cli/scan_command.h"
#include "events/event_writers.h"
#include "events/generator_run.h"
#include "pep/evaluation.h"
#include "pep/generator.h"

namespace pep {

namespace {

constexpr unsigned long eventCount = 50000;

// The window as a run of the command (its defaults otherwise).
GeneratorRun windowRun() {
  GeneratorRun run;
  run.cutoffs_GeV = {0.6, 0.8, 0.843};
  run.beams = fixedTargetBeams(6.0);
  run.Q2_GeV2 = {0.5, 3.0};
  run.W_GeV = {1.9, 2.4};
  run.minusT_GeV2 = {0.0, 0.5};
  run.events = eventCount;
  run.seed = 1;
  return run;
}

std::vector<std::string> generateArguments(unsigned threads) {
  std::vector<std::string> arguments = {"pion_electroproduction", "generate"};
  for (const auto& [name, value] : runOptions(windowRun())) {
    arguments.push_back("--" + name + "=" + value);
  }
  arguments.insert(arguments.end(), {"--jobs", std::to_string(threads), "-o", "/dev/null"});
  return arguments;
}

Generator windowGenerator() { return prepareGenerator(generatorConfigOf(windowRun())); }

struct CommandRun {
  double seconds = 0.0;
  double processorSeconds = 0.0;
  double efficiency = 0.0;  // from the summary, events per trial
  bool ok = false;
};

// One run of the command, its standard error in a temporary file.
CommandRun runCommand(unsigned threads) {
  const std::vector<std::string> arguments = generateArguments(threads);
  std::vector<const char*> argv;
  for (const std::string& a : arguments) {
    argv.push_back(a.c_str());
  }
  char name[] = "/tmp/generate-benchmark-XXXXXX";
  const int log = ::mkstemp(name);
  const int savedStderr = ::dup(STDERR_FILENO);
  ::dup2(log, STDERR_FILENO);
  CommandRun run;
  const double cpu = processorMs();
  const auto start = std::chrono::steady_clock::now();
  const int status = runCommandLine(static_cast<int>(argv.size()), argv.data());
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.processorSeconds = 1e-3 * (processorMs() - cpu);
  ::dup2(savedStderr, STDERR_FILENO);
  ::close(savedStderr);
  std::string summary(4096, '\0');
  const ssize_t n = ::pread(log, summary.data(), summary.size(), 0);
  summary.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  ::close(log);
  ::unlink(name);
  const std::size_t at = summary.find("efficiency ");
  if (status == 0 && at != std::string::npos) {
    run.efficiency = std::strtod(summary.c_str() + at + 11, nullptr) / 100.0;
    run.ok = true;
  }
  return run;
}

// Two runs on one thread each at once, in two forked processes (standard
// error on /dev/null): their wall time, or a negative one where one failed.
double twoRunsAtOnce() {
  const std::vector<std::string> arguments = generateArguments(1);
  std::vector<const char*> argv;
  for (const std::string& a : arguments) {
    argv.push_back(a.c_str());
  }
  const auto start = std::chrono::steady_clock::now();
  pid_t children[2];
  for (pid_t& child : children) {
    child = ::fork();
    if (child == 0) {
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, STDERR_FILENO);
      ::_exit(runCommandLine(static_cast<int>(argv.size()), argv.data()));
    }
  }
  bool ok = true;
  for (const pid_t child : children) {
    int status = 0;
    ok = child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0 && ok;
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return ok ? seconds : -1.0;
}

void generateOnOneAndTwoThreads(benchmark::State& state) {
  std::vector<double> rate1, rate2, ratio, machine, cpuPerEvent1, cpuPerEvent2, efficiency;
  int turn = 0;
  for (auto _ : state) {
    CommandRun one;
    CommandRun two;
    double pair = 0.0;
    for (int k = 0; k < 3; ++k) {
      switch ((k + turn) % 3) {
        case 0:
          one = runCommand(1);
          break;
        case 1:
          two = runCommand(2);
          break;
        default:
          pair = twoRunsAtOnce();
      }
    }
    ++turn;
    if (!one.ok || !two.ok || !(pair > 0.0)) {
      state.SkipWithError("generate did not end with status 0");
      return;
    }
    rate1.push_back(eventCount / one.seconds);
    rate2.push_back(eventCount / two.seconds);
    ratio.push_back(one.seconds / two.seconds);
    machine.push_back(2.0 * one.seconds / pair);
    cpuPerEvent1.push_back(1e6 * one.processorSeconds / eventCount);
    cpuPerEvent2.push_back(1e6 * two.processorSeconds / eventCount);
    efficiency.push_back(one.efficiency);
  }
  state.counters["eventsPerS1"] = median(rate1);
  state.counters["eventsPerS2"] = median(rate2);
  state.counters["speedup2"] = median(ratio);
  state.counters["machine2"] = median(machine);
  state.counters["cpuUsPerEvent1"] = median(cpuPerEvent1);
  state.counters["cpuUsPerEvent2"] = median(cpuPerEvent2);
  state.counters["efficiency"] = median(efficiency);
}

// 4096 trials of the window (their points for the model, their events for
// the text).
struct Trials {
  Generator generator = windowGenerator();
  std::vector<Event> events;
  Trials() {
    for (std::uint64_t i = 0; events.size() < 4096; ++i) {
      const Event e = trialEvent(generator, i);
      if (e.physical) {
        events.push_back(e);
      }
    }
  }
};

void modelEvaluation(benchmark::State& state) {
  const Trials trials;
  std::size_t i = 0;
  for (auto _ : state) {
    const Event& e = trials.events[i++ % trials.events.size()];
    PointResult r =
        evaluateAtMinusT(trials.generator.config.cutoffs, e.W_GeV, e.Q2_GeV2, e.minusT_GeV2);
    benchmark::DoNotOptimize(r);
  }
}

void trial(benchmark::State& state) {
  const Generator g = windowGenerator();
  std::uint64_t i = 0;
  for (auto _ : state) {
    Event e = trialEvent(g, i++);
    benchmark::DoNotOptimize(e);
  }
}

// The text of one event, taken out every 1024 events as the command does.
void eventText(benchmark::State& state, bool hepmc3) {
  const Trials trials;
  const RunRecord record = makeRunRecord({{"seed", "1"}}, false);
  const std::unique_ptr<EventWriter> writer =
      makeEventWriter(hepmc3 ? EventFormat::hepmc3 : EventFormat::kinematicsTable, record)
          ->forWorker();
  std::size_t i = 0;
  for (auto _ : state) {
    writer->write(trials.events[i % trials.events.size()], i, {0.8, 0.001, i, 4 * i});
    if (++i % 1024 == 0) {
      std::string text = writer->take();
      benchmark::DoNotOptimize(text);
    }
  }
}

}  // namespace

BENCHMARK(generateOnOneAndTwoThreads)->UseRealTime()->Unit(benchmark::kSecond)->Iterations(6);
BENCHMARK(modelEvaluation)->Unit(benchmark::kMicrosecond);
BENCHMARK(trial)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(eventText, hepmc3, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(eventText, kinematicsCsv, false)->Unit(benchmark::kMicrosecond);

}  // namespace pep
