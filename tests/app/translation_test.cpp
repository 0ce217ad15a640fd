// The window's texts in the user's language: the real dialogs offscreen
// under the UI language the test is run with (English, or the originals),
// every text fitting its control, the message patterns, and a translation
// that covers every text the program shows.

#include "gui_fixture.h"

#include "app/player_dlg.h"
#include "platform/text/failure_text.h"
#include "platform/ui/dialog_template.h"
#include "platform/ui/resources.h"
#include "platform/ui/template_dialog.h"
#include "platform/ui/translation.h"
#include "res/resource.h"

#include <QAbstractButton>
#include <QApplication>
#include <QContextMenuEvent>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTranslator>
#include <QXmlStreamReader>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

// Failures show texts, not bytes.
void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace {

// How the test program was started: VELTRANO_TEST_TEXTS=english under an
// English locale, =original under C and Chinese ones.
bool ExpectEnglish() { return qgetenv("VELTRANO_TEST_TEXTS") == "english"; }

// Both forms sit side by side so that one table serves the English run and the run with the
// originals.
struct Text {
  const char* original;
  const char* english;
};

QString Expected(const Text& text) { return QString::fromUtf8(ExpectEnglish() ? text.english : text.original); }

QStringList ExpectedList(const std::vector<Text>& texts) {
  QStringList list;
  for (const Text& text : texts) {
    list << Expected(text);
  }
  return list;
}

// The captions of the window's controls in template order.
QStringList ControlTexts(QDialog& window) {
  QStringList texts;
  for (QWidget* child : window.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    // Combo and edit boxes match neither branch and labels without text are left out, so the list
    // is shorter than the template: 13 texts for the player's 17 controls.
    if (auto* button = qobject_cast<QAbstractButton*>(child)) {
      texts << button->text();
    } else if (auto* label = qobject_cast<QLabel*>(child); label && !label->text().isEmpty()) {
      texts << label->text();
    }
  }
  return texts;
}

// The width a control gives its caption, in pixels.
int RoomForText(QWidget* control) {
  // A radio button loses width to its indicator and a push button to its frame, both by amounts
  // the current style decides, so the style is asked with an option filled from the widget itself.
  if (auto* radio = qobject_cast<QRadioButton*>(control)) {
    QStyleOptionButton option;
    option.initFrom(radio);
    return radio->style()->subElementRect(QStyle::SE_RadioButtonContents, &option, radio).width();
  }
  if (auto* button = qobject_cast<QPushButton*>(control)) {
    QStyleOptionButton option;
    option.initFrom(button);
    return button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button).width();
  }
  return control->contentsRect().width();
}

// Every caption of the window is drawn whole by the window's font.
void ExpectEveryTextFits(QDialog& window) {
  for (QWidget* child : window.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    QString text;
    if (auto* button = qobject_cast<QAbstractButton*>(child)) {
      text = button->text();
    } else if (auto* label = qobject_cast<QLabel*>(child)) {
      text = label->text();
    }
    if (text.isEmpty()) {
      continue;
    }
    // The control's own font is measured; a text exactly as wide as its room still fits.
    const int needed = child->fontMetrics().horizontalAdvance(text);
    EXPECT_LE(needed, RoomForText(child))
        << "cut: \"" << text.toStdString() << "\" in " << window.windowTitle().toStdString();
    EXPECT_LE(child->fontMetrics().height(), child->height()) << text.toStdString();
  }
}

class TranslationTest : public GuiTest {};

TEST_F(TranslationTest, WindowAboutAndSaveBoxReadInTheUserLanguageAndEveryTextFits) {
  struct DialogCase {
    unsigned id;
    Text caption;
    std::vector<Text> controls; // template order
  };
  // Texts are looked up by their original alone, so 循环 and 次 read the same in the player and in
  // the save box.
  const DialogCase cases[] = {
      {IDD_PLAYER,
       {"Veltrano Version 1.1 - Veltrano for Linux", "Veltrano Version 1.1 - Veltrano for Linux"},
       {{"播  放", "Play"},
        {"暂  停", "Pause"},
        {"停  止", "Stop"},
        {"随机", "Shuffle"},
        {"依次", "In turn"},
        {"循环", "Loop"},
        {"全部专辑", "All albums"},
        {"重复", "Rep."},
        {"变速", "Rate"},
        {"次", "×"},
        {"上", "|◀"},
        {"下", "▶|"},
        {"保存", "Save"}}},
      {IDD_ABOUTBOX,
       {"关于 Veltrano", "About Veltrano"},
       {{"Veltrano Version 1.1", "Veltrano Version 1.1"},
        {"Veltrano for Linux", "Veltrano for Linux"},
        {"确定", "OK"},
        {"2005.02", "2005.02"}}},
      {IDD_SAVEBOX,
       {"保存", "Save"},
       {{"保存到", "Save to"},
        {"浏览", "Browse"},
        {"文件名", "Name"},
        {"将前奏部分和循环部分开保存", "Intro and loop as two files"},
        {"保存在一个文件中", "All in one file"},
        {"循环", "Loop"},
        {"次", "×"},
        {"保存", "Save"},
        {"取消", "Cancel"},
        {"淡出 ", "Fade"},
        {"秒", "s"}}},
  };
  WriteCatalogue("[Forest]\nPATH=a.dat\nBGM=Morning, 1, 2, 3, 4\n");
  for (const DialogCase& c : cases) {
    SCOPED_TRACE(c.id);
    CTemplateDialog dialog(*FindDialogTemplate(c.id));
    RunDialog(dialog, [&](QDialog& window) {
      EXPECT_EQ(window.windowTitle(), Expected(c.caption));
      EXPECT_EQ(ControlTexts(window), ExpectedList(c.controls));
      ExpectEveryTextFits(window);
    });
  }
}

TEST_F(TranslationTest, ListLinesMenuAndMessagesReadInTheUserLanguage) {
  {
    // A BGM line with three fields, where the later catalogue has five, makes the window report an
    // error. The inner block ends this player before the catalogue is rewritten.
    WriteCatalogue("[Bad]\nBGM=x,1,2\n");
    CPlayerDlg player;
    ui_test::QueueModalHandler([](QDialog& window) {
      auto& box = static_cast<QMessageBox&>(window);
      EXPECT_EQ(box.text(), Expected(Text{"Bgm字段格式不正确", "A BGM line has a wrong number of fields"}));
      EXPECT_EQ(box.buttons().front()->text(), Expected(Text{"确定", "OK"}));
      box.done(QMessageBox::Ok);
    });
    RunDialog(player, [](QDialog&) {});
  }
  // The album name contains a marker, which has to reach the list as it stands and not be filled
  // in.
  WriteCatalogue("[Forest %2]\nPATH=a.dat\nBGM=Morning, 1, 2, 3, 4\n");
  CPlayerDlg player;
  RunDialog(player, [&](QDialog& window) {
    EXPECT_EQ(Items(ui_test::ControlOf(player, IDC_ALBUM_LIST)),
              QStringList{Expected(Text{"专辑01: Forest %2", "Album 01: Forest %2"})});
    QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(5, 5), window.mapToGlobal(QPoint(5, 5)));
    // sendEvent() delivers at once, so the menu already exists when it returns. The menu must be a
    // child of the window and open without blocking, or the lines below would not run while it is
    // up.
    QApplication::sendEvent(&window, &click);
    auto* menu = window.findChild<QMenu*>();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->actions().back()->text(), Expected(Text{"关于 Veltrano(&A)...", "&About Veltrano..."}));
    menu->close();
  });
}

// Values have to go in with a single pass. Filling the markers one after the other would turn
// "Track %1: %2" with "%2" and "%1" first into "Track %2: %2" and then into "Track %1: %1"; the
// expected text is "Track %2: %1".
TEST_F(TranslationTest, PatternsAreTranslatedWholeWithTheirValuesAsTheyAre) {
  const struct {
    std::string_view pattern;
    std::vector<QString> values;
    Text expected;
  } cases[] = {
      {"专辑%1: %2", {"01", "Forest"}, {"专辑01: Forest", "Album 01: Forest"}},
      // A value that looks like a message or holds a marker stays as it is.
      {"曲目%1: %2", {"07", "打开文件x失败"}, {"曲目07: 打开文件x失败", "Track 07: 打开文件x失败"}},
      {"曲目%1: %2", {"%2", "%1"}, {"曲目%2: %1", "Track %2: %1"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TranslatedPattern(c.pattern, c.values), Expected(c.expected)) << c.pattern;
}

TEST(TranslationChoice, FollowsTheUiLanguagesInTheirOrder) {
  const QString english = ":/i18n/veltrano_en.qm";
  // The first language that settles the matter wins: German has no translation and is passed over,
  // while Chinese before English ends the search. An empty path means the originals are shown.
  const struct {
    QStringList languages;
    QString file;
  } cases[] = {
      {{"en-US", "en-Latn-US", "en"}, english},
      {{"en-GB"}, english},
      {{"en"}, english},
      {{"de-DE", "de", "en-US"}, english}, // LANGUAGE=de:en: German first, which has none
      {{"C"}, ""},
      {{"POSIX"}, ""},
      {{"zh-CN", "zh-Hans-CN", "zh"}, ""},
      {{"zh-TW", "en"}, ""}, // Chinese is the original, asked for before English
      {{"de-DE", "de"}, ""},
      {{}, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TranslationFileFor(c.languages), c.file) << c.languages.join(',').toStdString();
  }
}

// The Qt Linguist file as kept in the repository.
struct TsEntry {
  std::string translation;
  // Qt Linguist marks entries that are not finished, or no longer found, with this attribute; a
  // finished one lacks it and gives "".
  std::string type;
};

std::map<std::string, TsEntry> ReadTs(const QString& path) {
  QFile file(path);
  // ASSERT_ macros need a function returning void, so a failure is only recorded here; the caller
  // stops on the empty map.
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
  QXmlStreamReader xml(&file);
  std::map<std::string, TsEntry> entries;
  std::string source;
  while (!xml.atEnd()) {
    xml.readNext();
    if (!xml.isStartElement()) {
      continue;
    }
    if (xml.name() == u"source") {
      source = xml.readElementText().toStdString();
      EXPECT_EQ(entries.count(source), 0u) << "twice in the translation: " << source;
    } else if (xml.name() == u"translation") {
      // Read first, because readElementText() moves the reader on to the end of the element, where
      // the attributes are gone.
      const std::string type = xml.attributes().value("type").toString().toStdString();
      entries[source] = {xml.readElementText().toStdString(), type};
    }
  }
  // atEnd() is also true after a syntax error, so a broken file would otherwise pass as a short
  // one.
  EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
  return entries;
}

bool HasNonAscii(std::string_view text) {
  // The bytes of a multi-byte UTF-8 character are all 0x80 or above, but a plain char may be
  // signed and would compare as negative without the cast.
  return std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

// The texts the program shows from its resources.
std::set<std::string> ResourceTexts() {
  std::set<std::string> texts;
  for (unsigned id : {IDD_PLAYER, IDD_ABOUTBOX, IDD_SAVEBOX}) {
    const DialogTemplate* dialog = FindDialogTemplate(id);
    EXPECT_NE(dialog, nullptr) << id;
    if (!dialog) {
      continue;
    }
    texts.emplace(dialog->caption);
    for (const DialogItem& item : dialog->items) {
      texts.emplace(item.caption);
    }
  }
  texts.insert(LoadResString(IDS_ABOUTBOX));
  // The failures the window shows, each with %1 where its subject stands.
  for (int kind = 0; kind <= static_cast<int>(FailureKind::Other); ++kind) {
    // The loop relies on the enumerators running from 0 without gaps and on Other being the last;
    // a kind placed after it would not be checked.
    const auto k = static_cast<FailureKind>(kind);
    const bool format = k == FailureKind::FlacFormat || k == FailureKind::VorbisFormat;
    // With markers as the subject, FailureText() gives back the pattern itself, in the form the
    // translation file is keyed by.
    texts.insert(FailureText({k, format ? "%1 %2 %3" : "%1", ""}, TextLanguage::Chinese));
  }
  // Texts in plain ASCII, such as "Veltrano for Linux", need no entry.
  std::erase_if(texts, [](const std::string& text) { return !HasNonAscii(text); });
  return texts;
}

// The pieces of the string literals in a C++ source that hold non-ASCII
// text, split where printf conversions stand; comments are skipped.
std::vector<std::string> LiteralPieces(const std::string& source) {
  std::vector<std::string> pieces;
  const std::regex conversion("%[-+ #0]*[0-9]*(\\.[0-9]+)?[hlzjt]*[diouxXcsfgeEp]");
  for (std::size_t i = 0; i < source.size(); ++i) {
    // Comments are tested before quotes, so an apostrophe in a comment does not open a character
    // literal. The index is left on the newline, and the loop steps past it.
    if (source.compare(i, 2, "//") == 0) {
      i = source.find('\n', i);
      if (i == std::string::npos)
        break;
    } else if (source.compare(i, 2, "/*") == 0) {
      i = source.find("*/", i);
      if (i == std::string::npos)
        break;
      ++i;
    } else if (source[i] == '\'') {
      for (++i; i < source.size() && source[i] != '\''; ++i) {
        // Adds one on a backslash, so the quote in '\'' does not end the literal; skipping
        // character literals also keeps '"' from opening a string.
        i += source[i] == '\\';
      }
    } else if (source[i] == '"') {
      std::string literal;
      for (++i; i < source.size() && source[i] != '"'; ++i) {
        // An escape is copied as its two source characters. An escaped quote thus stays inside the
        // literal, and \n is a backslash and an n in the piece.
        if (source[i] == '\\') {
          literal += source[i++];
        }
        literal += source[i];
      }
      // The -1 selects the stretches between the conversions: "打开%s失败" gives "打开" and "失败".
      std::sregex_token_iterator it(literal.begin(), literal.end(), conversion, -1);
      for (; it != std::sregex_token_iterator(); ++it) {
        if (HasNonAscii(it->str())) {
          pieces.push_back(it->str());
        }
      }
    }
  }
  return pieces;
}

// A pattern with %1..%9 as a regular expression that matches its messages.
std::regex PatternRegex(const std::string& pattern) {
  static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
  static const std::regex marker("%[1-9]");
  // Special characters are escaped first; done later, the escaping would break the inserted
  // "(.*)". '%' and digits are not escaped, so the markers survive: "专辑%1: %2" becomes "专辑(.*):
  // (.*)".
  return std::regex(std::regex_replace(std::regex_replace(pattern, special, "\\$&"), marker, "(.*)"));
}

TEST(TranslationCoverage, EveryTextTheWindowShowsHasAFinishedEnglishTranslation) {
  const auto ts = ReadTs(QStringLiteral(VELTRANO_SOURCE_DIR "/res/translations/veltrano_en.ts"));
  ASSERT_FALSE(ts.empty());
  for (const auto& [source, entry] : ts) {
    EXPECT_FALSE(entry.translation.empty()) << "no translation for \"" << source << "\"";
    EXPECT_EQ(entry.type, "") << "\"" << source << "\" is marked " << entry.type;
  }
  // Collects the entries the program still needs; whatever is left out at the end is reported as
  // stale.
  std::set<std::string> used;
  for (const std::string& text : ResourceTexts()) {
    EXPECT_EQ(ts.count(text), 1u) << "res/translations/veltrano_en.ts lacks \"" << text << "\"";
    used.insert(text);
  }
  // Texts held by the code itself (not by the resources): every literal
  // piece with Chinese in it must lie within a text of the translation, so a
  // new message cannot slip past untranslated. The command line prints the
  // originals and is not looked at.
  for (const char* folder : {"platform", "catalogue", "playback", "export", "app"}) {
    for (const auto& file :
         std::filesystem::recursive_directory_iterator(std::string(VELTRANO_SOURCE_DIR "/") + folder)) {
      const auto path = file.path();
      if (path.extension() != ".cpp" || path.string().find("/app/cli/") != std::string::npos) {
        continue;
      }
      std::ifstream in(path);
      std::stringstream text;
      text << in.rdbuf();
      for (const std::string& piece : LiteralPieces(text.str())) {
        const auto holder = std::find_if(ts.begin(), ts.end(), [&](const auto& entry) {
          // A piece may be a fragment of a message, as when a conversion has split it, or a full
          // message that fits an entry with its markers filled.
          return entry.first.find(piece) != std::string::npos || std::regex_match(piece, PatternRegex(entry.first));
        });
        EXPECT_NE(holder, ts.end()) << path.string() << ": \"" << piece
                                    << "\" is shown untranslated: add its whole message to "
                                       "res/translations/veltrano_en.ts";
        // Only an exact match proves an entry is in use; a fragment could lie within several of
        // them.
        if (holder != ts.end() && holder->first == piece) {
          used.insert(piece);
        }
      }
    }
  }
  for (const auto& entry : ts) {
    EXPECT_EQ(used.count(entry.first), 1u) << "the program no longer shows \"" << entry.first << "\"";
  }
  // What lrelease built and the program carries says the same.
  QTranslator embedded;
  ASSERT_TRUE(embedded.load(TranslationFileFor({"en"})));
  for (const auto& [source, entry] : ts) {
    // The context name is part of the key. A text missing from the built file comes back empty and
    // differs from its translation, which was checked above not to be empty.
    EXPECT_EQ(embedded.translate("Veltrano", source.c_str()).toStdString(), entry.translation) << source;
  }
}

} // namespace
