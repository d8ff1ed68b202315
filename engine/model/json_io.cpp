// The JSON reader and writers behind the document's records.
#include "engine/model/json_io.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace vornell {
namespace {

// Shortest digits and decimal exponent of a finite, non-zero value.
struct Decimal {
  bool negative = false;
  char digits[32];
  int count = 0;
  int exponent = 0;  // of the first digit
};

template <class F>
Decimal decompose(F value) {
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  Decimal d;
  const char* p = buf;
  if (*p == '-') {
    d.negative = true;
    ++p;
  }
  for (; p < res.ptr && *p != 'e'; ++p)
    if (*p != '.') d.digits[d.count++] = *p;
  while (d.count > 1 && d.digits[d.count - 1] == '0') --d.count;
  if (p < res.ptr) {
    ++p;  // 'e'
    int sign = 1;
    if (*p == '-') {
      sign = -1;
      ++p;
    } else if (*p == '+') {
      ++p;
    }
    int e = 0;
    for (; p < res.ptr; ++p) e = e * 10 + (*p - '0');
    d.exponent = sign * e;
  }
  return d;
}

void append_plain(std::string& out, const Decimal& d) {
  if (d.negative) out.push_back('-');
  if (d.exponent >= 0) {
    int int_digits = d.exponent + 1;
    for (int i = 0; i < int_digits; ++i) out.push_back(i < d.count ? d.digits[i] : '0');
    out.push_back('.');
    if (d.count > int_digits) out.append(d.digits + int_digits, d.count - int_digits);
    else out.push_back('0');
  } else {
    out.append("0.");
    out.append(static_cast<std::size_t>(-d.exponent - 1), '0');
    out.append(d.digits, d.count);
  }
}

void append_scientific(std::string& out, const Decimal& d) {
  if (d.negative) out.push_back('-');
  out.push_back(d.digits[0]);
  if (d.count > 1) {
    out.push_back('.');
    out.append(d.digits + 1, d.count - 1);
  }
  out.push_back('e');
  out.push_back(d.exponent < 0 ? '-' : '+');
  out.append(std::to_string(d.exponent < 0 ? -d.exponent : d.exponent));
}

template <class F>
void append_float(std::string& out, F value, int low, int high) {
  if (std::isnan(value)) {
    out.append("NaN");
    return;
  }
  if (std::isinf(value)) {
    out.append(value < 0 ? "-inf" : "inf");
    return;
  }
  if (value == 0) {
    out.append(std::signbit(value) ? "-0.0" : "0.0");
    return;
  }
  Decimal d = decompose(value);
  if (d.exponent >= low && d.exponent <= high) append_plain(out, d);
  else append_scientific(out, d);
}

}  // namespace

void append_f64(std::string& out, double value) { append_float(out, value, -5, 15); }
void append_f32(std::string& out, float value) { append_float(out, value, -6, 12); }
std::string format_f64(double value) {
  std::string s;
  append_f64(s, value);
  return s;
}
std::string format_f32(float value) {
  std::string s;
  append_f32(s, value);
  return s;
}

void append_json_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text.data() + run, i - run);
    run = i + 1;
    out.push_back('\\');
    switch (c) {
      case '"': out.push_back('"'); break;
      case '\\': out.push_back('\\'); break;
      case '\b': out.push_back('b'); break;
      case '\t': out.push_back('t'); break;
      case '\n': out.push_back('n'); break;
      case '\f': out.push_back('f'); break;
      case '\r': out.push_back('r'); break;
      default:
        out.append("u00");
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 15]);
    }
  }
  out.append(text.data() + run, text.size() - run);
  out.push_back('"');
}

namespace json {

// ---------------------------------------------------------------- messages

std::string unexpected_float(double value) {
  std::string s = "floating point `";
  if (std::isfinite(value)) {
    if (value == 0) s.append(std::signbit(value) ? "-0.0" : "0.0");
    else append_plain(s, decompose(value));
  } else {
    s.append(std::isnan(value) ? "NaN" : (value < 0 ? "-inf" : "inf"));
  }
  s.push_back('`');
  return s;
}

std::string unexpected_string(std::string_view value) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string s = "string \"";
  for (unsigned char c : value) {
    switch (c) {
      case '"': s.append("\\\""); break;
      case '\\': s.append("\\\\"); break;
      case '\n': s.append("\\n"); break;
      case '\r': s.append("\\r"); break;
      case '\t': s.append("\\t"); break;
      case '\0': s.append("\\0"); break;
      default:
        if (c < 0x20 || c == 0x7f) {
          s.append("\\u{");
          if (c >= 16) s.push_back(kHex[c >> 4]);
          s.push_back(kHex[c & 15]);
          s.push_back('}');
        } else {
          s.push_back(static_cast<char>(c));
        }
    }
  }
  s.push_back('"');
  return s;
}

std::string expected_choices(std::span<const std::string_view> names) {
  std::string s;
  if (names.empty()) return "there are no variants";
  if (names.size() == 1) {
    s = "`";
    s.append(names[0]);
    s.push_back('`');
  } else if (names.size() == 2) {
    s = "`";
    s.append(names[0]);
    s.append("` or `");
    s.append(names[1]);
    s.push_back('`');
  } else {
    s = "one of ";
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (i) s.append(", ");
      s.push_back('`');
      s.append(names[i]);
      s.push_back('`');
    }
  }
  return s;
}

namespace detail {
std::string missing_field(std::string_view key) { return "missing field `" + std::string(key) + "`"; }
std::string duplicate_field(std::string_view key) { return "duplicate field `" + std::string(key) + "`"; }
std::string invalid_length(std::size_t n, std::string_view expected) {
  return "invalid length " + std::to_string(n) + ", expected " + std::string(expected);
}
}  // namespace detail

std::string struct_text(std::string_view name) { return "struct " + std::string(name); }
std::string record_length_text(std::string_view name, std::size_t count) {
  return "struct " + std::string(name) + " with " + std::to_string(count) + " elements";
}

// ---------------------------------------------------------------- reader

std::string TextReader::error_text() const {
  if (value_mode_) return err_;
  std::size_t line = 1, column = 0;
  std::size_t end = err_index_ < s_.size() ? err_index_ : s_.size();
  for (std::size_t i = 0; i < end; ++i) {
    if (s_[i] == '\n') {
      ++line;
      column = 0;
    } else {
      ++column;
    }
  }
  return err_ + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

bool TextReader::fail_at(std::size_t index, std::string message) {
  if (failed_) return false;
  failed_ = true;
  positioned_ = true;
  err_index_ = index;
  err_ = std::move(message);
  return false;
}

bool TextReader::fail_custom(std::string message) {
  if (failed_) return false;
  failed_ = true;
  positioned_ = false;
  err_ = std::move(message);
  return false;
}

int TextReader::peek_ws() {
  while (i_ < s_.size()) {
    char c = s_[i_];
    if (c == ' ' || c == '\n' || c == '\t' || c == '\r') ++i_;
    else return static_cast<unsigned char>(c);
  }
  return -1;
}

bool TextReader::enter() {
  if (--depth_left_ == 0) {
    ++depth_left_;
    return fail_peek("recursion limit exceeded");
  }
  return true;
}

bool TextReader::parse_ident(std::string_view rest) {
  for (char expected : rest) {
    if (i_ >= s_.size()) return fail_here("EOF while parsing a value");
    char c = s_[i_++];
    if (c != expected) return fail_here("expected ident");
  }
  return true;
}

namespace {
bool is_digit(int c) { return c >= '0' && c <= '9'; }

bool valid_utf8(std::string_view s) {
  std::size_t i = 0, n = s.size();
  while (i < n) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    int len;
    std::uint32_t cp;
    if ((c & 0xe0) == 0xc0) {
      len = 2;
      cp = c & 0x1f;
    } else if ((c & 0xf0) == 0xe0) {
      len = 3;
      cp = c & 0x0f;
    } else if ((c & 0xf8) == 0xf0) {
      len = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (i + len > n) return false;
    for (int k = 1; k < len; ++k) {
      unsigned char cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xc0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3f);
    }
    if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) ||
        cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff))
      return false;
    i += len;
  }
  return true;
}

void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xc0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xe0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3f)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
  } else {
    out.push_back(static_cast<char>(0xf0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3f)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3f)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
  }
}
}  // namespace

bool TextReader::parse_hex4(std::uint32_t& out) {
  out = 0;
  for (int k = 0; k < 4; ++k) {
    if (i_ >= s_.size()) return fail_at(s_.size(), "EOF while parsing a string");
    char c = s_[i_];
    int v;
    if (c >= '0' && c <= '9') v = c - '0';
    else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    else return fail_peek("unexpected end of hex escape");
    ++i_;
    out = (out << 4) | static_cast<std::uint32_t>(v);
  }
  return true;
}

bool TextReader::parse_string_raw(std::string& out) {
  out.clear();
  bool ascii = true;
  std::size_t run = i_;
  for (;;) {
    if (i_ >= s_.size()) return fail_at(s_.size(), "EOF while parsing a string");
    unsigned char c = static_cast<unsigned char>(s_[i_]);
    if (c == '"') {
      out.append(s_.data() + run, i_ - run);
      ++i_;
      if (!ascii && !valid_utf8(out)) return fail_here("invalid unicode code point");
      return true;
    }
    if (c < 0x20) {
      ++i_;
      return fail_here("control character (\\u0000-\\u001F) found while parsing a string");
    }
    if (c >= 0x80) ascii = false;
    if (c != '\\') {
      ++i_;
      continue;
    }
    out.append(s_.data() + run, i_ - run);
    ++i_;
    if (i_ >= s_.size()) return fail_here("EOF while parsing a string");
    char e = s_[i_++];
    switch (e) {
      case '"': out.push_back('"'); break;
      case '\\': out.push_back('\\'); break;
      case '/': out.push_back('/'); break;
      case 'b': out.push_back('\b'); break;
      case 'f': out.push_back('\f'); break;
      case 'n': out.push_back('\n'); break;
      case 'r': out.push_back('\r'); break;
      case 't': out.push_back('\t'); break;
      case 'u': {
        std::uint32_t n = 0;
        if (!parse_hex4(n)) return false;
        if (n >= 0xdc00 && n <= 0xdfff) return fail_here("invalid unicode code point");
        if (n >= 0xd800 && n <= 0xdbff) {
          if (i_ + 1 >= s_.size() && !(i_ < s_.size() && s_[i_] != '\\'))
            return fail_at(s_.size(), "EOF while parsing a string");
          if (s_[i_] != '\\' || s_[i_ + 1] != 'u') return fail_here("lone leading surrogate in hex escape");
          i_ += 2;
          std::uint32_t n2 = 0;
          if (!parse_hex4(n2)) return false;
          if (n2 < 0xdc00 || n2 > 0xdfff) return fail_here("lone leading surrogate in hex escape");
          n = (((n - 0xd800) << 10) | (n2 - 0xdc00)) + 0x10000;
        }
        append_utf8(out, n);
        break;
      }
      default:
        return fail_here("invalid escape");
    }
    run = i_;
  }
}

bool TextReader::parse_number(Number& out) {
  const std::size_t start = i_;
  bool negative = false;
  if (s_[i_] == '-') {
    negative = true;
    ++i_;
  }
  if (i_ >= s_.size()) return fail_here("EOF while parsing a value");
  char c = s_[i_++];
  bool overflow = false;
  std::uint64_t mant = 0;
  if (c == '0') {
    if (i_ < s_.size() && is_digit(s_[i_])) return fail_peek("invalid number");
  } else if (c >= '1' && c <= '9') {
    mant = static_cast<std::uint64_t>(c - '0');
    while (i_ < s_.size() && is_digit(s_[i_])) {
      std::uint64_t d = static_cast<std::uint64_t>(s_[i_] - '0');
      if (mant > (~std::uint64_t{0} - d) / 10) overflow = true;
      else mant = mant * 10 + d;
      ++i_;
    }
  } else {
    return fail_here("invalid number");
  }
  bool is_float = overflow;
  if (i_ < s_.size() && s_[i_] == '.') {
    ++i_;
    if (i_ >= s_.size()) return fail_peek("EOF while parsing a value");
    if (!is_digit(s_[i_])) return fail_peek("invalid number");
    while (i_ < s_.size() && is_digit(s_[i_])) ++i_;
    is_float = true;
  }
  if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
    ++i_;
    if (i_ < s_.size() && (s_[i_] == '+' || s_[i_] == '-')) ++i_;
    if (i_ >= s_.size()) return fail_here("EOF while parsing a value");
    char d = s_[i_++];
    if (!is_digit(d)) return fail_here("invalid number");
    while (i_ < s_.size() && is_digit(s_[i_])) ++i_;
    is_float = true;
  }
  if (!is_float) {
    if (!negative) {
      out.kind = Number::u64;
      out.u = mant;
      return true;
    }
    if (mant == 0) {
      out.kind = Number::f64;
      out.f = -0.0;
      return true;
    }
    if (mant <= (std::uint64_t{1} << 63)) {
      out.kind = Number::i64;
      out.i = static_cast<std::int64_t>(0 - mant);
      return true;
    }
    out.kind = Number::f64;
    out.f = -static_cast<double>(mant);
    return true;
  }
  double value = 0;
  auto res = std::from_chars(s_.data() + start, s_.data() + i_, value);
  if (res.ec == std::errc::result_out_of_range) {
    // Overflow or underflow: tell them apart by the decimal exponent.
    long exp10 = 0;
    std::size_t p = start + (negative ? 1 : 0);
    long int_digits = 0;
    bool leading = true;
    long frac_zeros = 0;
    bool in_frac = false;
    for (; p < i_ && s_[p] != 'e' && s_[p] != 'E'; ++p) {
      if (s_[p] == '.') {
        in_frac = true;
        continue;
      }
      if (leading && s_[p] == '0') {
        if (in_frac) ++frac_zeros;
        continue;
      }
      if (leading) leading = false;
      if (!in_frac) ++int_digits;
    }
    if (p < i_) {
      ++p;
      bool eneg = false;
      if (s_[p] == '+' || s_[p] == '-') eneg = s_[p++] == '-';
      long e = 0;
      for (; p < i_; ++p) e = e > 100000 ? e : e * 10 + (s_[p] - '0');
      exp10 = eneg ? -e : e;
    }
    long magnitude = (int_digits > 0 ? int_digits - 1 : -frac_zeros - 1) + exp10;
    if (magnitude > 0) return fail_here("number out of range");
    value = negative ? -0.0 : 0.0;
  } else if (res.ec != std::errc() || res.ptr != s_.data() + i_) {
    return fail_here("invalid number");
  }
  if (std::isinf(value)) return fail_here("number out of range");
  out.kind = Number::f64;
  out.f = value;
  return true;
}

namespace {
std::string found_number(const TextReader::Number& n) {
  switch (n.kind) {
    case TextReader::Number::u64: return "integer `" + std::to_string(n.u) + "`";
    case TextReader::Number::i64: return "integer `" + std::to_string(n.i) + "`";
    default: return unexpected_float(n.f);
  }
}
std::string invalid_type(std::string_view found, std::string_view expected) {
  std::string s = "invalid type: ";
  s.append(found);
  s.append(", expected ");
  s.append(expected);
  return s;
}
}  // namespace

bool TextReader::fail_invalid_type_peek(std::string_view expected) {
  int c = peek_ws();
  std::string found;
  switch (c) {
    case 'n':
      ++i_;
      if (!parse_ident("ull")) return false;
      found = "null";
      break;
    case 't':
      ++i_;
      if (!parse_ident("rue")) return false;
      found = "boolean `true`";
      break;
    case 'f':
      ++i_;
      if (!parse_ident("alse")) return false;
      found = "boolean `false`";
      break;
    case '"': {
      ++i_;
      std::string tmp;
      if (!parse_string_raw(tmp)) return false;
      found = unexpected_string(tmp);
      break;
    }
    case '[':
      return fail_peek(invalid_type("sequence", expected));
    case '{':
      return fail_peek(invalid_type("map", expected));
    default:
      if (c == '-' || is_digit(c)) {
        Number n;
        if (!parse_number(n)) return false;
        found = found_number(n);
        break;
      }
      if (c < 0) return fail_peek("EOF while parsing a value");
      return fail_peek("expected value");
  }
  return fail_here(invalid_type(found, expected));
}

bool TextReader::read_number(Number& out, std::string_view expected) {
  int c = peek_ws();
  if (c == '-' || is_digit(c)) return parse_number(out);
  return fail_invalid_type_peek(expected);  // also says when the text ended
}

bool TextReader::read_f64(double& out) {
  Number n;
  if (!read_number(n, "f64")) return false;
  out = n.kind == Number::u64 ? static_cast<double>(n.u)
        : n.kind == Number::i64 ? static_cast<double>(n.i)
                                : n.f;
  return true;
}

bool TextReader::read_f32(float& out) {
  Number n;
  if (!read_number(n, "f32")) return false;
  out = n.kind == Number::u64 ? static_cast<float>(n.u)
        : n.kind == Number::i64 ? static_cast<float>(n.i)
                                : static_cast<float>(n.f);
  return true;
}

bool TextReader::read_uint(std::uint64_t& out, std::uint64_t max, std::string_view type_name) {
  Number n;
  if (!read_number(n, type_name)) return false;
  std::string t(type_name);
  if (n.kind == Number::f64) return fail_here(invalid_type(unexpected_float(n.f), t));
  if (n.kind == Number::i64)
    return fail_here("invalid value: integer `" + std::to_string(n.i) + "`, expected " + t);
  if (n.u > max) return fail_here("invalid value: integer `" + std::to_string(n.u) + "`, expected " + t);
  out = n.u;
  return true;
}

bool TextReader::read_i64(std::int64_t& out) {
  Number n;
  if (!read_number(n, "i64")) return false;
  if (n.kind == Number::f64) return fail_here(invalid_type(unexpected_float(n.f), "i64"));
  if (n.kind == Number::u64) {
    if (n.u > static_cast<std::uint64_t>(INT64_MAX))
      return fail_here("invalid value: integer `" + std::to_string(n.u) + "`, expected i64");
    out = static_cast<std::int64_t>(n.u);
    return true;
  }
  out = n.i;
  return true;
}

bool TextReader::read_bool(bool& out) {
  int c = peek_ws();
  if (c < 0) return fail_peek("EOF while parsing a value");
  if (c == 't') {
    ++i_;
    if (!parse_ident("rue")) return false;
    out = true;
    return true;
  }
  if (c == 'f') {
    ++i_;
    if (!parse_ident("alse")) return false;
    out = false;
    return true;
  }
  return fail_invalid_type_peek("a boolean");
}

bool TextReader::read_string(std::string& out) {
  int c = peek_ws();
  if (c < 0) return fail_peek("EOF while parsing a value");
  if (c == '"') {
    ++i_;
    return parse_string_raw(out);
  }
  return fail_invalid_type_peek("a string");
}

bool TextReader::try_null(bool& is_null) {
  is_null = false;
  if (peek_ws() != 'n') return true;
  ++i_;
  if (!parse_ident("ull")) return false;
  is_null = true;
  return true;
}

bool TextReader::read_enum(std::size_t& out, std::span<const std::string_view> names) {
  auto match = [&](const std::string& name) -> bool {
    for (std::size_t k = 0; k < names.size(); ++k)
      if (names[k] == name) {
        out = k;
        return true;
      }
    return fail_here("unknown variant `" + name + "`, expected " + expected_choices(names));
  };
  int c = peek_ws();
  if (c == '"') {
    ++i_;
    std::string name;
    if (!parse_string_raw(name)) return false;
    return match(name);
  }
  if (c == '{') {
    if (!enter()) return false;
    ++i_;
    int k = peek_ws();
    if (k < 0) return fail_peek("EOF while parsing a value");
    if (k != '"') return fail_invalid_type_peek("variant identifier");
    ++i_;
    std::string name;
    if (!parse_string_raw(name) || !match(name) || !colon()) return false;
    int v = peek_ws();
    if (v < 0) return fail_peek("EOF while parsing a value");
    if (v != 'n') return fail_invalid_type_peek("unit");
    ++i_;
    if (!parse_ident("ull")) return false;
    leave();
    int e = peek_ws();
    if (e == '}') {
      ++i_;
      return true;
    }
    if (e < 0) return fail_here("EOF while parsing an object");
    return fail_here("expected value");
  }
  if (c < 0) return fail_peek("EOF while parsing a value");
  return fail_peek("expected value");
}

bool TextReader::skip_value() {
  // An explicit stack of open brackets: a crafted file with very deep
  // nesting inside an unknown key cannot exhaust the call stack.
  std::string stack;
  std::string scratch;
  for (;;) {
    // A value is expected here.
    int c = peek_ws();
    bool opened = false;
    switch (c) {
      case -1:
        return fail_peek("EOF while parsing a value");
      case 'n':
        ++i_;
        if (!parse_ident("ull")) return false;
        break;
      case 't':
        ++i_;
        if (!parse_ident("rue")) return false;
        break;
      case 'f':
        ++i_;
        if (!parse_ident("alse")) return false;
        break;
      case '"':
        ++i_;
        if (!parse_string_raw(scratch)) return false;
        break;
      case '[': {
        ++i_;
        int n = peek_ws();
        if (n == ']') {
          ++i_;
          break;
        }
        if (n < 0) return fail_peek("EOF while parsing a list");
        stack.push_back('[');
        opened = true;
        break;
      }
      case '{': {
        ++i_;
        int n = peek_ws();
        if (n == '}') {
          ++i_;
          break;
        }
        if (n < 0) return fail_peek("EOF while parsing an object");
        if (n != '"') return fail_peek("key must be a string");
        ++i_;
        if (!parse_string_raw(scratch) || !colon()) return false;
        stack.push_back('{');
        opened = true;
        break;
      }
      default:
        if (c == '-' || is_digit(c)) {
          Number num;
          if (!parse_number(num)) return false;
          break;
        }
        return fail_peek("expected value");
    }
    if (opened) continue;
    // A value ended: close containers until one wants another value.
    for (;;) {
      if (stack.empty()) return true;
      int n = peek_ws();
      if (stack.back() == '[') {
        if (n == ',') {
          ++i_;
          int m = peek_ws();
          if (m == ']') return fail_peek("trailing comma");
          break;
        }
        if (n == ']') {
          ++i_;
          stack.pop_back();
          continue;
        }
        if (n < 0) return fail_peek("EOF while parsing a list");
        return fail_peek("expected `,` or `]`");
      }
      if (n == ',') {
        ++i_;
        int m = peek_ws();
        if (m == '}') return fail_peek("trailing comma");
        if (m < 0) return fail_peek("EOF while parsing a value");
        if (m != '"') return fail_peek("key must be a string");
        ++i_;
        if (!parse_string_raw(scratch) || !colon()) return false;
        break;
      }
      if (n == '}') {
        ++i_;
        stack.pop_back();
        continue;
      }
      if (n < 0) return fail_peek("EOF while parsing an object");
      return fail_peek("expected `,` or `}`");
    }
  }
}

bool TextReader::begin_seq(std::string_view expected) {
  int c = peek_ws();
  if (c < 0) return fail_peek("EOF while parsing a value");
  if (c != '[') return fail_invalid_type_peek(expected);
  if (!enter()) return false;
  ++i_;
  return true;
}

int TextReader::next_element(bool& first) {
  int c = peek_ws();
  if (c == ']') return 0;
  if (c < 0) {
    fail_peek("EOF while parsing a list");
    return -1;
  }
  if (c == ',' && !first) {
    ++i_;
    int n = peek_ws();
    if (n == ']') {
      fail_peek("trailing comma");
      return -1;
    }
    if (n < 0) {
      fail_peek("EOF while parsing a value");
      return -1;
    }
    return 1;
  }
  if (first) {
    first = false;
    return 1;
  }
  fail_peek("expected `,` or `]`");
  return -1;
}

bool TextReader::end_seq() {
  int c = peek_ws();
  if (c == ']') {
    ++i_;
    return true;
  }
  if (c == ',') {
    ++i_;
    if (peek_ws() == ']') return fail_peek("trailing comma");
    return fail_peek("trailing characters");
  }
  if (c < 0) return fail_peek("EOF while parsing a list");
  return fail_peek("trailing characters");
}

bool TextReader::begin_map(std::string_view expected) {
  int c = peek_ws();
  if (c < 0) return fail_peek("EOF while parsing a value");
  if (c != '{') return fail_invalid_type_peek(expected);
  if (!enter()) return false;
  ++i_;
  return true;
}

int TextReader::next_key(std::string& key, bool& first) {
  int c = peek_ws();
  if (c == '}') return 0;
  if (c < 0) {
    fail_peek("EOF while parsing an object");
    return -1;
  }
  if (c == ',' && !first) {
    ++i_;
    c = peek_ws();
  } else if (first) {
    first = false;
  } else {
    fail_peek("expected `,` or `}`");
    return -1;
  }
  if (c == '"') {
    ++i_;
    return parse_string_raw(key) ? 1 : -1;
  }
  if (c == '}') fail_peek("trailing comma");
  else if (c < 0) fail_peek("EOF while parsing a value");
  else fail_peek("key must be a string");
  return -1;
}

bool TextReader::colon() {
  int c = peek_ws();
  if (c == ':') {
    ++i_;
    return true;
  }
  if (c < 0) return fail_peek("EOF while parsing an object");
  return fail_peek("expected `:`");
}

bool TextReader::end_map() {
  int c = peek_ws();
  if (c == '}') {
    ++i_;
    return true;
  }
  if (c == ',') return fail_peek("trailing comma");
  if (c < 0) return fail_peek("EOF while parsing an object");
  return fail_peek("trailing characters");
}

bool TextReader::end_document() {
  if (failed_) return false;
  if (peek_ws() >= 0) return fail_peek("trailing characters");
  return true;
}

bool finish_record_object(TextReader& r, bool ok) {
  if (!ok) {
    r.peek_ws();
    r.fix_position();
    return false;
  }
  return r.end_map();
}

bool finish_record_array(TextReader& r, bool ok) {
  if (!ok) {
    r.peek_ws();
    r.fix_position();
    return false;
  }
  return r.end_seq();
}

bool reject_extra_elements(TextReader& r, bool& first, std::size_t count) {
  std::size_t total = count;
  for (;;) {
    int e = r.next_element(first);
    if (e < 0) return false;
    if (e == 0) break;
    ++total;
    if (!r.skip_value()) return false;
  }
  if (total == count) return true;
  return r.fail_custom(detail::invalid_length(total, "fewer elements in array"));
}

// ---------------------------------------------------------------- text writer

void TextWriter::newline_indent(std::size_t level) {
  if (!pretty_) return;
  out_.push_back('\n');
  out_.append(level * 2, ' ');
}

void TextWriter::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (at_start_) {
    at_start_ = false;
    return;
  }
  if (stack_.empty()) return;
  Frame& f = stack_.back();
  if (f.has_entries) out_.push_back(',');
  newline_indent(stack_.size());
  f.has_entries = true;
}

void TextWriter::open(char c) {
  before_value();
  out_.push_back(c);
  stack_.push_back(Frame{false});
}

void TextWriter::close(char c) {
  bool had = stack_.back().has_entries;
  stack_.pop_back();
  if (had) newline_indent(stack_.size());
  out_.push_back(c);
}

void TextWriter::begin_object() { open('{'); }
void TextWriter::end_object() { close('}'); }
void TextWriter::begin_array() { open('['); }
void TextWriter::end_array() { close(']'); }

void TextWriter::key(std::string_view name) {
  at_start_ = false;
  Frame& f = stack_.back();
  if (f.has_entries) out_.push_back(',');
  newline_indent(stack_.size());
  f.has_entries = true;
  append_json_string(out_, name);
  out_.append(pretty_ ? ": " : ":");
  after_key_ = true;
  last_key_.assign(name);
}

void TextWriter::f64(double v) {
  before_value();
  if (!std::isfinite(v)) {
    refuse(std::isnan(v) ? "NaN" : "an infinity");
    return;
  }
  append_f64(out_, v);
}

void TextWriter::f32(float v) {
  before_value();
  if (!std::isfinite(v)) {
    refuse(std::isnan(v) ? "NaN" : "an infinity");
    return;
  }
  append_f32(out_, v);
}

void TextWriter::refuse(std::string_view what) {
  out_.append("null");
  if (!error_.empty()) return;
  error_ = "'" + last_key_ + "' holds " + std::string(what) +
           ", which cannot be written as JSON and would not read back";
}

void TextWriter::u64(std::uint64_t v) {
  before_value();
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, r.ptr);
}

void TextWriter::i64(std::int64_t v) {
  before_value();
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, r.ptr);
}

void TextWriter::boolean(bool v) {
  before_value();
  out_.append(v ? "true" : "false");
}

void TextWriter::null() {
  before_value();
  out_.append("null");
}

void TextWriter::string(std::string_view v) {
  before_value();
  append_json_string(out_, v);
}

Status TextWriter::status() const {
  if (error_.empty()) return {};
  return fail(error_);
}

// ---------------------------------------------------------------- value writer

nlohmann::json* ValueWriter::place(nlohmann::json v) {
  if (stack_.empty()) {
    root_ = std::move(v);
    return &root_;
  }
  nlohmann::json* top = stack_.back();
  if (top->is_object()) {
    nlohmann::json& slot = (*top)[pending_key_];
    slot = std::move(v);
    return &slot;
  }
  top->push_back(std::move(v));
  return &top->back();
}

void ValueWriter::begin_object() { stack_.push_back(place(nlohmann::json::object())); }
void ValueWriter::key(std::string_view name) { pending_key_.assign(name); }
void ValueWriter::end_object() { stack_.pop_back(); }
void ValueWriter::begin_array() { stack_.push_back(place(nlohmann::json::array())); }
void ValueWriter::end_array() { stack_.pop_back(); }
void ValueWriter::f64(double v) { place(nlohmann::json(v)); }
void ValueWriter::f32(float v) { place(nlohmann::json(static_cast<double>(v))); }
void ValueWriter::u64(std::uint64_t v) { place(nlohmann::json(v)); }
void ValueWriter::i64(std::int64_t v) { place(nlohmann::json(v)); }
void ValueWriter::boolean(bool v) { place(nlohmann::json(v)); }
void ValueWriter::null() { place(nlohmann::json(nullptr)); }
void ValueWriter::string(std::string_view v) { place(nlohmann::json(std::string(v))); }

// ---------------------------------------------------------------- generic values

namespace {
bool read_any(TextReader& r, nlohmann::json& out) {
  int c = r.peek_ws();
  switch (c) {
    case -1:
      return r.fail_peek("EOF while parsing a value");
    case 'n': {
      bool is_null = false;
      if (!r.try_null(is_null)) return false;
      out = nullptr;
      return true;
    }
    case 't':
    case 'f': {
      bool b = false;
      if (!r.read_bool(b)) return false;
      out = b;
      return true;
    }
    case '"': {
      std::string s;
      if (!r.read_string(s)) return false;
      out = std::move(s);
      return true;
    }
    case '[': {
      if (!r.begin_seq("a sequence")) return false;
      out = nlohmann::json::array();
      bool first = true;
      bool ok = true;
      for (;;) {
        int e = r.next_element(first);
        if (e < 0) { ok = false; break; }
        if (e == 0) break;
        nlohmann::json v;
        if (!read_any(r, v)) { ok = false; break; }
        out.push_back(std::move(v));
      }
      r.leave();
      return ok && r.end_seq();
    }
    case '{': {
      if (!r.begin_map("a map")) return false;
      out = nlohmann::json::object();
      bool first = true;
      bool ok = true;
      std::string key;
      for (;;) {
        int k = r.next_key(key, first);
        if (k < 0) { ok = false; break; }
        if (k == 0) break;
        if (!r.colon()) { ok = false; break; }
        nlohmann::json v;
        if (!read_any(r, v)) { ok = false; break; }
        out[key] = std::move(v);
      }
      r.leave();
      return ok && r.end_map();
    }
    default:
      if (c == '-' || (c >= '0' && c <= '9')) {
        TextReader::Number n;
        if (!r.parse_number(n)) return false;
        if (n.kind == TextReader::Number::u64) out = n.u;
        else if (n.kind == TextReader::Number::i64) out = n.i;
        else out = n.f;
        return true;
      }
      return r.fail_peek("expected value");
  }
}
}  // namespace

}  // namespace json

Result<nlohmann::json> parse_json_value(std::string_view text) {
  json::TextReader r(text);
  nlohmann::json v;
  if (!json::read_any(r, v) || !r.end_document()) return fail(r.error_text());
  return v;
}

}  // namespace vornell
