#pragma once

#include "catalogue/piece_layout.h"
#include "platform/failure.h"
#include "playback/advance.h"

#include <cstdint>
#include <optional>
#include <string>

enum class PlayerState {
  Stopped, // nothing loaded, or stopped: nothing queued on the device
  Loading, // a piece asked for and not started yet
  Intro,   // the intro plays, the loop queued behind it
  Loop,    // the loop plays, a number of times or without end
  Paused,  // the intro or the loop, held by the device
};

// The settings a front end shows and changes; their names, ranges and
// steps are in playback/player_settings.h.
struct PlayerSettings {
  PlayMode mode = PlayMode::Random;
  bool allAlbums = false;
  // 0 and 1 play the loop once.
  std::uint32_t repeat = 0;
  // Percent.
  std::int32_t speed = 100;

  friend bool operator==(const PlayerSettings&, const PlayerSettings&) = default;
};

// What plays now, as every front end shows it.
struct NowPlaying {
  PlayerState state = PlayerState::Stopped;
  // A piece is loaded: Play, Pause, Previous and Next have one to act on.
  bool loaded = false;
  // The loaded piece (or the one last asked for when its load failed), and
  // what it is.
  Position piece{0, 0};
  PieceLayout layout;
  // The mode the piece plays in, as it was started or advanced.
  PlayMode mode = PlayMode::Random;
  // The loop pass being heard, from 1 (0 before the loop), of `passes`;
  // none when the loop plays without end.
  std::uint32_t pass = 0;
  std::optional<std::uint32_t> passes;
  // The pause toggle is on (it may be, with nothing to hold).
  bool held = false;
  // Requests posted and neither handled nor cancelled.
  bool pending = false;
  // Loaded, started and nothing more asked for.
  bool settled = false;
  // The output: its name (empty while none is open), and whether its sound
  // server went away and the piece waits for it.
  std::string output;
  bool outputWaiting = false;
  // Frames of the loaded piece heard so far, as the output's clock last
  // read (0 when a piece starts and while none is loaded). It moves on by
  // itself: a change of it alone is told to nobody, a front end reads it
  // when it shows a position.
  std::uint64_t heard = 0;

  friend bool operator==(const NowPlaying&, const NowPlaying&) = default;
};

// What a front end learns from the player. Each is called on the queue's
// thread, from inside a command or a handled message; a front end overrides
// what it shows.
class CPlayerObserver {
public:
  virtual void OnStateChanged(PlayerState /*state*/) {}
  // The selection changed: the lists show `selection.track` of
  // `selection.album` (-1: no track); the album list re-selected and the
  // track list refilled when `albumChosen`.
  virtual void OnSelectionChanged(Position /*selection*/, bool /*albumChosen*/) {}
  virtual void OnSettingsChanged(const PlayerSettings& /*settings*/) {}
  // Another pass of the loop has begun to be heard (1 for the first), as the
  // device reports it; only when pass notices were asked for.
  virtual void OnLoopPass(std::uint32_t /*pass*/) {}
  // What plays now changed; told once after each command or handled message
  // that changed it.
  virtual void OnNowPlayingChanged(const NowPlaying& /*now*/) {}
  // A failure the user is told of. A front end that tells it in a modal box
  // opens the box once this call has returned: the box's event loop must
  // not run inside the player.
  virtual void OnFailure(const Failure& /*failure*/) {}
  // The output's sound server went away and the piece waits for it (true),
  // or it came back and the piece goes on where it was heard (false).
  virtual void OnOutputWaiting(bool /*waiting*/) {}
  // The catalogue was read again (or failed to be): the lists are refilled.
  virtual void OnCatalogueChanged() {}

protected:
  CPlayerObserver() = default;
  ~CPlayerObserver() = default;
  CPlayerObserver(const CPlayerObserver&) = default;
  CPlayerObserver& operator=(const CPlayerObserver&) = default;
};
