// Small reads served from blocks kept from read to read: each piece holds
// its file's bytes from its offset up to the file's end, across blocks,
// beyond the blocks kept, after the file was shrunk or rewritten between
// reads, and through another descriptor of the same file.

#include "platform/io/block_reads.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Piece {
  std::uint64_t offset;
  std::size_t count;
};

class BlockReadsTest : public testing::Test {
protected:
  void SetUp() override {
    m_dir = fs::temp_directory_path() / ("veltrano-blocks-" + std::to_string(::getpid()));
    fs::create_directories(m_dir);
  }
  void TearDown() override { fs::remove_all(m_dir); }

  // Writes `bytes` over the file from `offset` on, the file kept otherwise.
  void Write(const std::string& name, std::uint64_t offset, const std::string& bytes) {
    const std::string path = (m_dir / name).string();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
  }

  // Reads the pieces of `file` at once and compares each with `data`,
  // the file's bytes.
  static void ExpectPieces(CBlockReads& reads, CDataFile& file, const std::string& data,
                           const std::vector<Piece>& pieces) {
    std::vector<std::string> buffers;
    for (const Piece& p : pieces)
      buffers.emplace_back(p.count, '\xAA');
    std::vector<CBlockReads::Piece> queued;
    for (std::size_t i = 0; i < pieces.size(); ++i)
      queued.push_back({&file, pieces[i].offset, buffers[i].data(), pieces[i].count});
    const std::vector<std::size_t> got = reads.Read(queued);
    ASSERT_EQ(got.size(), pieces.size());
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      const Piece& p = pieces[i];
      const std::string expected = p.offset >= data.size() ? "" : data.substr(p.offset, p.count);
      ASSERT_EQ(buffers[i].substr(0, got[i]), expected) << "piece " << i << " at " << p.offset;
    }
  }

  fs::path m_dir;
};

std::string Pattern(std::size_t size, std::size_t seed) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<char>((i * 131 + seed * 7) >> 3);
  return bytes;
}

TEST_F(BlockReadsTest, PiecesHoldTheirFilesBytesUpToTheEnd) {
  // Two files, read in turns: inside, across blocks, across the end, past
  // it, empty, and larger than a block.
  const std::vector<std::string> data = {Pattern(90000, 0), Pattern(40001, 1)};
  std::vector<CDataFile> files(2);
  for (std::size_t f = 0; f < files.size(); ++f) {
    Write(std::to_string(f), 0, data[f]);
    ASSERT_TRUE(files[f].Open((m_dir / std::to_string(f)).string()));
  }
  CBlockReads reads;
  // Twice, so that the second read finds the blocks of the first.
  for (int round = 0; round < 2; ++round) {
    std::vector<std::string> buffers;
    std::vector<std::size_t> fileOf;
    std::vector<Piece> pieces;
    for (std::size_t i = 0; i < 700; ++i) {
      pieces.push_back({(i * 9973 + round * 13) % 95000, i % 5 == 0 ? 0 : 1 + (i * 37) % 1500});
      fileOf.push_back(i % 2);
    }
    pieces.push_back({100, 70000});
    fileOf.push_back(0);
    for (const Piece& p : pieces)
      buffers.emplace_back(p.count, '\xAA');
    std::vector<CBlockReads::Piece> queued;
    for (std::size_t i = 0; i < pieces.size(); ++i)
      queued.push_back({&files[fileOf[i]], pieces[i].offset, buffers[i].data(), pieces[i].count});
    const std::vector<std::size_t> got = reads.Read(queued);
    ASSERT_EQ(got.size(), pieces.size());
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      const std::string& bytes = data[fileOf[i]];
      const Piece& p = pieces[i];
      const std::string expected = p.offset >= bytes.size() ? "" : bytes.substr(p.offset, p.count);
      ASSERT_EQ(buffers[i].substr(0, got[i]), expected) << "round " << round << ", piece " << i;
    }
  }
}

// More blocks than are kept, in one read and over several: a sparse file of
// 40 MB with its bytes where the pieces lie.
TEST_F(BlockReadsTest, MoreBlocksThanAreKept) {
  constexpr std::uint64_t kSize = 40'000'000;
  std::string data(kSize, '\0');
  std::vector<Piece> pieces;
  for (std::uint64_t at = 5; at + 3000 < kSize; at += 19'993)
    pieces.push_back({at, 3000});
  for (const Piece& p : pieces) {
    const std::string bytes = Pattern(p.count, p.offset);
    data.replace(p.offset, p.count, bytes);
    Write("sparse", p.offset, bytes);
  }
  ASSERT_EQ(::truncate((m_dir / "sparse").c_str(), static_cast<off_t>(kSize)), 0);
  CDataFile file;
  ASSERT_TRUE(file.Open((m_dir / "sparse").string()));
  CBlockReads reads;
  ExpectPieces(reads, file, data, pieces);
  for (std::size_t first = 0; first < pieces.size(); first += 500)
    ExpectPieces(
        reads, file, data,
        std::vector<Piece>(pieces.begin() + static_cast<std::ptrdiff_t>(first),
                           pieces.begin() + static_cast<std::ptrdiff_t>(std::min(first + 500, pieces.size()))));
}

// The blocks of a file that changed between reads are read anew: shrunk,
// it reads short; rewritten in place, its new bytes, also through another
// descriptor of it (as another thread's check holds).
TEST_F(BlockReadsTest, AFileChangedBetweenRunsIsReadAnew) {
  const std::string path = (m_dir / "data").string();
  std::string data = Pattern(50000, 3);
  Write("data", 0, data);
  CDataFile file;
  ASSERT_TRUE(file.Open(path));
  const std::vector<Piece> pieces = {{0, 1000}, {16000, 1000}, {20000, 1000}, {40000, 9000}};
  CBlockReads reads;
  ExpectPieces(reads, file, data, pieces);

  fs::resize_file(path, 20500);
  data.resize(20500);
  ExpectPieces(reads, file, data, pieces);

  data = Pattern(20500, 4);
  Write("data", 0, data);
  // A write stamps the file's times; one within the clock's last tick may
  // not, so the times are set apart as a later write would set them.
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  const timespec later[2] = {st.st_atim, {st.st_mtim.tv_sec + 1, st.st_mtim.tv_nsec}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), later, 0), 0);
  CDataFile other;
  ASSERT_TRUE(other.Open(path));
  ExpectPieces(reads, other, data, pieces);
  ExpectPieces(reads, file, data, pieces);
}

} // namespace
