#include "platform/ui/translation.h"

#include "platform/text/ui_language.h"
#include "platform/ui/qt_string.h"
#include "platform/ui/resources.h"

#include <QCoreApplication>
#include <QFile>
#include <QTranslator>

#include <optional>
#include <string>
#include <vector>

namespace {

// One context for every text: the same original means the same thing
// wherever the program shows it.
constexpr const char* kContext = "Veltrano";
constexpr const char* kTranslationDir = ":/i18n/";
constexpr const char* kTranslationBase = "veltrano_";

// The languages the source texts are written in, or that ask for no
// translation at all.
bool WantsOriginal(const QString& language) {
  return language == QLatin1String("C") || language == QLatin1String("POSIX") || language == QLatin1String("zh") ||
         language.startsWith(QLatin1String("zh-")) || language.startsWith(QLatin1String("zh_"));
}

// The translator for the user's UI languages, installed once; null when the
// originals are shown.
const QTranslator* ProgramTranslator() {
  static QTranslator* const translator = []() -> QTranslator* {
    auto* app = QCoreApplication::instance();
    // The language every front end speaks, chosen from the locale variables.
    const QString file = UiLanguage() == TextLanguage::English ? TranslationFileFor({QStringLiteral("en")}) : QString();
    if (file.isEmpty() || !app) {
      return nullptr;
    }
    auto* loaded = new QTranslator(app);
    if (!loaded->load(file)) {
      delete loaded;
      return nullptr;
    }
    QCoreApplication::installTranslator(loaded);
    return loaded;
  }();
  return translator;
}

QString Translate(const std::string& source) {
  return ProgramTranslator() ? QCoreApplication::translate(kContext, source.c_str()) : ToQString(source);
}

// %1..%9 of `translated` replaced by the values in one pass, so a value
// that holds "%2" itself stays as it is.
QString PutValues(const QString& translated, const std::vector<QString>& values) {
  QString result;
  for (qsizetype i = 0; i < translated.size(); ++i) {
    const QChar c = translated[i];
    if (c == QLatin1Char('%') && i + 1 < translated.size()) {
      const int n = translated[i + 1].digitValue();
      if (n >= 1 && static_cast<std::size_t>(n) <= values.size()) {
        result += values[static_cast<std::size_t>(n - 1)];
        ++i;
        continue;
      }
    }
    result += c;
  }
  return result;
}

} // namespace

void InstallProgramTranslator() { static_cast<void>(ProgramTranslator()); }

QString TranslationFileFor(const QStringList& uiLanguages) {
  for (const QString& language : uiLanguages) {
    if (WantsOriginal(language)) {
      return {};
    }
    // "en-US" finds veltrano_en_US, then veltrano_en.
    QString name = language;
    name.replace(QLatin1Char('-'), QLatin1Char('_'));
    for (;;) {
      const QString file = QString::fromLatin1(kTranslationDir) + QString::fromLatin1(kTranslationBase) + name +
                           QLatin1String(".qm");
      if (QFile::exists(file)) {
        return file;
      }
      const qsizetype cut = name.lastIndexOf(QLatin1Char('_'));
      if (cut <= 0) {
        break;
      }
      name.truncate(cut);
    }
  }
  return {};
}

QString TranslatedText(std::string_view text) {
  if (!ProgramTranslator()) {
    return ToQString(text);
  }
  return Translate(std::string(text));
}

QString TranslatedPattern(std::string_view pattern, const std::vector<QString>& values) {
  return PutValues(Translate(std::string(pattern)), values);
}
