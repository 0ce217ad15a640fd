#include "analysis/album_check_pool.h"

#include <sched.h>

#include <algorithm>
#include <utility>

namespace {

// Threads at most: the reads and the scores of a catalogue's seams keep a
// few processors busy, not many.
constexpr int kMaxThreads = 4;
// Albums read ahead of the checks, per thread, before the reading thread
// checks one itself.
constexpr std::size_t kAhead = 4;

int Processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) != 0)
    return 1;
  return CPU_COUNT(&set);
}

} // namespace

CAlbumCheckPool::CAlbumCheckPool() : m_own(std::make_unique<CCatalogueCheck>(m_refusals, m_reads)) {
  // The caller's thread reads the catalogue, then checks with the others.
  const int threads = std::min(Processors(), kMaxThreads) - 1;
  for (int i = 0; i < threads; ++i)
    m_threads.emplace_back([this] { Work(); });
}

CAlbumCheckPool::~CAlbumCheckPool() {
  {
    const std::lock_guard lock(m_mutex);
    m_stop = true;
  }
  m_queued.notify_all();
  for (std::thread& thread : m_threads)
    thread.join();
}

void CAlbumCheckPool::Check(CCatalogueCheck& check, Job& job) {
  try {
    job.provisional = !check.CheckAlbumWithoutWaiting(job.album, job.index, job.problems);
  } catch (...) {
    job.failure = std::current_exception();
  }
}

void CAlbumCheckPool::Settle(Job& job) {
  if (!job.provisional || job.failure)
    return;
  job.provisional = false;
  try {
    m_own->SettleAlbum(job.album, job.index, job.problems, 0);
  } catch (...) {
    job.failure = std::current_exception();
    m_own = std::make_unique<CCatalogueCheck>(m_refusals, m_reads);
  }
}

void CAlbumCheckPool::Add(Album&& album) {
  auto job = std::make_unique<Job>();
  job->album = std::move(album);
  job->index = m_albums++;
  if (m_threads.empty()) {
    Check(*m_own, *job);
    job->done = true;
    m_jobs.push_back(std::move(job));
    return;
  }
  std::unique_lock lock(m_mutex);
  m_jobs.push_back(std::move(job));
  m_queued.notify_one();
  // Albums read far ahead of the checks wait in memory: this thread checks
  // one of them before it reads on.
  if (m_jobs.size() - m_next > kAhead * m_threads.size())
    CheckUntaken(lock, m_own);
}

void CAlbumCheckPool::CheckUntaken(std::unique_lock<std::mutex>& lock, std::unique_ptr<CCatalogueCheck>& check) {
  Job& job = *m_jobs[m_next++];
  lock.unlock();
  Check(*check, job);
  // A check that threw may have left reads half done: the next album
  // starts afresh.
  if (job.failure)
    check = std::make_unique<CCatalogueCheck>(m_refusals, m_reads);
  lock.lock();
  job.done = true;
}

void CAlbumCheckPool::Work() {
  auto check = std::make_unique<CCatalogueCheck>(m_refusals, m_reads);
  std::unique_lock lock(m_mutex);
  for (;;) {
    m_queued.wait(lock, [this] { return m_stop || m_next < m_jobs.size(); });
    if (m_stop)
      return;
    CheckUntaken(lock, check);
    m_checked.notify_all();
  }
}

void CAlbumCheckPool::Deliver(const Sink& sink, bool all) {
  for (;;) {
    std::unique_ptr<Job> job;
    {
      std::unique_lock lock(m_mutex);
      if (m_failed || m_jobs.empty())
        return;
      if (!m_jobs.front()->done && !all)
        return;
      if (!m_jobs.front()->done && m_next < m_jobs.size()) {
        // Rather than wait, this thread checks an album no other took.
        CheckUntaken(lock, m_own);
        continue;
      }
      m_checked.wait(lock, [this] { return m_jobs.front()->done; });
      job = std::move(m_jobs.front());
      m_jobs.pop_front();
      // An album checked on a thread was taken first; without threads none is.
      m_next -= std::min<std::size_t>(m_next, 1);
    }
    Settle(*job);
    if (job->failure) {
      {
        const std::lock_guard lock(m_mutex);
        m_failed = true;
        // The albums after it that no thread took are not checked; those
        // being checked stay until their threads let go of them.
        m_jobs.erase(m_jobs.begin() + static_cast<std::ptrdiff_t>(m_next), m_jobs.end());
      }
      std::rethrow_exception(job->failure);
    }
    sink(job->album, job->problems);
  }
}
