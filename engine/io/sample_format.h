#pragma once
// Device sample formats and the conversions between them and the engine's
// 32-bit float samples. The engine renders and records in f32; a device that
// runs in another handled format gets its samples converted chunk by chunk
// through a scratch buffer of kConvertFrames frames made when the stream is
// built.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace vornell {

enum class SampleFormat : uint8_t { I8, I16, I32, I64, U8, U16, U32, U64, F32, F64 };

// "i8", "i16", ... "f64".
std::string_view sample_format_name(SampleFormat format);
std::optional<SampleFormat> parse_sample_format(std::string_view text);
size_t sample_format_bytes(SampleFormat format);

// The formats the callbacks convert: f32, f64, i16, i32 and u16.
bool callbacks_handle_format(SampleFormat format);

// Largest chunk, in frames, that one conversion pass handles.
inline constexpr size_t kConvertFrames = 4096;

// A typed, interleaved device buffer as the device layer hands it over.
struct DeviceBuffer {
  SampleFormat format = SampleFormat::F32;
  void* data = nullptr;
  size_t samples = 0;  // values, not frames
};

// --- per-sample conversions ---

inline float sample_to_float(float x) { return x; }
inline float sample_to_float(double x) { return static_cast<float>(x); }
inline float sample_to_float(int16_t x) { return static_cast<float>(x) / 32768.0f; }
inline float sample_to_float(int32_t x) {
  return static_cast<float>(static_cast<double>(x) / 2147483648.0);
}
inline float sample_to_float(uint16_t x) {
  return static_cast<float>(static_cast<int32_t>(x) - 32768) / 32768.0f;
}

template <class T>
T float_to_sample(float y);

template <>
inline float float_to_sample<float>(float y) { return y; }
template <>
inline double float_to_sample<double>(float y) { return static_cast<double>(y); }
template <>
inline int16_t float_to_sample<int16_t>(float y) {
  if (std::isnan(y)) return 0;
  float v = y * 32768.0f;
  if (v >= 32767.0f) return 32767;
  if (v <= -32768.0f) return -32768;
  return static_cast<int16_t>(v);  // truncates toward zero
}
template <>
inline int32_t float_to_sample<int32_t>(float y) {
  if (std::isnan(y)) return 0;
  double v = std::trunc(static_cast<double>(y) * 2147483648.0);
  if (v >= 2147483647.0) return 2147483647;
  if (v <= -2147483648.0) return static_cast<int32_t>(-2147483647 - 1);
  return static_cast<int32_t>(v);
}
template <>
inline uint16_t float_to_sample<uint16_t>(float y) {
  return static_cast<uint16_t>(static_cast<int32_t>(float_to_sample<int16_t>(y)) + 32768);
}

// Converts n device samples starting at element offset `from` of buf into
// floats. Only for handled formats.
void device_to_float(const DeviceBuffer& buf, size_t from, size_t n, float* out);
// Converts n floats into buf starting at element offset `from`.
void float_to_device(const float* in, size_t n, DeviceBuffer& buf, size_t from);

}  // namespace vornell
