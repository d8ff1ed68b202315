// Cost of the audio path around the graph: one render_block call on an empty
// graph (the fixed overhead every device buffer pays), the conversion of a
// buffer to a 16-bit device, and the input ring.
#include <benchmark/benchmark.h>

#include <vector>

#include "engine/io/callbacks.h"
#include "engine/io/render_block.h"
#include "engine/io/sample_format.h"

namespace vornell {
namespace {

void BM_RenderBlockEmptyGraph(benchmark::State& state) {
  const size_t frames = static_cast<size_t>(state.range(0));
  auto shared = AudioShared::create(48000.0f);
  shared->playing.store(true);
  auto cb = CallbackState::create(shared, 2);
  std::vector<float> out(frames * 2);
  for (auto _ : state) {
    render_block(*cb, out.data(), out.size());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(frames));
  // CPU time spent per second of audio rendered.
  state.counters["cpu_per_audio_second"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * frames / 48000.0,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_RenderBlockEmptyGraph)->Arg(64)->Arg(512)->Arg(4096);

void BM_OutputCallbackI16(benchmark::State& state) {
  const size_t frames = static_cast<size_t>(state.range(0));
  auto shared = AudioShared::create(48000.0f);
  auto cb = make_output_callback(SampleFormat::I16, CallbackState::create(shared, 2));
  std::vector<int16_t> device(frames * 2);
  for (auto _ : state) {
    cb->process(DeviceBuffer{SampleFormat::I16, device.data(), device.size()}, OutputTiming{});
    benchmark::DoNotOptimize(device.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(frames));
}
BENCHMARK(BM_OutputCallbackI16)->Arg(512)->Arg(10000);

void BM_FloatToI16(benchmark::State& state) {
  std::vector<float> in(8192, 0.25f);
  std::vector<int16_t> out(8192);
  DeviceBuffer buf{SampleFormat::I16, out.data(), out.size()};
  for (auto _ : state) {
    float_to_device(in.data(), in.size(), buf, 0);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * 8192);
}
BENCHMARK(BM_FloatToI16);

void BM_InputRingPushPop(benchmark::State& state) {
  auto ring = SampleRing<float>::make(1 << 16);
  for (auto _ : state) {
    for (int i = 0; i < 1024; ++i) ring.writer.push(float(i));
    float v = 0;
    for (int i = 0; i < 1024; ++i) ring.reader.pop(v);
    benchmark::DoNotOptimize(v);
  }
  state.SetItemsProcessed(state.iterations() * 1024);
}
BENCHMARK(BM_InputRingPushPop);

}  // namespace
}  // namespace vornell
