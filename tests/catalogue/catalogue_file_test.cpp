/*
 * Exercises ReadCatalogue against real entries in the file system: regular files, a FIFO, links, a
 * directory or nothing at all. ReadCatalogue takes no path, so the fixture makes a temporary
 * directory current and the cases put Veltrano.ini there. ReadHere turns the catalogue and a
 * caught error into one string, which is compared with the expected dump.
 */
#include "catalogue/catalogue_reader.h"

#include "platform/error.h"
#include "tests/catalogue/catalogue_dump.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace {

namespace fs = std::filesystem;

// Runs each case in a fresh temporary directory made the current one, as
// the player's working directory is.
class CatalogueFileTest : public ::testing::Test {
protected:
  void SetUp() override {
    std::string dir = (fs::temp_directory_path() / "veltrano-catalogue-XXXXXX").string();
    // mkdtemp replaces the six X characters in place, so it needs the writable buffer of dir.
    ASSERT_NE(::mkdtemp(dir.data()), nullptr);
    m_dir = dir;
    m_home = fs::current_path();
    fs::current_path(m_dir);
  }
  void TearDown() override {
    // The old directory must be current again before the removal, or later tests in this process
    // would start in a deleted one.
    fs::current_path(m_home);
    fs::remove_all(m_dir);
  }
  fs::path m_dir;
  fs::path m_home;
};

void WriteIni(const std::string& bytes) { std::ofstream("Veltrano.ini", std::ios::binary) << bytes; }

std::string ReadHere() {
  Catalogue catalogue;
  std::string error;
  try {
    ReadCatalogue(catalogue);
  } catch (const CError& e) {
    error = e.what();
  }
  return Dump(catalogue, error);
}

TEST_F(CatalogueFileTest, ReadsVeltranoIniOrFailsWithTheOpenOrFormatMessage) {
  const struct {
    const char* what;
    std::function<void()> make;
    std::string expected;
  } cases[] = {
      {"no file", [] {}, "! 打开Veltrano.ini失败\n"},
      {"a directory", [] { fs::create_directory("Veltrano.ini"); }, "! 打开Veltrano.ini失败\n"},
      // Opening a FIFO for reading would wait for a writer; it must fail at once.
      {"a FIFO without a writer", [] { ASSERT_EQ(::mkfifo("Veltrano.ini", 0600), 0); }, "! 打开Veltrano.ini失败\n"},
      {"a device, whose length cannot be taken", [] { fs::create_symlink("/dev/zero", "Veltrano.ini"); },
       "! 打开Veltrano.ini失败\n"},
      {"a dangling link", [] { fs::create_symlink("missing.ini", "Veltrano.ini"); }, "! 打开Veltrano.ini失败\n"},
      {"an empty file", [] { WriteIni(""); }, "! Veltrano.ini格式错\n"},
      {"a file in text mode: CR LF, a lone CR, 0x1A",
       [] { WriteIni("[a]\r\nPATH=x\ry\r\nBGM=n,f,1,2,3,4\r\n\x1A[b]\r\n"); },
       "[a] 1,0,0,0,0,0\n  n|x\\x0Dy\\f|1,2|3,4\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The cases share one directory. remove_all takes a directory, FIFO or link alike, does not
    // follow the link, and accepts a missing name.
    fs::remove_all("Veltrano.ini");
    c.make();
    EXPECT_EQ(ReadHere(), c.expected);
  }
}

TEST_F(CatalogueFileTest, AppendsToWhatTheCatalogueHolds) {
  WriteIni("[b]\nBGM=n,1,2,3,4\n");
  Catalogue catalogue;
  // This album has a value-initialised format and so dumps tag 0, while a parsed section starts
  // from tag 1.
  catalogue.AppendAlbum(Album{"a", {}, {}});
  ReadCatalogue(catalogue);
  EXPECT_EQ(Dump(catalogue), "[a] 0,0,0,0,0,0\n[b] 1,0,0,0,0,0\n  n||1,2|3,4\n");
}

} // namespace
