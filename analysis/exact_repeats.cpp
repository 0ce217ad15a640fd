#include "analysis/exact_repeats.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace {

constexpr std::uint64_t kWindow = kHashWindow;
constexpr std::uint64_t kHashBase = 0x100000001B3ULL;
// Lags voted for by the most windows that are checked frame by frame.
constexpr std::size_t kExactCandidates = 32;

std::uint64_t Mix(std::uint64_t h) {
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDULL;
  h ^= h >> 33;
  return h;
}

// Frames of up to 8 bytes (mono and stereo up to 32 bits) make one word and
// one multiplication; wider ones are folded 8 bytes at a time.
inline std::uint64_t FrameHash(const char* p, std::uint32_t size) {
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  std::uint64_t h = 0x9E3779B97F4A7C15ULL;
  while (size > 8) {
    std::uint64_t word;
    std::memcpy(&word, u, 8);
    h = Mix(h ^ word);
    u += 8;
    size -= 8;
  }
  std::uint64_t word = 0;
  for (std::uint32_t i = 0; i < size; ++i)
    word |= static_cast<std::uint64_t>(u[i]) << (8 * i);
  h = (h ^ word) * 0xD6E8FEB86659FD93ULL;
  return h ^ (h >> 32);
}

// Window hashes of anchor positions, the first of each hash kept. Every
// frame of the rip is looked up, and in a lossy rip almost none is there: a
// bit per hash in a filter sixteen bits an anchor wide (a cache's worth for
// an hour's rip, where the table is tens of megabytes) answers most lookups
// without touching the table.
class CAnchorTable final {
public:
  explicit CAnchorTable(std::uint64_t anchors) {
    std::uint64_t size = 16;
    while (size < 2 * anchors)
      size *= 2;
    m_keys.resize(size);
    m_positions.resize(size);
    m_mask = size - 1;
    m_filter.resize(size / 8);
    m_filterMask = size * 8 - 1;
  }

  void Insert(std::uint64_t key, std::uint64_t position) {
    const std::uint64_t bit = (key >> 32) & m_filterMask;
    m_filter[bit / 64] |= std::uint64_t{1} << (bit % 64);
    std::uint64_t i = key & m_mask;
    for (; m_positions[i] != 0; i = (i + 1) & m_mask) {
      if (m_keys[i] == key)
        return;
    }
    m_keys[i] = key;
    m_positions[i] = position + 1;
  }

  // The anchor's position + 1, or 0 for none.
  [[nodiscard]] std::uint64_t Find(std::uint64_t key) const {
    const std::uint64_t bit = (key >> 32) & m_filterMask;
    if ((m_filter[bit / 64] >> (bit % 64) & 1) == 0)
      return 0;
    for (std::uint64_t i = key & m_mask; m_positions[i] != 0; i = (i + 1) & m_mask) {
      if (m_keys[i] == key)
        return m_positions[i];
    }
    return 0;
  }

private:
  std::vector<std::uint64_t> m_keys;
  std::vector<std::uint64_t> m_positions;
  std::uint64_t m_mask = 0;
  std::vector<std::uint64_t> m_filter;
  std::uint64_t m_filterMask = 0;
};

struct Vote {
  std::uint64_t count = 0;
  std::uint64_t first = 0;
  std::uint64_t last = 0;
};

// Every window of kWindow frames looked up among the windows at multiples of
// kWindow before it; an equal one votes for the lag between them. Windows of
// one repeated frame (silence) vote for nothing.
std::unordered_map<std::uint64_t, Vote> VoteLags(const Frames& f) {
  std::unordered_map<std::uint64_t, Vote> votes;
  if (f.count < 2 * kWindow)
    return votes;
  CAnchorTable anchors(f.count / kWindow + 1);
  // The hashes of the window's frames, each frame hashed once; a frame whose
  // hash differs from the one before differs from it.
  std::vector<std::uint64_t> ring(kWindow);
  std::uint64_t topPower = 1;
  std::uint64_t hash = 0;
  std::uint64_t lastChange = 0;
  for (std::uint64_t i = 0; i < kWindow; ++i) {
    if (i > 0)
      topPower *= kHashBase;
    ring[i] = FrameHash(f.At(i), f.size);
    hash = hash * kHashBase + ring[i];
    if (i > 0 && ring[i] != ring[i - 1])
      lastChange = i;
  }
  const std::uint64_t minPeriod = MinPeriod(f);
  for (std::uint64_t u = 0;; ++u) {
    const bool flat = lastChange <= u;
    if (!flat) {
      const std::uint64_t found = anchors.Find(hash);
      if (found != 0 && u - (found - 1) >= minPeriod) {
        Vote& vote = votes[u - (found - 1)];
        if (vote.count++ == 0)
          vote.first = found - 1;
        vote.last = found - 1;
      }
      if (u % kWindow == 0)
        anchors.Insert(hash, u);
    }
    const std::uint64_t next = u + kWindow;
    if (next >= f.count)
      break;
    const std::uint64_t previous = ring[(next - 1) % kWindow];
    const std::uint64_t entering = FrameHash(f.At(next), f.size);
    hash = (hash - ring[u % kWindow] * topPower) * kHashBase + entering;
    ring[next % kWindow] = entering;
    if (entering != previous)
      lastChange = next;
  }
  return votes;
}

// Equal leading bytes of a and b, up to count.
std::uint64_t SameForward(const char* a, const char* b, std::uint64_t count) {
  constexpr std::uint64_t kChunk = 4096;
  std::uint64_t done = 0;
  while (done + kChunk <= count && std::memcmp(a + done, b + done, kChunk) == 0)
    done += kChunk;
  while (done < count && a[done] == b[done])
    ++done;
  return done;
}

// Equal bytes right before a and b, up to count.
std::uint64_t SameBackward(const char* a, const char* b, std::uint64_t count) {
  constexpr std::uint64_t kChunk = 4096;
  std::uint64_t done = 0;
  while (done + kChunk <= count && std::memcmp(a - done - kChunk, b - done - kChunk, kChunk) == 0)
    done += kChunk;
  while (done < count && a[-1 - static_cast<std::int64_t>(done)] == b[-1 - static_cast<std::int64_t>(done)])
    ++done;
  return done;
}

// The longest stretch around frame t where frames equal those `period` on.
Repeat ExactRun(const Frames& f, std::uint64_t period, std::uint64_t t) {
  const std::uint64_t limit = f.count - period;
  Repeat r;
  r.period = period;
  r.confidence = 1;
  r.start = t - SameBackward(f.At(t), f.At(t + period), t * f.size) / f.size;
  r.end = t + SameForward(f.At(t), f.At(t + period), (limit - t) * f.size) / f.size;
  return r;
}

} // namespace

std::vector<Repeat> ExactRepeats(const Frames& f) {
  std::vector<std::pair<std::uint64_t, Vote>> lags;
  for (const auto& entry : VoteLags(f))
    lags.emplace_back(entry);
  const std::size_t kept = std::min(lags.size(), kExactCandidates);
  std::partial_sort(lags.begin(), lags.begin() + static_cast<std::ptrdiff_t>(kept), lags.end(),
                    [](const auto& a, const auto& b) { return a.second.count > b.second.count; });
  std::vector<Repeat> repeats;
  for (std::size_t i = 0; i < kept; ++i) {
    const auto& [period, vote] = lags[i];
    Repeat r = ExactRun(f, period, vote.first);
    if (r.end < r.start + period)
      r = ExactRun(f, period, vote.last);
    repeats.push_back(r);
  }
  return repeats;
}
