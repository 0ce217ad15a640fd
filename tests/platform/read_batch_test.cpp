// Many small reads queued at once: each piece holds its file's bytes from its
// offset, up to the file's end, over more pieces than one system call takes.

#include "platform/io/read_batch.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

TEST(ReadBatch, PiecesHoldTheirFilesBytesUpToTheEnd) {
  const fs::path dir = fs::temp_directory_path() / ("veltrano-batch-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::vector<std::string> data;
  std::vector<CDataFile> files(2);
  for (std::size_t f = 0; f < files.size(); ++f) {
    std::string bytes(9000 + 1000 * f, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
      bytes[i] = static_cast<char>((i * 131 + f * 7) >> 3);
    const std::string path = (dir / std::to_string(f)).string();
    std::ofstream(path, std::ios::binary) << bytes;
    ASSERT_TRUE(files[f].Open(path));
    data.push_back(bytes);
  }
  CReadBatch batch;
  // Twice, so that a batch after the first reads as well.
  for (int round = 0; round < 2; ++round) {
    struct Piece {
      std::size_t file;
      std::uint64_t offset;
      std::size_t count;
    };
    std::vector<Piece> pieces;
    // Inside, across the end, past it, empty; 700 in all.
    for (std::size_t i = 0; i < 700; ++i)
      pieces.push_back({i % 2, (i * 977 + round * 13) % 11000, i % 5 == 0 ? 0 : 1 + i % 1500});
    std::vector<std::string> buffers;
    for (const Piece& p : pieces)
      buffers.emplace_back(p.count, '\xAA');
    for (std::size_t i = 0; i < pieces.size(); ++i)
      batch.Add(files[pieces[i].file], pieces[i].offset, buffers[i].data(), pieces[i].count);
    const std::vector<std::size_t> got = batch.Run();
    ASSERT_EQ(got.size(), pieces.size());
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      const std::string& bytes = data[pieces[i].file];
      const std::string expected = pieces[i].offset >= bytes.size() ? ""
                                                                    : bytes.substr(pieces[i].offset, pieces[i].count);
      ASSERT_EQ(buffers[i].substr(0, got[i]), expected) << "piece " << i;
    }
  }
  fs::remove_all(dir);
}

} // namespace
