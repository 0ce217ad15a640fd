/*
 * Checks CDataFile on a ten-byte file that is made anew for each test, in a directory named after
 * the process id so that concurrent runs stay apart. The tests cover a held path opened through
 * its system form, reads at and past the end, and paths that must not open.
 */
#include "platform/io/data_file.h"

#include "platform/error.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

class DataFileTest : public ::testing::Test {
protected:
  void SetUp() override {
    m_dir = fs::temp_directory_path() / ("veltrano-datafile-" + std::to_string(::getpid()));
    fs::create_directories(m_dir / "sub");
    std::ofstream(m_dir / "sub" / "a.dat", std::ios::binary) << "0123456789";
  }
  void TearDown() override { fs::remove_all(m_dir); }
  fs::path m_dir;
};

TEST_F(DataFileTest, BackslashPathSeeksAndReadsShortAtEnd) {
  // A catalogue's path opens as the system names it and keeps its own name;
  // any other path is taken as it is.
  const std::string held = m_dir.string() + "\\sub\\a.dat";
  // On a POSIX system a backslash is an ordinary character of a file name, so the held path by
  // itself names no existing file.
  EXPECT_FALSE(CDataFile().Open(held));
  CDataFile file;
  ASSERT_TRUE(file.Open(held, ToSystemPath(held)));
  EXPECT_EQ(file.Path(), held);
  char buf[8] = {};
  file.Seek(6);
  // Eight bytes are asked for, but only 10 - 6 = 4 are left.
  EXPECT_EQ(file.Read(buf, sizeof buf), 4U);
  EXPECT_EQ(std::string(buf, 4), "6789");
  file.Seek(100);
  EXPECT_EQ(file.Read(buf, sizeof buf), 0U);
}

TEST_F(DataFileTest, MissingFileAndDirectoryDoNotOpen) {
  CDataFile file;
  EXPECT_FALSE(file.Open((m_dir / "missing.dat").string()));
  EXPECT_FALSE(file.Open((m_dir / "sub").string()));
  EXPECT_FALSE(file.IsOpen());
}

} // namespace
