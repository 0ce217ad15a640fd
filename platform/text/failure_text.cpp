#include "platform/text/failure_text.h"

#include "platform/text/display_text.h"

namespace {

std::string Chinese(const Failure& f) {
  const std::string subject = DisplayText(f.subject);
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
  case FailureKind::EmptyLoop: return "曲目" + subject + "的循环段为空";
  case FailureKind::CreateOutput: return "mmioOpen(create)失败)";
  case FailureKind::CreateRiff: return "创建RIFF块(WAVE)失败";
  case FailureKind::CreateChunk: return "创建" + subject + "块失败";
  case FailureKind::WriteChunk: return "写入" + subject + "块失败";
  case FailureKind::AscendChunk: return "退出" + subject + "块失败";
  case FailureKind::AscendRiff: return "退出RIFF块(WAVE)失败";
  case FailureKind::FinishFlac: return "完成FLAC文件失败";
  case FailureKind::FinishOgg: return "完成Ogg文件失败";
  case FailureKind::LoopEmpty: return "循环段为空, 无法标记循环";
  case FailureKind::WriteFlac: return "写入FLAC数据失败";
  case FailureKind::WriteOgg: return "写入Ogg数据失败";
  case FailureKind::FlacRefused: return "FLAC编码器不接受此格式";
  case FailureKind::VorbisRefused: return "Vorbis编码器不接受此格式";
  case FailureKind::FormatRefused: return {};
  case FailureKind::Other: return {};
  }
  return {};
}

} // namespace

std::string FailureText(const Failure& failure, TextLanguage) {
  std::string text = Chinese(failure);
  if (!failure.detail.empty())
    text += text.empty() ? failure.detail : ": " + failure.detail;
  return text;
}
