#pragma once

#include "catalogue/catalogue.h"
#include "platform/failure.h"
#include "playback/audio_segments.h"
#include "playback/player_message.h"
#include "playback/player_observer.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class CPlayer;

// The player as every front end sees it, and the only way to it: the
// catalogue, the core that plays it (private to playback/), what plays now,
// and every setting a front end shows (the selection, the mode, the
// all-albums toggle, the repeat count, the speed). Commands are its
// methods; any number of observers hear every change, whoever caused it, so
// two front ends never talk to each other.
//
// Everything runs on one thread, the owner's: the host that owns the
// service gives it a queue and hands each posted message back to Handle.
class CPlayerService final : private CPlayerObserver {
public:
  // std::rand, seeded with the time once.
  static RandomDraw DefaultDraw();

  // The queue must outlive the service.
  explicit CPlayerService(CPlayerQueue& queue, RandomDraw draw = DefaultDraw());
  ~CPlayerService();
  CPlayerService(const CPlayerService&) = delete;
  CPlayerService& operator=(const CPlayerService&) = delete;
  CPlayerService(CPlayerService&&) = delete;
  CPlayerService& operator=(CPlayerService&&) = delete;

  // Reads "Veltrano.ini" from `dir` (empty: the current directory); data
  // file paths are taken from there too. On a failure the catalogue is
  // empty and the failure is returned (and told to the observers only when
  // tell is set). Whatever played stops first.
  std::optional<Failure> OpenCatalogue(const std::string& dir, bool tell = false);
  // Appends albums of audio files from paths (files, folders, playlists; see
  // ReadPathAlbums) after those there are; what plays goes on. Returns a
  // failure for each file, folder or entry left out (told to the observers
  // only when tell is set); the observers hear of the new albums.
  std::vector<Failure> AddAlbums(const std::vector<std::string>& paths, bool tell = false);
  [[nodiscard]] const Catalogue& GetCatalogue() const { return m_catalogue; }
  [[nodiscard]] const std::string& Directory() const { return m_dir; }

  // Observers are told in the order they subscribed; one may unsubscribe
  // itself (or another) while being told.
  void Subscribe(CPlayerObserver& observer);
  void Unsubscribe(CPlayerObserver& observer);

  // The selection as the lists show it. SelectAlbum shows an album's tracks
  // with none chosen; ChooseTrack chooses a track of the selected album and
  // plays it from its intro.
  void SelectAlbum(std::int32_t album);
  void ChooseTrack(std::int32_t track);
  // Both at once, and play (a front end without lists: a track by number).
  void ChoosePiece(std::int32_t album, std::int32_t track);

  // Settings; each is told to the observers when it changes. The repeat
  // count is read when a piece starts, the speed when one is loaded, the mode
  // at the next start and advance (leaving loop mode ends the loop after the
  // pass being heard; taking it again before that pass is over keeps it).
  void SetMode(PlayMode mode);
  void SetAllAlbums(bool on);
  void SetRepeat(std::uint32_t count);
  void SetSpeed(std::int32_t percent);
  // Posts the device's pass notices from the next load on.
  void SetPassNotices(bool on);
  // Whether a piece from an audio file plays what follows its loop after its
  // last pass (on by default); never in loop mode, whose loop has no last
  // pass until loop mode is left.
  void SetPlayEnding(bool on);
  [[nodiscard]] bool PlaysEnding() const;
  // How pieces from audio files are opened for decoding (empty: as their
  // contents say).
  void SetAudioOpener(AudioOpener open);
  // See CPlayer::SetDecodedLimit.
  void SetDecodedLimit(std::uint64_t bytes);

  // "播  放": the selection again from its intro; nothing without a loaded
  // piece and a chosen track.
  void Play();
  // Holds the piece that plays (or is on its way); nothing otherwise.
  void Pause();
  // Lets a held piece go on where it was held; nothing otherwise.
  void Resume();
  // "暂  停": holds the piece, or lets it go on.
  void TogglePause();
  void Stop();
  void Previous();
  void Next();

  // A message taken from the queue, on the owner's thread.
  void Handle(const PlayerMessage& message);

  [[nodiscard]] PlayerState State() const;
  [[nodiscard]] Position Selection() const;
  [[nodiscard]] PlayerSettings Settings() const;
  // A piece is loaded: Pause has one to hold.
  [[nodiscard]] bool Loaded() const;
  // Play, Previous and Next can act: a piece is loaded and a track chosen.
  [[nodiscard]] bool CanStep() const;
  // What plays now, the frames heard of it as the output's clock last
  // read them (never waiting for the output).
  [[nodiscard]] NowPlaying Now() const;

private:
  void OnStateChanged(PlayerState state) override;
  void OnSelectionChanged(Position selection, bool albumChosen) override;
  void OnLoopPass(std::uint32_t pass) override;
  void OnFailure(const Failure& failure) override;
  void OnOutputWaiting(bool waiting) override;

  void TellNowPlaying();
  void TellSettings();
  template <class Tell>
  void TellAll(const Tell& tell);

  Catalogue m_catalogue;
  std::string m_dir;
  std::vector<CPlayerObserver*> m_observers;
  int m_telling = 0;
  // What was last told.
  NowPlaying m_told;
  // The core reads the catalogue, so it goes first.
  std::unique_ptr<CPlayer> m_core;
};
