#include "platform/text/ui_language.h"

#include <cstdlib>
#include <string_view>
#include <vector>

namespace {

// "en" of "en_US.UTF-8@euro", "en-Latn-US" or "en".
std::string_view LanguagePart(std::string_view locale) { return locale.substr(0, locale.find_first_of("_-.@")); }

bool IsPlain(std::string_view language) { return language.empty() || language == "C" || language == "POSIX"; }

std::vector<std::string_view> SplitList(std::string_view list) {
  std::vector<std::string_view> entries;
  for (std::size_t from = 0;;) {
    const std::size_t colon = list.find(':', from);
    entries.push_back(list.substr(from, colon - from));
    if (colon == std::string_view::npos)
      return entries;
    from = colon + 1;
  }
}

std::string Variable(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

} // namespace

TextLanguage UiLanguageOf(const LocaleVariables& v) {
  const std::string& messages = !v.lcAll.empty() ? v.lcAll : !v.lcMessages.empty() ? v.lcMessages : v.lang;
  if (messages.empty() || messages == "C" || messages == "POSIX")
    return TextLanguage::Chinese;
  // The first language of LANGUAGE replaces the messages locale when it says
  // something else, not merely less ("en" beside "en_US.UTF-8").
  const std::vector<std::string_view> wanted = v.language.empty() ? std::vector<std::string_view>{messages}
                                                                  : SplitList(v.language);
  const std::string_view first = wanted.front();
  const std::string_view locale = !first.empty() && !std::string_view(messages).starts_with(first) ? first : messages;
  if (IsPlain(LanguagePart(locale)))
    return TextLanguage::Chinese;
  for (std::string_view entry : wanted) {
    // An empty entry stands for the locale itself; C and POSIX within the
    // list are passed over.
    const std::string_view language = LanguagePart(entry.empty() ? locale : entry);
    if (language == "zh")
      return TextLanguage::Chinese;
    if (language == "en")
      return TextLanguage::English;
  }
  return TextLanguage::Chinese;
}

TextLanguage UiLanguage() {
  return UiLanguageOf({Variable("LANGUAGE"), Variable("LC_ALL"), Variable("LC_MESSAGES"), Variable("LANG")});
}
