/*
 * Table tests for the catalogue text format, run on bytes in memory. File bytes go through
 * MakeCatalogueText, which applies text-mode rules and adds a NUL tail, and then through
 * ParseCatalogue; ParseNumber, SplitFields and MakeCatalogueText also have tables of their own.
 * Whole catalogues are compared as Dump strings with the error message as the last line, so one
 * expected string covers both what was kept and how the reading ended.
 */
#include "catalogue/catalogue_reader.h"

#include "catalogue/catalogue_text.h"
#include "platform/error.h"
#include "tests/catalogue/catalogue_dump.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace std::string_view_literals;

// Puts a CR in front of each LF, so a case can be written with plain line ends and still go
// through the CR LF conversion.
std::string Crlf(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '\n')
      out += '\r';
    out += c;
  }
  return out;
}

std::string ReadText(std::string_view fileBytes) {
  // The catalogue is declared outside the try block, so the albums added before a throw are still
  // dumped, followed by the "! " line.
  Catalogue catalogue;
  std::string error;
  try {
    ParseCatalogue(MakeCatalogueText(fileBytes), catalogue);
  } catch (const CError& e) {
    error = e.what();
  }
  return Dump(catalogue, error);
}

struct Case {
  const char* what;
  // A std::string can hold NUL bytes. The case that needs them builds it from an sv literal, whose
  // length does not end at the first NUL.
  std::string file;
  std::string expected;
};

// The expected formats follow from fixed-width arithmetic. For CHANNEL=65537 and BIT=-1 the low 16
// bits are 1 and 65535, block align is 65535 / 8 = 8191, and SAMPLE=3 gives 24573 bytes per
// second. For 65535 channels of 65535 bits the product 4294836225 is -131071 as a signed 32-bit
// number; divided by 8 that is -16383, whose low 16 bits are 49153.
const std::vector<Case>& Cases() {
  // Some literals are split right after a hex escape, as between \x5D and B, because the escape
  // would otherwise take in the hex digits that follow it.
  static const std::vector<Case> cases = {
      {"stage music, CR LF line ends: 5-field and 6-field BGM, format lines after BGM",
       Crlf(";stage music\n"
            "[Forest]\n"
            "PATH=D:\\Game\\bgm.dat\n"
            "SAMPLE=22050\n"
            "CHANNEL=2\n"
            "BIT=16\n"
            "BGM=Morning, 0x100, 0x2000, 0x2100, 0x8000\n"
            "BGM=Night Walk , 40000, 0, 40000, 120000\n"
            "[Town]\n"
            "PATH = D:\\Music\n"
            "BGM=Market, market.raw, 0, 88200, 88200, 1764000\n"
            "BIT=16\n"
            "CHANNEL=2\n"
            "SAMPLE=44100\n"
            "BGM=Harbour,harbour.raw,0,0,0,2646000\n"),
       "[Forest] 1,2,22050,88200,4,16\n"
       "  Morning|D:\\Game\\bgm.dat|256,8192|8448,32768\n"
       "  Night Walk |D:\\Game\\bgm.dat|40000,0|40000,120000\n"
       "[Town] 1,2,44100,176400,4,16\n"
       "  Market|D:\\Music\\market.raw|0,88200|88200,1764000\n"
       "  Harbour|D:\\Music\\harbour.raw|0,0|0,2646000\n"},

      // Format completion.
      {"block align drops the remainder", "[a]\nCHANNEL=1\nBIT=12\nSAMPLE=8000\n", "[a] 1,1,8000,8000,1,12\n"},
      {"block align 0 gives 0 bytes per second", "[a]\nCHANNEL=1\nBIT=4\nSAMPLE=8000\n", "[a] 1,1,8000,0,0,4\n"},
      {"no format lines, empty name: tag 1 and zeros", "[]\n", "[] 1,0,0,0,0,0\n"},
      {"CHANNEL and BIT keep their low 16 bits", "[a]\nCHANNEL=65537\nBIT=-1\nSAMPLE=3\n",
       "[a] 1,1,3,24573,8191,65535\n"},
      {"a product past 2^31 is taken as negative", "[a]\nCHANNEL=-1\nBIT=65535\nSAMPLE=1\n",
       "[a] 1,65535,1,49153,49153,65535\n"},
      {"bytes per second modulo 2^32", "[a]\nSAMPLE=4294967295\nCHANNEL=2\nBIT=16\n",
       "[a] 1,2,4294967295,4294967292,4,16\n"},
      {"the last SAMPLE/CHANNEL/BIT of the section counts, wherever it stands",
       "[a]\nBIT=8\nBGM=n,1,2,3,4\nCHANNEL=1\nBIT=16\nSAMPLE=100\n", "[a] 1,1,100,200,2,16\n  n||1,2|3,4\n"},
      {"each section starts from the defaults", "[a]\nPATH=p\nSAMPLE=5\nCHANNEL=1\nBIT=8\n[b]\nBGM=n,1,2,3,4\n",
       "[a] 1,1,5,5,1,8\n[b] 1,0,0,0,0,0\n  n||1,2|3,4\n"},

      // The scan.
      {"text before the first section sets nothing; ';' hides a '['", "SAMPLE=44100\n; [not]\n[a]\n",
       "[a] 1,0,0,0,0,0\n"},
      {"the character after ']' is not examined: PATH reads as ATH", "[Forest]PATH=D:\\a.dat\nBGM=n,1,2,3,4\n",
       "[Forest] 1,0,0,0,0,0\n  n||1,2|3,4\n"},
      {"a comment right after the header", "[Forest] ;main\nBGM=n,1,2,3,4\n", "[Forest] 1,0,0,0,0,0\n  n||1,2|3,4\n"},
      {"a second header right after ']' is read as a key", "[a][b]\nBGM=n,1,2,3,4\n", "[a] 1,0,0,0,0,0\n"},
      {"keys are whole and case-sensitive; blanks and tabs around '='",
       "[a]\npath=x\nPA TH=y\nBGM=n,1,2,3,4\nPATH = D:\\a\nBGM=m,1,2,3,4\nPATH\t=\tD:\\b\nBGM=o,1,2,3,4\n",
       "[a] 1,0,0,0,0,0\n  n||1,2|3,4\n  m|D:\\a|1,2|3,4\n  o|D:\\b|1,2|3,4\n"},
      {"values keep trailing blanks and ';'; a number stops at the blank",
       "[a]\nPATH=D:\\a.dat ;main\nSAMPLE=44100 ;CD\nBGM=n,1,2,3,4\n",
       "[a] 1,0,44100,0,0,0\n  n|D:\\a.dat ;main|1,2|3,4\n"},
      {"PATH= with only blanks sets an empty path", "[a]\nPATH=x\nPATH=  \nBGM=n,1,2,3,4\n",
       "[a] 1,0,0,0,0,0\n  n||1,2|3,4\n"},
      {"6 fields join one backslash, kept for the section; a blank stays in the file field",
       "[a]\nPATH=D:\\Music\nBGM=x,f1,1,2,3,4\nBGM=y,f2 ,1,2,3,4\nBGM=z,1,2,3,4\n",
       "[a] 1,0,0,0,0,0\n  x|D:\\Music\\f1|1,2|3,4\n  y|D:\\Music\\f2 |1,2|3,4\n  z|D:\\Music\\|1,2|3,4\n"},
      {"6 fields without a path: the file name alone", "[a]\nBGM=x,f.raw,1,2,3,4\n",
       "[a] 1,0,0,0,0,0\n  x|f.raw|1,2|3,4\n"},
      {"empty fields and a trailing comma add no field; the name keeps its trailing blank",
       "[a]\nBGM= Night Walk ,,1, \t2,3,4,\nBGM=A,,0,1,2,3\n",
       "[a] 1,0,0,0,0,0\n  Night Walk ||1,2|3,4\n  A||0,1|2,3\n"},
      {"numbers: hex only after lower-case 0x, signs, trailing text, wrap",
       "[a]\nBGM=n,0x1A,0X1A,-1,12abc\nBGM=m,+7,4294967296,0x1a,x\n",
       "[a] 1,0,0,0,0,0\n  n||26,0|4294967295,12\n  m||7,0|26,0\n"},
      {"CR LF reads as LF; a lone CR stays", "[a]\r\nPATH=x\ry\r\r\nBGM=n,1,2,3,4\r\n",
       "[a] 1,0,0,0,0,0\n  n|x\\x0Dy\\x0D|1,2|3,4\n"},
      {"0x1A ends the text", "[a]\nBGM=n,1,2,3,4\n\x1A[b]\nBGM=m,1,2,3,4\n", "[a] 1,0,0,0,0,0\n  n||1,2|3,4\n"},
      {"NUL bytes of the file are scanned like any other", std::string("[a\0b]\nBGM=x\0y,1,2,3,4\n"sv),
       "[a\\x00b] 1,0,0,0,0,0\n  x\\x00y||1,2|3,4\n"},
      {"last line without line end reads into the NUL tail", "[a]\nSAMPLE=44100\nBGM=n,1,2,3,4",
       "[a] 1,0,44100,0,0,0\n  n||1,2|3,4\n"},
      {"last line ending in a comma gets one more field, of NULs", "[a]\nBGM=n,f,1,2,3,",
       "[a] 1,0,0,0,0,0\n  n|f|1,2|3,0\n"},
      {"a file ending with the ']' of a header", "[a]", "[a] 1,0,0,0,0,0\n"},
      {"a line without '=' consumes the lines up to the next '='", "[a]\nNOTE\nBGM=n,1,2,3,4\nBGM=m,1,2,3,4\n",
       "[a] 1,0,0,0,0,0\n  m||1,2|3,4\n"},
      {"a header among the consumed lines: its lines go to the current album",
       "[a]\nNOTE\n[b]\nSAMPLE=1\nBGM=n,1,2,3,4\n", "[a] 1,0,0,0,0,0\n  n||1,2|3,4\n"},
      {"no '=' after a line without one: the reading ends quietly", "[a]\nBGM=n,1,2,3,4\nNOTE\n[b]\nBGM\n",
       "[a] 1,0,0,0,0,0\n  n||1,2|3,4\n"},
      {"names verbatim; the same name twice gives two albums", "[ Forest ]\n[ Forest ]\n",
       "[ Forest ] 1,0,0,0,0,0\n[ Forest ] 1,0,0,0,0,0\n"},
      {"a double-byte character ending in 0x5D ends the name",
       "[A\x93\x5D"
       "B]\nBGM=n,1,2,3,4\n",
       "[A\x93] 1,0,0,0,0,0\n"},
      {"a PATH whose last double-byte character ends in 0x5C gets no backslash",
       "[a]\nPATH=D:\\\x87\x5C\nBGM=n,f,1,2,3,4\n",
       "[a] 1,0,0,0,0,0\n  n|D:\\\x87\x5C"
       "f|1,2|3,4\n"},
      {"a double-byte character ending in 0x5B starts the first section",
       "x\x94\x5B"
       "b]\nBGM=n,1,2,3,4\n",
       "[b] 1,0,0,0,0,0\n  n||1,2|3,4\n"},

      // Failures and what remains.
      {"empty file", "", "! Veltrano.ini格式错\n"},
      {"comments only, one with a '['", ";a\n  ;b [c]\n", "! Veltrano.ini格式错\n"},
      {"a '[' without ']': the albums before it stay", "[a]\nBGM=n,1,2,3,4\n[b\nBGM=m,1,2,3,4\n",
       "[a] 1,0,0,0,0,0\n  n||1,2|3,4\n! Veltrano.ini格式错\n"},
      {"4 fields: earlier albums stay, the current one is dropped, nothing after is read",
       "[a]\nBGM=n,1,2,3,4\n[b]\nBGM=m,1,2,3,4\nBGM=x,1,2,3\n[c]\n",
       "[a] 1,0,0,0,0,0\n  n||1,2|3,4\n! Bgm字段格式不正确\n"},
      {"7 fields", "[a]\nBGM=x,1,2,3,4,5,6\n", "! Bgm字段格式不正确\n"},
      {"an empty BGM value", "[a]\nBGM=\n", "! Bgm字段格式不正确\n"},
      {"a BGM value of commas and blanks", "[a]\nBGM= , ,\t\n", "! Bgm字段格式不正确\n"},
  };
  return cases;
}

TEST(CatalogueReader, ReadsEachCatalogueAsExpected) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ReadText(c.file), c.expected);
  }
}

// Large values wrap instead of stopping at a limit: 99999999999999999999 is 10^20 - 1, which
// leaves 1661992959 modulo 2^32, and -4294967297 is -(2^32 + 1), which leaves 4294967295. Input
// without a leading number gives 0, and so does 0X1A, where the number ends at the upper-case X.
TEST(CatalogueReader, ParseNumberGivesTheValueModulo2To32) {
  const struct {
    // A view carries its length, so bytes after a NUL reach ParseNumber too. The literals are
    // split between \0 and 7 because \07 would be a single octal escape.
    std::string_view field;
    std::uint32_t value;
  } cases[] = {
      {"0x1A", 26},
      {"0x1a", 26},
      {"0X1A", 0},
      {"0xFFFFFFFFF", 0xFFFFFFFF},
      {"-1", 4294967295U},
      {"+7", 7},
      {"12abc", 12},
      {"4294967296", 0},
      {"99999999999999999999", 1661992959},
      {"-4294967297", 4294967295U},
      {" \t\r\n\v\f42", 42},
      {"42\0"
       "7"sv,
       42},
      {"", 0},
      {"abc", 0},
      {"-", 0},
      {"0x", 0},
      {"0xg1", 0},
      {"\0"
       "7"sv,
       0},
  };
  for (const auto& c : cases) {
    // Some fields hold control bytes or NUL, which would garble or cut short the trace message.
    SCOPED_TRACE(Escape(c.field));
    EXPECT_EQ(ParseNumber(c.field), c.value);
  }
}

// Blanks are dropped only in front of a field, so " a , b\t," gives "a " and "b\t". A field left
// empty is skipped, which is why "A,,0,1,2,3" has five fields and not six. A NUL is no blank and
// makes a field, so a last line ending in a comma gains one from the NUL tail.
TEST(CatalogueReader, SplitFieldsSkipsLeadingBlanksAndEmptyFields) {
  const struct {
    std::string_view value;
    std::vector<std::string> fields;
  } cases[] = {
      {"A,,0,1,2,3", {"A", "0", "1", "2", "3"}},
      {" a , b\t,", {"a ", "b\t"}},
      {"x", {"x"}},
      {"a,\0"sv, {"a", std::string(1, '\0')}},
      {"", {}},
      {" , ,\t", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Escape(c.value));
    EXPECT_EQ(SplitFields(c.value, ','), c.fields);
  }
}

// The result is one byte longer than the file, whatever was dropped: the 4 bytes of "a\r\nb" give
// 3 characters and 2 NULs. Only the CR directly before an LF goes, so "\r\r\n" keeps its first CR.
// From 0x1A on, the text is NULs: the 7 bytes of the fourth case give "ab" and 6 NULs.
TEST(CatalogueText, TextModeDeliversCrLfAsLfAndStopsAt1A) {
  const struct {
    std::string_view file;
    std::string_view text;
  } cases[] = {
      {"a\r\nb", "a\nb\0\0"sv},
      {"a\rb\r", "a\rb\r\0"sv},
      {"\r\r\n\n", "\r\n\n\0\0"sv},
      {"ab\x1A\r\ncd", "ab\0\0\0\0\0\0"sv},
      {"", "\0"sv},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Escape(c.file));
    EXPECT_EQ(MakeCatalogueText(c.file), c.text);
  }
}

} // namespace
