#pragma once
// The machinery behind every record reader and writer: a pull reader over
// JSON text with the document's error sentences and positions, a writer
// interface with pretty, compact and value implementations, codecs for the
// field types, and field tables that describe a record once for all forms.
//
// A record type T gets its mapping by specialising RecordTraits<T> with
//   static constexpr std::string_view name;       // "Track"
//   static std::span<const Field<T>> fields();    // writer order
// Other modules may map their own records the same way.
#include <array>
#include <cassert>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/model/pieces.h"

#include <nlohmann/json.hpp>

#include "engine/core/result.h"
#include "engine/model/json_text.h"

namespace vornell::json {

// ---------------------------------------------------------------- reader

class TextReader {
 public:
  // value_mode: the text is a dumped JSON value; errors carry no position
  // and extra array elements of a record fail with "fewer elements in array".
  explicit TextReader(std::string_view text, bool value_mode = false)
      : s_(text), value_mode_(value_mode) {}

  bool value_mode() const { return value_mode_; }
  bool failed() const { return failed_; }
  // The error sentence with its position (or without, in value mode).
  std::string error_text() const;

  // ---- errors (all return false so callers can `return r.fail...`)
  bool fail_at(std::size_t index, std::string message);
  bool fail_here(std::string message) { return fail_at(i_, std::move(message)); }
  bool fail_peek(std::string message) { return fail_at(i_ < s_.size() ? i_ + 1 : s_.size(), std::move(message)); }
  // An error whose position is given later by fix_position().
  bool fail_custom(std::string message);
  void fix_position() {
    if (failed_ && !positioned_) { err_index_ = i_; positioned_ = true; }
  }
  bool fail_invalid_type_peek(std::string_view expected);  // parses the offending token

  // ---- low level
  int peek_ws();  // skips whitespace; next byte or -1
  void eat() { ++i_; }
  std::size_t index() const { return i_; }
  bool enter();  // one more open array/object; fails past the limit
  void leave() { ++depth_left_; }

  // ---- values
  bool read_f64(double& out);
  bool read_f32(float& out);
  bool read_uint(std::uint64_t& out, std::uint64_t max, std::string_view type_name);
  bool read_i64(std::int64_t& out);
  bool read_bool(bool& out);
  bool read_string(std::string& out);
  // Reads `null` when the next token starts with 'n' (returns true with
  // is_null set); otherwise leaves the token for the caller.
  bool try_null(bool& is_null);
  bool skip_value();  // any well-formed value, without recursion
  // An enumeration: a string or a one-key object {"name": null}; `names` in
  // declaration order.
  bool read_enum(std::size_t& out, std::span<const std::string_view> names);

  // ---- containers
  bool begin_seq(std::string_view expected);  // '[' or the wrong-type error
  // `first` starts true for each container and is kept by the caller.
  int next_element(bool& first);              // 1 element follows, 0 end, -1 error
  bool end_seq();
  bool begin_map(std::string_view expected);
  int next_key(std::string& key, bool& first);  // 1 key read, 0 end, -1 error
  bool colon();
  bool end_map();
  // Only whitespace may follow.
  bool end_document();

  // Parsed number token.
  struct Number {
    enum Kind { u64, i64, f64 } kind = u64;
    std::uint64_t u = 0;
    std::int64_t i = 0;
    double f = 0;
  };
  bool parse_number(Number& out);  // at '-' or a digit
  // A number token, or the wrong-type error naming `expected`.
  bool read_number(Number& out, std::string_view expected);

 private:
  bool parse_ident(std::string_view rest);  // after the first letter
  bool parse_string_raw(std::string& out);  // after the opening quote
  bool parse_hex4(std::uint32_t& out);

  std::string_view s_;
  std::size_t i_ = 0;
  int depth_left_ = 128;
  bool value_mode_ = false;
  bool failed_ = false;
  bool positioned_ = false;
  std::size_t err_index_ = 0;
  std::string err_;
};

// Texts of serde-style "found" values for wrong-type errors.
std::string unexpected_float(double value);   // "floating point `4.0`"
std::string unexpected_string(std::string_view value);  // "string \"x\""
std::string expected_choices(std::span<const std::string_view> names);

// ---------------------------------------------------------------- writer

class Writer {
 public:
  virtual ~Writer() = default;
  virtual void begin_object() = 0;
  virtual void key(std::string_view name) = 0;
  virtual void end_object() = 0;
  virtual void begin_array() = 0;
  virtual void end_array() = 0;
  virtual void f64(double v) = 0;
  virtual void f32(float v) = 0;
  virtual void u64(std::uint64_t v) = 0;
  virtual void i64(std::int64_t v) = 0;
  virtual void boolean(bool v) = 0;
  virtual void null() = 0;
  virtual void string(std::string_view v) = 0;
};

// Pretty (two spaces per level) or compact text, appended to `out`.
class TextWriter final : public Writer {
 public:
  TextWriter(std::string& out, bool pretty, int level = 0) : out_(out), pretty_(pretty) {
    for (int i = 0; i < level; ++i) stack_.push_back(Frame{false});
  }
  void begin_object() override;
  void key(std::string_view name) override;
  void end_object() override;
  void begin_array() override;
  void end_array() override;
  void f64(double v) override;
  void f32(float v) override;
  void u64(std::uint64_t v) override;
  void i64(std::int64_t v) override;
  void boolean(bool v) override;
  void null() override;
  void string(std::string_view v) override;
  // The first refusal (a number that is not finite), if any.
  Status status() const;

 private:
  struct Frame {
    bool has_entries;
  };
  void before_value();
  void open(char c);
  void close(char c);
  void newline_indent(std::size_t level);
  void refuse(std::string_view what);
  std::string& out_;
  bool pretty_;
  bool at_start_ = true;
  bool after_key_ = false;
  std::vector<Frame> stack_;
  std::string last_key_;
  std::string error_;
};

// Builds an nlohmann::json value.
class ValueWriter final : public Writer {
 public:
  void begin_object() override;
  void key(std::string_view name) override;
  void end_object() override;
  void begin_array() override;
  void end_array() override;
  void f64(double v) override;
  void f32(float v) override;
  void u64(std::uint64_t v) override;
  void i64(std::int64_t v) override;
  void boolean(bool v) override;
  void null() override;
  void string(std::string_view v) override;
  nlohmann::json take() { return std::move(root_); }

 private:
  nlohmann::json* place(nlohmann::json v);
  nlohmann::json root_;
  std::vector<nlohmann::json*> stack_;
  std::string pending_key_;
};

// ---------------------------------------------------------------- field tables

enum class Presence : std::uint8_t {
  required,  // missing key or array element fails
  defaulted, // missing takes the member initialiser
  optional,  // an optional without a default: absent when the key is missing,
             // but its array element must be present (null allowed)
};

template <class T>
struct Field {
  std::string_view key;
  Presence presence;
  bool (*read)(TextReader&, T&);
  void (*write)(Writer&, const T&);
  bool (*skip)(const T&);  // true: the key is left out; nullptr: always written
};

template <class T>
struct RecordTraits;  // specialised per record

template <class T>
concept MappedRecord = requires {
  { RecordTraits<T>::name } -> std::convertible_to<std::string_view>;
  RecordTraits<T>::fields();
};

template <class E>
struct EnumTraits;  // static constexpr std::array<std::string_view, N> names;

template <class E>
concept MappedEnum = std::is_enum_v<E> && requires { EnumTraits<E>::names; };

// ---- codecs: static bool read(TextReader&, M&); static void write(Writer&, const M&)

template <class M>
struct Codec;

template <>
struct Codec<double> {
  static bool read(TextReader& r, double& v) { return r.read_f64(v); }
  static void write(Writer& w, double v) { w.f64(v); }
};
template <>
struct Codec<float> {
  static bool read(TextReader& r, float& v) { return r.read_f32(v); }
  static void write(Writer& w, float v) { w.f32(v); }
};
template <>
struct Codec<bool> {
  static bool read(TextReader& r, bool& v) { return r.read_bool(v); }
  static void write(Writer& w, bool v) { w.boolean(v); }
};
template <>
struct Codec<std::string> {
  static bool read(TextReader& r, std::string& v) { return r.read_string(v); }
  static void write(Writer& w, const std::string& v) { w.string(v); }
};

template <class U, std::uint64_t Max>
struct UnsignedCodec {
  static constexpr std::string_view type_name() {
    if constexpr (Max == 0xff) return "u8";
    else if constexpr (Max == 0xffff) return "u16";
    else if constexpr (Max == 0xffffffffULL) return "u32";
    else return "u64";
  }
  static bool read(TextReader& r, U& v) {
    std::uint64_t x = 0;
    if (!r.read_uint(x, Max, type_name())) return false;
    v = static_cast<U>(x);
    return true;
  }
  static void write(Writer& w, U v) { w.u64(v); }
};
template <>
struct Codec<std::uint8_t> : UnsignedCodec<std::uint8_t, 0xff> {};
template <>
struct Codec<std::uint16_t> : UnsignedCodec<std::uint16_t, 0xffff> {};
template <>
struct Codec<std::uint32_t> : UnsignedCodec<std::uint32_t, 0xffffffffULL> {};
template <>
struct Codec<std::uint64_t> : UnsignedCodec<std::uint64_t, ~std::uint64_t{0}> {};

// A 64-bit unsigned index whose errors name "usize".
struct UsizeCodec {
  static bool read(TextReader& r, std::uint64_t& v) { return r.read_uint(v, ~std::uint64_t{0}, "usize"); }
  static void write(Writer& w, std::uint64_t v) { w.u64(v); }
};

template <>
struct Codec<std::int64_t> {
  static bool read(TextReader& r, std::int64_t& v) { return r.read_i64(v); }
  static void write(Writer& w, std::int64_t v) { w.i64(v); }
};

template <MappedEnum E>
struct Codec<E> {
  static bool read(TextReader& r, E& v) {
    std::size_t i = 0;
    if (!r.read_enum(i, std::span<const std::string_view>(EnumTraits<E>::names))) return false;
    v = static_cast<E>(i);
    return true;
  }
  static void write(Writer& w, E v) { w.string(EnumTraits<E>::names[static_cast<std::size_t>(v)]); }
};

template <class Inner, class C = Codec<Inner>>
struct OptionalCodec {
  static bool read(TextReader& r, std::optional<Inner>& v) {
    bool is_null = false;
    if (!r.try_null(is_null)) return false;
    if (is_null) {
      v.reset();
      return true;
    }
    v.emplace();
    return C::read(r, *v);
  }
  static void write(Writer& w, const std::optional<Inner>& v) {
    if (v) C::write(w, *v);
    else w.null();
  }
};
template <class Inner>
struct Codec<std::optional<Inner>> : OptionalCodec<Inner> {};

template <class Elem, class C = Codec<Elem>>
struct ListCodec {
  static bool read(TextReader& r, std::vector<Elem>& v) {
    if (!r.begin_seq("a sequence")) return false;
    v.clear();
    bool ok = true;
    bool first = true;
    for (;;) {
      int e = r.next_element(first);
      if (e < 0) { ok = false; break; }
      if (e == 0) break;
      v.emplace_back();
      if (!C::read(r, v.back())) { ok = false; break; }
    }
    r.leave();
    if (!ok) {
      r.fix_position();
      return false;
    }
    return r.end_seq();
  }
  static void write(Writer& w, const std::vector<Elem>& v) {
    w.begin_array();
    for (const Elem& e : v) C::write(w, e);
    w.end_array();
  }
};
template <class Elem>
struct Codec<std::vector<Elem>> : ListCodec<Elem> {};

// Shared-piece lists read and write as plain lists.
template <class List, class Elem, class C = Codec<Elem>>
struct PieceListCodec {
  static bool read(TextReader& r, List& v) {
    std::vector<Elem> plain;
    if (!ListCodec<Elem, C>::read(r, plain)) return false;
    v = List(std::move(plain));
    return true;
  }
  static void write(Writer& w, const List& v) {
    w.begin_array();
    for (const Elem& e : v) C::write(w, e);
    w.end_array();
  }
};
template <class Elem>
struct Codec<PieceList<Elem>> : PieceListCodec<PieceList<Elem>, Elem> {};
template <class Elem>
struct Codec<SharedList<Elem>> : PieceListCodec<SharedList<Elem>, Elem> {};

template <class V, class C = Codec<V>>
struct MapCodec {
  static bool read(TextReader& r, std::map<std::string, V>& m) {
    if (!r.begin_map("a map")) return false;
    m.clear();
    std::string key;
    bool ok = true;
    bool first = true;
    for (;;) {
      int k = r.next_key(key, first);
      if (k < 0) { ok = false; break; }
      if (k == 0) break;
      if (!r.colon()) { ok = false; break; }
      V value{};
      if (!C::read(r, value)) { ok = false; break; }
      m.insert_or_assign(key, std::move(value));  // a repeated key keeps the later value
    }
    r.leave();
    if (!ok) {
      r.fix_position();
      return false;
    }
    return r.end_map();
  }
  static void write(Writer& w, const std::map<std::string, V>& m) {
    w.begin_object();
    for (const auto& [k, v] : m) {
      w.key(k);
      C::write(w, v);
    }
    w.end_object();
  }
};
template <class V>
struct Codec<std::map<std::string, V>> : MapCodec<V> {};
template <class V>
struct Codec<SharedMap<std::string, V>> {
  static bool read(TextReader& r, SharedMap<std::string, V>& m) {
    std::map<std::string, V> plain;
    const bool ok = MapCodec<V>::read(r, plain);
    m = std::move(plain);
    return ok;
  }
  static void write(Writer& w, const SharedMap<std::string, V>& m) { MapCodec<V>::write(w, m.get()); }
};

// Fixed two-element sequences: [T; 2] reads expect "an array of length 2",
// pairs "a tuple of size 2".
inline constexpr std::string_view kArrayOf2 = "an array of length 2";
inline constexpr std::string_view kTupleOf2 = "a tuple of size 2";

namespace detail {
std::string invalid_length(std::size_t n, std::string_view expected);

template <class CA, class CB, class A, class B>
bool read_fixed_pair(TextReader& r, std::string_view expected, A& a, B& b) {
  if (!r.begin_seq(expected)) return false;
  bool first = true;
  bool ok = true;
  int e = r.next_element(first);
  if (e < 0) ok = false;
  else if (e == 0) ok = r.fail_custom(invalid_length(0, expected));
  else ok = CA::read(r, a);
  if (ok) {
    e = r.next_element(first);
    if (e < 0) ok = false;
    else if (e == 0) ok = r.fail_custom(invalid_length(1, expected));
    else ok = CB::read(r, b);
  }
  r.leave();
  if (!ok) {
    r.fix_position();
    return false;
  }
  return r.end_seq();
}
}  // namespace detail

template <class E>
struct Codec<std::array<E, 2>> {
  static bool read(TextReader& r, std::array<E, 2>& v) {
    return detail::read_fixed_pair<Codec<E>, Codec<E>>(r, kArrayOf2, v[0], v[1]);
  }
  static void write(Writer& w, const std::array<E, 2>& v) {
    w.begin_array();
    Codec<E>::write(w, v[0]);
    Codec<E>::write(w, v[1]);
    w.end_array();
  }
};

template <class A, class B>
struct Codec<std::pair<A, B>> {
  static bool read(TextReader& r, std::pair<A, B>& v) {
    return detail::read_fixed_pair<Codec<A>, Codec<B>>(r, kTupleOf2, v.first, v.second);
  }
  static void write(Writer& w, const std::pair<A, B>& v) {
    w.begin_array();
    Codec<A>::write(w, v.first);
    Codec<B>::write(w, v.second);
    w.end_array();
  }
};

// ---- records

template <class T>
bool read_record(TextReader& r, T& out);
template <class T>
void write_record(Writer& w, const T& v);

template <MappedRecord T>
struct Codec<T> {
  static bool read(TextReader& r, T& v) { return read_record(r, v); }
  static void write(Writer& w, const T& v) { write_record(w, v); }
};

namespace detail {

template <class>
struct MemberPointer;
template <class C, class M>
struct MemberPointer<M C::*> {
  using Class = C;
  using Member = M;
};

template <auto Mem, class C>
bool read_member(TextReader& r, typename MemberPointer<decltype(Mem)>::Class& obj) {
  return C::read(r, obj.*Mem);
}
template <auto Mem, class C>
void write_member(Writer& w, const typename MemberPointer<decltype(Mem)>::Class& obj) {
  C::write(w, obj.*Mem);
}

std::string missing_field(std::string_view key);
std::string duplicate_field(std::string_view key);

}  // namespace detail

// fld<&Track::id>("id", Presence::required): a field read and written with
// the member type's codec (or the codec C given).
template <auto Mem, class C = void>
constexpr Field<typename detail::MemberPointer<decltype(Mem)>::Class> fld(
    std::string_view key, Presence presence,
    bool (*skip)(const typename detail::MemberPointer<decltype(Mem)>::Class&) = nullptr) {
  using M = typename detail::MemberPointer<decltype(Mem)>::Member;
  using Cd = std::conditional_t<std::is_void_v<C>, Codec<M>, C>;
  return {key, presence, &detail::read_member<Mem, Cd>, &detail::write_member<Mem, Cd>, skip};
}

template <class T>
void write_record(Writer& w, const T& v) {
  w.begin_object();
  for (const Field<T>& f : RecordTraits<T>::fields()) {
    if (f.skip && f.skip(v)) continue;
    w.key(f.key);
    f.write(w, v);
  }
  w.end_object();
}

// Reads the fields of T from an object whose '{' has been consumed, up to
// (not including) its '}'.
template <class T>
bool read_record_object(TextReader& r, T& out) {
  auto fields = RecordTraits<T>::fields();
  assert(fields.size() <= 64 && "the seen-keys mask holds 64 fields");
  std::uint64_t seen = 0;
  std::string key;
  bool first = true;
  for (;;) {
    int k = r.next_key(key, first);
    if (k < 0) return false;
    if (k == 0) break;
    std::size_t idx = fields.size();
    for (std::size_t i = 0; i < fields.size(); ++i)
      if (fields[i].key == key) {
        idx = i;
        break;
      }
    if (idx < fields.size() && (seen >> idx & 1)) return r.fail_custom(detail::duplicate_field(key));
    if (!r.colon()) return false;
    if (idx == fields.size()) {
      if (!r.skip_value()) return false;
      continue;
    }
    seen |= std::uint64_t{1} << idx;
    if (!fields[idx].read(r, out)) return false;
  }
  for (std::size_t i = 0; i < fields.size(); ++i)
    if (!(seen >> i & 1) && fields[i].presence == Presence::required)
      return r.fail_custom(detail::missing_field(fields[i].key));
  return true;
}

std::string record_length_text(std::string_view name, std::size_t count);
// Value mode: a record array longer than its fields fails with the array's
// length, expecting "fewer elements in array".
bool reject_extra_elements(TextReader& r, bool& first, std::size_t count);

// Reads the fields of T from an array whose '[' has been consumed.
template <class T>
bool read_record_array(TextReader& r, T& out) {
  auto fields = RecordTraits<T>::fields();
  bool first = true;
  std::size_t count = 0;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    int e = r.next_element(first);
    if (e < 0) return false;
    if (e == 0) {
      if (fields[i].presence == Presence::defaulted) continue;
      return r.fail_custom(
          detail::invalid_length(i, record_length_text(RecordTraits<T>::name, fields.size())));
    }
    ++count;
    if (!fields[i].read(r, out)) return false;
  }
  return r.value_mode() ? reject_extra_elements(r, first, count) : true;
}

bool finish_record_array(TextReader& r, bool ok);
bool finish_record_object(TextReader& r, bool ok);
std::string struct_text(std::string_view name);

template <class T>
bool read_record(TextReader& r, T& out) {
  int c = r.peek_ws();
  if (c < 0) return r.fail_peek("EOF while parsing a value");
  if (c == '{') {
    if (!r.enter()) return false;
    r.eat();
    bool ok = read_record_object(r, out);
    r.leave();
    return finish_record_object(r, ok);
  }
  if (c == '[') {
    if (!r.enter()) return false;
    r.eat();
    bool ok = read_record_array(r, out);
    r.leave();
    return finish_record_array(r, ok);
  }
  return r.fail_invalid_type_peek(struct_text(RecordTraits<T>::name));
}

// Whole-text helpers: one value read with codec C, then only whitespace.
template <class M, class C = Codec<M>>
Result<M> read_text(std::string_view text) {
  TextReader r(text);
  M value{};
  if (!C::read(r, value) || !r.end_document()) return fail(r.error_text());
  return value;
}

template <class M, class C = Codec<M>>
Result<M> read_value(const nlohmann::json& value) {
  std::string text = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  TextReader r(text, true);
  M out{};
  if (!C::read(r, out) || !r.end_document()) return fail(r.error_text());
  return out;
}

template <class M, class C = Codec<M>>
Status write_pretty(std::string& out, const M& v, int level = 0) {
  TextWriter w(out, true, level);
  C::write(w, v);
  return w.status();
}

template <class M, class C = Codec<M>>
Result<std::string> write_compact(const M& v) {
  std::string out;
  TextWriter w(out, false);
  C::write(w, v);
  Status s = w.status();
  if (!s.ok()) return std::move(s).take_error();
  return out;
}

template <class M, class C = Codec<M>>
nlohmann::json write_value(const M& v) {
  ValueWriter w;
  C::write(w, v);
  return w.take();
}

}  // namespace vornell::json
