#pragma once

#include <cstdint>
#include <string>

// What went wrong, as a value: the kind and what it happened to. Front ends
// turn it into text in the user's language (platform/text/failure_text.h);
// nothing below them composes or compares message text.
enum class FailureKind : std::uint8_t {
  // The catalogue.
  OpenCatalogue,   // "打开Veltrano.ini失败"
  CatalogueFormat, // "Veltrano.ini格式错"
  BgmFields,       // "Bgm字段格式不正确"
  // Files, subject the path as the catalogue or the user gave it.
  OpenFile, // "打开文件" path "失败"
  SeekFile, // "定位文件" path "失败"
  ReadFile, // "读取文件" path "失败"
  // The wave output, subject the buffer index where there is one.
  OpenDevice,    // "打开设备失败"
  PrepareBuffer, // "准备音频数据失败"
  NoBuffer,      // "没有准备编号[" index "]的音频数据"
  PlayBuffer,    // "播放[" index "]号音频失败"
  // A piece that cannot be played, subject the track ("ALBUM TRACK").
  EmptyLoop, // "曲目" track "的循环段为空"
  // The export; subject the chunk id or the file where there is one.
  CreateOutput, // "mmioOpen(create)失败)"
  CreateRiff,   // "创建RIFF块(WAVE)失败"
  CreateChunk,  // "创建" id "块失败"
  WriteChunk,   // "写入" id "块失败"
  AscendChunk,  // "退出" id "块失败"
  AscendRiff,   // "退出RIFF块(WAVE)失败"
  WriteFlac,    // "写入FLAC数据失败"
  FinishFlac,   // "完成FLAC文件失败"
  WriteOgg,     // "写入Ogg数据失败"
  FinishOgg,    // "完成Ogg文件失败"
  LoopEmpty,    // "循环段为空, 无法标记循环"
  // An encoder that cannot take the album's format, subject "RATE CHANNELS
  // BITS" (three numbers, a blank between).
  FlacFormat,   // "FLAC编码器不接受此格式: " RATE " Hz, " CHANNELS "声道, " BITS "位"
  VorbisFormat, // "Vorbis编码器不接受此格式: " ... as FlacFormat
  // Audio files and the folders and playlists that name them, subject the
  // path as given; detail the tag or the library's reason where there is one.
  NotAudio,           // "文件" path "不是可播放的音频"
  DecodeAudio,        // "解码文件" path "失败"
  AudioFormat,        // "文件" path "的音频格式无法播放"
  LoopTag,            // "文件" path "的循环标记无效"
  LoopPastEnd,        // "文件" path "的循环超出音频末尾"
  LoopTagsDisagree,   // "文件" path "的LOOPLENGTH与LOOPEND不一致"
  LoopTooShort,       // "文件" path "的循环短于1毫秒"
  PlaylistSelf,       // "播放列表" path "包含自身"
  FolderWithoutAudio, // "文件夹" path "中没有音频文件"
  PlaylistEmpty,      // "播放列表" path "中没有音频文件"
  PlaylistTooLarge,   // "播放列表" path "大于1 MiB"
  WriteTags,          // "写入文件" path "的循环标记失败"
  Other,              // detail holds the whole text
};

struct Failure {
  FailureKind kind = FailureKind::Other;
  // What it happened to: a path, an index, a chunk id, an album.
  std::string subject;
  // The system's reason or a further fact, appended after the text (may be
  // empty).
  std::string detail;

  friend bool operator==(const Failure&, const Failure&) = default;
};
