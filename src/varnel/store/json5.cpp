/*
 * Parses JSON5 text into a Json5_Value tree by recursive descent and values its number literals
 * afterwards. Parser holds the text and a cursor; read_value dispatches on the first byte to
 * objects, arrays, strings, numbers and the words null, true, false, Infinity and NaN, with blanks
 * and comments skipped between tokens. Numbers are kept as their source text and valued only
 * later, by json5_number, json5_to_int64 or json5_number_as_json, which rewrites a literal in JSON
 * form. Strings are decoded to UTF-8 with their source span recorded, and json5_literal_is_json
 * tells whether such a literal is already valid JSON as written.
 */
#include "varnel/store/json5.h"

#include "text/utf8.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace varnel {

namespace {

// Nesting deeper than this is refused rather than risking the stack.
constexpr int max_depth = 256;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_hex(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Only meaningful for a byte that is_hex accepts; any other letter yields a meaningless value.
int hex_value(char c) {
  if (is_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

// Every byte from 0x80 up counts, so a multi-byte UTF-8 letter passes byte by byte; where an
// identifier continues, the multi-byte blanks are excluded separately through unicode_blank.
bool is_ident_start(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '$' || c == '_' || c >= 0x80;
}

bool is_ident_part(unsigned char c) { return is_ident_start(c) || is_digit(char(c)); }

// Encodes a code point as 1 to 4 bytes by range: 0xE9 is below 0x800 and becomes 0xC3 0xA9.
void append_utf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(char(cp));
  } else if (cp < 0x800) {
    out.push_back(char(0xC0 | (cp >> 6)));
    out.push_back(char(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(char(0xE0 | (cp >> 12)));
    out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(char(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(char(0xF0 | (cp >> 18)));
    out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(char(0x80 | (cp & 0x3F)));
  }
}

struct Parser {
  std::string_view s;
  size_t i = 0;

  bool at_end() const { return i >= s.size(); }
  // Past the end it returns 0, which matches no token, so lookahead can run off the text without a
  // bounds check at each call.
  unsigned char peek(size_t ahead = 0) const {
    return i + ahead < s.size() ? (unsigned char)s[i + ahead] : 0;
  }

  // U+2028 or U+2029 at the cursor: they end a line as a line feed does.
  bool at_line_separator() const {
    return peek() == 0xE2 && peek(1) == 0x80 && (peek(2) == 0xA8 || peek(2) == 0xA9);
  }

  // Length of a multi-byte blank or line separator at the cursor, 0 if none.
  size_t unicode_blank() const {
    unsigned char a = peek(), b = peek(1), c = peek(2);
    if (a == 0xC2 && b == 0xA0) return 2;                                 // U+00A0
    if (a == 0xEF && b == 0xBB && c == 0xBF) return 3;                    // U+FEFF
    if (a == 0xE1 && b == 0x9A && c == 0x80) return 3;                    // U+1680
    if (a == 0xE2 && b == 0x80 && ((c >= 0x80 && c <= 0x8A) || c == 0xA8 || c == 0xA9 || c == 0xAF))
      return 3;                                                           // U+2000..200A, 2028, 2029, 202F
    if (a == 0xE2 && b == 0x81 && c == 0x9F) return 3;                    // U+205F
    if (a == 0xE3 && b == 0x80 && c == 0x80) return 3;                    // U+3000
    return 0;
  }

  // Skips whitespace, line comments up to but not past their line end, block comments and Unicode
  // blanks. Only a block comment left open is an error, reported as Eof with the cursor moved to
  // the end.
  Json5_Error skip_blanks() {
    while (!at_end()) {
      unsigned char c = peek();
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') {
        ++i;
      } else if (c == '/' && peek(1) == '/') {
        while (!at_end() && peek() != '\n' && peek() != '\r' && !at_line_separator()) ++i;
      } else if (c == '/' && peek(1) == '*') {
        size_t end = s.find("*/", i + 2);
        if (end == std::string_view::npos) {
          i = s.size();
          return Json5_Error::Eof;
        }
        i = end + 2;
      } else if (size_t n = unicode_blank()) {
        i += n;
      } else {
        break;
      }
    }
    return Json5_Error::None;
  }

  // Exactly four hex digits, most significant first: "00e9" gives 0xE9. Running out of text is
  // Eof, a non-hex byte Invalid_Escape.
  Json5_Error read_hex4(uint32_t& out) {
    out = 0;
    for (int k = 0; k < 4; ++k) {
      if (at_end()) return Json5_Error::Eof;
      if (!is_hex(char(peek()))) return Json5_Error::Invalid_Escape;
      out = out * 16 + uint32_t(hex_value(char(peek())));
      ++i;
    }
    return Json5_Error::None;
  }

  // A \u escape whose first "\u" is already consumed; joins surrogate pairs.
  Json5_Error read_unicode_escape(std::string& out) {
    uint32_t cp;
    if (Json5_Error e = read_hex4(cp); e != Json5_Error::None) return e;
    if (cp >= 0xD800 && cp <= 0xDBFF && peek() == '\\' && peek(1) == 'u') {
      size_t save = i;
      i += 2;
      uint32_t low;
      if (read_hex4(low) == Json5_Error::None && low >= 0xDC00 && low <= 0xDFFF) {
        append_utf8(out, 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00));
        return Json5_Error::None;
      }
      // The second escape wasn't a low surrogate: the cursor goes back so it is read again as an
      // escape of its own, and the high half alone becomes U+FFFD.
      i = save;
    }
    // A lone surrogate has no UTF-8 form.
    if (cp >= 0xD800 && cp <= 0xDFFF) cp = 0xFFFD;
    append_utf8(out, cp);
    return Json5_Error::None;
  }

  Json5_Error read_string(std::string& out) {
    // The cursor is on the opening quote, ' or "; the other kind of quote is an ordinary character
    // inside.
    char quote = char(peek());
    ++i;
    for (;;) {
      if (at_end()) return Json5_Error::Eof;
      char c = char(peek());
      if (c == quote) {
        ++i;
        return Json5_Error::None;
      }
      // A raw line break inside a string is an error, while a backslash before one makes a
      // continuation.
      if (c == '\n' || c == '\r') return Json5_Error::Invalid_String;
      if (c != '\\') {
        // Plain bytes up to the next quote, backslash or line break are copied with one append.
        size_t run = i;
        while (run < s.size() && s[run] != quote && s[run] != '\\' && s[run] != '\n' && s[run] != '\r')
          ++run;
        out.append(s.substr(i, run - i));
        i = run;
        continue;
      }
      ++i;
      if (at_end()) return Json5_Error::Eof;
      unsigned char e = peek();
      ++i;
      switch (e) {
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'v': out.push_back('\v'); break;
        // \0 stands for a NUL byte only when no digit follows it, so \01 is refused.
        case '0':
          if (is_digit(char(peek()))) return Json5_Error::Invalid_Escape;
          out.push_back('\0');
          break;
        case 'x': {
          if (i + 2 > s.size()) return Json5_Error::Eof;
          if (!is_hex(s[i]) || !is_hex(s[i + 1])) return Json5_Error::Invalid_Escape;
          // \x names a code point below 256, stored as UTF-8, so \xE9 yields two bytes.
          append_utf8(out, uint32_t(hex_value(s[i]) * 16 + hex_value(s[i + 1])));
          i += 2;
          break;
        }
        case 'u':
          if (Json5_Error err = read_unicode_escape(out); err != Json5_Error::None) return err;
          break;
        case '\n': break;  // line continuation
        case '\r':
          if (peek() == '\n') ++i;
          break;
        default:
          // Any other digit after a backslash is refused too, like \0 followed by a digit.
          if (is_digit(char(e))) return Json5_Error::Invalid_Escape;
          if (e == 0xE2 && peek() == 0x80 && (peek(1) == 0xA8 || peek(1) == 0xA9)) {
            i += 2;  // U+2028 or U+2029 continues the line
            break;
          }
          out.push_back(char(e));  // any other character stands for itself
          break;
      }
    }
  }

  Json5_Error read_identifier(std::string& out) {
    if (at_end()) return Json5_Error::Eof;
    bool first = true;
    for (;;) {
      unsigned char c = peek();
      if (c == '\\') {
        if (peek(1) != 'u') return Json5_Error::Invalid_Escape;
        i += 2;
        if (Json5_Error e = read_unicode_escape(out); e != Json5_Error::None) return e;
      } else if (first ? is_ident_start(c) : (is_ident_part(c) && unicode_blank() == 0)) {
        out.push_back(char(c));
        ++i;
      } else {
        break;
      }
      first = false;
    }
    return out.empty() ? Json5_Error::Unexpected_Token : Json5_Error::None;
  }

  // Checks the shape of a number literal and copies it verbatim, sign included, into out; its
  // value is worked out later by json5_number. Leading zeros such as "01" are refused, while ".5",
  // "5." and "0x1F" pass.
  Json5_Error read_number(std::string& out) {
    size_t start = i;
    if (peek() == '+' || peek() == '-') ++i;
    if (s.substr(i, 8) == "Infinity") {
      i += 8;
    } else if (s.substr(i, 3) == "NaN") {
      i += 3;
    } else if (peek() == '0' && (peek(1) == 'x' || peek(1) == 'X')) {
      i += 2;
      size_t digits = i;
      while (is_hex(char(peek()))) ++i;
      if (i == digits) return at_end() ? Json5_Error::Eof : Json5_Error::Invalid_Number;
    } else {
      size_t int_digits = 0, frac_digits = 0;
      if (peek() == '0') {
        ++i;
        int_digits = 1;
        if (is_digit(char(peek()))) return Json5_Error::Invalid_Number;
      } else {
        while (is_digit(char(peek()))) ++i, ++int_digits;
      }
      if (peek() == '.') {
        ++i;
        while (is_digit(char(peek()))) ++i, ++frac_digits;
      }
      // A lone sign or dot has no digits: Eof if the text ended there, Invalid_Number otherwise.
      if (int_digits == 0 && frac_digits == 0)
        return at_end() ? Json5_Error::Eof : Json5_Error::Invalid_Number;
      if (peek() == 'e' || peek() == 'E') {
        ++i;
        if (peek() == '+' || peek() == '-') ++i;
        size_t exp = i;
        while (is_digit(char(peek()))) ++i;
        if (i == exp) return at_end() ? Json5_Error::Eof : Json5_Error::Invalid_Number;
      }
    }
    // A letter or digit right after the literal, as in "12px" or "0x1G", makes the whole token
    // invalid rather than splitting it in two.
    if (is_ident_part(peek()) && unicode_blank() == 0) return Json5_Error::Invalid_Number;
    out.assign(s.substr(start, i - start));
    return Json5_Error::None;
  }

  Json5_Error read_value(Json5_Value& v, int depth) {
    // depth counts the enclosing arrays and objects; past max_depth the parse stops before
    // recursing any further.
    if (depth > max_depth) return Json5_Error::Too_Deep;
    if (Json5_Error e = skip_blanks(); e != Json5_Error::None) return e;
    if (at_end()) return Json5_Error::Eof;
    unsigned char c = peek();
    if (c == '{') return read_object(v, depth);
    if (c == '[') return read_array(v, depth);
    if (c == '"' || c == '\'') {
      v.kind = Json5_Kind::String;
      // The span covers the literal with both its quotes, the form json5_literal_is_json checks.
      v.source_offset = i;
      Json5_Error e = read_string(v.text);
      v.source_length = i - v.source_offset;
      return e;
    }
    // A leading sign sends words here too: "+Infinity" and "-NaN" are read as numbers, since
    // read_number looks for the words after the sign.
    if (is_digit(char(c)) || c == '-' || c == '+' || c == '.') {
      v.kind = Json5_Kind::Number;
      return read_number(v.text);
    }
    if (is_ident_start(c)) {
      size_t start = i;
      while (is_ident_part(peek()) && unicode_blank() == 0) ++i;
      std::string_view word = s.substr(start, i - start);
      if (word == "null") {
        v.kind = Json5_Kind::Null;
      } else if (word == "true" || word == "false") {
        v.kind = Json5_Kind::Bool;
        v.boolean = word == "true";
      } else if (word == "Infinity" || word == "NaN") {
        v.kind = Json5_Kind::Number;
        v.text.assign(word);
      } else {
        // A bare word other than the five literals rewinds to its start and fails.
        i = start;
        return Json5_Error::Unexpected_Token;
      }
      return Json5_Error::None;
    }
    return Json5_Error::Unexpected_Token;
  }

  // Trailing commas are accepted, as after ',' the loop may meet ']' at once; "[1 2]" fails, since
  // 2 is neither ',' nor ']'.
  Json5_Error read_array(Json5_Value& v, int depth) {
    v.kind = Json5_Kind::Array;
    ++i;
    for (;;) {
      if (Json5_Error e = skip_blanks(); e != Json5_Error::None) return e;
      if (at_end()) return Json5_Error::Eof;
      if (peek() == ']') {
        ++i;
        return Json5_Error::None;
      }
      // The slot is added before its value is parsed, so a failure leaves a partial last item,
      // which json5_parse then clears with the rest.
      v.items.emplace_back();
      if (Json5_Error e = read_value(v.items.back(), depth + 1); e != Json5_Error::None) return e;
      if (Json5_Error e = skip_blanks(); e != Json5_Error::None) return e;
      if (at_end()) return Json5_Error::Eof;
      if (peek() == ',') {
        ++i;
      } else if (peek() != ']') {
        return Json5_Error::Unexpected_Token;
      }
    }
  }

  Json5_Error read_object(Json5_Value& v, int depth) {
    v.kind = Json5_Kind::Object;
    ++i;
    // A header's own object holds a dozen members or so: room for them at
    // once, not growth member by member. Nested ones, which hostile input
    // may have by the million, grow as they fill.
    if (depth == 0) v.members.reserve(16);
    for (;;) {
      if (Json5_Error e = skip_blanks(); e != Json5_Error::None) return e;
      if (at_end()) return Json5_Error::Eof;
      if (peek() == '}') {
        ++i;
        return Json5_Error::None;
      }
      Json5_Member member;
      bool quoted = peek() == '"' || peek() == '\'';
      size_t key_start = i;
      Json5_Error e = quoted ? read_string(member.key) : read_identifier(member.key);
      if (e != Json5_Error::None) return e;
      // Only quoted keys record their source span; unquoted ones leave key_offset and key_length
      // as they were.
      if (quoted) {
        member.key_offset = key_start;
        member.key_length = i - key_start;
      }
      if (e = skip_blanks(); e != Json5_Error::None) return e;
      if (at_end()) return Json5_Error::Eof;
      if (peek() != ':') return Json5_Error::Unexpected_Token;
      ++i;
      if (e = read_value(member.value, depth + 1); e != Json5_Error::None) return e;
      // Duplicate keys are all kept, in source order.
      v.members.push_back(std::move(member));
      if (e = skip_blanks(); e != Json5_Error::None) return e;
      if (at_end()) return Json5_Error::Eof;
      if (peek() == ',') {
        ++i;
      } else if (peek() != '}') {
        return Json5_Error::Unexpected_Token;
      }
    }
  }
};

// Decimal digits of an unsigned hex digit string, of any length. Fifteen hex
// digits at a time into limbs of eighteen decimal digits, so that a long
// literal in a hand-made header costs little.
std::string hex_to_decimal(std::string_view hex) {
  // Each round multiplies the whole number by 16^take and adds the chunk. A chunk holds at most 60
  // bits and every limb stays below 10^18, which is below 2^60, so limb times 2^60 plus carry fits
  // in 128 bits.
  constexpr uint64_t limb_base = 1000000000000000000ull;  // 10^18
  std::vector<uint64_t> limbs{0};                         // little-endian
  for (size_t at = 0; at < hex.size();) {
    size_t take = std::min<size_t>(15, hex.size() - at);
    uint64_t chunk = 0;
    for (size_t k = 0; k < take; ++k) chunk = chunk * 16 + uint64_t(hex_value(hex[at + k]));
    at += take;
    unsigned __int128 carry = chunk;
    for (uint64_t& limb : limbs) {
      unsigned __int128 x = (unsigned __int128)limb * (uint64_t(1) << (4 * take)) + carry;
      limb = uint64_t(x % limb_base);
      carry = x / limb_base;
    }
    while (carry) {
      limbs.push_back(uint64_t(carry % limb_base));
      carry /= limb_base;
    }
  }
  // The top limb prints without padding and each lower one with exactly 18 digits, so limbs {5, 1}
  // print as "1" followed by "000000000000000005".
  std::string out = std::to_string(limbs.back());
  char part[32];
  for (size_t k = limbs.size() - 1; k-- > 0;) {
    std::snprintf(part, sizeof part, "%018llu", (unsigned long long)limbs[k]);
    out += part;
  }
  return out;
}

// The value of an unsigned hex digit string: exact in 64 bits when it fits,
// and as a double rounded once. Past sixteen significant digits, the first
// sixteen with a sticky bit for any non-zero rest round as the whole would.
struct Hex_Value {
  bool fits = false;  // in 64 unsigned bits
  uint64_t exact = 0;
  double value = 0;
};

// Leading zeros are dropped first so that only significant digits count toward the sixteen.
Hex_Value hex_number(std::string_view hex) {
  while (hex.size() > 1 && hex[0] == '0') hex.remove_prefix(1);
  Hex_Value v;
  uint64_t top = 0;
  for (char h : hex.substr(0, 16)) top = top * 16 + uint64_t(hex_value(h));
  if (hex.size() <= 16) {
    v.fits = true;
    v.exact = top;
    v.value = double(top);
    return v;
  }
  // Past sixteen digits, any non-zero digit in the rest sets the low bit of the top sixteen, which
  // are then scaled by 16 per dropped digit; the exponent is capped at 4096, already far past
  // where a double turns infinite.
  if (hex.substr(16).find_first_not_of('0') != std::string_view::npos) top |= 1;
  v.value = std::ldexp(double(top), int(std::min<size_t>(4 * (hex.size() - 16), 4096)));
  return v;
}

}  // namespace

// A value outside the listed errors yields "Unknown".
std::string_view json5_error_name(Json5_Error error) {
  switch (error) {
    case Json5_Error::None: return "None";
    case Json5_Error::Eof: return "EOF";
    case Json5_Error::Unexpected_Token: return "Unexpected_Token";
    case Json5_Error::Invalid_Number: return "Invalid_Number";
    case Json5_Error::Invalid_String: return "Invalid_String";
    case Json5_Error::Invalid_Escape: return "Invalid_Escape";
    case Json5_Error::Too_Deep: return "Too_Deep";
    case Json5_Error::Wrong_Type: return "Wrong_Type";
    case Json5_Error::Number_Out_Of_Range: return "Number_Out_Of_Range";
  }
  return "Unknown";
}

// Accepts one value with optional blanks and comments around it; any other text after it is
// Unexpected_Token. On every error out is reset to an empty value rather than left partly filled.
Json5_Error json5_parse(std::string_view text, Json5_Value& out) {
  out = Json5_Value{};
  Parser p{text};
  if (Json5_Error e = p.read_value(out, 0); e != Json5_Error::None) {
    out = Json5_Value{};
    return e;
  }
  if (Json5_Error e = p.skip_blanks(); e != Json5_Error::None) {
    out = Json5_Value{};
    return e;
  }
  if (!p.at_end()) {
    out = Json5_Value{};
    return Json5_Error::Unexpected_Token;
  }
  return Json5_Error::None;
}

// Values a literal that read_number accepted. finite is false for Infinity, NaN and any literal
// that overflows a double; integer is set for a literal without dot or exponent that fits int64,
// so -9223372036854775808 is one and 9223372036854775808 is not.
Json5_Number json5_number(std::string_view text) {
  Json5_Number n;
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text == "Infinity") {
    n.value = negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    return n;
  }
  if (text == "NaN") {
    n.value = std::numeric_limits<double>::quiet_NaN();
    return n;
  }
  n.finite = true;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    Hex_Value h = hex_number(text.substr(2));
    n.value = negative ? -h.value : h.value;
    n.finite = std::isfinite(n.value);
    // A hex literal can still be the most negative int64: -0x8000000000000000 meets the negative
    // limit of 2^63.
    uint64_t limit = negative ? uint64_t(1) << 63 : (uint64_t(1) << 63) - 1;
    if (h.fits && h.exact <= limit) {
      n.integer = true;
      n.integer_value = negative ? int64_t(0 - h.exact) : int64_t(h.exact);
    }
    return n;
  }
  bool plain_integer = text.find_first_of(".eE") == std::string_view::npos;
  if (plain_integer) {
    unsigned __int128 v = 0;
    bool overflow = false;
    for (char c : text) {
      v = v * 10 + unsigned(c - '0');
      // Stops once the value passes 2^64, long before the 128-bit sum could wrap; any such value
      // fails both limits anyway.
      if (v > (unsigned __int128)1 << 64) {
        overflow = true;
        break;
      }
    }
    unsigned __int128 limit = negative ? ((unsigned __int128)1 << 63) : (((unsigned __int128)1 << 63) - 1);
    if (!overflow && v <= limit) {
      n.integer = true;
      n.integer_value = negative ? int64_t(-(__int128)v) : int64_t(v);
    }
  }
  double d = 0;
  // The sign was taken off above, so the unsigned body is parsed and the sign applied afterwards.
  auto result = std::from_chars(text.data(), text.data() + text.size(), d);
  if (result.ec == std::errc::result_out_of_range) {
    // from_chars leaves the value alone on overflow; take the infinity or zero.
    d = std::strtod(std::string(text).c_str(), nullptr);
  }
  n.value = negative ? -d : d;
  n.finite = std::isfinite(n.value);
  return n;
}

// Rewrites a finite literal as JSON: a leading '+' is dropped, hex becomes decimal, and a bare dot
// gets a zero on the side that lacks digits, so "+.5" becomes "0.5", "5.e3" becomes "5.0e3" and
// "-0x10" becomes "-16". Infinity and NaN have no JSON form and return false.
bool json5_number_as_json(std::string_view text, std::string& out) {
  out.clear();
  std::string_view body = text;
  bool negative = false;
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
    negative = body[0] == '-';
    body.remove_prefix(1);
  }
  if (body == "Infinity" || body == "NaN") return false;
  if (negative) out.push_back('-');
  if (body.size() > 2 && body[0] == '0' && (body[1] == 'x' || body[1] == 'X')) {
    out += hex_to_decimal(body.substr(2));
    return true;
  }
  if (!body.empty() && body[0] == '.') out.push_back('0');
  for (size_t k = 0; k < body.size(); ++k) {
    out.push_back(body[k]);
    if (body[k] == '.' && (k + 1 == body.size() || !is_digit(body[k + 1]))) out.push_back('0');
  }
  return true;
}

bool json5_literal_is_json(std::string_view literal) {
  if (literal.size() < 2 || literal.front() != '"' || literal.back() != '"') return false;
  std::string_view inner = literal.substr(1, literal.size() - 2);
  if (!text::utf8_valid(inner)) return false;
  for (size_t k = 0; k < inner.size(); ++k) {
    unsigned char c = (unsigned char)inner[k];
    if (c < 0x20 || c == '"') return false;
    if (c != '\\') continue;
    if (++k >= inner.size()) return false;
    char e = inner[k];
    if (e == 'u') {
      auto unit = [&](size_t at, uint32_t& out) {
        out = 0;
        if (at + 4 > inner.size()) return false;
        for (size_t d = 0; d < 4; ++d) {
          if (!is_hex(inner[at + d])) return false;
          out = out * 16 + uint32_t(hex_value(inner[at + d]));
        }
        return true;
      };
      uint32_t cp;
      if (!unit(k + 1, cp)) return false;
      k += 4;
      if (cp >= 0xDC00 && cp <= 0xDFFF) return false;  // a low surrogate alone
      if (cp >= 0xD800 && cp <= 0xDBFF) {
        // Strict JSON readers want the pair whole.
        uint32_t low;
        // k rests on the last hex digit of the first unit, so the pair's second backslash is at k
        // + 1; k += 6 then lands on its last digit.
        if (k + 2 >= inner.size() || inner[k + 1] != '\\' || inner[k + 2] != 'u' || !unit(k + 3, low) ||
            low < 0xDC00 || low > 0xDFFF)
          return false;
        k += 6;
      }
    } else if (std::string_view("\"\\/bfnrt").find(e) == std::string_view::npos) {
      return false;
    }
  }
  return true;
}

// Integer literals convert exactly; other numbers convert only when whole and in range, so 1e3
// gives 1000, 1.5 and NaN give Wrong_Type, and 1e19 or Infinity give Number_Out_Of_Range.
Json5_Error json5_to_int64(const Json5_Value& value, int64_t& out) {
  out = 0;
  if (value.kind != Json5_Kind::Number) return Json5_Error::Wrong_Type;
  Json5_Number n = json5_number(value.text);
  if (n.integer) {
    out = n.integer_value;
    return Json5_Error::None;
  }
  if (std::isnan(n.value)) return Json5_Error::Wrong_Type;
  if (!std::isfinite(n.value)) return Json5_Error::Number_Out_Of_Range;
  if (n.value != std::floor(n.value)) return Json5_Error::Wrong_Type;
  // 2^63 is the first double past the signed range.
  if (n.value >= 9223372036854775808.0 || n.value < -9223372036854775808.0)
    return Json5_Error::Number_Out_Of_Range;
  out = int64_t(n.value);
  return Json5_Error::None;
}

}  // namespace varnel
