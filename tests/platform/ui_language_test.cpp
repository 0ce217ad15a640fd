// The language of the program's texts as the locale variables choose it,
// the same rows the window's translation follows.

#include "platform/text/ui_language.h"

#include <gtest/gtest.h>

namespace {

TEST(UiLanguage, FollowsTheLocaleVariables) {
  constexpr auto zh = TextLanguage::Chinese;
  constexpr auto en = TextLanguage::English;
  struct Case {
    LocaleVariables variables; // LANGUAGE, LC_ALL, LC_MESSAGES, LANG
    TextLanguage expected;
  };
  const Case cases[] = {
      {{"", "", "", "en_US.UTF-8"}, en},
      {{"", "", "", "en_GB"}, en},
      {{"", "", "", "en"}, en},
      {{"", "", "", "en_US@euro"}, en},
      {{"", "", "", "zh_CN.UTF-8"}, zh},
      {{"", "", "", "C"}, zh},
      {{"", "", "", "POSIX"}, zh},
      {{"", "", "", "C.UTF-8"}, zh},
      {{"", "", "", ""}, zh},
      {{"", "", "", "de_DE.UTF-8"}, zh}, // no German texts: the originals
      // LC_ALL beats LC_MESSAGES beats LANG.
      {{"", "C", "", "en_US.UTF-8"}, zh},
      {{"", "C.UTF-8", "", "en_US.UTF-8"}, zh},
      {{"", "zh_TW.UTF-8", "", "en_US.UTF-8"}, zh},
      {{"", "en_US.UTF-8", "zh_CN.UTF-8", ""}, en},
      {{"", "", "zh_CN.UTF-8", "en_US.UTF-8"}, zh},
      {{"", "", "en_GB.UTF-8", "zh_CN.UTF-8"}, en},
      {{"", "", "C", "en_US.UTF-8"}, zh},
      {{"", "", "en_US.UTF-8", ""}, en},
      // LANGUAGE orders the languages, the first Chinese or English wins...
      {{"de:en", "", "", "de_DE.UTF-8"}, en},
      {{"de_AT:en", "", "", "de_DE.UTF-8"}, en},
      {{"fr:en:zh", "", "", "fr_FR.UTF-8"}, en},
      {{"zh:en", "", "", "en_US.UTF-8"}, zh},
      {{"zh_CN", "", "", "en_US.UTF-8"}, zh},
      {{"en_US", "", "", "zh_CN.UTF-8"}, en},
      {{"en", "", "", "en_US.UTF-8"}, en},
      {{"de", "", "", "en_US.UTF-8"}, zh},
      {{"de:C:en", "", "", "de_DE.UTF-8"}, en}, // C within the list is passed over
      {{":en", "", "", "zh_CN.UTF-8"}, zh},     // an empty entry is the locale itself
      {{":zh", "", "", "en_US.UTF-8"}, en},
      // ...but not over a C or POSIX messages locale, nor without one.
      {{"en_US", "", "", "C"}, zh},
      {{"en", "POSIX", "", "en_US.UTF-8"}, zh},
      {{"en", "", "C", "zh_CN.UTF-8"}, zh},
      {{"en", "", "", ""}, zh},
      {{"C", "", "", "en_US.UTF-8"}, zh},
      // C.UTF-8 is not C itself: LANGUAGE is heard.
      {{"en", "", "", "C.UTF-8"}, en},
  };
  for (const Case& c : cases) {
    const LocaleVariables& v = c.variables;
    EXPECT_EQ(UiLanguageOf(v), c.expected)
        << "LANGUAGE=" << v.language << " LC_ALL=" << v.lcAll << " LC_MESSAGES=" << v.lcMessages << " LANG=" << v.lang;
  }
}

} // namespace
