// The texts of failures: the program's Chinese originals byte for byte, and
// English texts that are the window's translation of the same messages.

#include "platform/text/failure_text.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>

namespace {

constexpr auto kKinds = static_cast<int>(FailureKind::Other) + 1;

TEST(FailureText, ChineseAndEnglishTexts) {
  struct Case {
    Failure failure;
    const char* chinese;
    const char* english;
  };
  const Case cases[] = {
      {{FailureKind::OpenCatalogue, "", ""}, "打开Veltrano.ini失败", "Cannot open Veltrano.ini"},
      {{FailureKind::OpenFile, "bgm.dat\\gone.dat", ""},
       "打开文件bgm.dat\\gone.dat失败",
       "Cannot open the file bgm.dat\\gone.dat"},
      // A GBK path is decoded for display in both.
      {{FailureKind::ReadFile, "bgm\\\xC9\xAD\xC1\xD6.raw", ""},
       "读取文件bgm\\森林.raw失败",
       "Cannot read the file bgm\\森林.raw"},
      {{FailureKind::PlayBuffer, "1", ""}, "播放[1]号音频失败", "Cannot play audio number [1]"},
      {{FailureKind::CreateRiff, "", ""}, "创建RIFF块(WAVE)失败", "Cannot create the RIFF chunk (WAVE)"},
      {{FailureKind::WriteChunk, "data", ""}, "写入data块失败", "Cannot write the data chunk"},
      {{FailureKind::CreateOutput, "", ""}, "mmioOpen(create)失败)", "Cannot create the file"},
      {{FailureKind::FlacFormat, "7 3 12", ""},
       "FLAC编码器不接受此格式: 7 Hz, 3声道, 12位",
       "The FLAC encoder does not take this format: 7 Hz, 3 channels, 12 bits"},
      // A further fact follows the text in either language.
      {{FailureKind::OpenDevice, "", "snd_pcm_open(default): No such device"},
       "打开设备失败: snd_pcm_open(default): No such device",
       "Cannot open the sound device: snd_pcm_open(default): No such device"},
      // A whole text of its own is shown as it is.
      {{FailureKind::Other, "", "disk full"}, "disk full", "disk full"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FailureText(c.failure, TextLanguage::Chinese), c.chinese);
    EXPECT_EQ(FailureText(c.failure, TextLanguage::English), c.english);
  }
}

// Source text to translation, from the Qt Linguist file the window is built
// with.
std::map<std::string, std::string> ReadTranslations() {
  std::ifstream in(VELTRANO_SOURCE_DIR "/res/translations/veltrano_en.ts");
  std::stringstream file;
  file << in.rdbuf();
  const std::string text = file.str();
  std::map<std::string, std::string> entries;
  const std::regex message("<source>([^<]*)</source>\\s*<translation>([^<]*)</translation>");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), message); it != std::sregex_iterator(); ++it)
    entries[(*it)[1]] = (*it)[2];
  return entries;
}

// Every kind with a text has it in the window's translation, with the
// subject where the translation puts its value: the window and the command
// line say the same.
TEST(FailureText, EveryEnglishTextIsTheWindowsTranslation) {
  const auto translations = ReadTranslations();
  ASSERT_FALSE(translations.empty());
  for (int kind = 0; kind < kKinds; ++kind) {
    const auto k = static_cast<FailureKind>(kind);
    if (k == FailureKind::Other)
      continue;
    const Failure failure{k, k == FailureKind::FlacFormat || k == FailureKind::VorbisFormat ? "%1 %2 %3" : "%1", ""};
    const std::string chinese = FailureText(failure, TextLanguage::Chinese);
    const auto found = translations.find(chinese);
    ASSERT_NE(found, translations.end()) << "kind " << kind << ": \"" << chinese << "\" is not translated";
    EXPECT_EQ(FailureText(failure, TextLanguage::English), found->second) << chinese;
  }
}

} // namespace
