// The program's string table, and the patterns of the messages it composes.

#include "res/resource_table.h"
#include "res/resource.h"

#include <array>

namespace {

struct StringEntry {
  unsigned id;
  std::string_view text;
};

constexpr std::array kStrings{
    StringEntry{IDS_ABOUTBOX, "关于 Veltrano(&A)..."},
};

// Every text the window can show that is built at run time, as one pattern
// each, so that a translation sees the whole sentence with its values.
constexpr auto kMessagePatterns = std::to_array<std::string_view>({
    // The album and track lists.
    "专辑%1: %2",
    "曲目%1: %2",
    // Reading the catalogue.
    "打开Veltrano.ini失败",
    "Veltrano.ini格式错",
    "Bgm字段格式不正确",
    // Loading and playing a piece.
    "打开文件%1失败",
    "读取文件%1失败",
    "定位文件%1失败",
    "曲目%1的循环段为空",
    "打开设备失败",
    "准备音频数据失败",
    "没有准备编号[%1]的音频数据",
    "播放[%1]号音频失败",
    // Writing a WAV file.
    "mmioOpen(create)失败)",
    "创建RIFF块(WAVE)失败",
    "退出RIFF块(WAVE)失败",
    "创建%1块失败",
    "写入%1块失败",
    "退出%1块失败",
    // Writing FLAC and Ogg Vorbis files.
    "写入FLAC数据失败",
    "完成FLAC文件失败",
    "FLAC编码器不接受此格式: %1 Hz, %2声道, %3位",
    "写入Ogg数据失败",
    "完成Ogg文件失败",
    "Vorbis编码器不接受此格式: %1 Hz, %2声道, %3位",
    "循环段为空, 无法标记循环",
});

} // namespace

std::string LoadProgramString(unsigned id) {
  for (const StringEntry& entry : kStrings) {
    if (entry.id == id) {
      return std::string(entry.text);
    }
  }
  return {};
}

std::span<const std::string_view> ProgramMessagePatterns() { return kMessagePatterns; }
