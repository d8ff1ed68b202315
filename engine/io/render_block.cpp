#include "engine/io/render_block.h"

#include <algorithm>
#include <chrono>

#include "engine/dsp/denormals.h"

namespace vornell {

std::unique_ptr<CallbackState> CallbackState::create(AudioSharedPtr shared, uint16_t channels) {
  auto state = std::make_unique<CallbackState>();
  state->cue_pairs = channels < 4 ? 0u : std::min<unsigned>((channels - 2u) / 2u, 3u);
  state->scratch = make_graph_scratch(state->cue_pairs);
  state->out_left.assign(kMaxBlockFrames, 0.0f);
  state->out_right.assign(kMaxBlockFrames, 0.0f);
  state->inputs.assign(kMaxInputChannels, std::vector<float>(kMaxBlockFrames, 0.0f));
  state->input_ptrs.resize(kMaxInputChannels);
  for (size_t c = 0; c < kMaxInputChannels; ++c) state->input_ptrs[c] = state->inputs[c].data();
  state->midi.reserve(kLiveMidiCapacity);
  state->midi_ports.reserve(kLiveMidiCapacity);
  state->shared = std::move(shared);
  state->channels = channels;
  return state;
}

namespace {

void zero_inputs(CallbackState& state, size_t n, size_t chunk) {
  for (size_t c = 0; c < n; ++c) std::fill_n(state.inputs[c].data(), chunk, 0.0f);
}

void read_input(CallbackState& state, AudioShared& sh, size_t n, size_t chunk, size_t frames) {
  RingReader<float>* reader = sh.input_reader.get();
  if (reader == nullptr || !*reader) {
    zero_inputs(state, n, chunk);
    return;
  }
  size_t avail = reader->size();
  if (reader != state.input_seen) {
    // A new input starts with what it delivered for this very buffer, not
    // with what piled up while it was being installed.
    state.input_seen = reader;
    if (avail > n * frames) reader->discard(avail - n * frames);
    avail = reader->size();
  }
  const size_t big = std::max<size_t>(sh.input_block_max.load(), frames);
  if (avail > n * (chunk + 2 * (frames + big))) {
    // Far behind the input device: keep only the newest big + chunk frames.
    reader->discard(avail - n * (big + chunk));
    avail = reader->size();
  }
  if (avail < n * chunk) {
    zero_inputs(state, n, chunk);
    return;
  }
  for (size_t i = 0; i < chunk; ++i) {
    for (size_t c = 0; c < n; ++c) {
      float v = 0.0f;
      if (!reader->pop(v)) v = 0.0f;
      state.inputs[c][i] = v;
    }
  }
}

void mix_preview(AudioShared& sh, float* left, float* right, size_t chunk) {
  PreviewPlayer& pv = sh.preview;
  // The state is read between two readings of the hand-over count, so that
  // state, buffer and start all belong to one finished hand-over.
  const uint64_t h = pv.handovers.load();
  const uint8_t st = pv.state.load();
  if (st == PreviewPlayer::Idle) return;
  if ((h & 1) != 0 || pv.handovers.load() != h) return;  // plays from the next block
  const StereoBuffer* buf = pv.buffer.get();
  if (buf == nullptr) {
    uint8_t expected = st;
    pv.state.compare_exchange_strong(expected, PreviewPlayer::Idle);
    return;
  }
  const uint64_t end = std::min(buf->left.size(), buf->right.size());
  uint64_t rp = 0;
  float g = 1.0f;
  if (pv.heard.load(std::memory_order_relaxed) == h) {
    rp = pv.read_pos.load();
    g = pv.gain.load();
  } else {
    // A new hand-over: it starts from frame 0 at unity gain whatever an
    // earlier block stored after the hand-over had set them.
    pv.heard.store(h, std::memory_order_relaxed);
  }
  const uint64_t n = rp < end ? std::min<uint64_t>(chunk, end - rp) : 0;
  bool faded = false;
  for (uint64_t k = 0; k < n; ++k) {
    if (st == PreviewPlayer::FadingOut) {
      g -= 1.0f / 384.0f;
      if (g <= 0.0f) {
        rp = end;
        faded = true;
        break;
      }
    }
    left[k] += buf->left[rp] * g;
    right[k] += buf->right[rp] * g;
    ++rp;
  }
  if (pv.handovers.load() != h) return;  // a newer buffer owns position and gain
  pv.read_pos.store(rp);
  pv.gain.store(g);
  bool ended = false;
  if (faded || rp >= end) {
    uint8_t expected = st;
    ended = pv.state.compare_exchange_strong(expected, PreviewPlayer::Idle);
  }
  if (pv.handovers.load() != h) {
    // A hand-over landed between the check and the stores: give it back the
    // start it set, and the playing state when this block ended it.
    pv.read_pos.store(0);
    pv.gain.store(1.0f);
    if (ended) {
      uint8_t idle = PreviewPlayer::Idle;
      pv.state.compare_exchange_strong(idle, PreviewPlayer::Playing);
    }
  }
}

}  // namespace

float render_block(CallbackState& state, float* out, size_t samples) {
  // Envelopes and filter tails settle on denormal numbers; without this a
  // silent compressor costs several times its running cost.
  flush_denormals_on_this_thread();
  const auto started = std::chrono::steady_clock::now();
  AudioShared& sh = *state.shared;
  const size_t channels = std::max<size_t>(state.channels, 1);
  const size_t frames = samples / channels;

  sh.reclaimer.enter();
  sh.in_callback.exchange(true);

  if (sh.output_stopped.load()) {
    std::fill(out, out + samples, 0.0f);
    const size_t n = std::min<size_t>(sh.input_channels.load(), kMaxInputChannels);
    if (RingReader<float>* reader = sh.input_reader.get(); reader != nullptr && *reader)
      reader->discard(n * frames);
    sh.in_callback.exchange(false);
    sh.reclaimer.leave();
    return 0.0f;
  }

  const Graph* graph = sh.graph_for_render();
  const GraphTransport transport = graph ? graph_transport(*graph) : GraphTransport{};
  uint64_t pos = sh.position.load();

  // Live MIDI of this buffer; what does not fit waits for the next one.
  state.midi.clear();
  state.midi_ports.clear();
  while (state.midi.size() < kLiveMidiCapacity) {
    uint32_t packed = 0;
    if (!sh.midi_in_reader.pop(packed)) break;
    MidiEvent ev;
    ev.offset = 0;
    ev.status = uint8_t(packed >> 8);
    ev.data1 = uint8_t(packed >> 16);
    ev.data2 = uint8_t(packed >> 24);
    ev.len = (ev.status & 0xE0) == 0xC0 ? 2 : 3;
    state.midi.push_back(ev);
    state.midi_ports.push_back(uint8_t(packed & 0xFF));
  }

  const size_t n = std::min<size_t>(sh.input_channels.load(), kMaxInputChannels);
  size_t done = 0;
  while (done < frames) {
    const bool reset = sh.reset_request.exchange(false);
    const int64_t seek = sh.seek_request.exchange(-1);
    if (seek >= 0) pos = static_cast<uint64_t>(seek);
    bool jump = reset || seek >= 0;

    // Count-in: cut the chunk where the count-in audio ends, then start.
    size_t limit = kMaxBlockFrames;
    if (sh.preview.count_in.load()) {
      if (sh.preview.state.load() != PreviewPlayer::Idle) {
        const StereoBuffer* buf = sh.preview.buffer.get();
        const uint64_t rp = sh.preview.read_pos.load();
        const uint64_t len = buf ? buf->left.size() : 0;
        limit = buf && len > rp ? static_cast<size_t>(std::min<uint64_t>(len - rp, kMaxBlockFrames))
                                : 1;
      } else {
        sh.preview.count_in.store(false);
        sh.recording.exchange(true);
        sh.playing.exchange(true);
      }
    }

    const bool playing = sh.playing.load();
    const bool capturing = playing && sh.recording.load();
    size_t chunk = std::min({frames - done, limit, kMaxBlockFrames});

    if (capturing && !state.latched) {
      state.latched = true;
      state.record_start = pos;
      state.recorded_frames = 0;
    } else if (!capturing) {
      state.latched = false;
    }

    if (playing && (!capturing || sh.loop_takes.load()) && transport.loop_enabled) {
      if (pos >= transport.loop_end) {
        pos = transport.loop_start;
        jump = true;
        if (capturing) sh.loop_mark_writer.push(state.recorded_frames);
      }
      const uint64_t room = transport.loop_end > pos ? transport.loop_end - pos : 0;
      chunk = std::max<size_t>(static_cast<size_t>(std::min<uint64_t>(chunk, room)), 1);
    }

    if (n > 0) read_input(state, sh, n, chunk, frames);

    float* left = state.out_left.data();
    float* right = state.out_right.data();
    GraphBlock block;
    block.block_start = pos;
    block.playing = playing;
    block.reset = jump;
    block.inputs = state.input_ptrs.data();
    block.input_count = n;
    if (done == 0) {
      block.midi = state.midi.data();
      block.midi_ports = state.midi_ports.data();
      block.midi_count = state.midi.size();
    }
    block.left = left;
    block.right = right;
    block.frames = chunk;
    if (graph) {
      render_graph_block(*graph, *state.scratch, block);
    } else {
      std::fill_n(left, chunk, 0.0f);
      std::fill_n(right, chunk, 0.0f);
    }

    mix_preview(sh, left, right, chunk);

    if (capturing) {
      RingWriter<float>* writer = sh.capture_writer.get();
      if (writer != nullptr && *writer && n > 0) {
        for (size_t i = 0; i < chunk; ++i)
          for (size_t c = 0; c < n; ++c) writer->push(state.inputs[c][i]);
      }
      if (done == 0 && !state.midi.empty()) {
        const size_t count = std::min(state.midi.size(), state.midi_ports.size());
        for (size_t i = 0; i < count; ++i) {
          CapturedMidi cm;
          cm.time = state.record_start + state.recorded_frames;
          cm.port = state.midi_ports[i];
          cm.status = state.midi[i].status;
          cm.data1 = state.midi[i].data1;
          cm.data2 = state.midi[i].data2;
          sh.midi_capture_writer.push(cm);
        }
      }
      state.recorded_frames += chunk;
    }

    float* dst = out + done * channels;
    if (channels < 2) {
      for (size_t i = 0; i < chunk; ++i) dst[i] = (left[i] + right[i]) * 0.5f;
    } else {
      const float* cue_l[4] = {nullptr, nullptr, nullptr, nullptr};
      const float* cue_r[4] = {nullptr, nullptr, nullptr, nullptr};
      for (unsigned p = 1; p <= state.cue_pairs; ++p) {
        cue_l[p] = state.scratch->cue_left(p);
        cue_r[p] = state.scratch->cue_right(p);
      }
      for (size_t i = 0; i < chunk; ++i) {
        float* frame = dst + i * channels;
        frame[0] = left[i];
        frame[1] = right[i];
        for (size_t c = 2; c < channels; ++c) {
          const unsigned pair = static_cast<unsigned>(c / 2);
          float v = 0.0f;
          if (pair <= 3 && cue_l[pair] != nullptr)
            v = (c % 2 == 0) ? cue_l[pair][i] : cue_r[pair][i];
          frame[c] = v;
        }
      }
    }

    if (playing) pos += chunk;
    done += chunk;
  }

  sh.position.store(pos);
  sh.in_callback.exchange(false);
  sh.reclaimer.leave();

  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  const double block_secs =
      std::max(static_cast<double>(frames) / std::max<uint32_t>(sh.sample_rate.load(), 1),
               0.000001);
  const float load = static_cast<float>(0.1 * std::max(elapsed, 0.0) / block_secs +
                                        0.9 * sh.cpu_load.load());
  sh.cpu_load.store(load);
  return load;
}

}  // namespace vornell
