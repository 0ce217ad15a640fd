#pragma once

#include "catalogue/catalogue.h"
#include "catalogue/piece_layout.h"
#include "platform/failure.h"
#include "playback/advance.h"
#include "playback/audio_segments.h"
#include "playback/piece_stream.h"
#include "playback/player_message.h"
#include "playback/player_observer.h"
#include "playback/segment_filler.h"
#include "playback/track_reader.h"
#include "playback/wave_out.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>

// The player without a window: the loaded piece, the wave output that plays
// it, and the advance to the next piece by the play mode.
//
// It posts its requests (PrepareTrackRequest, StartTrackRequest) to the queue, and the
// device's notices (Done, and Pass when asked for) go there too; the front
// end hands each one back to Handle in the order posted. That order is the
// stop protocol: a stop or a load sets the stopping flag before the device
// returns its buffers, the returned buffers' notices are queued before the
// start that clears it, so none of them advances; and a notice names the
// stream it was told of, so one of a stream stopped or restarted is never
// taken for the stream that plays now. A Stop cancels the requests posted
// before it that have not been handled yet.
class CPlayer final : private CWaveListener {
public:
  // The catalogue and the queue must outlive the player.
  CPlayer(const Catalogue& catalogue, CPlayerQueue& queue, CPlayerObserver& observer, RandomDraw draw = DefaultDraw());
  // Closes the device before the buffers it plays from are released.
  ~CPlayer();
  CPlayer(const CPlayer&) = delete;
  CPlayer& operator=(const CPlayer&) = delete;
  CPlayer(CPlayer&&) = delete;
  CPlayer& operator=(CPlayer&&) = delete;

  // std::rand, seeded with the time once.
  static RandomDraw DefaultDraw();

  // What the front end shows as chosen; each takes effect when next read:
  // the selection by a load, Play, Previous and Next (-1: none), the repeat
  // count by a start (0 and 1 play the loop once), the speed by a load.
  void SetSelection(std::int32_t album, std::int32_t track);
  void SetAllAlbums(bool on) { m_allAlbums = on; }
  void SetRepeat(std::uint32_t count) { m_repeat = count; }
  void SetSpeed(std::int32_t percent) { m_speed = percent; }
  // The mode read at the next start and advance. Leaving loop mode while the
  // endless loop plays ends it after the pass being played, then advances.
  void SetMode(PlayMode mode);
  // Relative data file paths start at `dir` (empty: the current directory).
  void SetDirectory(std::string dir) { m_dir = std::move(dir); }
  // Closes the device and lets the loaded piece go (before the catalogue
  // it came from changes).
  void Unload();
  // Posts the device's pass notices to the queue from the next load on.
  void SetPassNotices(bool on) { m_passNotices = on; }
  // Whether a piece from an audio file plays its ending (what follows its
  // loop) after the last pass; read when the ending would be queued.
  void SetPlayEnding(bool on) { m_playEnding = on; }
  [[nodiscard]] bool PlaysEnding() const { return m_playEnding; }
  // How pieces from audio files are opened for decoding (empty: as their
  // contents say); read at each load.
  void SetAudioOpener(AudioOpener open) { m_open = std::move(open); }
  // The decoded bytes a piece from an audio file may hold whole; a longer
  // one is decoded ahead of the output into a window of this size, at most
  // kStreamWindow, each pass of its loop decoded again. Read at each load.
  void SetDecodedLimit(std::uint64_t bytes) { m_decodedLimit = bytes; }
  static constexpr std::uint64_t kDefaultDecodedLimit = std::uint64_t{64} << 20;
  // Half the limit: the window's program (Qt and its fonts, some 36 MiB)
  // with a piece of any length then stays well under 100 MiB; a slot of
  // 8 MiB is 47 s of 44.1 kHz stereo, three of them decoded ahead.
  static constexpr std::uint64_t kStreamWindow = std::uint64_t{32} << 20;

  // The selection was chosen: load it and play it from its intro.
  void ChooseTrack();
  // "播  放": the selection again from its intro (a restart when it is the
  // loaded piece at the same speed); nothing without a loaded piece.
  void Play();
  // Holds the piece (on) or lets it go on, where the device is.
  void Hold(bool on);
  // The pause toggle.
  void Pause() { Hold(!m_paused); }
  void Stop();
  // One track back or on from the loaded piece, or from the chosen track
  // when none could be loaded; nothing without a chosen track.
  void Previous();
  void Next();

  // A message taken from the queue.
  void Handle(const PlayerMessage& message);

  [[nodiscard]] PlayerState State() const;
  [[nodiscard]] PlayMode Mode() const { return m_mode; }
  [[nodiscard]] bool AllAlbums() const { return m_allAlbums; }
  [[nodiscard]] std::uint32_t Repeat() const { return m_repeat; }
  [[nodiscard]] std::int32_t Speed() const { return m_speed; }
  [[nodiscard]] Position Selection() const { return m_selection; }
  [[nodiscard]] PlayerSettings Settings() const { return {m_mode, m_allAlbums, m_repeat, m_speed}; }
  // The loaded piece (or the one last asked for when its load failed).
  [[nodiscard]] std::int32_t CurrentAlbum() const { return m_curAlbum; }
  [[nodiscard]] std::int32_t CurrentTrack() const { return m_curTrack; }
  [[nodiscard]] bool IsLoaded() const { return m_output.GetBufferCount() >= 1; }
  [[nodiscard]] bool IsPaused() const { return m_paused; }
  // Notices are ignored until the next start.
  [[nodiscard]] bool IsStopping() const { return m_stopping; }
  // Requests posted and neither handled nor cancelled.
  [[nodiscard]] bool HasPending() const { return m_posted != m_handled && m_posted != m_cancelled; }
  // Loaded, started and nothing more asked for.
  [[nodiscard]] bool IsSettled() const { return !HasPending() && !m_stopping; }
  // The loop pass being heard, from 1; 0 before the loop.
  [[nodiscard]] std::uint32_t LoopPass() const { return m_loopPass; }
  // What the loaded piece is (or the one last asked for when its load failed).
  [[nodiscard]] const PieceLayout& Layout() const { return m_layout; }
  // The mode of the piece as it was last started or advanced.
  [[nodiscard]] PlayMode PlayingMode() const { return m_playingMode; }
  // The loaded segments, for the export: kIntro, kLoop or kEnding. A piece
  // from an audio file is decoded while it plays: this waits for the end of
  // its decoding, and is empty when that failed or the piece is too long to
  // be held (IsStreamed).
  [[nodiscard]] std::span<const char> Segment(std::size_t index) const;
  // The loaded piece is decoded ahead of the output, not held whole.
  [[nodiscard]] bool IsStreamed() const { return m_streamed; }
  // The buffers the device plays from, as they are (a piece from an audio
  // file may still be decoding into them).
  [[nodiscard]] const SegmentBuffers& Buffers() const { return m_buffers; }
  // The length of a loaded segment in bytes, at once.
  [[nodiscard]] std::size_t SegmentSize(std::size_t index) const { return m_buffers[index].size(); }
  // True while the output waits for its sound server.
  [[nodiscard]] bool OutputWaiting() const { return m_outputWaiting; }
  // The wave output, for what it can tell of what was heard.
  [[nodiscard]] const CWaveOut& Output() const { return m_output; }

private:
  void OnWaveNotice(const WaveNotice& notice) override;

  void PostPrepare();
  bool CanStep() const;
  [[nodiscard]] std::optional<Position> StepOrigin() const;
  void Step(int direction);
  [[nodiscard]] bool IsCurrent(std::uint64_t serial) const;
  void OnPrepareTrack(std::uint64_t serial);
  void LoadSelectedTrack();
  void OnStartTrack(std::uint64_t serial);
  void StartTrack();
  void OnWaveNoticeHandled(const WaveNotice& notice);
  void SetOutputWaiting(bool waiting);
  void OnDecodeFailure(const DecodeFailure& failed);
  void LoadAudioFile(const AudioSource& source);
  void LoadStreamed(const AudioSource& source);
  void CloseOutput();
  void ReleaseOutput();
  void StopFilling();
  void ResetOutput();
  void PlaySegment(std::uint32_t index, std::uint32_t loops);
  void BreakLoop();
  void OnStreamDone(std::uint32_t index);
  void OnWaveDone(std::uint32_t index);
  void OnPieceEnd();
  void QueueEnding();
  [[nodiscard]] bool HasLoop() const;
  void OnWavePass(std::uint32_t index);
  void AdvanceTrack();
  void Select(Position at, bool albumChosen);
  void Fail(const Failure& failure);
  void SetPhase(PlayerState phase);
  void Publish();

  const Catalogue& m_catalogue;
  CPlayerQueue& m_queue;
  CPlayerObserver& m_observer;
  RandomDraw m_draw;
  std::string m_dir;

  // The device goes before the buffers its prepared headers point into:
  // declared after them, closed in the destructor; the filler writing into
  // them and waking the device is stopped before either.
  SegmentBuffers m_buffers;
  CSegmentFiller m_filler;
  // A piece longer than m_decodedLimit plays through it instead of the
  // buffers.
  CPieceStream m_stream;
  bool m_streamed = false;
  std::uint64_t m_decodedLimit = kDefaultDecodedLimit;
  CWaveOut m_output;
  bool m_outputWaiting = false;
  AudioOpener m_open;
  // The fill whose failure counts: a new one at every load and close.
  std::uint64_t m_fill = 0;

  Position m_selection{-1, -1};
  std::int32_t m_curAlbum = 0;
  std::int32_t m_curTrack = 0;
  PieceLayout m_layout;
  PlayMode m_mode = PlayMode::Random;
  PlayMode m_playingMode = PlayMode::Random;
  bool m_allAlbums = false;
  std::uint32_t m_repeat = 0;
  std::int32_t m_speed = 100;
  bool m_passNotices = false;
  bool m_playEnding = true;
  // The loaded piece's ending is queued behind its loop: the piece ends
  // when the ending is done.
  bool m_endingQueued = false;

  bool m_paused = false;
  bool m_stopping = false;
  // Requests are numbered as posted: only the last posted one loads and
  // starts, and a Stop cancels all posted up to then.
  std::uint64_t m_posted = 0;
  std::uint64_t m_handled = 0;
  std::uint64_t m_cancelled = 0;
  PlayerState m_phase = PlayerState::Stopped;
  PlayerState m_published = PlayerState::Stopped;
  std::uint32_t m_loopPass = 0;
};
