// The player on a private session bus (the test runs under dbus-run-session):
// playerctl and plain D-Bus calls drive the real window offscreen, a paced
// sink stands for the sound card, and what it heard shows each command's
// effect. One case runs without any bus.

#include "tests/playback/player_fixture.h"

#include "app/mpris/mpris_service.h"
#include "app/mpris/mpris_values.h"
#include "tests/support/paced_sink.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QProcess>
#include <QSpinBox>

#include <cmath>
#include <limits>
#include <optional>
#include <variant>

// Failures name Qt texts as text.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace {

using namespace playtest;

const QString kBusName = QStringLiteral("org.mpris.MediaPlayer2.veltrano");
const QString kPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString kRoot = QStringLiteral("org.mpris.MediaPlayer2");
const QString kPlayer = QStringLiteral("org.mpris.MediaPlayer2.Player");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

struct ToolResult {
  int exitCode = -1;
  QString out;
};

// Runs a program to its end while the player goes on handling messages.
ToolResult RunTool(const QString& program, const QStringList& args) {
  QProcess process;
  process.start(program, args);
  if (!process.waitForStarted(20000) || !PumpUntil([&] { return process.state() == QProcess::NotRunning; })) {
    process.kill();
    process.waitForFinished();
    return {};
  }
  return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()).trimmed()};
}

QString Playerctl(const QStringList& args) {
  return RunTool(QStringLiteral("playerctl"), QStringList{QStringLiteral("-p"), QStringLiteral("veltrano")} + args).out;
}

// Sees what the player says on the bus; its own connection, so every call
// goes through the bus daemon as another program's would.
class BusClient {
public:
  BusClient() : m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, Name())) {}
  ~BusClient() { QDBusConnection::disconnectFromBus(Name()); }
  BusClient(const BusClient&) = delete;
  BusClient& operator=(const BusClient&) = delete;

  [[nodiscard]] bool IsConnected() const { return m_bus.isConnected(); }
  QDBusConnection& Bus() { return m_bus; }

  QDBusMessage Call(const QString& interface, const QString& method, const QVariantList& args = {},
                    const QString& service = kBusName) {
    QDBusMessage message = QDBusMessage::createMethodCall(service, kPath, interface, method);
    message.setArguments(args);
    QDBusPendingCall call = m_bus.asyncCall(message);
    PumpUntil([&] { return call.isFinished(); });
    return call.reply();
  }

  QVariant Get(const QString& interface, const QString& name, const QString& service = kBusName) {
    const QDBusMessage reply = Call(kProperties, QStringLiteral("Get"), {interface, name}, service);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
      return {};
    }
    return reply.arguments().front().value<QDBusVariant>().variant();
  }

  // False when the player answered with an error.
  bool Set(const QString& name, const QVariant& value) {
    const QDBusMessage reply = Call(kProperties, QStringLiteral("Set"),
                                    {kPlayer, name, QVariant::fromValue(QDBusVariant(value))});
    return reply.type() == QDBusMessage::ReplyMessage;
  }

private:
  static QString Name() { return QStringLiteral("mpris-test-client"); }
  QDBusConnection m_bus;
};

// Keeps the Player interface's PropertiesChanged signals, in order.
class ChangeLog final : public QObject {
  Q_OBJECT

public:
  bool Listen(QDBusConnection& bus) {
    return bus.connect(kBusName, kPath, kProperties, QStringLiteral("PropertiesChanged"), this,
                       SLOT(Changed(QString, QVariantMap, QStringList)));
  }
  // Every PlaybackStatus told, and the names of every property told.
  QStringList statuses;
  QStringList names;

public Q_SLOTS:
  void Changed(const QString& interface, const QVariantMap& changed, const QStringList&) {
    if (interface != kPlayer) {
      return;
    }
    if (changed.contains(QStringLiteral("PlaybackStatus"))) {
      statuses << changed.value(QStringLiteral("PlaybackStatus")).toString();
    }
    names << changed.keys();
  }
};

int SpeedShown(CPlayerDlg& player) { return player.control<QSpinBox>(IDC_SPEED)->value(); }

// The player, its MPRIS service, a paced sink, and the client that talks to
// the service; every start of a piece notes how much had been heard then.
class MprisTest : public GuiTest {
protected:
  void SetUp() override {
    GuiTest::SetUp();
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "run under dbus-run-session";
    ASSERT_TRUE(m_client.IsConnected());
    m_starts.clear();
  }

  // Lets every message the last command set off run its course: a command
  // posts a prepare, which posts a start; the marker goes round the queue
  // behind them.
  void Drain(CPlayerDlg& player) {
    m_drainLeft = 4;
    DrainRound(player);
    ASSERT_TRUE(PumpUntil([this] { return m_drainLeft == 0; }));
    m_client.Get(kRoot, QStringLiteral("Identity")); // and whatever the bus had on its way
  }

  // Notes how much had been heard at every start of a piece.
  PostedCounter m_posted{[this](Posted message, int) {
    if (message == Posted::Start)
      m_starts.push_back(m_sink.Log().Heard().size());
  }};
  CPacedSinkScope m_sink{PacedSinkOptions{.speed = 2}};
  BusClient m_client;
  std::vector<std::size_t> m_starts;
  int m_drainLeft = 0;

private:
  void DrainRound(CPlayerDlg& player) {
    QMetaObject::invokeMethod(
        &player,
        [this, &player] {
          if (--m_drainLeft > 0)
            DrainRound(player);
        },
        Qt::QueuedConnection);
  }
};

// The window with MPRIS beside it on its service, as the program has them.
struct WithMpris {
  explicit WithMpris(CPlayerDlg& player) : mpris(player.Service()) {
    QObject::connect(&mpris, &CMprisService::QuitRequested, &player, &QDialog::reject, Qt::QueuedConnection);
  }
  CMprisService mpris;
};

// Album "A" with two tracks, a GBK album whose one track has its intro at
// offset 0 (not played), and album "C" with one track; every intro 400 and
// every loop 800 bytes, at 8000 bytes a second. An album of one track keeps
// its piece through the advance.
struct Library {
  DataFile data{"music.dat", 20000, 31};
  std::vector<Piece> pieces{4};
  std::string Catalogue() {
    return Section("A", data.Name(), 1, 8) + data.Bgm("One", 16, 400, 1000, 800, &pieces[0]) +
           data.Bgm("Two", 3000, 400, 4000, 800, &pieces[1]) + Section("\xC9\xAD\xC1\xD6", data.Name(), 1, 8) +
           data.Bgm("\xD4\xE7\xB3\xBF", 0, 400, 8000, 800, &pieces[2]) + Section("C", data.Name(), 1, 8) +
           data.Bgm("Three", 12000, 400, 13000, 800, &pieces[3]);
  }
};

TEST_F(MprisTest, CommandsActAsTheButtonsAndTheSinkHearsIt) {
  using RateSet = double;
  struct Row {
    const char* what;
    std::variant<QStringList, RateSet> action;
    const char* status;
    int starts; // the piece that starts from its intro, or -1 for none
    std::uint32_t hz;
    const char* title;
  };
  const Row rows[] = {
      {"pause pauses", QStringList{"pause"}, "Paused", -1, 0, "One"},
      {"pause while paused changes nothing", QStringList{"pause"}, "Paused", -1, 0, "One"},
      {"play resumes where it paused", QStringList{"play"}, "Playing", -1, 0, "One"},
      {"play while playing changes nothing", QStringList{"play"}, "Playing", -1, 0, "One"},
      {"play-pause pauses", QStringList{"play-pause"}, "Paused", -1, 0, "One"},
      {"play-pause resumes", QStringList{"play-pause"}, "Playing", -1, 0, "One"},
      {"next plays the next track", QStringList{"next"}, "Playing", 1, 8000, "Two"},
      {"previous goes back", QStringList{"previous"}, "Playing", 0, 8000, "One"},
      {"previous on the first track goes to the album's last", QStringList{"previous"}, "Playing", 1, 8000, "Two"},
      {"a rate waits for the next start", RateSet{1.5}, "Playing", -1, 0, "Two"},
      {"next starts at the new rate", QStringList{"next"}, "Playing", 0, 12000, "One"},
      {"stop stops", QStringList{"stop"}, "Stopped", -1, 0, "One"},
      {"play after stop restarts from the intro", QStringList{"play"}, "Playing", 0, 12000, "One"},
      {"rate 0 is a pause", RateSet{0.0}, "Paused", -1, 0, "One"},
      {"play-pause resumes", QStringList{"play-pause"}, "Playing", -1, 0, "One"},
      {"stop, then play-pause starts again", QStringList{"stop"}, "Stopped", -1, 0, "One"},
      {"play-pause from stopped restarts", QStringList{"play-pause"}, "Playing", 0, 12000, "One"},
  };

  Library library;
  WriteCatalogue(library.Catalogue());
  CPlayerDlg player;
  WithMpris with(player);
  CMprisService& mpris = with.mpris;
  ASSERT_EQ(mpris.BusName(), kBusName);
  ChangeLog changes;
  ASSERT_TRUE(changes.Listen(m_client.Bus()));

  RunDialog(player, [&](QDialog&) {
    // Nothing loaded: the transport buttons do nothing, and nor does MPRIS.
    EXPECT_EQ(Playerctl({"status"}), "Stopped");
    for (const char* command : {"play", "next", "play-pause"}) {
      Playerctl({command});
    }
    Drain(player);
    EXPECT_TRUE(m_starts.empty());
    EXPECT_EQ(Playerctl({"status"}), "Stopped");

    // Endless loops, so a piece plays on until a command moves it.
    Playerctl({"loop", "Track"});
    EXPECT_EQ(CheckedMode(player), IDC_LOOP);
    ASSERT_TRUE(ChooseTrack(player, 0, 0));
    int piece = 0;
    QStringList expectedStatuses{"Playing"};

    for (const Row& row : rows) {
      SCOPED_TRACE(row.what);
      const std::size_t startsBefore = m_starts.size();
      if (const auto* args = std::get_if<QStringList>(&row.action)) {
        Playerctl(*args);
      } else {
        ASSERT_TRUE(m_client.Set("Rate", std::get<RateSet>(row.action)));
      }
      Drain(player);
      ASSERT_TRUE(PumpUntil([&] { return CPlayerDlgProbe::PreparesPending(player) == 0; }));
      EXPECT_EQ(Playerctl({"status"}), row.status);
      EXPECT_EQ(Playerctl({"metadata", "xesam:title"}), row.title);
      if (expectedStatuses.back() != row.status) {
        expectedStatuses << row.status;
      }

      if (row.starts < 0) {
        EXPECT_EQ(m_starts.size(), startsBefore) << "the piece started again";
      } else {
        ASSERT_EQ(m_starts.size(), startsBefore + 1);
        piece = row.starts;
        EXPECT_EQ(m_sink.Log().Format().nSamplesPerSec, row.hz);
      }
      if (QString(row.status) != "Playing") {
        continue;
      }
      // Whatever happened since the last start, the sink heard that piece's
      // intro and then its loop over and over, without a gap or a repeat.
      const Piece& playing = library.pieces[static_cast<std::size_t>(piece)];
      const std::size_t from = m_starts.back();
      const std::size_t now = m_sink.Log().Heard().size();
      ASSERT_TRUE(m_sink.Log().WaitHeard(std::max(now, from + playing.intro.size()) + 2 * playing.loop.size()));
      const std::vector<char> heard = m_sink.Log().Heard();
      const std::vector<char> since(heard.begin() + static_cast<std::ptrdiff_t>(from), heard.end());
      ASSERT_TRUE(StartsWith(since, playing.intro));
      EXPECT_TRUE(
          IsRepeatOf({since.begin() + static_cast<std::ptrdiff_t>(playing.intro.size()), since.end()}, playing.loop));
    }

    // Each change of status was told once, as it came: a new piece's load
    // is no stop to the listener.
    Drain(player);
    EXPECT_TRUE(PumpUntil([&] { return changes.statuses.size() >= static_cast<qsizetype>(expectedStatuses.size()); }));
    EXPECT_EQ(changes.statuses, expectedStatuses);
  });
}

TEST_F(MprisTest, PlayModeAndRateMoveTheControls) {
  struct Row {
    const char* what;
    const char* property;
    QVariant value;
    bool accepted;
    int mode; // the checked play-mode button
    const char* loop;
    bool shuffle;
    int speed;
    QStringList told; // properties PropertiesChanged names
  };
  const Row rows[] = {
      {"LoopStatus Track checks 循环",
       "LoopStatus",
       "Track",
       true,
       IDC_LOOP,
       "Track",
       false,
       100,
       {"LoopStatus", "Shuffle"}},
      {"Shuffle on checks 随机", "Shuffle", true, true, IDC_RANDOM, "None", true, 100, {"LoopStatus", "Shuffle"}},
      {"Shuffle off checks 依次", "Shuffle", false, true, IDC_SEQUENTIAL, "None", false, 100, {"Shuffle"}},
      {"LoopStatus Playlist changes nothing", "LoopStatus", "Playlist", true, IDC_SEQUENTIAL, "None", false, 100, {}},
      {"nor does a word that is no status", "LoopStatus", "Sometimes", true, IDC_SEQUENTIAL, "None", false, 100, {}},
      {"LoopStatus Track from 依次 checks 循环",
       "LoopStatus",
       "Track",
       true,
       IDC_LOOP,
       "Track",
       false,
       100,
       {"LoopStatus"}},
      {"LoopStatus None from 循环 checks 依次",
       "LoopStatus",
       "None",
       true,
       IDC_SEQUENTIAL,
       "None",
       false,
       100,
       {"LoopStatus"}},
      {"Shuffle off while 依次 changes nothing", "Shuffle", false, true, IDC_SEQUENTIAL, "None", false, 100, {}},
      {"Rate 1.5 sets 150", "Rate", 1.5, true, IDC_SEQUENTIAL, "None", false, 150, {"Rate"}},
      {"Rate 3 is held at 200", "Rate", 3.0, true, IDC_SEQUENTIAL, "None", false, 200, {"Rate"}},
      {"Rate 0.3 is held at 25", "Rate", 0.3, true, IDC_SEQUENTIAL, "None", false, 25, {"Rate"}},
      {"Rate 1.1 rounds to 100", "Rate", 1.1, true, IDC_SEQUENTIAL, "None", false, 100, {"Rate"}},
      {"Rate 1.125 rounds half up to 125", "Rate", 1.125, true, IDC_SEQUENTIAL, "None", false, 125, {"Rate"}},
      {"a negative rate changes nothing", "Rate", -1.0, true, IDC_SEQUENTIAL, "None", false, 125, {}},
      {"rate 0 with nothing playing changes nothing", "Rate", 0.0, true, IDC_SEQUENTIAL, "None", false, 125, {}},
      {"a rate that is no number is refused", "Rate", "fast", false, IDC_SEQUENTIAL, "None", false, 125, {}},
      {"Volume is the desktop's", "Volume", 0.5, true, IDC_SEQUENTIAL, "None", false, 125, {}},
  };

  Library library;
  WriteCatalogue(library.Catalogue());
  CPlayerDlg player;
  WithMpris with(player);
  ChangeLog changes;
  ASSERT_TRUE(changes.Listen(m_client.Bus()));
  RunDialog(player, [&](QDialog&) {
    EXPECT_EQ(m_client.Get(kPlayer, "LoopStatus").toString(), "None");
    EXPECT_EQ(m_client.Get(kPlayer, "Shuffle").toBool(), true);
    EXPECT_EQ(m_client.Get(kPlayer, "Rate").toDouble(), 1.0);
    for (const Row& row : rows) {
      SCOPED_TRACE(row.what);
      changes.names.clear();
      EXPECT_EQ(m_client.Set(row.property, row.value), row.accepted);
      Drain(player);
      EXPECT_EQ(CheckedMode(player), row.mode);
      EXPECT_EQ(m_client.Get(kPlayer, "LoopStatus").toString(), row.loop);
      EXPECT_EQ(m_client.Get(kPlayer, "Shuffle").toBool(), row.shuffle);
      EXPECT_EQ(SpeedShown(player), row.speed);
      EXPECT_EQ(m_client.Get(kPlayer, "Rate").toDouble(), row.speed / 100.0);
      EXPECT_EQ(m_client.Get(kPlayer, "Volume").toDouble(), 1.0);
      EXPECT_EQ(m_client.Get(kPlayer, "PlaybackStatus").toString(), "Stopped");
      QStringList told = changes.names;
      told.sort();
      QStringList expected = row.told;
      expected.sort();
      EXPECT_EQ(told, expected);
    }
  });
}

// The window and MPRIS are peers on one service: what either changes shows
// in the other at once, without a Drain.
TEST_F(MprisTest, ChangesThroughTheBusShowInTheWindowAtOnceAndTheWindowsOnTheBus) {
  Library library;
  WriteCatalogue(library.Catalogue());
  CPlayerDlg player;
  WithMpris with(player);
  ChangeLog changes;
  ASSERT_TRUE(changes.Listen(m_client.Bus()));
  // The output stands still within the first intro: no piece ends and
  // advances by itself while the rows look at the lists, however slow the
  // machine.
  m_sink.Log().HoldAt(200);
  RunDialog(player, [&](QDialog&) {
    ASSERT_TRUE(ChooseTrack(player, 0, 0));
    struct Row {
      const char* what;
      QStringList command;
      int mode;
      int album, track; // the lists
    };
    const Row rows[] = {
        {"shuffle Off: 依次", {"shuffle", "Off"}, IDC_SEQUENTIAL, 0, 0},
        {"shuffle On: 随机", {"shuffle", "On"}, IDC_RANDOM, 0, 0},
        {"loop Track: 循环", {"loop", "Track"}, IDC_LOOP, 0, 0},
        {"next: the next track chosen in the list", {"next"}, IDC_LOOP, 0, 1},
        {"loop None: 依次", {"loop", "None"}, IDC_SEQUENTIAL, 0, 1},
    };
    for (const Row& row : rows) {
      SCOPED_TRACE(row.what);
      Playerctl(row.command);
      EXPECT_EQ(CheckedMode(player), row.mode);
      EXPECT_EQ(Combo(player, IDC_ALBUM_LIST)->currentIndex(), row.album);
      EXPECT_EQ(Combo(player, IDC_TRACK_LIST)->currentIndex(), row.track);
    }
    ASSERT_TRUE(m_client.Set("Rate", 1.75));
    EXPECT_EQ(SpeedShown(player), 175);

    // The reverse: the window's controls are told on the bus.
    changes.names.clear();
    SetSpeed(player, 50);
    Click(player, IDC_LOOP);
    EXPECT_TRUE(PumpUntil([&] { return changes.names.contains("Rate") && changes.names.contains("LoopStatus"); }));
    EXPECT_EQ(m_client.Get(kPlayer, "Rate").toDouble(), 0.5);
    EXPECT_EQ(m_client.Get(kPlayer, "LoopStatus").toString(), "Track");
    EXPECT_EQ(Playerctl({"loop"}), "Track");
    m_sink.Log().Release();
  });
}

TEST_F(MprisTest, MetadataNamesTheLoadedPieceAndItsLength) {
  struct Row {
    const char* what;
    int album;
    int track;
    int mode;
    std::uint32_t repeat;
    // title|album|length|trackid, as playerctl prints them
    const char* metadata;
  };
  const Row rows[] = {
      {"an endless loop is as long as its intro and one pass", 0, 1, IDC_LOOP, 0,
       "Two|A|150000|'/org/veltrano/veltrano/album/0/track/1'"},
      {"repeat 0 plays the loop once", 2, 0, IDC_SEQUENTIAL, 0,
       "Three|C|150000|'/org/veltrano/veltrano/album/2/track/0'"},
      {"repeat 3 plays it three times", 2, 0, IDC_RANDOM, 3, "Three|C|350000|'/org/veltrano/veltrano/album/2/track/0'"},
      {"GBK names decoded; an intro at 0 is not played", 1, 0, IDC_SEQUENTIAL, 2,
       "早晨|森林|200000|'/org/veltrano/veltrano/album/1/track/0'"},
  };
  Library library;
  WriteCatalogue(library.Catalogue());
  CPlayerDlg player;
  WithMpris with(player);
  RunDialog(player, [&](QDialog&) {
    EXPECT_TRUE(m_client.Get(kPlayer, "Metadata").isValid());
    EXPECT_EQ(Playerctl({"metadata"}), "") << "nothing loaded, nothing to tell";
    for (const Row& row : rows) {
      SCOPED_TRACE(row.what);
      Click(player, row.mode);
      player.control<QLineEdit>(IDC_REPEAT)->setText(QString::number(row.repeat));
      ASSERT_TRUE(ChooseTrack(player, row.album, row.track));
      EXPECT_EQ(
          Playerctl({"metadata", "--format", "{{xesam:title}}|{{xesam:album}}|{{mpris:length}}|{{mpris:trackid}}"}),
          QString::fromUtf8(row.metadata));
      EXPECT_EQ(m_client.Get(kPlayer, "CanGoNext").toBool(), true);
    }
  });
}

// The sink stands still at an exact point of the piece, so what the player
// tells is compared with what was heard: 8000 frames a second, the intro 400
// and the loop 800 frames.
TEST_F(MprisTest, PositionIsWhatWasHeardOfThePiece) {
  Library library;
  WriteCatalogue(library.Catalogue());
  CPlayerDlg player;
  WithMpris with(player);
  CPacedSinkLog& log = m_sink.Log();
  const auto position = [&] { return m_client.Get(kPlayer, "Position").toLongLong(); };
  RunDialog(player, [&](QDialog&) {
    EXPECT_EQ(position(), 0) << "nothing loaded";
    Click(player, IDC_LOOP);
    log.HoldAt(400 + 800 * 3 + 400);
    Choose(player, IDC_ALBUM_LIST, 0);
    Choose(player, IDC_TRACK_LIST, 0);
    ASSERT_TRUE(PumpUntil([&] { return log.Heard().size() == 3200; }));
    EXPECT_EQ(position(), 400000) << "the intro and three and a half passes";
    EXPECT_NEAR(Playerctl({"position"}).toDouble(), 0.4, 0.2);
    EXPECT_EQ(m_client.Get(kPlayer, "CanSeek").toBool(), false);
    log.Release();

    Click(player, IDC_STOP);
    Drain(player);
    EXPECT_EQ(position(), 0) << "stopped";
    // Stopped, nothing plays: the restart is heard from here.
    const std::size_t mark = log.Heard().size();
    log.HoldAt(mark + 1000);
    Click(player, IDC_PLAY);
    ASSERT_TRUE(PumpUntil([&] { return log.Heard().size() == mark + 1000; }));
    EXPECT_EQ(position(), 125000) << "a piece starts at 0";
    log.Release();
  });
}

TEST_F(MprisTest, AnEmptyCatalogueTakesEveryCommandQuietly) {
  WriteCatalogue("[Empty]\n");
  CPlayerDlg player;
  WithMpris with(player);
  RunDialog(player, [&](QDialog&) {
    for (const char* command : {"play", "pause", "play-pause", "next", "previous", "stop"}) {
      Playerctl({command});
    }
    for (const double rate : {3.0, 0.0, std::numeric_limits<double>::quiet_NaN()}) {
      m_client.Set("Rate", rate);
    }
    m_client.Set("LoopStatus", "Playlist");
    Drain(player);
    EXPECT_TRUE(m_starts.empty());
    EXPECT_TRUE(m_sink.Log().Heard().empty());
    EXPECT_EQ(m_client.Get(kPlayer, "PlaybackStatus").toString(), "Stopped");
    for (const char* can : {"CanGoNext", "CanGoPrevious", "CanPlay", "CanPause", "CanSeek"}) {
      EXPECT_FALSE(m_client.Get(kPlayer, can).toBool()) << can;
    }
    EXPECT_TRUE(m_client.Get(kPlayer, "CanControl").toBool());
  });
  EXPECT_TRUE(ui_test::TakeDismissed().empty());
}

TEST_F(MprisTest, RootInterfaceNamesThePlayerAndQuitEndsIt) {
  WriteCatalogue("[Empty]\n");
  const std::pair<const char*, QVariant> rows[] = {
      {"Identity", "Veltrano"},
      {"DesktopEntry", VELTRANO_APP_ID},
      {"CanQuit", true},
      {"CanRaise", true},
      {"HasTrackList", false},
      {"SupportedUriSchemes", QStringList{}},
      {"SupportedMimeTypes", QStringList{}},
  };
  for (const bool aboutOpen : {false, true}) {
    SCOPED_TRACE(aboutOpen ? "Quit while the About box is open" : "Quit");
    CPlayerDlg player;
    WithMpris with(player);
    const int result = RunDialog(player, [&](QDialog& window) {
      for (const auto& [name, value] : rows) {
        EXPECT_EQ(m_client.Get(kRoot, name), value) << name;
      }
      m_client.Call(kRoot, "Raise");
      EXPECT_TRUE(window.isVisible());
      const auto quit = [&] {
        m_client.Call(kRoot, "Quit");
        EXPECT_TRUE(PumpUntil([&] { return !window.isVisible(); }));
      };
      if (!aboutOpen) {
        quit();
        return;
      }
      // The player ends; the box stays until it is answered.
      ui_test::QueueModalHandler([&](QDialog& about) {
        quit();
        EXPECT_TRUE(about.isVisible());
        about.done(IDOK);
      });
      player.actions().back()->trigger(); // the About box
    });
    EXPECT_EQ(result, QDialog::Rejected);
  }
}

TEST_F(MprisTest, ASecondPlayerTakesAnInstanceName) {
  WriteCatalogue("[Empty]\n");
  QDBusConnection other = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "mpris-test-first-player");
  ASSERT_TRUE(other.registerService(kBusName));
  {
    CPlayerDlg player;
    WithMpris with(player);
    CMprisService& mpris = with.mpris;
    const QString instance = kBusName + QStringLiteral(".instance%1").arg(QCoreApplication::applicationPid());
    EXPECT_EQ(mpris.BusName(), instance);
    RunDialog(player, [&](QDialog&) { EXPECT_EQ(m_client.Get(kRoot, "Identity", instance).toString(), "Veltrano"); });
  }
  other.unregisterService(kBusName);
  QDBusConnection::disconnectFromBus("mpris-test-first-player");
}

// Run with a bus address that leads nowhere (see CMakeLists.txt).
TEST(MprisWithoutBus, ThePlayerPlaysAsBefore) {
  if (QDBusConnection::sessionBus().isConnected()) {
    GTEST_SKIP() << "a session bus is there";
  }
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(dir.path().toStdString());
  {
    Library library;
    std::ofstream("Veltrano.ini", std::ios::binary) << library.Catalogue();
    CPacedSinkScope sink(PacedSinkOptions{.speed = 4});
    CPlayerDlg player;
    WithMpris with(player);
    CMprisService& mpris = with.mpris;
    EXPECT_TRUE(mpris.BusName().isEmpty());
    ui_test::QueueModalHandler([&](QDialog&) {
      EXPECT_TRUE(ChooseTrack(player, 0, 0));
      const Piece& piece = library.pieces[0];
      EXPECT_TRUE(sink.Log().WaitHeard(piece.intro.size() + piece.loop.size()));
      EXPECT_TRUE(StartsWith(sink.Log().Heard(), Played(piece, 1)));
      player.reject();
    });
    player.exec();
  }
  EXPECT_TRUE(ui_test::TakeDismissed().empty());
  std::filesystem::current_path(previous);
}

TEST(MprisValues, SpeedForRate) {
  const std::pair<double, std::optional<int>> rows[] = {
      {1.0, 100},
      {0.25, 25},
      {2.0, 200},
      {0.1, 25},
      {3.0, 200},
      {1.1, 100},
      {1.125, 125},
      {0.37, 25},
      {0.38, 50},
      {1e308, 200},
      {0.0, std::nullopt},
      {-1.0, std::nullopt},
      {std::nan(""), std::nullopt},
      {std::numeric_limits<double>::infinity(), 200},
  };
  for (const auto& [rate, speed] : rows) {
    EXPECT_EQ(SpeedForRate(rate), speed) << rate;
  }
}

TEST(MprisValues, PieceLength) {
  struct Row {
    std::uint32_t intro;
    bool introPlayed;
    std::uint32_t loop;
    std::uint32_t loops;
    std::uint32_t bytesPerSecond;
    std::optional<std::int64_t> us;
    // A file's ending, and whether it is played after the last pass.
    std::uint32_t ending = 0;
    bool playsEnding = false;
  };
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  const Row rows[] = {
      {400, true, 800, 0, 8000, 150000},
      {400, true, 800, 1, 8000, 150000},
      {400, false, 800, 3, 8000, 300000},
      {1, true, 0, 1, 3, 333333}, // truncated, not rounded
      // An endless loop: the intro and one pass, never its ending.
      {0, true, 176400, LOOP_ENDLESS, 176400, 1000000},
      {400, true, 800, LOOP_ENDLESS, 8000, 150000, 4000, true},
      // A file's ending after the last pass, when it is played.
      {400, true, 800, 2, 8000, 750000, 4000, true},
      {400, true, 800, 2, 8000, 250000, 4000, false},
      {0, true, 100, 2, 0, std::nullopt}, // a format of 0 bytes a second
      // The largest piece at 1 byte a second: 2^32 - 1 + (2^32 - 1)^2... saturates.
      {0xFFFFFFFF, true, 0xFFFFFFFF, 0xFFFFFFFE, 1, kMax},
      {0xFFFFFFFF, true, 0xFFFFFFFF, 0xFFFFFFFE, 0xFFFFFFFF, 0xFFFFFFFFll * 1000000},
  };
  for (const Row& row : rows) {
    // One byte a frame: the piece's length is what its layout says it plays.
    PieceLayout layout;
    layout.format.nSamplesPerSec = row.bytesPerSecond;
    layout.format.nBlockAlign = 1;
    layout.frames = {row.intro, row.loop, row.ending};
    layout.introPlays = row.introPlayed;
    layout.loops = true;
    const std::uint64_t bytes = LengthFrames(layout, row.loops, row.playsEnding);
    EXPECT_EQ(DurationUs(bytes, row.bytesPerSecond), row.us)
        << row.intro << " " << row.loop << " x" << row.loops << " " << row.ending << " at " << row.bytesPerSecond;
  }
}

} // namespace

#include "mpris_test.moc"
