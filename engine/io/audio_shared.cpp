#include "engine/io/audio_shared.h"

#include <chrono>
#include <cmath>
#include <thread>

#include "engine/io/graph_link.h"

namespace vornell {

uint32_t saturate_rate(double rate) {
  if (!(rate > 0.0)) return 0;
  if (rate >= 4294967295.0) return 4294967295u;
  return static_cast<uint32_t>(rate);
}

std::shared_ptr<AudioShared> AudioShared::create(float sample_rate) {
  std::shared_ptr<AudioShared> shared(new AudioShared());
  auto midi_in = SampleRing<uint32_t>::make(4096);
  shared->midi_in_writer = std::move(midi_in.writer);
  shared->midi_in_reader = std::move(midi_in.reader);
  auto captured = SampleRing<CapturedMidi>::make(65536);
  shared->midi_capture_writer = std::move(captured.writer);
  shared->midi_capture_reader = std::move(captured.reader);
  auto marks = SampleRing<uint64_t>::make(4096);
  shared->loop_mark_writer = std::move(marks.writer);
  shared->loop_mark_reader = std::move(marks.reader);
  shared->sample_rate.store(saturate_rate(sample_rate));
  shared->swap_graph(make_empty_graph(sample_rate));
  return shared;
}

bool AudioShared::push_live_midi(uint32_t packed) {
  std::lock_guard lock(midi_in_writer_mutex);
  return midi_in_writer.push(packed);
}

void AudioShared::set_input_reader(std::optional<RingReader<float>> reader) {
  if (reader)
    input_reader.replace(std::make_shared<RingReader<float>>(std::move(*reader)));
  else
    input_reader.replace(nullptr);
}

void AudioShared::set_capture_ring(RingWriter<float> writer, RingReader<float> reader) {
  capture_writer.replace(std::make_shared<RingWriter<float>>(std::move(writer)));
  std::optional<RingReader<float>> old;
  {
    std::lock_guard lock(capture_reader_mutex);
    old = std::move(capture_reader);
    capture_reader = std::move(reader);
  }
}

void PreviewPlayer::play(std::shared_ptr<const StereoBuffer> audio, bool with_count_in) {
  handovers.fetch_add(1);
  count_in.store(false);
  state.store(Idle);
  buffer.replace(std::move(audio));
  read_pos.store(0);
  gain.store(1.0f);
  count_in.store(with_count_in);
  state.store(Playing);
  handovers.fetch_add(1);
}

void PreviewPlayer::stop() {
  count_in.store(false);
  uint8_t expected = Playing;
  state.compare_exchange_strong(expected, FadingOut);
}

void AudioShared::set_output_lost(std::string sentence) {
  std::lock_guard lock(lost_mutex_);
  lost_ = std::move(sentence);
}

std::string AudioShared::output_lost() const {
  std::lock_guard lock(lost_mutex_);
  return lost_;
}

Status stop_audio_thread(AudioShared& shared) {
  shared.render_lock.lock();
  shared.playing.exchange(false);
  shared.output_stopped.exchange(true);
  if (shared.output_running.load()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    for (int i = 0; i < 2000 && shared.in_callback.load(); ++i)
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    if (shared.in_callback.load()) {
      // Rendering now would run the same devices as a live callback.
      shared.output_stopped.exchange(false);
      shared.render_lock.unlock();
      return fail("the audio output did not pause in time for the render; try again");
    }
  }
  return {};
}

void resume_audio_thread(AudioShared& shared) {
  shared.reset_request.exchange(true);
  shared.output_stopped.exchange(false);
  shared.render_lock.unlock();
}

}  // namespace vornell
