#pragma once
// The ordered chunk pool of an event run: the trials of a generator in
// chunks of a fixed size on worker threads, each chunk's events turned into
// the texts of the run's outputs by any worker, the texts handed over in
// chunk order to the calling thread, which writes them while the workers go
// on. The events, their numbers and the running estimate of sigma in a
// chunk's texts depend on the chunks alone, never on which worker made them
// or when, so that a run has the same bytes for any number of workers.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "events/event_writers.h"
#include "pep/generator.h"

namespace pep {

// Trials per chunk: the unit of work of a worker, the same for any number
// of workers, so that the events and the estimate of sigma do not depend on
// it.
inline constexpr std::size_t chunkTrials = 1024;

// Chunks in flight per worker (computed, or waiting to be written).
inline constexpr unsigned chunksPerWorker = 2;

// What a run of chunks gave.
struct ChunkRunResult {
  TrialTotals totals;  // of the trials through the one that gave the last event written
  std::uint64_t written = 0;
  std::string error;  // empty: the events are written
};

// Writes the texts of one chunk (one per output, in the order of the
// writers) and says how many events are written with it; returns an error
// text, empty when written.
using WriteOut =
    std::function<std::string(const std::vector<std::string>& texts, std::uint64_t eventsThrough)>;

// The trials of stream 0 of `generator` (unweighted when envelope_nb > 0)
// until `wanted` events are placed, on writers.size() worker threads; the
// calling thread calls writeOut for each chunk in order. writers[w] holds
// worker w's writers, one per output (EventWriter::forWorker). Stops at the
// first error of writeOut, or when maxTrials trials gave too few events
// (the efficiency is too low), with its text.
ChunkRunResult runOrderedChunks(const Generator& generator, double envelope_nb,
                                std::uint64_t wanted, std::uint64_t maxTrials,
                                std::vector<std::vector<std::unique_ptr<EventWriter>>>& writers,
                                const WriteOut& writeOut);

}  // namespace pep
