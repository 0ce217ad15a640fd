/*
 * Builds an album's problem list from its format, its tracks' offsets and lengths, the sizes of
 * the data files and a few frames on both sides of each loop point. For each track, OpenFile sets
 * m_opened and m_size from the front of m_files, and CheckSegment and CheckSeam then rely on that
 * front entry. Seams are only queued at first; ScoreSeams reads them in one batch when the album
 * ends, the queue is full or a file has to close. Its clicks go into the list m_problems points
 * at, which CheckTracks sets for the time it runs.
 */
#include "analysis/catalogue_check.h"

#include "analysis/seam_score.h"
#include "platform/audio/wave_device.h"
#include "platform/text/display_text.h"
#include "playback/track_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <span>

namespace {

// Frames read on each side of a seam.
constexpr std::uint64_t kSeamFrames = 256;
// Seams read at once: an album's, or a few hundred of a long one.
constexpr std::size_t kQueuedSeams = 512;
constexpr std::uint32_t kShortLoopMs = 50;

// Indexed by segment, so the order has to match kIntro and kLoop.
const char* const kSegmentNames[] = {"intro", "loop"};
const std::string kNoRefusal;

// Why the loader's open fails, in the words users look for.
std::string OpenFailure(const std::string& path) {
  struct stat st {};
  if (::stat(ToSystemPath(path).c_str(), &st) != 0)
    return std::strerror(errno);
  if (S_ISDIR(st.st_mode))
    return "a directory";
  // Has to come before the open below, which would block on a FIFO until something opened it for
  // writing.
  if (S_ISFIFO(st.st_mode))
    return "a FIFO";
  if (!S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode))
    return "not a file that seeks";
  const int fd = ::open(ToSystemPath(path).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return std::strerror(errno);
  ::close(fd);
  // Reached when this second look can open a file that the loader's open did not.
  return "cannot be read";
}

std::string Format(const char* pattern, auto... values) {
  // Longer text is cut at 255 bytes, so paths and refusals of unknown length are joined on
  // outside.
  char text[256];
  std::snprintf(text, sizeof text, pattern, values...);
  return text;
}

} // namespace

// Holds references only, so the album and the refusal must outlive it; CheckTracks builds one for
// the length of each CheckTrack call.
struct CCatalogueCheck::Context {
  const Album& album;
  const Track& track;
  std::uint32_t albumIndex;
  std::uint32_t trackIndex;
  const std::string& refusal; // why play cannot open the album's format; empty when it can
  bool playable;

  void Add(std::vector<CheckProblem>& problems, std::optional<std::size_t> segment, CheckKind kind,
           std::string detail) const {
    problems.push_back({albumIndex, trackIndex, segment, kind, std::move(detail)});
  }
  // The player never queues an intro at offset 0, so nothing in it is heard.
  [[nodiscard]] bool Heard(std::size_t segment) const { return segment == kLoop || track.offset[kIntro] != 0; }
};

const char* CheckKindName(CheckKind kind) {
  switch (kind) {
  case CheckKind::MissingFile: return "missing-file";
  case CheckKind::PastEnd: return "past-end";
  case CheckKind::PartialFrame: return "partial-frame";
  case CheckKind::UnplayableFormat: return "unplayable-format";
  case CheckKind::IntroSkipped: return "intro-skipped";
  case CheckKind::SeamClick: return "seam-click";
  case CheckKind::ShortLoop: return "short-loop";
  }
  return "";
}

void CCatalogueCheck::CheckAlbum(const Album& album, std::uint32_t albumIndex, std::vector<CheckProblem>& problems) {
  // Problems already in the list belong to the caller: with 3 there, settling may erase from index
  // 3 on and no earlier.
  const std::size_t before = problems.size();
  if (!CheckAlbumWithoutWaiting(album, albumIndex, problems))
    SettleAlbum(album, albumIndex, problems, before);
}

void CCatalogueCheck::SettleAlbum(const Album& album, std::uint32_t albumIndex, std::vector<CheckProblem>& problems,
                                  std::size_t from) {
  const std::string& refusal = m_refusals.Of(album.format);
  if (refusal.empty())
    return;
  // A check made as if the format played may hold seam and short-loop problems and lacks the
  // refusal, so all of it is replaced. Everything from `from` to the end goes, so no other album's
  // problems may follow.
  problems.erase(problems.begin() + static_cast<std::ptrdiff_t>(from), problems.end());
  CheckTracks(album, albumIndex, refusal, problems);
}

bool CCatalogueCheck::CheckAlbumWithoutWaiting(const Album& album, std::uint32_t albumIndex,
                                               std::vector<CheckProblem>& problems) {
  const std::string* refusal = m_refusals.UnlessAsking(album.format);
  // A format the device cannot even be given waits for its answer: its
  // frames may have no size to count the tracks' lengths in.
  if (!refusal && !CWaveDevice::IsPlayable(album.format))
    refusal = &m_refusals.Of(album.format);
  // An empty refusal is what makes a context playable, so an album still waiting for its answer
  // gets the full set of checks.
  CheckTracks(album, albumIndex, refusal ? *refusal : kNoRefusal, problems);
  return refusal != nullptr;
}

void CCatalogueCheck::CheckTracks(const Album& album, std::uint32_t albumIndex, const std::string& refusal,
                                  std::vector<CheckProblem>& problems) {
  // OpenFile may have to score seams and is not handed the list, so ScoreSeams finds it here.
  m_problems = &problems;
  for (std::size_t j = 0; j < album.tracks.size(); ++j)
    CheckTrack({album, album.tracks[j], albumIndex, static_cast<std::uint32_t>(j), refusal, refusal.empty()}, problems);
  // Queued seams hold indexes into this album's list, so none may be left for the next album.
  ScoreSeams();
  m_problems = nullptr;
}

void CCatalogueCheck::CheckTrack(const Context& context, std::vector<CheckProblem>& problems) {
  const Track& track = context.track;
  const PcmFormat& f = context.album.format;
  if (!context.playable)
    context.Add(problems, std::nullopt, CheckKind::UnplayableFormat,
                Format("SAMPLE=%u CHANNEL=%u BIT=%u cannot be played (", f.nSamplesPerSec, unsigned{f.nChannels},
                       unsigned{f.wBitsPerSample}) +
                    context.refusal + ")");
  if (track.offset[kIntro] == 0 && track.length[kIntro] != 0)
    context.Add(problems, kIntro, CheckKind::IntroSkipped,
                Format("intro offset 0 with length %u: the player plays the loop only", track.length[kIntro]));
  // With one file for both segments, a failed open is reported once, for the track and not for a
  // segment.
  const bool shared = track.file[kIntro] == track.file[kLoop];
  for (const std::size_t segment : {kIntro, kLoop}) {
    // m_opened still tells of the intro's open here. A shared file that did open goes through
    // OpenFile again, which finds it at the front.
    if (segment == kLoop && shared && !m_opened)
      break;
    if (!OpenFile(track.file[segment])) {
      context.Add(problems, shared ? std::nullopt : std::optional<std::size_t>(segment), CheckKind::MissingFile,
                  "cannot open " + DisplayText(track.file[segment]) + ": " + OpenFailure(track.file[segment]));
      continue;
    }
    CheckSegment(context, segment, problems);
    if (segment == kLoop && context.playable)
      CheckSeam(context, problems);
  }
  if (!context.playable)
    return;
  // Formats that do not play have left by now, as their block align may be no divisor. A loop
  // whose file is missing still gets here, since only its length counts.
  const std::uint64_t frames = track.length[kLoop] / f.nBlockAlign;
  // Compared in whole numbers, so nothing is rounded at the limit: at 44100 Hz the right side is
  // 2205000, so 2204 frames are too short and 2205 are not.
  if (frames * 1000 < std::uint64_t{kShortLoopMs} * f.nSamplesPerSec)
    context.Add(problems, kLoop, CheckKind::ShortLoop,
                Format("loop of %llu frames, %.1f ms at %u Hz", static_cast<unsigned long long>(frames),
                       static_cast<double>(frames) * 1000.0 / f.nSamplesPerSec, f.nSamplesPerSec));
}

// Members are initialised in the order they are declared, so each owner must stay declared before
// the reference bound to it.
CCatalogueCheck::CCatalogueCheck()
    : m_ownRefusals(std::make_unique<CFormatRefusals>()), m_refusals(*m_ownRefusals),
      m_ownReads(std::make_unique<CBlockReads>()), m_reads(*m_ownReads) {}

CCatalogueCheck::CCatalogueCheck(CFormatRefusals& refusals, CBlockReads& reads)
    : m_refusals(refusals), m_reads(reads) {}

bool CCatalogueCheck::OpenFile(const std::string& path) {
  const auto open = std::find_if(m_files.begin(), m_files.end(), [&](const auto& f) { return f->path == path; });
  if (open != m_files.end()) {
    // Most recently used first: the least used one is closed for a new one.
    std::rotate(m_files.begin(), open, open + 1);
  } else {
    if (m_files.size() == kOpenFiles) {
      // Its seams are read before it closes.
      ScoreSeams();
      m_files.pop_back();
    }
    // Held by pointer because queued seams keep the address of `file`, which must not move when
    // the list is rotated or grows.
    auto file = std::make_unique<OpenedFile>();
    file->path = path;
    // A failed open is kept in the list too, with size 0, so tracks naming the same missing file
    // do not try it again while it stays there.
    file->opened = file->file.Open(path, ToSystemPath(path));
    file->size = file->opened ? file->file.Size() : 0;
    m_files.insert(m_files.begin(), std::move(file));
  }
  m_opened = m_files.front()->opened;
  m_size = m_files.front()->size;
  return m_opened;
}

void CCatalogueCheck::CheckSegment(const Context& context, std::size_t segment, std::vector<CheckProblem>& problems) {
  if (!context.Heard(segment))
    return;
  const std::uint64_t offset = context.track.offset[segment];
  const std::uint64_t length = context.track.length[segment];
  const std::uint64_t end = offset + length;
  if (length > 0 && end > m_size) {
    // Capped at the length for a segment that starts past the end. In a 1000-byte file, offset 900
    // with length 200 gives 100 silent bytes; offset 1500 with length 200 gives 700, cut to 200.
    const std::uint64_t silent = std::min(length, end - m_size);
    context.Add(problems, segment, CheckKind::PastEnd,
                Format("%s ends at byte %llu of a %llu-byte file: %llu bytes play as silence", kSegmentNames[segment],
                       static_cast<unsigned long long>(end), static_cast<unsigned long long>(m_size),
                       static_cast<unsigned long long>(silent)));
  }
  const std::uint16_t align = context.album.format.nBlockAlign;
  // `playable` is tested first so that a refused format's block align is never divided by. A
  // length of 1002 with align 4 leaves 2 bytes over.
  if (context.playable && length % align != 0)
    context.Add(problems, segment, CheckKind::PartialFrame,
                Format("%s length %llu is not a multiple of the block align %u: the last %llu bytes are never heard",
                       kSegmentNames[segment], static_cast<unsigned long long>(length), unsigned{align},
                       static_cast<unsigned long long>(length % align)));
}

void CCatalogueCheck::CheckSeam(const Context& context, std::vector<CheckProblem>& problems) {
  const PcmFormat& f = context.album.format;
  const std::uint64_t frames = context.track.length[kLoop] / f.nBlockAlign;
  // At most half the loop, so that tail and head do not overlap: a loop of 300 frames gives 150 a
  // side. Loops under 8 frames are not scored.
  const std::uint64_t side = std::min(kSeamFrames, frames / 2);
  if (side < 4)
    return;
  const std::uint64_t bytes = side * f.nBlockAlign;
  const std::uint64_t offset = context.track.offset[kLoop];
  // Must run before problems.size() is taken below, because scoring inserts clicks into the same
  // list and shifts what follows.
  if (m_queued.size() == kQueuedSeams)
    ScoreSeams();
  // Each seam takes its tail and then its head, so with 256 frames of 4 bytes the first lies at 0
  // and the next at 2048.
  const std::size_t at = m_queued.empty() ? 0 : m_queued.back().at + 2 * m_queued.back().bytes;
  // The tail ends at the last whole frame: offset 0, length 4002 and align 4 make 1000 frames, so
  // it starts at 4000 - 1024 = 2976.
  m_queued.push_back({&m_files.front()->file, offset + frames * f.nBlockAlign - bytes, offset, bytes, at, f,
                      context.albumIndex, context.trackIndex, problems.size()});
}

void CCatalogueCheck::ScoreSeams() {
  if (m_queued.empty())
    return;
  const Seam& last = m_queued.back();
  // Has to grow before the pieces below take pointers into it; it does not shrink, so later
  // batches reuse the room.
  if (m_seams.size() < last.at + 2 * last.bytes)
    m_seams.resize(last.at + 2 * last.bytes);
  m_pieces.clear();
  for (const Seam& seam : m_queued) {
    m_pieces.push_back({seam.file, seam.tail, m_seams.data() + seam.at, seam.bytes});
    m_pieces.push_back({seam.file, seam.head, m_seams.data() + seam.at + seam.bytes, seam.bytes});
  }
  // Two counts a seam, in the order the pieces were pushed: got[2 * i] for the tail, got[2 * i +
  // 1] for the head.
  const std::vector<std::size_t> got = m_reads.Read(m_pieces);
  std::vector<std::optional<double>> scores(m_queued.size());
  const auto side = [this](std::size_t i, std::size_t part) {
    const Seam& seam = m_queued[i];
    return std::span<const char>(m_seams.data() + seam.at + part * seam.bytes, seam.bytes);
  };
  for (std::size_t i = 0; i < m_queued.size(); ++i) {
    const Seam& seam = m_queued[i];
    // Past the end of the file the player hears silence, and so does the check.
    const char silence = SilenceByte(seam.format.wBitsPerSample);
    char* const tail = m_seams.data() + seam.at;
    std::fill(tail + got[2 * i], tail + seam.bytes, silence);
    std::fill(tail + seam.bytes + got[2 * i + 1], tail + 2 * seam.bytes, silence);
  }
  // Two at a time where they share a format.
  for (std::size_t i = 0; i < m_queued.size();) {
    const PcmFormat& f = m_queued[i].format;
    // The queue is emptied for each album and an album has one format, so usually only the last of
    // an odd number stays single: five seams go as 2, 2 and 1.
    const bool pair = i + 1 < m_queued.size() && m_queued[i + 1].format.nChannels == f.nChannels &&
                      m_queued[i + 1].format.wBitsPerSample == f.wBitsPerSample &&
                      m_queued[i + 1].format.nBlockAlign == f.nBlockAlign;
    if (!pair) {
      scores[i] = SeamClick(side(i, 0), side(i, 1), f);
      ++i;
      continue;
    }
    const auto two = SeamClicks({side(i, 0), side(i + 1, 0)}, {side(i, 1), side(i + 1, 1)}, f);
    scores[i] = two[0];
    scores[i + 1] = two[1];
    i += 2;
  }
  std::vector<CheckProblem> clicks;
  // Places in the list as it stood when each seam was queued, in rising order. For clicks at 2 and
  // 5, the one at 5 goes in first; starting with 2 would leave the other one place early.
  std::vector<std::size_t> where;
  for (std::size_t i = 0; i < m_queued.size(); ++i) {
    const Seam& seam = m_queued[i];
    if (const auto& score = scores[i]) {
      clicks.push_back({seam.album, seam.track, kLoop, CheckKind::SeamClick,
                        Format("the step from the loop's last frame to its first scores %.1f (above %.0f): the loop "
                               "point is off",
                               *score, kSeamClickScore)});
      where.push_back(seam.problem);
    }
  }
  m_queued.clear();
  // From the last, so that each goes where its track's problems stood.
  for (std::size_t i = clicks.size(); i-- > 0;)
    m_problems->insert(m_problems->begin() + static_cast<std::ptrdiff_t>(where[i]), std::move(clicks[i]));
}
