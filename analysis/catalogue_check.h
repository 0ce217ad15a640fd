#pragma once

#include "analysis/format_refusals.h"
#include "catalogue/catalogue.h"
#include "platform/io/block_reads.h"
#include "platform/io/data_file.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// What can be wrong with a track that the player would only let one hear.
enum class CheckKind {
  MissingFile,      // a data file the loader cannot open
  PastEnd,          // a segment reaches past the end of its file
  PartialFrame,     // a segment's length is not a whole number of frames
  UnplayableFormat, // the album's format cannot be opened by the device
  IntroSkipped,     // intro offset 0 with a length: the player skips it
  SeamClick,        // the loop's last frame does not lead into its first
  ShortLoop,        // a loop shorter than 50 ms
};

// The kind as the check prints it: "missing-file", "past-end", ...
const char* CheckKindName(CheckKind kind);

struct CheckProblem {
  std::uint32_t album = 0;
  std::uint32_t track = 0;
  std::optional<std::size_t> segment; // kIntro or kLoop; none for the track
  CheckKind kind = CheckKind::MissingFile;
  std::string detail; // UTF-8
};

// Checks tracks without playing them: data files are opened as the loader
// opens them, and of the samples only the frames around each loop's seam are
// read (an album's seams at once, read, not mapped), so a large catalogue
// checks in about the time it lists.
class CCatalogueCheck final {
public:
  CCatalogueCheck();
  // Checks that share what the device refuses, and the blocks of data files
  // read, with others on other threads.
  CCatalogueCheck(CFormatRefusals& refusals, CBlockReads& reads);
  CCatalogueCheck(const CCatalogueCheck&) = delete;
  CCatalogueCheck& operator=(const CCatalogueCheck&) = delete;

  // Appends the problems of every track of the album, in track order.
  void CheckAlbum(const Album& album, std::uint32_t albumIndex, std::vector<CheckProblem>& problems);
  // The same, but while another thread asks the device whether the album's
  // format plays, the album is checked as if it did and false tells so: its
  // problems stand if the format plays (CFormatRefusals::Of), and CheckAlbum
  // tells them if it does not. The first ask loads the sound library's
  // plugins, long enough for many albums to be checked meanwhile.
  bool CheckAlbumWithoutWaiting(const Album& album, std::uint32_t albumIndex, std::vector<CheckProblem>& problems);
  // Settles an album checked without waiting, once the device has answered:
  // when it refuses the format, the album's problems from `from` on are
  // checked again with the refusal.
  void SettleAlbum(const Album& album, std::uint32_t albumIndex, std::vector<CheckProblem>& problems, std::size_t from);

private:
  struct Context;

  // The album's tracks, with why the device refuses its format (empty when
  // it plays it).
  void CheckTracks(const Album& album, std::uint32_t albumIndex, const std::string& refusal,
                   std::vector<CheckProblem>& problems);
  void CheckTrack(const Context& context, std::vector<CheckProblem>& problems);
  // Opens the data file unless it is the one open; false when it cannot be.
  bool OpenFile(const std::string& path);
  void CheckSegment(const Context& context, std::size_t segment, std::vector<CheckProblem>& problems);
  // Queues the seam's frames to be read and scored with the album's others.
  void CheckSeam(const Context& context, std::vector<CheckProblem>& problems);
  // Reads and scores the seams queued, their clicks put where each seam's
  // track had them.
  void ScoreSeams();

  // The data files opened last, most recent first: tracks mostly share one,
  // or take turns between a few.
  struct OpenedFile {
    std::string path;
    CDataFile file;
    bool opened = false;
    std::uint64_t size = 0;
  };
  static constexpr std::size_t kOpenFiles = 8;
  std::vector<std::unique_ptr<OpenedFile>> m_files;
  bool m_opened = false;
  std::uint64_t m_size = 0;
  // The seams queued: where each one's bytes lie, tail then head, in
  // m_seams, and where its problem goes. Read, not mapped: a file shrunk
  // while the check runs reads short, where a mapping's lost pages would
  // end the program.
  struct Seam {
    CDataFile* file;
    std::uint64_t tail;
    std::uint64_t head;
    std::size_t bytes;
    std::size_t at;
    PcmFormat format;
    std::uint32_t album;
    std::uint32_t track;
    std::size_t problem; // its index in the problems as they were then
  };
  std::vector<Seam> m_queued;
  std::vector<char> m_seams;
  std::vector<CheckProblem>* m_problems = nullptr;
  std::vector<CBlockReads::Piece> m_pieces;
  std::unique_ptr<CFormatRefusals> m_ownRefusals; // none when shared
  CFormatRefusals& m_refusals;
  std::unique_ptr<CBlockReads> m_ownReads; // none when shared
  CBlockReads& m_reads;
};
