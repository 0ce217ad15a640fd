#pragma once

// Shared by the tests that play pieces through the real player dialog: a
// data file of pattern bytes with its catalogue, the controls driven as a
// user drives them, a look inside the dialog, and a capture of everything
// that reached ALSA across device opens.

#include "tests/app/gui_fixture.h"

#include "app/player_dlg.h"
#include "app/player_message_event.h"
#include "res/resource.h"
#include "tests/support/alsa_config_scope.h"
#include "tests/support/pattern.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QLineEdit>
#include <QSpinBox>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

// A look at the window's player through the service's now-playing value.
struct CPlayerDlgProbe {
  static NowPlaying Now(const CPlayerDlg& d) { return d.Service().Now(); }
  static std::int32_t CurAlbum(const CPlayerDlg& d) { return Now(d).piece.album; }
  static std::int32_t CurTrack(const CPlayerDlg& d) { return Now(d).piece.track; }
  // Notices are ignored until the next start: neither settled nor waiting.
  static bool Stopping(const CPlayerDlg& d) { return !Now(d).settled && !Now(d).pending; }
  static bool Paused(const CPlayerDlg& d) { return Now(d).held; }
  // Requests posted and not yet handled or cancelled.
  static int PreparesPending(const CPlayerDlg& d) { return Now(d).pending ? 1 : 0; }
  // A piece is loaded: the device has its buffers.
  static bool Loaded(const CPlayerDlg& d) { return Now(d).loaded; }
  // Loaded, started and nothing more asked for.
  static bool Settled(const CPlayerDlg& d) { return Now(d).settled; }
};

namespace playtest {

struct Piece {
  std::vector<char> intro;
  std::vector<char> loop;
};

// The intro (unless skipped) and then the loop `passes` times.
inline std::vector<char> Played(const Piece& piece, std::uint32_t passes, bool withIntro = true) {
  std::vector<char> all = withIntro ? piece.intro : std::vector<char>{};
  for (std::uint32_t i = 0; i < passes; ++i)
    all.insert(all.end(), piece.loop.begin(), piece.loop.end());
  return all;
}

inline std::vector<char> Join(const std::vector<std::vector<char>>& parts) {
  std::vector<char> all;
  for (const auto& part : parts)
    all.insert(all.end(), part.begin(), part.end());
  return all;
}

// A data file of pattern bytes in the working directory; a track names a
// slice of it for its intro and another for its loop.
class DataFile {
public:
  DataFile(std::string name, std::size_t size, std::uint32_t seed)
      : m_name(std::move(name)), m_bytes(Pattern(size, seed)) {
    std::ofstream(m_name, std::ios::binary).write(m_bytes.data(), static_cast<std::streamsize>(m_bytes.size()));
  }
  [[nodiscard]] const std::string& Name() const { return m_name; }
  [[nodiscard]] std::vector<char> Slice(std::size_t offset, std::size_t length) const {
    return {m_bytes.begin() + static_cast<std::ptrdiff_t>(offset),
            m_bytes.begin() + static_cast<std::ptrdiff_t>(offset + length)};
  }
  // "BGM=name,intro offset,intro length,loop offset,loop length" and its bytes.
  [[nodiscard]] std::string Bgm(const std::string& name, std::size_t introAt, std::size_t introLength,
                                std::size_t loopAt, std::size_t loopLength, Piece* piece = nullptr) const {
    if (piece)
      *piece = {Slice(introAt, introLength), Slice(loopAt, loopLength)};
    return "BGM=" + name + "," + std::to_string(introAt) + "," + std::to_string(introLength) + "," +
           std::to_string(loopAt) + "," + std::to_string(loopLength) + "\n";
  }

private:
  std::string m_name;
  std::vector<char> m_bytes;
};

// "[name]" with PATH and an 8000 Hz format of the given channels and width.
inline std::string Section(const std::string& name, const std::string& path, int channels = 2, int bits = 16) {
  return "[" + name + "]\nPATH=" + path + "\nSAMPLE=8000\nCHANNEL=" + std::to_string(channels) +
         "\nBIT=" + std::to_string(bits) + "\n";
}

inline QComboBox* Combo(CTemplateDialog& dialog, int id) { return dialog.control<QComboBox>(id); }

// A choice in a drop-down list as the user makes it: Down on the focused list.
inline void Choose(CTemplateDialog& dialog, int id, int index) {
  QComboBox* list = Combo(dialog, id);
  list->setFocus();
  list->setCurrentIndex(index - 1);
  QTest::keyClick(list, Qt::Key_Down);
}

inline void Click(CTemplateDialog& dialog, int id) { dialog.control<QAbstractButton>(id)->click(); }

inline void SetSpeed(CTemplateDialog& dialog, int percent) { dialog.control<QSpinBox>(IDC_SPEED)->setValue(percent); }

// The checked play-mode button of the window, or 0.
inline int CheckedMode(CTemplateDialog& player) {
  for (const int id : {IDC_RANDOM, IDC_SEQUENTIAL, IDC_LOOP}) {
    if (player.control<QAbstractButton>(id)->isChecked())
      return id;
  }
  return 0;
}

// Handles the dialog's messages until `done` holds; the bound only keeps a
// broken build from hanging, it measures nothing.
template <class Predicate>
bool PumpUntil(Predicate done, int boundMs = 20000) {
  return QTest::qWaitFor(done, boundMs);
}

// Chooses album and track and waits until the piece has started.
inline bool ChooseTrack(CPlayerDlg& player, int album, int track) {
  Choose(player, IDC_ALBUM_LIST, album);
  Choose(player, IDC_TRACK_LIST, track);
  return PumpUntil([&] {
    return CPlayerDlgProbe::CurAlbum(player) == album && CPlayerDlgProbe::CurTrack(player) == track &&
           CPlayerDlgProbe::Settled(player);
  });
}

// ALSA's default PCM as one file that every open of the PCM appends to, as
// WAV: a header with the rate, channels and width of each open, then the
// bytes that open received. Complete once every device is closed.
class StreamCapture {
public:
  struct Open {
    std::uint32_t rate = 0;
    std::uint16_t channels = 0;
    std::uint16_t bits = 0;
    std::vector<char> bytes;
  };

  StreamCapture() : m_config("") {
    m_path = m_config.Directory() + "/stream.wav";
    m_config.Rewrite(
        "pcm.!default {\n"
        "  type file\n"
        "  slave.pcm { type null }\n"
        "  file \"|cat >>'" +
        m_path +
        "'\"\n"
        "  format \"wav\"\n"
        "}\n");
  }

  [[nodiscard]] std::vector<Open> Opens() const {
    std::ifstream in(m_path, std::ios::binary);
    const std::vector<char> file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::vector<Open> opens;
    std::size_t at = 0;
    while (IsHeader(file, at)) {
      Open open;
      open.channels = static_cast<std::uint16_t>(Le(file, at + 22, 2));
      open.rate = Le(file, at + 24, 4);
      open.bits = static_cast<std::uint16_t>(Le(file, at + 34, 2));
      std::size_t end = at + kHeader;
      while (end < file.size() && !IsHeader(file, end))
        ++end;
      open.bytes.assign(file.begin() + static_cast<std::ptrdiff_t>(at + kHeader),
                        file.begin() + static_cast<std::ptrdiff_t>(end));
      opens.push_back(std::move(open));
      at = end;
    }
    return opens;
  }

  // Every open's bytes, one after another.
  [[nodiscard]] std::vector<char> Bytes() const {
    std::vector<char> all;
    for (const Open& open : Opens())
      all.insert(all.end(), open.bytes.begin(), open.bytes.end());
    return all;
  }

private:
  static constexpr std::size_t kHeader = 44;

  static bool IsHeader(const std::vector<char>& file, std::size_t at) {
    return at + kHeader <= file.size() && std::memcmp(file.data() + at, "RIFF", 4) == 0 &&
           std::memcmp(file.data() + at + 8, "WAVEfmt ", 8) == 0 && std::memcmp(file.data() + at + 36, "data", 4) == 0;
  }

  static std::uint32_t Le(const std::vector<char>& bytes, std::size_t at, int size) {
    std::uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i)
      value = value << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    return value;
  }

  CAlsaConfigScope m_config;
  std::string m_path;
};

// The kinds of message the window's queue carries.
enum class Posted { Prepare, Start, Done, Pass, DecodeFailed };

// Counts the player messages posted to the window as they are handled;
// `before` runs ahead of each handler.
class PostedCounter final : public QObject {
public:
  using Hook = std::function<void(Posted message, int count)>;
  explicit PostedCounter(Hook before = {}) : m_before(std::move(before)) {
    QCoreApplication::instance()->installEventFilter(this);
  }
  ~PostedCounter() override { QCoreApplication::instance()->removeEventFilter(this); }
  PostedCounter(const PostedCounter&) = delete;
  PostedCounter& operator=(const PostedCounter&) = delete;

  [[nodiscard]] int Count(Posted message) const {
    const auto it = m_counts.find(message);
    return it == m_counts.end() ? 0 : it->second;
  }

  static Posted KindOf(const PlayerMessage& message) {
    if (std::holds_alternative<PrepareTrackRequest>(message))
      return Posted::Prepare;
    if (std::holds_alternative<StartTrackRequest>(message))
      return Posted::Start;
    if (std::holds_alternative<DecodeFailure>(message))
      return Posted::DecodeFailed;
    return std::get<WaveNotice>(message).kind == WaveNotice::Kind::Done ? Posted::Done : Posted::Pass;
  }

protected:
  bool eventFilter(QObject*, QEvent* event) override {
    ui_test::TakeOverPostedEvent(event);
    if (event->type() != CPlayerMessageEvent::EventType())
      return false;
    const Posted kind = KindOf(static_cast<CPlayerMessageEvent*>(event)->Message());
    const int count = ++m_counts[kind];
    if (m_before)
      m_before(kind, count);
    return false;
  }

private:
  Hook m_before;
  std::map<Posted, int> m_counts;
};

// True when `stream` is `whole` repeated, the last time possibly cut short.
inline bool IsRepeatOf(const std::vector<char>& stream, const std::vector<char>& whole) {
  if (whole.empty())
    return stream.empty();
  for (std::size_t i = 0; i < stream.size(); ++i) {
    if (stream[i] != whole[i % whole.size()])
      return false;
  }
  return true;
}

inline bool StartsWith(const std::vector<char>& stream, const std::vector<char>& prefix) {
  return stream.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), stream.begin());
}

} // namespace playtest
