// The catalogue check's reads: tracks that take turns between data files open
// each file once, seen through inotify's open events; a data file that shrinks
// while it is open reads short; an album's seams, read and scored together,
// give what its tracks checked one by one give.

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

// A problem as check prints it, its track numbered as given.
std::string Line(const CheckProblem& p, std::uint32_t track) {
  return std::to_string(track) + " " + (p.segment ? std::to_string(*p.segment) : "-") + " " + CheckKindName(p.kind) +
         ": " + p.detail + "\n";
}

TEST(CatalogueCheck, AnAlbumChecksAsItsTracksOneByOne) {
  std::string dir = (fs::temp_directory_path() / "veltrano-check-XXXXXX").string();
  ASSERT_NE(::mkdtemp(dir.data()), nullptr);
  // Ten files of a 500 Hz sine at 8000 Hz, 8-bit, each in its own phase.
  for (int f = 0; f < 10; ++f) {
    std::string data(20000, '\x80');
    for (std::size_t i = 0; i < data.size(); ++i)
      data[i] = static_cast<char>(128 + std::lround(100 * std::sin(2 * M_PI * static_cast<double>(i) / 16 + f)));
    std::ofstream(dir + "/" + std::to_string(f) + ".bin", std::ios::binary) << data;
  }
  Album album;
  album.format = CompleteFormat(8000, 1, 8);
  // Hundreds of tracks on one file, then tracks taking turns among more
  // files than are kept open; clean seams, clicks, segments past the end,
  // missing files and short loops among them.
  for (int i = 0; i < 700; ++i) {
    Track t;
    t.name = "t";
    const int file = i < 560 ? 0 : i % 10;
    t.file[kIntro] = t.file[kLoop] = dir + "/" + (i % 41 == 5 ? "none" : std::to_string(file)) + ".bin";
    const std::uint32_t start = 100 + static_cast<std::uint32_t>(i % 50) * 16;
    t.offset = {start - 100, start};
    t.length = {100, i % 3 == 0 ? 16004U : i % 17 == 0 ? 96U : 16000U};
    if (i % 7 == 0)
      t.offset[kLoop] += 4000;
    album.tracks.push_back(t);
  }
  CCatalogueCheck whole;
  std::vector<CheckProblem> problems;
  whole.CheckAlbum(album, 0, problems);
  std::string wholeLines;
  for (const CheckProblem& p : problems)
    wholeLines += Line(p, p.track);

  std::string oneByOne;
  for (std::uint32_t i = 0; i < album.tracks.size(); ++i) {
    Album one;
    one.format = album.format;
    one.tracks = {album.tracks[i]};
    CCatalogueCheck check;
    std::vector<CheckProblem> own;
    check.CheckAlbum(one, 0, own);
    for (const CheckProblem& p : own)
      oneByOne += Line(p, i);
  }
  EXPECT_EQ(wholeLines, oneByOne);
  for (const char* kind : {"seam-click", "past-end", "missing-file", "short-loop"})
    EXPECT_NE(wholeLines.find(kind), std::string::npos) << kind;
  fs::remove_all(dir);
}

} // namespace
