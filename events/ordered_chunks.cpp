// The ordered chunk pool (events/ordered_chunks.h).

#include "events/ordered_chunks.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

namespace pep {

namespace {

// What a chunk's events are in the file: the first `count` of them, numbered
// from `firstNumber`, with the estimate of sigma (and the events and trials)
// after the chunk's trials.
struct ChunkPlace {
  std::size_t count = 0;
  std::uint64_t firstNumber = 0;
  RunningEstimate running{};
};

// A chunk on its way from its trials to the files.
struct Chunk {
  enum class State { free, generating, generated, placed, formatting, formatted };
  State state = State::free;
  std::vector<Event> events;
  TrialTotals totals;
  ChunkPlace place;
  std::vector<std::string> texts;  // one per output
};

// The run's chunks of trials on `writers.size()` worker threads while the
// calling thread writes. A worker takes the oldest chunk that is placed
// and not yet formatted, else the next chunk's trials (at most
// chunksPerWorker chunks per worker ahead of the writing); the chunks are
// placed strictly in chunk order under the lock (the running totals: which
// of its events are written, from which number, with which estimate of
// sigma), so that a chunk's text depends on the chunks alone, never on
// which worker made it or when. The calling thread writes each chunk's
// texts in order (`writeOut`) while the workers go on; a worker waits only
// when there is neither a text to make nor room ahead of the writing (a slow
// output). The chunk that completes the events counts its trials up to
// the last event written; the trials after it, in that chunk or beyond,
// count for nothing. Stops at the first write error
// (or when the efficiency is too low) with its text.
class ChunkRun {
 public:
  ChunkRun(const Generator& generator, double envelope, std::uint64_t wanted,
           std::uint64_t maxTrials)
      : generator_(generator), envelope_(envelope), wanted_(wanted), maxTrials_(maxTrials) {}

  ChunkRunResult run(std::vector<std::vector<std::unique_ptr<EventWriter>>>& writers,
                     const WriteOut& writeOut) {
    chunks_.resize(chunksPerWorker * writers.size());
    std::vector<std::thread> workers;
    workers.reserve(writers.size());
    for (auto& own : writers) {
      workers.emplace_back([this, &own] { work(own); });
    }
    std::unique_lock lock(mutex_);
    for (;;) {
      textReady_.wait(lock, [&] {
        return stopping_ || slot(nextWrite_).state == Chunk::State::formatted ||
               (complete_ && nextWrite_ == nextPlace_);
      });
      if (stopping_ || (complete_ && nextWrite_ == nextPlace_)) {
        break;
      }
      Chunk& chunk = slot(nextWrite_);
      const std::vector<std::string> texts = std::move(chunk.texts);
      const std::uint64_t through = chunk.place.firstNumber + chunk.place.count;
      chunk.texts.clear();
      chunk.state = Chunk::State::free;
      ++nextWrite_;
      workReady_.notify_all();
      lock.unlock();
      std::string error = writeOut(texts, through);
      lock.lock();
      if (!error.empty()) {
        stop(std::move(error));
      }
    }
    stopping_ = true;
    workReady_.notify_all();
    lock.unlock();
    for (std::thread& w : workers) {
      w.join();
    }
    return {totals_, written_, error_};
  }

 private:
  Chunk& slot(std::uint64_t index) { return chunks_[index % chunks_.size()]; }

  void stop(std::string error) {
    if (error_.empty()) {
      error_ = std::move(error);
    }
    stopping_ = true;
    workReady_.notify_all();
    textReady_.notify_one();
  }

  void work(std::vector<std::unique_ptr<EventWriter>>& writers) {
    std::unique_lock lock(mutex_);
    for (;;) {
      if (stopping_) {
        return;
      }
      if (nextFormat_ < nextPlace_) {
        const std::uint64_t index = nextFormat_++;
        Chunk& chunk = slot(index);
        chunk.state = Chunk::State::formatting;
        lock.unlock();
        format(chunk, writers);
        lock.lock();
        chunk.state = Chunk::State::formatted;
        if (index == nextWrite_) {
          textReady_.notify_one();
        }
        continue;
      }
      if (!complete_ && nextTrials_ < nextWrite_ + chunks_.size()) {
        const std::uint64_t index = nextTrials_++;
        Chunk& chunk = slot(index);
        chunk.state = Chunk::State::generating;
        lock.unlock();
        chunk.events.clear();
        chunk.totals =
            generateTrials(generator_, envelope_, index * chunkTrials, chunkTrials, chunk.events);
        lock.lock();
        chunk.state = Chunk::State::generated;
        placeReadyChunks();
        continue;
      }
      if (complete_ && nextFormat_ == nextPlace_) {
        return;  // every chunk that counts is formatted or being formatted
      }
      workReady_.wait(lock);
    }
  }

  // Places the generated chunks that follow the last placed one (lock held).
  void placeReadyChunks() {
    const std::uint64_t first = nextPlace_;
    while (!complete_ && !stopping_ && slot(nextPlace_).state == Chunk::State::generated) {
      if (totals_.trials >= maxTrials_) {
        stop("only " + std::to_string(written_) + " events in " + std::to_string(totals_.trials) +
             " trials: the window's efficiency is too low");
        return;
      }
      Chunk& chunk = slot(nextPlace_);
      chunk.place.count = static_cast<std::size_t>(
          std::min<std::uint64_t>(chunk.events.size(), wanted_ - written_));
      if (chunk.place.count > 0 && written_ + chunk.place.count == wanted_) {
        // The chunk that completes the events counts its trials through the
        // last event written, none after it: their totals again from the
        // chunk's first trial (the same sums in the same order).
        std::vector<Event> ignored;
        const std::uint64_t firstTrial = nextPlace_ * chunkTrials;
        const std::uint64_t last = chunk.events[chunk.place.count - 1].index;
        chunk.totals = generateTrials(generator_, envelope_, firstTrial,
                                      static_cast<std::size_t>(last + 1 - firstTrial), ignored);
      }
      addTotals(totals_, chunk.totals);
      chunk.place.firstNumber = written_;
      chunk.place.running = runningEstimate(totals_);
      chunk.state = Chunk::State::placed;
      written_ += chunk.place.count;
      ++nextPlace_;
      complete_ = written_ == wanted_;
    }
    if (nextPlace_ != first) {
      workReady_.notify_all();
      if (complete_) {
        textReady_.notify_one();
      }
    }
  }

  static void format(Chunk& chunk, std::vector<std::unique_ptr<EventWriter>>& writers) {
    const ChunkPlace& p = chunk.place;
    chunk.texts.resize(writers.size());
    for (std::size_t k = 0; k < writers.size(); ++k) {
      for (std::size_t i = 0; i < p.count; ++i) {
        writers[k]->write(chunk.events[i], p.firstNumber + i, p.running);
      }
      chunk.texts[k] = writers[k]->take();
    }
  }

  const Generator& generator_;
  const double envelope_;
  const std::uint64_t wanted_;
  const std::uint64_t maxTrials_;
  std::mutex mutex_;
  std::condition_variable workReady_;  // a chunk to format, room for trials, or the end
  std::condition_variable textReady_;  // the next chunk's text, or the end
  std::vector<Chunk> chunks_;          // chunk k in chunks_[k % size]
  std::uint64_t nextTrials_ = 0;       // the next chunk whose trials a worker takes
  std::uint64_t nextPlace_ = 0;        // the next chunk to place
  std::uint64_t nextFormat_ = 0;       // the next placed chunk whose text a worker takes
  std::uint64_t nextWrite_ = 0;        // the next chunk to write
  TrialTotals totals_;                 // of the chunks placed
  std::uint64_t written_ = 0;          // events of the chunks placed
  bool complete_ = false;              // the chunks placed have all the events
  bool stopping_ = false;
  std::string error_;
};

}  // namespace

ChunkRunResult runOrderedChunks(const Generator& generator, double envelope_nb,
                                std::uint64_t wanted, std::uint64_t maxTrials,
                                std::vector<std::vector<std::unique_ptr<EventWriter>>>& writers,
                                const WriteOut& writeOut) {
  return ChunkRun(generator, envelope_nb, wanted, maxTrials).run(writers, writeOut);
}

}  // namespace pep
