#include "engine/io/callbacks.h"

#include <algorithm>
#include <string>
#include <vector>

namespace vornell {

uint32_t output_latency_value(const OutputTiming& timing, size_t frames, uint32_t rate) {
  const auto& cb = timing.callback;
  const auto& pb = timing.playback;
  const bool later = pb.secs > cb.secs || (pb.secs == cb.secs && pb.nanos > cb.nanos);
  if (later) {
    int64_t secs = pb.secs - cb.secs;
    int64_t nanos = int64_t(pb.nanos) - int64_t(cb.nanos);
    if (nanos < 0) {
      nanos += 1000000000;
      secs -= 1;
    }
    // Below 2^64 ns: about 584 years, so any positive difference of int64
    // seconds that fits is usable.
    if (secs >= 0 && secs < 18446744073LL) {
      const uint64_t us = uint64_t(secs) * 1000000ull + uint64_t(nanos) / 1000ull;
      return static_cast<uint32_t>(us);
    }
  }
  const double us = static_cast<double>(frames) * 1000000.0 / std::max<uint32_t>(rate, 1);
  if (!(us > 0.0)) return 0;
  if (us >= 4294967295.0) return 4294967295u;
  return static_cast<uint32_t>(us);
}

std::optional<uint32_t> input_latency_value(const InputTiming& timing) {
  const auto& cb = timing.callback;
  const auto& cap = timing.capture;
  const bool later = cap.secs > cb.secs || (cap.secs == cb.secs && cap.nanos > cb.nanos);
  if (later) return std::nullopt;
  int64_t secs = cb.secs - cap.secs;
  int64_t nanos = int64_t(cb.nanos) - int64_t(cap.nanos);
  if (nanos < 0) {
    nanos += 1000000000;
    secs -= 1;
  }
  if (secs < 0 || secs >= 18446744073LL) return std::nullopt;
  const uint64_t us = uint64_t(secs) * 1000000ull + uint64_t(nanos) / 1000ull;
  return static_cast<uint32_t>(us);
}

InputResampler::InputResampler(RingWriter<float> w, double s, size_t c)
    : writer(std::move(w)), step(s), channels(std::min<size_t>(c, 64)) {}

void push_converted_input(InputResampler& rs, const float* samples, size_t count,
                          size_t device_channels) {
  const size_t dc = std::max<size_t>(device_channels, 1);
  const size_t ch = std::min<size_t>(rs.channels, 64);
  for (size_t start = 0; start < count; start += dc) {
    const size_t in_frame = std::min(dc, count - start);
    for (size_t i = 0; i < ch; ++i) rs.current[i] = i < in_frame ? samples[start + i] : 0.0f;
    if (!rs.primed) {
      rs.previous = rs.current;
      rs.primed = true;
      continue;
    }
    double t = rs.phase;
    if (rs.step > 0.0) {
      while (t < 1.0) {
        for (size_t i = 0; i < ch; ++i) {
          const float v =
              rs.previous[i] + (rs.current[i] - rs.previous[i]) * static_cast<float>(t);
          rs.writer.push(v);
        }
        t += rs.step;
      }
    }
    rs.phase = t - 1.0;
    rs.previous = rs.current;
  }
}

Result<SampleFormat> negotiate_format(SampleFormat wanted, const std::vector<ConfigRange>& ranges) {
  if (callbacks_handle_format(wanted)) return wanted;
  for (SampleFormat f : {SampleFormat::F32, SampleFormat::I32, SampleFormat::I16}) {
    for (const auto& r : ranges)
      if (r.format == f) return f;
  }
  return fail("sample format '" + std::string(sample_format_name(wanted)) +
              "' is not supported by Vornell");
}

namespace {

class OutputStreamCallback final : public OutputCallback {
 public:
  OutputStreamCallback(SampleFormat format, std::unique_ptr<CallbackState> state)
      : format_(format), state_(std::move(state)),
        channels_(std::max<uint16_t>(state_->channels, 1)) {
    if (format_ != SampleFormat::F32) convert_.assign(scratch_samples(channels_), 0.0f);
  }

  void process(DeviceBuffer buffer, const OutputTiming& timing) override {
    AudioShared& sh = *state_->shared;
    if (format_ == SampleFormat::F32) {
      sh.output_latency_us.store(
          output_latency_value(timing, buffer.samples / channels_, sh.sample_rate.load()));
      float* out = static_cast<float*>(buffer.data);
      render_block(*state_, out, buffer.samples);
      if (sh.silent_output.load(std::memory_order_relaxed)) std::fill(out, out + buffer.samples, 0.0f);
      return;
    }
    const size_t max_chunk = convert_.size();
    for (size_t off = 0; off < buffer.samples; off += max_chunk) {
      const size_t chunk = std::min(max_chunk, buffer.samples - off);
      sh.output_latency_us.store(
          output_latency_value(timing, chunk / channels_, sh.sample_rate.load()));
      render_block(*state_, convert_.data(), chunk);
      if (sh.silent_output.load(std::memory_order_relaxed)) std::fill(convert_.begin(), convert_.begin() + chunk, 0.0f);
      float_to_device(convert_.data(), chunk, buffer, off);
    }
  }

 private:
  SampleFormat format_;
  std::unique_ptr<CallbackState> state_;
  size_t channels_;
  std::vector<float> convert_;
};

void raise_block_max(AudioShared& sh, uint64_t frames) {
  uint64_t cur = sh.input_block_max.load();
  while (frames > cur && !sh.input_block_max.compare_exchange_weak(cur, frames)) {
  }
}

template <class Sink>
class InputStreamCallback final : public InputCallback {
 public:
  InputStreamCallback(SampleFormat format, AudioSharedPtr shared, uint16_t device_channels,
                      Sink sink)
      : format_(format), shared_(std::move(shared)),
        device_channels_(std::max<uint16_t>(device_channels, 1)), sink_(std::move(sink)) {
    if (format_ != SampleFormat::F32) convert_.assign(scratch_samples(device_channels_), 0.0f);
  }

  void process(DeviceBuffer buffer, const InputTiming& timing) override {
    AudioShared& sh = *shared_;
    if (format_ == SampleFormat::F32) {
      one_chunk(sh, static_cast<const float*>(buffer.data), buffer.samples, timing);
      return;
    }
    const size_t max_chunk = convert_.size();
    for (size_t off = 0; off < buffer.samples; off += max_chunk) {
      const size_t chunk = std::min(max_chunk, buffer.samples - off);
      device_to_float(buffer, off, chunk, convert_.data());
      one_chunk(sh, convert_.data(), chunk, timing);
    }
  }

 private:
  void one_chunk(AudioShared& sh, const float* samples, size_t count, const InputTiming& timing) {
    if (auto us = input_latency_value(timing)) sh.input_latency_us.store(*us);
    raise_block_max(sh, count / device_channels_);
    sink_(samples, count, device_channels_);
  }

  SampleFormat format_;
  AudioSharedPtr shared_;
  size_t device_channels_;
  Sink sink_;
  std::vector<float> convert_;
};

struct DirectSink {
  RingWriter<float> writer;
  size_t delivered;
  void operator()(const float* samples, size_t count, size_t device_channels) {
    for (size_t start = 0; start < count; start += device_channels) {
      const size_t in_frame = std::min(device_channels, count - start);
      const size_t k = std::min(delivered, in_frame);
      for (size_t i = 0; i < k; ++i) writer.push(samples[start + i]);
    }
  }
};

struct ResampleSink {
  InputResampler resampler;
  void operator()(const float* samples, size_t count, size_t device_channels) {
    push_converted_input(resampler, samples, count, device_channels);
  }
};

SampleFormat stream_format(SampleFormat format) {
  // Formats the callbacks do not convert are asked for as f32.
  return callbacks_handle_format(format) ? format : SampleFormat::F32;
}

}  // namespace

std::unique_ptr<OutputCallback> make_output_callback(SampleFormat format,
                                                     std::unique_ptr<CallbackState> state) {
  return std::make_unique<OutputStreamCallback>(stream_format(format), std::move(state));
}

std::unique_ptr<InputCallback> make_input_callback(SampleFormat format, AudioSharedPtr shared,
                                                   RingWriter<float> writer,
                                                   uint16_t device_channels) {
  const size_t delivered = std::min<size_t>(device_channels, kMaxInputChannels);
  return std::make_unique<InputStreamCallback<DirectSink>>(
      stream_format(format), std::move(shared), device_channels,
      DirectSink{std::move(writer), delivered});
}

std::unique_ptr<InputCallback> make_converting_input_callback(SampleFormat format,
                                                              AudioSharedPtr shared,
                                                              InputResampler resampler,
                                                              uint16_t device_channels) {
  return std::make_unique<InputStreamCallback<ResampleSink>>(
      stream_format(format), std::move(shared), device_channels,
      ResampleSink{std::move(resampler)});
}

Result<std::unique_ptr<Stream>> build_output_stream_for_format(
    Device& device, const StreamConfig& config, SampleFormat format,
    std::unique_ptr<CallbackState> state) {
  const SampleFormat actual = stream_format(format);
  return device.build_output_stream(config, actual,
                                    make_output_callback(actual, std::move(state)));
}

Result<std::unique_ptr<Stream>> build_input_stream_for_format(
    Device& device, const StreamConfig& config, SampleFormat format,
    std::unique_ptr<InputCallback> callback) {
  return device.build_input_stream(config, stream_format(format), std::move(callback));
}

}  // namespace vornell
