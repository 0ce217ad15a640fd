#pragma once

// The program's texts in the user's language. The program's own texts
// (UTF-8, Simplified Chinese) are the source texts of Qt's translation
// system; where the user's UI languages ask for a translation the program
// carries, its text is shown, otherwise the original is shown unchanged.

#include <QString>
#include <QStringList>

#include <string_view>
#include <vector>

// Loads the translation for the user's UI languages and installs it in the
// application, once; the texts below ask for it themselves when nobody did.
void InstallProgramTranslator();

// A fixed text of the program: a template's caption, a string of the table.
QString TranslatedText(std::string_view text);

// A text of the program with values in it ("专辑%1: %2"): the pattern is
// translated whole, then %1..%9 become the values, as they are.
QString TranslatedPattern(std::string_view pattern, const std::vector<QString>& values);

// The translation file (a Qt resource path) for these UI languages, most
// wanted first (as QLocale::uiLanguages gives them); empty when the
// original texts are to be shown: C, POSIX, Chinese, or no translation.
QString TranslationFileFor(const QStringList& uiLanguages);
