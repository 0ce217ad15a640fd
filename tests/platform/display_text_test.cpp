/*
 * Compares the text DisplayText gives for raw bytes with the UTF-8 expected. Valid UTF-8 comes
 * back unchanged, other bytes are decoded as GB18030, and a byte that fits neither becomes U+FFFD,
 * written here as EF BF BD.
 */
#include "platform/text/display_text.h"

#include <gtest/gtest.h>

namespace {

struct Case {
  const char* what;
  std::string bytes;
  std::string shown;
};

TEST(DisplayText, DecodesUtf8ElseGb18030) {
  const Case cases[] = {
      {"ASCII stays", "Forest", "Forest"},
      {"UTF-8 stays", "森林", "森林"},
      {"GBK is decoded", "\xC9\xAD\xC1\xD6", "森林"},
      {"GBK second byte 0x5C", "\xB1\x5C", "盶"},
      {"NUL bytes kept", std::string("a\0b", 3), std::string("a\0b", 3)},
      {"invalid byte replaced",
       "a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b"},
      {"truncated GBK at end", "a\xC9", "a\xEF\xBF\xBD"},
      {"overlong UTF-8 is read as GB18030", "\xC0\xAF", "蜡"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(DisplayText(c.bytes), c.shown) << c.what;
}

} // namespace
