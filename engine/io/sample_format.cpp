#include "engine/io/sample_format.h"

#include <array>

namespace vornell {

namespace {
constexpr std::array<std::string_view, 10> kNames = {"i8",  "i16", "i32", "i64", "u8",
                                                     "u16", "u32", "u64", "f32", "f64"};
constexpr std::array<size_t, 10> kBytes = {1, 2, 4, 8, 1, 2, 4, 8, 4, 8};

template <class T>
void to_float(const void* data, size_t from, size_t n, float* out) {
  const T* in = static_cast<const T*>(data) + from;
  for (size_t i = 0; i < n; ++i) out[i] = sample_to_float(in[i]);
}

template <class T>
void from_float(const float* in, size_t n, void* data, size_t from) {
  T* out = static_cast<T*>(data) + from;
  for (size_t i = 0; i < n; ++i) out[i] = float_to_sample<T>(in[i]);
}
}  // namespace

std::string_view sample_format_name(SampleFormat format) {
  return kNames[static_cast<size_t>(format)];
}

std::optional<SampleFormat> parse_sample_format(std::string_view text) {
  for (size_t i = 0; i < kNames.size(); ++i)
    if (kNames[i] == text) return static_cast<SampleFormat>(i);
  return std::nullopt;
}

size_t sample_format_bytes(SampleFormat format) { return kBytes[static_cast<size_t>(format)]; }

bool callbacks_handle_format(SampleFormat format) {
  switch (format) {
    case SampleFormat::F32:
    case SampleFormat::F64:
    case SampleFormat::I16:
    case SampleFormat::I32:
    case SampleFormat::U16:
      return true;
    default:
      return false;
  }
}

void device_to_float(const DeviceBuffer& buf, size_t from, size_t n, float* out) {
  switch (buf.format) {
    case SampleFormat::F32: to_float<float>(buf.data, from, n, out); break;
    case SampleFormat::F64: to_float<double>(buf.data, from, n, out); break;
    case SampleFormat::I16: to_float<int16_t>(buf.data, from, n, out); break;
    case SampleFormat::I32: to_float<int32_t>(buf.data, from, n, out); break;
    case SampleFormat::U16: to_float<uint16_t>(buf.data, from, n, out); break;
    default:
      for (size_t i = 0; i < n; ++i) out[i] = 0.0f;
      break;
  }
}

void float_to_device(const float* in, size_t n, DeviceBuffer& buf, size_t from) {
  switch (buf.format) {
    case SampleFormat::F32: from_float<float>(in, n, buf.data, from); break;
    case SampleFormat::F64: from_float<double>(in, n, buf.data, from); break;
    case SampleFormat::I16: from_float<int16_t>(in, n, buf.data, from); break;
    case SampleFormat::I32: from_float<int32_t>(in, n, buf.data, from); break;
    case SampleFormat::U16: from_float<uint16_t>(in, n, buf.data, from); break;
    default: break;
  }
}

}  // namespace vornell
