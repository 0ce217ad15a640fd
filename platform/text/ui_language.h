#pragma once

#include "platform/text/text_language.h"

#include <string>

// The locale variables that choose the language of the program's texts, as
// the environment holds them (unset and empty are the same).
struct LocaleVariables {
  std::string language;   // LANGUAGE: a list of languages, most wanted first
  std::string lcAll;      // LC_ALL
  std::string lcMessages; // LC_MESSAGES
  std::string lang;       // LANG
};

// The language every front end speaks for these variables. The messages
// locale is LC_ALL, else LC_MESSAGES, else LANG; none, C or POSIX keep the
// originals whatever LANGUAGE says. Otherwise the first language of
// LANGUAGE (or the messages locale without it) that is Chinese or English
// decides; a language the program has no texts for is passed over. Whether
// the locale is installed does not matter.
TextLanguage UiLanguageOf(const LocaleVariables& variables);

// The same for this process's environment.
TextLanguage UiLanguage();
