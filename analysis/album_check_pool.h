#pragma once

#include "analysis/catalogue_check.h"
#include "analysis/format_refusals.h"
#include "catalogue/catalogue.h"
#include "platform/io/block_reads.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// Checks the albums of a catalogue on a few threads at once, each with a
// check of its own (its open files, its reads), and hands their problems back
// in the order the albums came, so that what is shown does not depend on
// which thread checked what. The caller's thread reads the catalogue and
// checks too once it waits for the rest; with one processor it checks the
// albums as they come.
class CAlbumCheckPool final {
public:
  using Sink = std::function<void(const Album& album, const std::vector<CheckProblem>& problems)>;

  // As many threads as the processors the program may run on, at most a few.
  CAlbumCheckPool();
  ~CAlbumCheckPool();
  CAlbumCheckPool(const CAlbumCheckPool&) = delete;
  CAlbumCheckPool& operator=(const CAlbumCheckPool&) = delete;

  // Queues the catalogue's next album.
  void Add(Album&& album);
  // Hands the albums checked to `sink` in their order, as far as they are
  // done; with `all`, every album queued. When the check of an album threw,
  // that is thrown again in its turn, and the albums after it are dropped.
  void Deliver(const Sink& sink, bool all);

private:
  struct Job {
    Album album;
    std::uint32_t index = 0;
    std::vector<CheckProblem> problems;
    std::exception_ptr failure;
    bool done = false;
    bool provisional = false; // checked as playable while the device was asked
  };
  void Work();
  // Checks the first album no thread took, on this thread with `check`;
  // `lock` held, let go while it checks.
  void CheckUntaken(std::unique_lock<std::mutex>& lock, std::unique_ptr<CCatalogueCheck>& check);
  static void Check(CCatalogueCheck& check, Job& job);
  // A job checked as playable while its format was being asked about stands
  // when the format plays, and is checked again on this thread if not.
  void Settle(Job& job);

  std::mutex m_mutex;
  std::condition_variable m_queued; // a job to take, or the end
  std::condition_variable m_checked;
  // Every album not delivered yet, in order; those from m_next on wait for a thread.
  std::deque<std::unique_ptr<Job>> m_jobs;
  std::size_t m_next = 0;
  bool m_stop = false;
  bool m_failed = false;
  std::uint32_t m_albums = 0;
  CFormatRefusals m_refusals;             // the checks' own, shared
  CBlockReads m_reads;                    // likewise
  std::unique_ptr<CCatalogueCheck> m_own; // the caller's thread's
  std::vector<std::thread> m_threads;
};
