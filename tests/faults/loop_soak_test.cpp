// An hour of the endless loop through the real player window, on a paced
// sink that runs many times faster than real time: what is heard is exactly
// the intro and then whole passes of the loop, memory stays flat, and the
// window handles nothing while the piece plays.

#include "tests/playback/player_fixture.h"

#include "tests/support/paced_sink.h"

#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <fstream>

#if defined(__SANITIZE_ADDRESS__)
#define VELTRANO_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELTRANO_ASAN 1
#endif
#endif
#if defined(VELTRANO_ASAN)
// The sanitizer runtime's count of live heap bytes.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace {

using namespace playtest;

class LoopSoakTest : public GuiTest {};

// The memory the process holds: resident pages, or under the address
// sanitizer the live heap, since its quarantine keeps freed blocks resident.
std::size_t MemoryInUse() {
#if defined(VELTRANO_ASAN)
  return __sanitizer_get_current_allocated_bytes();
#else
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0;
  std::size_t resident = 0;
  statm >> pages >> resident;
  return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
#endif
}

// Compares a stream piece by piece with intro ‖ loop × k, keeping only the
// position.
class StreamCheck {
public:
  explicit StreamCheck(const Piece& piece) : m_piece(piece) {}

  // False at the first byte that differs.
  bool Add(const std::vector<char>& bytes) {
    for (std::size_t at = 0; at < bytes.size();) {
      const std::vector<char>& part = m_position < m_piece.intro.size() ? m_piece.intro : m_piece.loop;
      const std::size_t in = m_position < m_piece.intro.size() ? m_position
                                                               : (m_position - m_piece.intro.size()) % part.size();
      const std::size_t n = std::min(part.size() - in, bytes.size() - at);
      if (!std::equal(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                      bytes.begin() + static_cast<std::ptrdiff_t>(at + n),
                      part.begin() + static_cast<std::ptrdiff_t>(in)))
        return false;
      at += n;
      m_position += n;
    }
    return true;
  }
  [[nodiscard]] std::size_t Position() const { return m_position; }

private:
  const Piece& m_piece;
  std::size_t m_position = 0;
};

TEST_F(LoopSoakTest, AnHourOfTheEndlessLoopIsExactAndCostsNothing) {
  // 16-bit mono at 8000 Hz; loop lengths that are no multiple of a period.
  const DataFile data("music.dat", 80000, 41);
  Piece piece;
  WriteCatalogue(Section("A", data.Name(), 1, 16) + data.Bgm("One", 2, 6002, 10000, 58886, &piece));
  constexpr std::size_t kBytesPerSecond = 8000 * 2;
  constexpr std::size_t kHour = 3600 * kBytesPerSecond;
  constexpr std::size_t kWarm = 300 * kBytesPerSecond; // memory is judged after five minutes

  // Periods of a second played 1200 times faster than real time: an hour
  // is three seconds of wall time.
  CPacedSinkScope sink(PacedSinkOptions{.periodFrames = 8000, .periods = 4, .speed = 1200});
  PostedCounter posted;
  CPlayerDlg player;
  StreamCheck check(piece);
  std::size_t warmResident = 0;
  std::size_t peakResident = 0;
  const auto postedNow = [&] {
    return posted.Count(Posted::Done) + posted.Count(Posted::Prepare) + posted.Count(Posted::Start);
  };
  RunDialog(player, [&](QDialog&) {
    Click(player, IDC_LOOP);
    Choose(player, IDC_ALBUM_LIST, 0);
    Choose(player, IDC_TRACK_LIST, 0);
    ASSERT_TRUE(PumpUntil([&] { return CPlayerDlgProbe::Settled(player); }));
    const int postedAtStart = postedNow();
    const int waitsAtStart = sink.Log().Waits();
    while (check.Position() < kHour) {
      // Lets the window handle whatever reaches it, then checks what was
      // heard meanwhile; the bound only keeps a broken build from hanging.
      QTest::qWait(10);
      ASSERT_TRUE(sink.Log().WaitHeard(check.Position() + 1));
      ASSERT_TRUE(check.Add(sink.Log().TakeHeard())) << "the stream went wrong within " << check.Position() << " bytes";
      const std::size_t resident = MemoryInUse();
      if (check.Position() >= kWarm && warmResident == 0)
        warmResident = resident;
      if (warmResident != 0)
        peakResident = std::max(peakResident, resident);
    }
    // The device thread sleeps between periods: a few wakes per period.
    EXPECT_LT(sink.Log().Waits() - waitsAtStart, 4 * 3600);
    EXPECT_EQ(postedNow(), postedAtStart + 1) << "the window handled the intro's notice and nothing after it";
  });
  EXPECT_LT(peakResident, warmResident + 4 * 1024 * 1024) << "memory stays flat";
  EXPECT_TRUE(ui_test::TakeDismissed().empty());
}

} // namespace
