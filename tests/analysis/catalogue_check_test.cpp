// The catalogue check's reads: tracks that take turns between data files open
// each file once, seen through inotify's open events; a data file that shrinks
// while it is open reads short.

#include "analysis/catalogue_check.h"

#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace {

namespace fs = std::filesystem;

struct Watch {
  int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ~Watch() { ::close(fd); }
  Watch() = default;
  Watch(const Watch&) = delete;
  Watch& operator=(const Watch&) = delete;

  // Open events since the last call, by file name.
  std::map<std::string, int> Opens() {
    std::map<std::string, int> opens;
    alignas(inotify_event) char buffer[16384];
    for (;;) {
      const ssize_t got = ::read(fd, buffer, sizeof buffer);
      if (got <= 0)
        return opens;
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if ((event->mask & IN_OPEN) != 0 && event->len > 0)
          ++opens[event->name];
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
  }
};

TEST(CatalogueCheck, TracksTakingTurnsBetweenFilesOpenEachOnce) {
  std::string dir = (fs::temp_directory_path() / "veltrano-check-XXXXXX").string();
  ASSERT_NE(::mkdtemp(dir.data()), nullptr);
  Album album;
  album.format = CompleteFormat(8000, 1, 8);
  for (const char* name : {"a.bin", "b.bin", "c.bin"}) {
    std::ofstream(dir + "/" + name, std::ios::binary) << std::string(8000, '\x80');
  }
  for (int i = 0; i < 30; ++i) {
    Track t;
    t.name = "t";
    t.file[kIntro] = t.file[kLoop] = dir + "/" + "abc"[i % 3] + ".bin";
    t.offset = {100, 1000};
    t.length = {100, 4000};
    album.tracks.push_back(t);
  }
  Watch watch;
  ASSERT_GE(::inotify_add_watch(watch.fd, dir.c_str(), IN_OPEN), 0);
  CCatalogueCheck check;
  std::vector<CheckProblem> problems;
  check.CheckAlbum(album, 0, problems);
  EXPECT_TRUE(problems.empty());
  EXPECT_EQ(watch.Opens(), (std::map<std::string, int>{{"a.bin", 1}, {"b.bin", 1}, {"c.bin", 1}}));
  fs::remove_all(dir);
}

// A file stays open from album to album, so one shrunk after the first album
// is read past its new end by the second: the seam reads short and hears
// silence there, as the player does (a mapping of the file lost those pages).
TEST(CatalogueCheck, AFileShrunkWhileOpenReadsShort) {
  std::string dir = (fs::temp_directory_path() / "veltrano-check-XXXXXX").string();
  ASSERT_NE(::mkdtemp(dir.data()), nullptr);
  const std::string path = dir + "/data.bin";
  // 500 Hz at 8000 Hz, 8-bit: 16 frames a period, over five pages.
  std::string data(20000, '\x80');
  for (std::size_t i = 0; i < data.size(); ++i)
    data[i] = static_cast<char>(128 + std::lround(100 * std::sin(2 * M_PI * static_cast<double>(i) / 16)));
  std::ofstream(path, std::ios::binary) << data;
  Album album;
  album.format = CompleteFormat(8000, 1, 8);
  Track t;
  t.name = "t";
  t.file[kIntro] = t.file[kLoop] = path;
  t.offset = {100, 1000};
  // A quarter period more than whole ones: the loop's first frame is the
  // sine's zero where its peak would come.
  t.length = {100, 16004};
  album.tracks.push_back(t);
  const auto seamClicks = [](const std::vector<CheckProblem>& problems) {
    return std::count_if(problems.begin(), problems.end(),
                         [](const CheckProblem& p) { return p.kind == CheckKind::SeamClick; });
  };

  CCatalogueCheck check;
  std::vector<CheckProblem> problems;
  check.CheckAlbum(album, 0, problems);
  EXPECT_EQ(seamClicks(problems), 1);
  // Both sides of the seam now past the end: silence leads into silence.
  fs::resize_file(path, 0);
  problems.clear();
  check.CheckAlbum(album, 1, problems);
  EXPECT_EQ(seamClicks(problems), 0);
  fs::remove_all(dir);
}

} // namespace
