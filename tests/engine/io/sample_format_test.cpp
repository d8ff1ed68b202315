#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "engine/io/callbacks.h"
#include "engine/io/devices.h"
#include "engine/io/render_block.h"
#include "engine/io/sample_format.h"
#include "io_test_support.h"

namespace vornell {
namespace {

using namespace testing_io;
const float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(SampleConversion, ToFloat) {
  struct I16 { int16_t x; float want; };
  for (auto c : std::vector<I16>{{-32768, -1.0f}, {0, 0.0f}, {16384, 0.5f}, {32767, 32767.0f / 32768.0f}, {-1, -1.0f / 32768.0f}})
    EXPECT_EQ(sample_to_float(c.x), c.want) << c.x;
  struct I32 { int32_t x; float want; };
  for (auto c : std::vector<I32>{{std::numeric_limits<int32_t>::min(), -1.0f}, {0, 0.0f}, {1073741824, 0.5f}, {-1073741824, -0.5f}})
    EXPECT_EQ(sample_to_float(c.x), c.want) << c.x;
  struct U16 { uint16_t x; float want; };
  for (auto c : std::vector<U16>{{0, -1.0f}, {32768, 0.0f}, {49152, 0.5f}, {65535, 32767.0f / 32768.0f}})
    EXPECT_EQ(sample_to_float(c.x), c.want) << c.x;
  EXPECT_EQ(sample_to_float(0.1), 0.1f);  // f64 narrowed
  EXPECT_EQ(sample_to_float(-0.75f), -0.75f);
}

TEST(SampleConversion, FromFloatClipsTruncatesAndZeroesNaN) {
  struct Case { float y; int16_t i16; int32_t i32; uint16_t u16; };
  const std::vector<Case> cases = {
      {1.0f, 32767, 2147483647, 65535},
      {-1.0f, -32768, std::numeric_limits<int32_t>::min(), 0},
      {0.0f, 0, 0, 32768},
      {0.5f, 16384, 1073741824, 49152},
      {1.5f, 32767, 2147483647, 65535},
      {-7.0f, -32768, std::numeric_limits<int32_t>::min(), 0},
      {1.0000001f, 32767, 2147483647, 65535},  // slightly above full scale
      {0.99999f, 32767, 2147462144, 65535},    // truncated, not rounded
      {-0.00001f, 0, -21474, 32768},           // toward zero
      {kNaN, 0, 0, 32768},
      {std::numeric_limits<float>::infinity(), 32767, 2147483647, 65535},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(float_to_sample<int16_t>(c.y), c.i16) << c.y;
    EXPECT_EQ(float_to_sample<int32_t>(c.y), c.i32) << c.y;
    EXPECT_EQ(float_to_sample<uint16_t>(c.y), c.u16) << c.y;
    if (!std::isnan(c.y)) {
      EXPECT_EQ(float_to_sample<float>(c.y), c.y);
      EXPECT_EQ(float_to_sample<double>(c.y), static_cast<double>(c.y));
    }
  }
}

TEST(SampleConversion, ScratchHoldsFourThousandNinetySixFrames) {
  EXPECT_EQ(scratch_samples(2), 8192u);
  EXPECT_EQ(scratch_samples(0), 4096u);  // a stream without channels counts as mono
  EXPECT_EQ(scratch_samples(6), 6u * 4096u);
}

TEST(SampleConversion, NegotiatesUnhandledFormats) {
  auto range = [](SampleFormat f) { return ConfigRange{2, 8000, 48000, std::nullopt, f}; };
  struct Case { SampleFormat wanted; std::vector<ConfigRange> ranges; std::optional<SampleFormat> got; };
  const std::vector<Case> cases = {
      {SampleFormat::I16, {}, SampleFormat::I16},
      {SampleFormat::U16, {}, SampleFormat::U16},
      {SampleFormat::F64, {}, SampleFormat::F64},
      {SampleFormat::I8, {range(SampleFormat::I16), range(SampleFormat::F32)}, SampleFormat::F32},
      {SampleFormat::U8, {range(SampleFormat::I16), range(SampleFormat::I32)}, SampleFormat::I32},
      {SampleFormat::I64, {range(SampleFormat::I16)}, SampleFormat::I16},
      {SampleFormat::U32, {range(SampleFormat::U32)}, std::nullopt},
  };
  for (const auto& c : cases) {
    auto r = negotiate_format(c.wanted, c.ranges);
    ASSERT_EQ(r.ok(), c.got.has_value()) << sample_format_name(c.wanted);
    if (c.got) {
      EXPECT_EQ(*r, *c.got);
    } else {
      // Refused in words that the device sentence reads as a format problem.
      EXPECT_NE(describe_device_error("Card", r.error()).find("would not open in a format Vornell can use"),
                std::string::npos);
    }
  }
}

// A device buffer of 10,000 frames on a 2-channel device in each integer
// format is rendered in pieces of 4096, 4096 and 1808 frames, stitched back
// seamlessly, and converted sample by sample.
TEST(OutputCallback, LongBuffersAreRenderedInChunksAndConverted) {
  NullDriverScope scope(known_signal_renderer);
  for (SampleFormat format : {SampleFormat::I16, SampleFormat::I32, SampleFormat::U16,
                              SampleFormat::F64, SampleFormat::F32}) {
    auto shared = AudioShared::create(48000.0f);
    shared->playing.store(true);
    auto cb = make_output_callback(format, CallbackState::create(shared, 2));
    const size_t frames = 10000;
    std::vector<uint8_t> storage(frames * 2 * sample_format_bytes(format));
    DeviceBuffer buf{format, storage.data(), frames * 2};
    OutputTiming same{};  // playback instant equal to the callback instant
    cb->process(buf, same);
    std::vector<float> back(frames * 2);
    device_to_float(buf, 0, frames * 2, back.data());
    for (size_t i = 0; i < frames; ++i) {
      std::vector<float> want = {signal_at(i), signal_at(i) * 0.5f};
      std::vector<float> conv(2);
      DeviceBuffer one{format, nullptr, 2};
      std::vector<uint8_t> tmp(2 * sample_format_bytes(format));
      one.data = tmp.data();
      float_to_device(want.data(), 2, one, 0);
      device_to_float(one, 0, 2, conv.data());
      ASSERT_EQ(back[2 * i], conv[0]) << sample_format_name(format) << " frame " << i;
      ASSERT_EQ(back[2 * i + 1], conv[1]) << sample_format_name(format) << " frame " << i;
    }
    EXPECT_EQ(shared->position.load(), frames);
    // The latency falls back to the duration of the chunk just rendered: the
    // last chunk of a converted buffer holds 1808 frames, an f32 buffer is one.
    const uint32_t want_us = format == SampleFormat::F32 ? 208333u : 37666u;
    EXPECT_EQ(shared->output_latency_us.load(), want_us) << sample_format_name(format);
  }
}

TEST(OutputCallback, LatencyFromTimestamps) {
  OutputTiming t{{10, 900000000}, {11, 100500000}};
  EXPECT_EQ(output_latency_value(t, 480, 48000), 200500u);
  OutputTiming reversed{{11, 0}, {10, 0}};
  EXPECT_EQ(output_latency_value(reversed, 480, 48000), 10000u);
  EXPECT_EQ(output_latency_value(reversed, 480, 0), 480000000u);  // rate 0 counts as 1 Hz
  InputTiming in{{5, 2000}, {5, 1000}};
  EXPECT_EQ(input_latency_value(in), std::optional<uint32_t>(1));
  InputTiming future{{5, 0}, {6, 0}};
  EXPECT_EQ(input_latency_value(future), std::nullopt);
}

// The input side: an i16 device buffer of 10,000 frames arrives in the ring
// whole and in order, converted, and the block size seen is one chunk.
TEST(InputCallback, ConvertsInChunksIntoTheRing) {
  for (SampleFormat format : {SampleFormat::I16, SampleFormat::I32, SampleFormat::U16, SampleFormat::F64, SampleFormat::F32}) {
    auto shared = AudioShared::create(48000.0f);
    auto ring = SampleRing<float>::make(40000);
    auto cb = make_input_callback(format, shared, ring.writer, 2);
    const size_t frames = 10000;
    std::vector<float> src(frames * 2);
    for (size_t i = 0; i < src.size(); ++i) src[i] = null_ramp_value(i / 2, i % 2);
    std::vector<uint8_t> storage(src.size() * sample_format_bytes(format));
    DeviceBuffer buf{format, storage.data(), src.size()};
    float_to_device(src.data(), src.size(), buf, 0);
    cb->process(buf, InputTiming{{1, 500000}, {1, 0}});
    ASSERT_EQ(ring.reader.size(), src.size());
    for (size_t i = 0; i < src.size(); ++i) {
      float v;
      ASSERT_TRUE(ring.reader.pop(v));
      ASSERT_EQ(v, src[i]) << sample_format_name(format) << " sample " << i;
    }
    EXPECT_EQ(shared->input_block_max.load(), format == SampleFormat::F32 ? 10000u : 4096u);
    EXPECT_EQ(shared->input_latency_us.load(), 500u);
  }
}

TEST(InputCallback, DeliversAtMostSixtyFourChannels) {
  auto shared = AudioShared::create(48000.0f);
  auto ring = SampleRing<float>::make(10000);
  auto cb = make_input_callback(SampleFormat::F32, shared, ring.writer, 70);
  std::vector<float> buf(70 * 3);
  for (size_t i = 0; i < buf.size(); ++i) buf[i] = float(i);
  cb->process(DeviceBuffer{SampleFormat::F32, buf.data(), buf.size()}, InputTiming{});
  ASSERT_EQ(ring.reader.size(), 64u * 3u);
  for (size_t f = 0; f < 3; ++f)
    for (size_t c = 0; c < 64; ++c) {
      float v;
      ASSERT_TRUE(ring.reader.pop(v));
      EXPECT_EQ(v, float(f * 70 + c));
    }
}

}  // namespace
}  // namespace vornell
