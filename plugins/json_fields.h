#pragma once
// Typed reads of JSON record fields. A required key that is missing, a value
// of the wrong type or out of range throws RecordError naming the key; an
// optional key that is missing gives the fallback.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>

namespace vornell::jsonf {

struct RecordError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

inline const nlohmann::json& object(const nlohmann::json& j) {
  if (!j.is_object()) throw RecordError("expected an object");
  return j;
}

inline const nlohmann::json* find(const nlohmann::json& j, const char* key, bool required) {
  auto it = object(j).find(key);
  if (it == j.end()) {
    if (required) throw RecordError(std::string("missing key '") + key + "'");
    return nullptr;
  }
  return &*it;
}

inline std::string text(const nlohmann::json& j, const char* key, bool required = true, std::string fallback = {}) {
  const auto* v = find(j, key, required);
  if (v == nullptr) return fallback;
  if (!v->is_string()) throw RecordError(std::string("'") + key + "' is not a string");
  return v->get<std::string>();
}

inline bool boolean(const nlohmann::json& j, const char* key, bool required = true, bool fallback = false) {
  const auto* v = find(j, key, required);
  if (v == nullptr) return fallback;
  if (!v->is_boolean()) throw RecordError(std::string("'") + key + "' is not a boolean");
  return v->get<bool>();
}

inline double number(const nlohmann::json& j, const char* key, bool required = true, double fallback = 0) {
  const auto* v = find(j, key, required);
  if (v == nullptr) return fallback;
  if (!v->is_number()) throw RecordError(std::string("'") + key + "' is not a number");
  return v->get<double>();
}

// An integer in [lo, hi]; floating values are refused.
inline int64_t integer(const nlohmann::json& j, const char* key, int64_t lo, int64_t hi, bool required = true,
                       int64_t fallback = 0) {
  const auto* v = find(j, key, required);
  if (v == nullptr) return fallback;
  bool fits = false;
  int64_t out = 0;
  if (v->is_number_unsigned()) {
    const uint64_t u = v->get<uint64_t>();
    fits = u <= uint64_t(std::numeric_limits<int64_t>::max()) && int64_t(u) <= hi;
    out = int64_t(u);
  } else if (v->is_number_integer()) {
    out = v->get<int64_t>();
    fits = out >= lo && out <= hi;
  } else {
    throw RecordError(std::string("'") + key + "' is not an integer");
  }
  if (!fits || out < lo) throw RecordError(std::string("'") + key + "' is out of range");
  return out;
}

inline uint32_t u32(const nlohmann::json& j, const char* key, bool required = true, uint32_t fallback = 0) {
  return uint32_t(integer(j, key, 0, 0xFFFFFFFFll, required, fallback));
}
inline int32_t i32(const nlohmann::json& j, const char* key, bool required = true, int32_t fallback = 0) {
  return int32_t(integer(j, key, INT32_MIN, INT32_MAX, required, fallback));
}
inline int64_t i64(const nlohmann::json& j, const char* key, bool required = true, int64_t fallback = 0) {
  return integer(j, key, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max(), required,
                 fallback);
}

}  // namespace vornell::jsonf
