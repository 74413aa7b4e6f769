#pragma once
// A reader for the JSON5 dialect of task headers and tasks.json: plain JSON
// plus comments, unquoted keys, single-quoted strings, trailing commas, hex
// numbers, leading or trailing decimal points, a leading "+", Infinity and
// NaN. The value tree keeps the order of object members and the exact source
// text of every number, so a header can be written back without re-formatting
// its numbers.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace varnel {

enum class Json5_Kind : uint8_t { Null, Bool, Number, String, Array, Object };

struct Json5_Member;

struct Json5_Value {
  Json5_Kind kind = Json5_Kind::Null;
  bool boolean = false;
  // String: the decoded text. Number: the number exactly as written.
  std::string text;
  std::vector<Json5_Value> items;     // Array
  std::vector<Json5_Member> members;  // Object, in source order
  // String: where its literal, quotes included, stands in the parsed text.
  size_t source_offset = 0;
  size_t source_length = 0;
};

struct Json5_Member {
  std::string key;
  Json5_Value value;
  // Where a quoted key's literal stands in the parsed text; 0 long when the
  // key was written without quotes.
  size_t key_offset = 0;
  size_t key_length = 0;
};

// The named reasons a reading fails; json5_error_name gives the name shown
// to the user.
enum class Json5_Error : uint8_t {
  None,
  Eof,
  Unexpected_Token,
  Invalid_Number,
  Invalid_String,
  Invalid_Escape,
  Too_Deep,
  Wrong_Type,
  Number_Out_Of_Range,
};

std::string_view json5_error_name(Json5_Error error);

// Parses one value followed by nothing but blanks and comments.
Json5_Error json5_parse(std::string_view text, Json5_Value& out);

// What a number's source text stands for.
struct Json5_Number {
  bool finite = false;
  bool integer = false;  // an integer literal that fits in 64 signed bits
  int64_t integer_value = 0;
  double value = 0;
};
Json5_Number json5_number(std::string_view text);

// The number's text in plain JSON: the source text where JSON accepts it,
// otherwise the same value spelled the JSON way (hex as decimal digits, a
// leading "+" dropped, ".5" as "0.5"). False for Infinity and NaN, which
// plain JSON cannot hold.
bool json5_number_as_json(std::string_view text, std::string& out);

// True when a string literal, as written, is also a plain JSON string:
// double quotes, JSON's escapes only, no raw control characters, UTF-8.
bool json5_literal_is_json(std::string_view literal);

// Reads a signed 64-bit integer from a number value: an integer literal, or
// any finite number whose value is a whole number within range.
Json5_Error json5_to_int64(const Json5_Value& value, int64_t& out);

}  // namespace varnel
