#include "playback/player.h"

#include "platform/audio/wave_device.h"
#include "platform/error.h"
#include "platform/text/display_text.h"
#include "playback/audio_segments.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

namespace {

template <class... Handlers>
struct Overloaded : Handlers... {
  using Handlers::operator()...;
};
template <class... Handlers>
Overloaded(Handlers...) -> Overloaded<Handlers...>;

} // namespace

CPlayer::CPlayer(const Catalogue& catalogue, CPlayerQueue& queue, CPlayerObserver& observer, RandomDraw draw)
    : m_catalogue(catalogue), m_queue(queue), m_observer(observer), m_draw(std::move(draw)) {}

CPlayer::~CPlayer() { CloseOutput(); }

RandomDraw CPlayer::DefaultDraw() {
  static const bool seeded = (std::srand(static_cast<unsigned>(std::time(nullptr))), true);
  static_cast<void>(seeded);
  return [] { return static_cast<std::uint32_t>(std::rand()); };
}

void CPlayer::SetSelection(std::int32_t album, std::int32_t track) { m_selection = {album, track}; }

void CPlayer::SetMode(PlayMode mode) {
  const PlayMode before = m_mode;
  m_mode = mode;
  if (m_playingMode != PlayMode::Loop || (before == PlayMode::Loop) == (mode == PlayMode::Loop))
    return;
  if (mode != PlayMode::Loop) {
    BreakLoop();
    if (!m_stopping)
      QueueEnding();
    return;
  }
  // Back in loop mode before the pass heard is over: the loop plays on, and
  // the ending queued behind it goes unheard (its Done is no end).
  if (!m_stopping && !m_streamed && m_output.KeepLoop())
    m_endingQueued = false;
}

void CPlayer::Unload() {
  m_stopping = true;
  m_paused = false;
  m_cancelled = m_posted;
  CloseOutput();
  for (ByteBuffer& buffer : m_buffers)
    ByteBuffer().swap(buffer);
  SetPhase(PlayerState::Stopped);
  Publish();
}

void CPlayer::ChooseTrack() {
  PostPrepare();
  Publish();
}

void CPlayer::Play() {
  if (CanStep())
    PostPrepare();
  Publish();
}

void CPlayer::Hold(bool on) {
  m_paused = on;
  m_output.Pause(m_paused);
  Publish();
}

void CPlayer::Stop() {
  m_stopping = true;
  m_paused = false;
  // What was asked for before the Stop and has not started yet never does.
  m_cancelled = m_posted;
  ResetOutput();
  SetPhase(PlayerState::Stopped);
  Publish();
}

void CPlayer::Previous() {
  Step(-1);
  Publish();
}

void CPlayer::Next() {
  Step(+1);
  Publish();
}

void CPlayer::Handle(const PlayerMessage& message) {
  std::visit(Overloaded{
                 [this](const PrepareTrackRequest& request) { OnPrepareTrack(request.serial); },
                 [this](const StartTrackRequest& request) { OnStartTrack(request.serial); },
                 [this](const WaveNotice& notice) { OnWaveNoticeHandled(notice); },
                 [this](const DecodeFailure& failed) { OnDecodeFailure(failed); },
             },
             message);
  Publish();
}

// On the device's thread: the notice waits its turn in the queue.
void CPlayer::OnWaveNotice(const WaveNotice& notice) { m_queue.Post(notice); }

PlayerState CPlayer::State() const {
  if (m_paused && (m_phase == PlayerState::Intro || m_phase == PlayerState::Loop))
    return PlayerState::Paused;
  return m_phase;
}

std::span<const char> CPlayer::Segment(std::size_t index) const {
  if (!m_filler.WaitFilled())
    return {};
  return m_buffers[index];
}

// Numbers the request, so that only the last of several pending ones starts.
void CPlayer::PostPrepare() {
  SetPhase(PlayerState::Loading);
  m_queue.Post(PrepareTrackRequest{++m_posted});
}

// Play needs a loaded piece and a choice in both lists.
bool CPlayer::CanStep() const { return IsLoaded() && m_selection.album != -1 && m_selection.track != -1; }

// Previous and Next step from the loaded piece, or, when its load or its
// decoding failed and none is loaded, from the chosen track, so that they go
// on past a piece that cannot play; both need a track chosen.
std::optional<Position> CPlayer::StepOrigin() const {
  if (m_selection.album == -1 || m_selection.track == -1)
    return std::nullopt;
  if (IsLoaded())
    return Position{m_curAlbum, m_curTrack};
  const auto album = static_cast<std::uint32_t>(m_selection.album);
  if (album >= m_catalogue.AlbumCount() ||
      static_cast<std::uint32_t>(m_selection.track) >= m_catalogue.TrackCount(album))
    return std::nullopt;
  return m_selection;
}

void CPlayer::Step(int direction) {
  const std::optional<Position> from = StepOrigin();
  if (!from)
    return;
  const std::optional<Position> next = StepPiece(m_catalogue, *from, direction, m_allAlbums);
  if (!next)
    return;
  Select(*next, next->album != from->album);
  PostPrepare();
}

// Neither cancelled by a Stop nor followed by a later request.
bool CPlayer::IsCurrent(std::uint64_t serial) const { return serial > m_cancelled && serial == m_posted; }

void CPlayer::OnPrepareTrack(std::uint64_t serial) {
  m_handled = serial;
  // A later request reads the selection again when its turn comes; only the
  // last one loads and starts, so the piece is never started twice.
  if (!IsCurrent(serial))
    return;
  try {
    LoadSelectedTrack();
  } catch (const CError& e) {
    SetPhase(PlayerState::Stopped);
    Fail(e.failure());
    return;
  }
  m_queue.Post(StartTrackRequest{serial});
}

void CPlayer::LoadSelectedTrack() {
  const std::int32_t album = m_selection.album;
  const std::int32_t track = m_selection.track;
  const std::int32_t speed = m_speed;
  // Nothing chosen to load: what played stops, as the request asked.
  if (album == -1 || track == -1) {
    m_stopping = true;
    m_paused = false;
    ResetOutput();
    return;
  }

  // The loaded piece at the same speed restarts without a new read.
  if (IsLoaded() && album == m_curAlbum && track == m_curTrack && speed == m_output.GetSpeed()) {
    m_stopping = true;
    m_paused = false;
    ResetOutput();
    return;
  }

  const Album& chosen = m_catalogue.GetAlbum(static_cast<std::uint32_t>(album));
  const Track& piece = m_catalogue.GetTrack(static_cast<std::uint32_t>(album), static_cast<std::uint32_t>(track));
  const PieceLayout layout = LayoutOf(chosen, piece);

  // The old buffers are returned while m_stopping is set, and the device is
  // stopped before the byte buffers they point into are touched. A piece of
  // the format that plays keeps its output, so no new stream opens between.
  m_stopping = true;
  m_paused = false;
  m_output.SetSpeed(speed);
  if (m_output.IsOpenFor(layout.format))
    ReleaseOutput();
  else
    CloseOutput();
  m_curTrack = track;
  m_curAlbum = album;
  m_layout = layout;
  if (!piece.source)
    m_filler.FilledOtherwise();
  // A loop without a whole frame would end as soon as it began, again and
  // again without end in loop mode: such a piece is refused before the
  // device is asked for.
  if (!piece.source && m_layout.format.nBlockAlign != 0 && m_layout.frames.loop == 0)
    throw CError(FailureKind::EmptyLoop, piece.name);
  m_output.Open(m_layout.format, this, m_passNotices);
  m_output.SetMediaName(DisplayText(piece.name));
  if (piece.source) {
    LoadAudioFile(*piece.source);
    return;
  }
  ReadTrackSegments(piece, m_layout.format.wBitsPerSample, m_buffers, m_dir);
  // Buffer 0 is the intro, buffer 1 the loop, also when the intro is not
  // played.
  m_output.Prepare(m_buffers[kIntro].data(), static_cast<std::uint32_t>(m_buffers[kIntro].size()));
  m_output.Prepare(m_buffers[kLoop].data(), static_cast<std::uint32_t>(m_buffers[kLoop].size()));
}

// A file is decoded while it plays, from its start: its buffers are sized
// first and never move, and the device plays of each only what is ready.
// Its ending is buffer 2.
void CPlayer::LoadAudioFile(const AudioSource& source) {
  const std::uint64_t frames = source.frames.intro + source.frames.loop + source.frames.ending;
  if (frames > m_decodedLimit / source.format.nBlockAlign) {
    LoadStreamed(source);
    return;
  }
  m_filler.Open(source, m_buffers, m_open);
  for (const std::size_t index : {kIntro, kLoop, kEnding})
    m_output.Prepare(m_buffers[index].data(), static_cast<std::uint32_t>(m_buffers[index].size()),
                     m_filler.Ready(index));
  CWaveDevice* const device = m_output.GetDevice();
  const std::uint64_t fill = ++m_fill;
  m_filler.Start([device] { device->MoreReady(); },
                 [this, fill](const Failure& failure) {
                   m_queue.Post(DecodeFailure{fill, failure});
                 });
}

// A piece too long to hold plays through a few slots decoded ahead of the
// output; the buffers hold nothing.
void CPlayer::LoadStreamed(const AudioSource& source) {
  m_filler.FilledOtherwise();
  for (ByteBuffer& buffer : m_buffers)
    ByteBuffer().swap(buffer);
  m_stream.Open(source, std::min(m_decodedLimit, kStreamWindow), m_open);
  m_streamed = true;
  CWaveDevice* const device = m_output.GetDevice();
  const std::uint64_t fill = ++m_fill;
  m_stream.Start(
      m_output, [device] { device->MoreReady(); },
      [this, fill](const Failure& failure) {
        m_queue.Post(DecodeFailure{fill, failure});
      });
}

// The filler wakes the device and writes into the buffers: it stops first.
// A failure it posted before is of a fill that no longer counts.
void CPlayer::CloseOutput() {
  StopFilling();
  m_output.Close();
  // No device holds the slots any more.
  m_stream.Release();
  SetOutputWaiting(false);
}

// As CloseOutput, but the device stays open, every buffer returned.
void CPlayer::ReleaseOutput() {
  StopFilling();
  m_output.UnprepareAll();
  m_stream.Release();
}

void CPlayer::StopFilling() {
  m_filler.Cancel();
  m_stream.Cancel();
  m_streamed = false;
  ++m_fill;
}

// The device returns every buffer; the slots of a streamed piece are then
// free and nothing of it is decoded ahead.
void CPlayer::ResetOutput() {
  m_output.Reset();
  if (m_streamed)
    m_stream.Reset();
}

void CPlayer::PlaySegment(std::uint32_t index, std::uint32_t loops) {
  if (m_streamed)
    m_stream.Play(index, loops);
  else
    m_output.Play(index, loops);
}

void CPlayer::BreakLoop() {
  if (m_streamed)
    m_stream.BreakLoop();
  else
    m_output.BreakLoop();
}

// A slot heard: what it ended of the piece is handled as the device's notice
// of that segment would be.
void CPlayer::OnStreamDone(std::uint32_t index) {
  std::vector<CPieceStream::Notice> notices;
  try {
    notices = m_stream.OnDone(index);
  } catch (const CError& e) {
    // The device took no further slot (it failed): the piece stops there.
    m_stopping = true;
    CloseOutput();
    SetPhase(PlayerState::Stopped);
    Fail(e.failure());
    return;
  }
  for (const CPieceStream::Notice& notice : notices) {
    if (!notice.pass)
      OnWaveDone(notice.segment);
    else if (m_passNotices)
      OnWavePass(notice.segment);
  }
}

void CPlayer::SetOutputWaiting(bool waiting) {
  if (waiting == m_outputWaiting)
    return;
  m_outputWaiting = waiting;
  m_observer.OnOutputWaiting(waiting);
}

// The piece stops where its decoding failed; the device never played a
// byte past it. Its buffers go, so that no Play restarts it half decoded.
void CPlayer::OnDecodeFailure(const DecodeFailure& failed) {
  if (failed.serial != m_fill)
    return;
  m_stopping = true;
  m_paused = false;
  CloseOutput();
  for (ByteBuffer& buffer : m_buffers)
    ByteBuffer().swap(buffer);
  SetPhase(PlayerState::Stopped);
  Fail(failed.failure);
}

void CPlayer::OnStartTrack(std::uint64_t serial) {
  // A Stop or a later request since the load: the piece stays unstarted.
  if (!IsCurrent(serial))
    return;
  StartTrack();
  m_stopping = false;
}

void CPlayer::StartTrack() {
  const auto album = static_cast<std::uint32_t>(m_curAlbum);
  const auto track = static_cast<std::uint32_t>(m_curTrack);
  // Only before any piece was loaded can the remembered indices name no track.
  if (!IsLoaded() || album >= m_catalogue.AlbumCount() || track >= m_catalogue.TrackCount(album)) {
    SetPhase(PlayerState::Stopped);
    return;
  }
  SetPhase(PlayerState::Stopped);
  m_loopPass = 0;
  m_endingQueued = false;
  try {
    if (m_layout.introPlays) {
      PlaySegment(kIntro, 0);
      SetPhase(PlayerState::Intro);
    }
    m_playingMode = m_mode;
    if (HasLoop()) {
      const std::uint32_t loops = m_mode == PlayMode::Loop ? LOOP_ENDLESS : m_repeat;
      PlaySegment(kLoop, loops);
      if (m_mode != PlayMode::Loop)
        QueueEnding();
    }
    m_paused = false;
  } catch (const CError& e) {
    Fail(e.failure());
    return;
  }
  if (m_phase == PlayerState::Stopped) {
    SetPhase(PlayerState::Loop);
    m_loopPass = 1;
    m_observer.OnLoopPass(m_loopPass);
  }
}

// Notices of a stream stopped, restarted or closed never count: after a
// stop or a load they are queued before the start, while the stopping flag
// is set, and they name a stream that no longer plays.
void CPlayer::OnWaveNoticeHandled(const WaveNotice& notice) {
  // The output's own state, as the device holds it now: a late notice of a
  // closed device changes nothing.
  if (notice.kind == WaveNotice::Kind::OutputWaiting || notice.kind == WaveNotice::Kind::OutputBack) {
    SetOutputWaiting(m_output.IsWaiting());
    return;
  }
  if (m_stopping || notice.generation != m_output.Generation())
    return;
  if (m_streamed) {
    // Slots are written once each: only their Done tells anything.
    if (notice.kind == WaveNotice::Kind::Done)
      OnStreamDone(notice.index);
    return;
  }
  if (notice.kind == WaveNotice::Kind::Pass)
    OnWavePass(notice.index);
  else
    OnWaveDone(notice.index);
}

void CPlayer::OnWaveDone(std::uint32_t index) {
  // A file without a loop is all intro: its end is the piece's.
  if (index == kIntro && !HasLoop()) {
    OnPieceEnd();
    return;
  }
  if (index == kIntro) {
    // A mode chosen while the intro played could not reach the endless loop
    // that was still waiting behind it.
    if (m_playingMode == PlayMode::Loop && m_mode != PlayMode::Loop) {
      BreakLoop();
      QueueEnding();
    }
    SetPhase(PlayerState::Loop);
    m_loopPass = 1;
    m_observer.OnLoopPass(m_loopPass);
    return;
  }
  // With its ending queued behind it, the loop's end is not the piece's; an
  // ending taken back unheard ends nothing.
  if ((index == kLoop && !m_endingQueued) || (index == kEnding && m_endingQueued))
    OnPieceEnd();
}

void CPlayer::OnPieceEnd() {
  // An output that failed returned the loop unplayed: that is no end of the
  // piece to advance from, else every piece would fail in turn. The device
  // is closed so that the next choice opens a new one.
  if (m_output.GetDevice() != nullptr && m_output.GetDevice()->Failed()) {
    // A server that never came back is named: the piece stays chosen and
    // Play tries again.
    const std::string output = m_output.GetDevice()->GaveUpWaiting() ? m_output.OutputName() : std::string();
    m_stopping = true;
    CloseOutput();
    SetPhase(PlayerState::Stopped);
    Fail(Failure{FailureKind::PlayBuffer, std::to_string(kLoop), output});
    return;
  }
  m_endingQueued = false;
  // A piece asked for after this notice was posted takes precedence.
  if (!HasPending())
    AdvanceTrack();
}

// Behind the loop, so that it follows the last pass without a gap: when the
// loaded piece has an ending, and it is wanted, and not already queued.
void CPlayer::QueueEnding() {
  if (!m_playEnding || m_endingQueued || (!m_streamed && m_output.GetBufferCount() <= kEnding) ||
      m_layout.frames.ending == 0)
    return;
  try {
    PlaySegment(kEnding, 0);
    m_endingQueued = true;
  } catch (const CError& e) {
    Fail(e.failure());
  }
}

bool CPlayer::HasLoop() const { return m_layout.loops; }

void CPlayer::OnWavePass(std::uint32_t index) {
  if (index != kLoop)
    return;
  ++m_loopPass;
  m_observer.OnLoopPass(m_loopPass);
}

void CPlayer::AdvanceTrack() {
  const PlayMode mode = m_mode;
  m_playingMode = mode;
  if (mode == PlayMode::Loop) {
    try {
      // A file without a loop plays again whole.
      PlaySegment(HasLoop() ? kLoop : kIntro, HasLoop() ? LOOP_ENDLESS : 0);
      if (!HasLoop())
        return;
    } catch (const CError& e) {
      SetPhase(PlayerState::Stopped);
      Fail(e.failure());
      return;
    }
    ++m_loopPass;
    m_observer.OnLoopPass(m_loopPass);
    return;
  }
  const std::optional<Position> next = NextPiece(m_catalogue, {m_curAlbum, m_curTrack}, mode, m_allAlbums, m_draw);
  if (!next) {
    SetPhase(PlayerState::Stopped);
    return;
  }
  Select(*next, true);
  PostPrepare();
}

void CPlayer::Select(Position at, bool albumChosen) {
  if (albumChosen)
    m_selection.album = at.album;
  const bool exists = m_selection.album >= 0 && at.track >= 0 &&
                      static_cast<std::uint32_t>(m_selection.album) < m_catalogue.AlbumCount() &&
                      static_cast<std::uint32_t>(at.track) <
                          m_catalogue.TrackCount(static_cast<std::uint32_t>(m_selection.album));
  m_selection.track = exists ? at.track : -1;
  m_observer.OnSelectionChanged(m_selection, albumChosen);
}

void CPlayer::Fail(const Failure& failure) {
  Publish();
  m_observer.OnFailure(failure);
}

void CPlayer::SetPhase(PlayerState phase) { m_phase = phase; }

void CPlayer::Publish() {
  const PlayerState now = State();
  if (now == m_published)
    return;
  m_published = now;
  m_observer.OnStateChanged(now);
}
