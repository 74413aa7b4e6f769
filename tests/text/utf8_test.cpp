#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "text/utf8.h"

namespace {

// Trimming takes off what a walk over the characters one at a time would:
// runs of every ASCII white space and of every length around the sixteen
// bytes looked at in one step, each followed by a byte just outside the
// range, a visible character or a wider space.
TEST(TrimWhiteSpace, EndsWhereACharacterWalkWould) {
  const std::string white = " \t\n\v\f\r";
  struct End {
    const char* bytes;
    bool white;
  } ends[] = {{"x", false},         {"\x08", false},         {"\x0e", false},         {"\x1f", false},
              {"!", false},         {"\x7f", false},         {"\xc3\xa9", false},     {"\xff", false},
              {"\xc2\xa0", true},   {"\xe3\x80\x80", true},  {"\xe2\x80\x83", true},  {"", false}};
  for (size_t length = 0; length <= 40; ++length) {
    std::string run;
    for (size_t k = 0; k < length; ++k) run += white[(k * 7 + length) % white.size()];
    EXPECT_EQ(text::trim_white_space_start(run), "") << length;
    EXPECT_EQ(text::trim_white_space(run), "") << length;
    for (const End& end : ends) {
      const std::string text = run + end.bytes + "word";
      const std::string_view want = std::string_view(text).substr(run.size() + (end.white ? std::strlen(end.bytes) : 0));
      EXPECT_EQ(text::trim_white_space_start(text), want) << length << " white, then byte " << int(uint8_t(end.bytes[0]));
      EXPECT_EQ(text::trim_white_space(text + run), want) << length << " white, then byte " << int(uint8_t(end.bytes[0]));
    }
  }
}

}  // namespace
