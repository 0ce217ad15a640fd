/*
 * Turns a failure record into the one line of text a user reads. FailureText picks a language and
 * calls Chinese or English, which switch over the kind and put the decoded subject into a
 * sentence. Kinds about audio files, folders and playlists go on to AudioFileText, which holds
 * both languages; encoder format refusals instead split the raw subject into three numbers. The
 * failure's detail is added last, whatever the language. Nothing here keeps state, so calls do not
 * affect each other.
 */
#include "platform/text/failure_text.h"

#include "platform/text/display_text.h"

#include <array>
#include <sstream>

namespace {

// The three numbers of a format refusal's subject; missing ones are empty.
std::array<std::string, 3> FormatNumbers(const std::string& subject) {
  // Extraction splits at whitespace and keeps the words as text, without checking that they are
  // numbers. When the subject runs out, the remaining strings stay empty: "44100 2" gives "44100",
  // "2" and "". A fourth word is ignored.
  std::array<std::string, 3> numbers;
  std::istringstream in(subject);
  for (std::string& number : numbers)
    in >> number;
  return numbers;
}

std::string ChineseFormat(const std::string& subject) {
  // The order is fixed as rate, channels, bits, and whoever fills the subject must keep to it:
  // "48000 2 24" reads as 48000 Hz, two channels, 24 bits.
  const auto [rate, channels, bits] = FormatNumbers(subject);
  return rate + " Hz, " + channels + "声道, " + bits + "位";
}

std::string EnglishFormat(const std::string& subject) {
  // Must unpack in the same order as ChineseFormat, since both read the same subject.
  const auto [rate, channels, bits] = FormatNumbers(subject);
  return rate + " Hz, " + channels + " channels, " + bits + " bits";
}

// Audio files, folders and playlists: both languages in one place.
std::string AudioFileText(const Failure& f, const std::string& subject, TextLanguage language) {
  // The subject comes in already decoded for display and goes into the sentences as it is; f
  // serves only for its kind.
  const bool zh = language == TextLanguage::Chinese;
  switch (f.kind) {
  case FailureKind::NotAudio:
    return zh ? "文件" + subject + "不是可播放的音频" : "File " + subject + " is not audio that can be played";
  case FailureKind::DecodeAudio: return zh ? "解码文件" + subject + "失败" : "Could not decode file " + subject;
  case FailureKind::AudioFormat:
    return zh ? "文件" + subject + "的音频格式无法播放" : "The audio format of file " + subject + " cannot be played";
  case FailureKind::LoopTag:
    return zh ? "文件" + subject + "的循环标记无效" : "The loop tags of file " + subject + " are not valid";
  case FailureKind::LoopPastEnd:
    return zh ? "文件" + subject + "的循环超出音频末尾"
              : "The loop of file " + subject + " reaches past the end of its audio";
  case FailureKind::LoopTagsDisagree:
    return zh ? "文件" + subject + "的LOOPLENGTH与LOOPEND不一致"
              : "LOOPLENGTH and LOOPEND of file " + subject + " disagree";
  // The 1 ms is only wording: nothing here measures the loop, so a changed limit needs both
  // sentences changed as well.
  case FailureKind::LoopTooShort:
    return zh ? "文件" + subject + "的循环短于1毫秒" : "The loop of file " + subject + " is shorter than 1 ms";
  case FailureKind::PlaylistSelf:
    return zh ? "播放列表" + subject + "包含自身" : "Playlist " + subject + " names itself";
  case FailureKind::FolderWithoutAudio:
    return zh ? "文件夹" + subject + "中没有音频文件" : "Folder " + subject + " holds no audio files";
  case FailureKind::PlaylistEmpty:
    return zh ? "播放列表" + subject + "中没有音频文件" : "Playlist " + subject + " names no audio files";
  case FailureKind::PlaylistTooLarge:
    return zh ? "播放列表" + subject + "大于1 MiB" : "Playlist " + subject + " is larger than 1 MiB";
  case FailureKind::WriteTags:
    return zh ? "写入文件" + subject + "的循环标记失败" : "Could not write the loop tags of file " + subject;
  // A kind without a sentence above gives an empty text, so a kind newly routed here from Chinese
  // and English needs its case in this switch too.
  default: return {};
  }
}

std::string Chinese(const Failure& f) {
  const std::string subject = DisplayText(f.subject);
  // There is no default label, so a compiler that warns about enum switches can name a kind that
  // was added without a text.
  switch (f.kind) {
  case FailureKind::OpenCatalogue: return "打开Veltrano.ini失败";
  case FailureKind::CatalogueFormat: return "Veltrano.ini格式错";
  case FailureKind::BgmFields: return "Bgm字段格式不正确";
  case FailureKind::OpenFile: return "打开文件" + subject + "失败";
  case FailureKind::SeekFile: return "定位文件" + subject + "失败";
  case FailureKind::ReadFile: return "读取文件" + subject + "失败";
  case FailureKind::OpenDevice: return "打开设备失败";
  case FailureKind::PrepareBuffer: return "准备音频数据失败";
  case FailureKind::NoBuffer: return "没有准备编号[" + subject + "]的音频数据";
  case FailureKind::PlayBuffer: return "播放[" + subject + "]号音频失败";
  // Unlike LoopEmpty below, this kind names its track.
  case FailureKind::EmptyLoop: return "曲目" + subject + "的循环段为空";
  case FailureKind::CreateOutput: return "mmioOpen(create)失败)";
  case FailureKind::CreateRiff: return "创建RIFF块(WAVE)失败";
  case FailureKind::CreateChunk: return "创建" + subject + "块失败";
  case FailureKind::WriteChunk: return "写入" + subject + "块失败";
  case FailureKind::AscendChunk: return "退出" + subject + "块失败";
  case FailureKind::AscendRiff: return "退出RIFF块(WAVE)失败";
  case FailureKind::WriteFlac: return "写入FLAC数据失败";
  case FailureKind::FinishFlac: return "完成FLAC文件失败";
  case FailureKind::WriteOgg: return "写入Ogg数据失败";
  case FailureKind::FinishOgg: return "完成Ogg文件失败";
  case FailureKind::LoopEmpty: return "循环段为空, 无法标记循环";
  // Takes f.subject and not the decoded copy, because the numbers are split out of the raw text.
  case FailureKind::FlacFormat: return "FLAC编码器不接受此格式: " + ChineseFormat(f.subject);
  case FailureKind::VorbisFormat: return "Vorbis编码器不接受此格式: " + ChineseFormat(f.subject);
  // No sentence of its own: FailureText then shows the detail alone.
  case FailureKind::Other: return {};
  case FailureKind::NotAudio:
  case FailureKind::DecodeAudio:
  case FailureKind::AudioFormat:
  case FailureKind::LoopTag:
  case FailureKind::LoopPastEnd:
  case FailureKind::LoopTagsDisagree:
  case FailureKind::LoopTooShort:
  case FailureKind::PlaylistSelf:
  case FailureKind::FolderWithoutAudio:
  case FailureKind::PlaylistEmpty:
  case FailureKind::PlaylistTooLarge:
  case FailureKind::WriteTags: return AudioFileText(f, subject, TextLanguage::Chinese);
  }
  // Reached only when the kind holds a value with no case above; without it the function would end
  // without returning a string.
  return {};
}

std::string English(const Failure& f) {
  const std::string subject = DisplayText(f.subject);
  // Has to cover the same kinds as the switch in Chinese; one that is missing here ends in the
  // empty text below.
  switch (f.kind) {
  case FailureKind::OpenCatalogue: return "Cannot open Veltrano.ini";
  case FailureKind::CatalogueFormat: return "Veltrano.ini is badly formed";
  case FailureKind::BgmFields: return "A BGM line has a wrong number of fields";
  case FailureKind::OpenFile: return "Cannot open the file " + subject;
  case FailureKind::SeekFile: return "Cannot seek in the file " + subject;
  case FailureKind::ReadFile: return "Cannot read the file " + subject;
  case FailureKind::OpenDevice: return "Cannot open the sound device";
  case FailureKind::PrepareBuffer: return "Cannot prepare the audio data";
  case FailureKind::NoBuffer: return "No audio data prepared as number [" + subject + "]";
  case FailureKind::PlayBuffer: return "Cannot play audio number [" + subject + "]";
  case FailureKind::EmptyLoop: return "The loop of track " + subject + " is empty";
  case FailureKind::CreateOutput: return "Cannot create the file";
  case FailureKind::CreateRiff: return "Cannot create the RIFF chunk (WAVE)";
  case FailureKind::CreateChunk: return "Cannot create the " + subject + " chunk";
  case FailureKind::WriteChunk: return "Cannot write the " + subject + " chunk";
  case FailureKind::AscendChunk: return "Cannot finish the " + subject + " chunk";
  case FailureKind::AscendRiff: return "Cannot finish the RIFF chunk (WAVE)";
  case FailureKind::WriteFlac: return "Cannot write the FLAC data";
  case FailureKind::FinishFlac: return "Cannot finish the FLAC file";
  case FailureKind::WriteOgg: return "Cannot write the Ogg data";
  case FailureKind::FinishOgg: return "Cannot finish the Ogg file";
  case FailureKind::LoopEmpty: return "The loop is empty: there is no loop to mark";
  case FailureKind::FlacFormat: return "The FLAC encoder does not take this format: " + EnglishFormat(f.subject);
  case FailureKind::VorbisFormat: return "The Vorbis encoder does not take this format: " + EnglishFormat(f.subject);
  case FailureKind::Other: return {};
  case FailureKind::NotAudio:
  case FailureKind::DecodeAudio:
  case FailureKind::AudioFormat:
  case FailureKind::LoopTag:
  case FailureKind::LoopPastEnd:
  case FailureKind::LoopTagsDisagree:
  case FailureKind::LoopTooShort:
  case FailureKind::PlaylistSelf:
  case FailureKind::FolderWithoutAudio:
  case FailureKind::PlaylistEmpty:
  case FailureKind::PlaylistTooLarge:
  case FailureKind::WriteTags: return AudioFileText(f, subject, TextLanguage::English);
  }
  return {};
}

} // namespace

std::string FailureText(const Failure& failure, TextLanguage language) {
  std::string text = language == TextLanguage::English ? English(failure) : Chinese(failure);
  // The separator appears only behind a sentence: "Cannot open the sound device" with the detail
  // "busy" becomes "Cannot open the sound device: busy", while an empty sentence leaves just
  // "busy". With both empty the result is empty.
  if (!failure.detail.empty())
    text += text.empty() ? failure.detail : ": " + failure.detail;
  return text;
}
