/*
 * Tests the JSON5 reader: which inputs parse and which error each bad one gets, where line
 * comments end, that objects keep member order and numbers keep their source text, how escapes
 * decode, how a number is respelled as plain JSON, which literals are already JSON, int64
 * conversion, and that hex gets the value of its decimal spelling.
 */
#include <gtest/gtest.h>

#include "varnel/store/json5.h"

namespace varnel {
namespace {

TEST(Json5, AcceptsTheDialect) {
  struct Case {
    const char* text;
  } cases[] = {
      {R"({"a": 1})"},
      {"{a: 1, b: 'two', c: [1, 2,], }"},
      {"// leading comment\n{ /* inner */ a: 1 }"},
      {"{$key_1: null, _x: true, y: false}"},
      {"{a: +1, b: -.5, c: 5., d: 0x1F, e: Infinity, f: -Infinity, g: NaN, h: 1e-3}"},
      {"{'single': 'it\\'s', \"dq\": \"a\\\"b\"}"},
      {"{a: 'line\\\ncontinued'}"},
      {"\xEF\xBB\xBF{a: 1}"},
      {"{a:\xC2\xA0" "1}"},
      {"[]"},
      {"{}"},
  };
  // Each case only has to parse without error; the parsed value is not checked.
  for (const Case& c : cases) {
    Json5_Value v;
    EXPECT_EQ(json5_parse(c.text, v), Json5_Error::None) << c.text;
  }
}

TEST(Json5, NamesItsErrors) {
  struct Case {
    const char* text;
    Json5_Error error;
  } cases[] = {
      {"", Json5_Error::Eof},
      {"{a: 1", Json5_Error::Eof},
      {"{a: 'open", Json5_Error::Eof},
      {"{a: 1 /* open", Json5_Error::Eof},
      {"{a 1}", Json5_Error::Unexpected_Token},
      {"{a: 1} x", Json5_Error::Unexpected_Token},
      {"{a: undefined}", Json5_Error::Unexpected_Token},
      {"{a: 01}", Json5_Error::Invalid_Number},
      {"{a: 1x}", Json5_Error::Invalid_Number},
      {"{a: 0x}", Json5_Error::Invalid_Number},
      {"{a: 1e}", Json5_Error::Invalid_Number},
      {"{a: 'two\nlines'}", Json5_Error::Invalid_String},
      {"{a: '\\1'}", Json5_Error::Invalid_Escape},
      {"{a: '\\xZ1'}", Json5_Error::Invalid_Escape},
      {"{a: '\\u12G4'}", Json5_Error::Invalid_Escape},
  };
  // Unfinished input, whether an open object, string or block comment, is Eof; text after a
  // complete value, a missing colon or a bare word such as undefined is Unexpected_Token; a
  // leading zero or a hex or exponent without digits is Invalid_Number; a raw line break inside a
  // string is Invalid_String.
  for (const Case& c : cases) {
    Json5_Value v;
    EXPECT_EQ(json5_parse(c.text, v), c.error) << c.text;
  }
  Json5_Value deep;
  // Ten thousand opening brackets must stop with Too_Deep before the missing closers would give
  // Eof, so depth is limited while reading.
  EXPECT_EQ(json5_parse(std::string(10000, '['), deep), Json5_Error::Too_Deep);
  // Names match the enumerators except Eof, which is spelled in capitals.
  EXPECT_EQ(json5_error_name(Json5_Error::Eof), "EOF");
  EXPECT_EQ(json5_error_name(Json5_Error::Unexpected_Token), "Unexpected_Token");
}

// A line comment ends at every line terminator; reading past one would drop
// the members after it without an error.
TEST(Json5, LineCommentsEndAtEveryLineTerminator) {
  const char* ends[] = {"\n", "\r", "\r\n", "\xE2\x80\xA8", "\xE2\x80\xA9"};
  for (const char* end : ends) {
    std::string text = std::string("{a: 1, // note") + end + "b: 2}";
    Json5_Value v;
    ASSERT_EQ(json5_parse(text, v), Json5_Error::None) << text;
    ASSERT_EQ(v.members.size(), 2u) << text;
    EXPECT_EQ(v.members[1].key, "b");
    EXPECT_EQ(v.members[1].value.text, "2");
  }
  // Other three-byte characters starting with the same byte stay in the comment.
  Json5_Value v;
  ASSERT_EQ(json5_parse("{a: 1, // \xE2\x80\x94 b: 2\n}", v), Json5_Error::None);
  // Only a is left: the other character does not end the comment, so b: 2 is read as comment text
  // up to the line break.
  EXPECT_EQ(v.members.size(), 1u);
}

TEST(Json5, KeepsMemberOrderAndNumberText) {
  Json5_Value v;
  ASSERT_EQ(json5_parse("{zeta: 3, alpha: 12345678901234567890123, mid: [1.50, 'x']}", v),
            Json5_Error::None);
  ASSERT_EQ(v.kind, Json5_Kind::Object);
  ASSERT_EQ(v.members.size(), 3u);
  // Members stay in source order, not sorted, and numbers keep their text, so a 23-digit integer
  // too big for int64 and the trailing zero of 1.50 survive.
  EXPECT_EQ(v.members[0].key, "zeta");
  EXPECT_EQ(v.members[0].value.text, "3");
  EXPECT_EQ(v.members[1].key, "alpha");
  EXPECT_EQ(v.members[1].value.text, "12345678901234567890123");
  EXPECT_EQ(v.members[2].value.items[0].text, "1.50");
  EXPECT_EQ(v.members[2].value.items[1].text, "x");
}

TEST(Json5, DecodesStringEscapes) {
  struct Case {
    const char* text;
    const char* decoded;
  } cases[] = {
      {R"("a\nb\tc")", "a\nb\tc"},
      {R"('\x41\u00e9')", "A\xC3\xA9"},
      {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
      {R"("\ud800x")", "\xEF\xBF\xBDx"},
      {R"('\q\/')", "q/"},
      {"'caf\xC3\xA9'", "caf\xC3\xA9"},
  };
  // A surrogate pair joins into one character, a lone high surrogate is replaced rather than
  // rejected, unknown escapes such as \q give the escaped character, and raw UTF-8 passes through.
  for (const Case& c : cases) {
    Json5_Value v;
    ASSERT_EQ(json5_parse(c.text, v), Json5_Error::None) << c.text;
    EXPECT_EQ(v.text, c.decoded) << c.text;
  }
}

TEST(Json5, SpellsNumbersAsPlainJson) {
  struct Case {
    const char* text;
    bool ok;
    const char* json;
  } cases[] = {
      {"3", true, "3"},
      {"-0.5e+10", true, "-0.5e+10"},
      {"12345678901234567890", true, "12345678901234567890"},
      {"+7", true, "7"},
      {".5", true, "0.5"},
      {"-.5", true, "-0.5"},
      {"5.", true, "5.0"},
      {"5.e2", true, "5.0e2"},
      {"0x1F", true, "31"},
      {"0x200000000000018", true, "144115188075855896"},
      {"0x123456789ABCDEF0123456789ABCDEF0123456789ABCDEF", true,
       "27898229935051914142968983831921934135401027036219428335"},
      {"-0xFFFFFFFFFFFFFFFFFF", true, "-4722366482869645213695"},
      {"Infinity", false, ""},
      {"-Infinity", false, ""},
      {"NaN", false, ""},
  };
  // A leading + is dropped, a bare dot gets a zero on its empty side, and hex becomes exact
  // decimal even past 64 bits; Infinity and NaN return false because plain JSON cannot spell them.
  for (const Case& c : cases) {
    std::string out;
    EXPECT_EQ(json5_number_as_json(c.text, out), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(out, c.json) << c.text;
    }
  }
}

TEST(Json5, TellsPlainJsonStringLiterals) {
  struct Case {
    const char* literal;
    bool json;
  } cases[] = {
      {R"("plain")", true},
      {R"("esc \" \\ \/ \b \f \n \r \t \u00e9")", true},
      {R"("pair \ud83d\ude00")", true},
      {"\"caf\xC3\xA9\"", true},
      {R"('single')", false},
      {R"("json5 \x41")", false},
      {R"("json5 \v")", false},
      {R"("json5 \')", false},
      {"\"raw\ttab\"", false},
      {"\"bad \xE9\"", false},
      {R"("lone \ud83d")", false},
      {R"("lone \ude00")", false},
      {R"("short \u12")", false},
      {R"("end \")", false},
      {"\"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(json5_literal_is_json(c.literal), c.json) << c.literal;
}

TEST(Json5, ReadsIntegers) {
  struct Case {
    const char* text;
    Json5_Error error;
    int64_t value;
  } cases[] = {
      {"42", Json5_Error::None, 42},
      {"-9223372036854775808", Json5_Error::None, INT64_MIN},
      {"9223372036854775807", Json5_Error::None, INT64_MAX},
      {"9223372036854775808", Json5_Error::Number_Out_Of_Range, 0},
      {"0x10", Json5_Error::None, 16},
      {"0x200000000000018", Json5_Error::None, 144115188075855896},
      {"-0x7FFFFFFFFFFFFFFF", Json5_Error::None, -INT64_MAX},
      {"0x8000000000000000", Json5_Error::Number_Out_Of_Range, 0},
      {"3.0", Json5_Error::None, 3},
      {"1e3", Json5_Error::None, 1000},
      {"1.5", Json5_Error::Wrong_Type, 0},
      {"NaN", Json5_Error::Wrong_Type, 0},
      {"Infinity", Json5_Error::Number_Out_Of_Range, 0},
      {"'7'", Json5_Error::Wrong_Type, 0},
  };
  // Both ends of the int64 range read exactly while one past the top is out of range, in hex too;
  // integral values spelled 3.0 or 1e3 convert, 1.5, NaN and a string are the wrong type, and
  // Infinity is out of range.
  for (const Case& c : cases) {
    Json5_Value v;
    ASSERT_EQ(json5_parse(c.text, v), Json5_Error::None) << c.text;
    int64_t out = -1;
    EXPECT_EQ(json5_to_int64(v, out), c.error) << c.text;
    if (c.error == Json5_Error::None) {
      EXPECT_EQ(out, c.value) << c.text;
    }
  }
}

// Hex past 2^53 has the value of its decimal digits: exact as an integer, and
// rounded once, not once per digit, as a double.
TEST(Json5, HexNumbersKeepTheirValue) {
  struct Case {
    const char* hex;
    const char* decimal;
  } cases[] = {
      {"0x200000000000018", "144115188075855896"},
      {"0x20000000000001", "9007199254740993"},
      {"-0x3FFFFFFFFFFFFF8", "-288230376151711736"},
      {"0x1FFFFFFFFFFFFF80000001", "38685626227668133064704001"},
      // Halfway between two doubles in the first sixteen digits: the rest decides.
      {"0x20000000000000100000000000000001", "42535295865117308228069731108323852289"},
      {"0x20000000000000100000000000000000", "42535295865117308228069731108323852288"},
      {"0x0000000000000000000000000000001F", "31"},
  };
  // Both spellings are read separately and must agree on the double, the integer flag and the
  // integer value; 0x20000000000001 is 2^53 + 1, the first integer a double cannot hold.
  for (const Case& c : cases) {
    Json5_Number hex = json5_number(c.hex), decimal = json5_number(c.decimal);
    EXPECT_EQ(hex.value, decimal.value) << c.hex;
    EXPECT_EQ(hex.integer, decimal.integer) << c.hex;
    EXPECT_EQ(hex.integer_value, decimal.integer_value) << c.hex;
  }
  // 0x200000000000018 is 2^57 + 24, between doubles 32 apart, so both sides must round to the same
  // neighbour, 2^57 + 32.
  EXPECT_EQ(json5_number("0x200000000000018").value, 144115188075855896.0);
}

}  // namespace
}  // namespace varnel
