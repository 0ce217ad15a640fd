#include "app/cli/cli_paths.h"

#include "catalogue/path_albums.h"
#include "platform/text/failure_text.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace {

bool IsNumber(const std::string& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

bool NamesSomething(const std::string& arg) {
  std::error_code error;
  return !arg.starts_with('-') && !IsNumber(arg) && std::filesystem::exists(arg, error);
}

// English under an English locale, as the window chooses: the first of
// LANGUAGE, LC_ALL, LC_MESSAGES, LANG that is set.
TextLanguage UserLanguage() {
  for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value && *value)
      return std::string_view(value).starts_with("en") ? TextLanguage::English : TextLanguage::Chinese;
  }
  return TextLanguage::Chinese;
}

} // namespace

PathArguments SplitPathArguments(const std::vector<std::string>& args,
                                 std::initializer_list<std::string_view> valueOptions) {
  PathArguments split;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--ending") {
      const std::string value = i + 1 < args.size() ? args[++i] : std::string();
      if (value == "play" || value == "skip")
        split.playEnding = value == "play";
      else
        split.problem = "bad --ending (play or skip): " + value;
      continue;
    }
    const bool takesValue = std::find(valueOptions.begin(), valueOptions.end(), arg) != valueOptions.end();
    if (takesValue && i + 1 < args.size()) {
      split.rest.push_back(arg);
      split.rest.push_back(args[++i]);
      continue;
    }
    if (NamesSomething(arg))
      split.paths.push_back(arg);
    else
      split.rest.push_back(arg);
  }
  return split;
}

bool AddPathAlbums(Catalogue& catalogue, const std::vector<std::string>& paths) {
  PathAlbums read = ReadPathAlbums(paths);
  const TextLanguage language = UserLanguage();
  for (const Failure& failure : read.failures)
    std::fprintf(stderr, "veltrano-cli: %s\n", FailureText(failure, language).c_str());
  for (Album& album : read.albums)
    catalogue.AppendAlbum(std::move(album));
  return !read.albums.empty();
}
