// One block of the graph: clips, MIDI, instruments, insert chains, faders,
// sends, buses, the master, the click and the cue outputs.
//
// Real time: nothing here allocates or waits. On the audio thread every shared
// object is try-locked (an atomic flag); the command side leaves the objects
// the audio thread plays alone, handing over new settings and rings instead,
// which are taken at the start of the object's block. Offline renders run on
// their own thread, with the audio thread stopped, and take the locks.
//
// A mix of more than kSerialTrackLimit tracks is played by the scratch's
// workers with the calling thread: each track after the tracks it reads (the
// block plan), and every sum into a bus or the output added by one thread in
// track order, so the result is the same sample for sample as on one thread.
// The workers wait only on the block's own atomic words.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/graph/graph.h"
#include "engine/graph/graph_internal.h"

namespace vornell {

namespace {

constexpr float kSqrt2 = 1.41421356237309515f;
constexpr float kQuarterPi = 0.785398163397448279f;
constexpr double kHalfPi = 1.57079632679489662;

// Holds a lock for a block: a blocking lock offline, a try-lock in real time.
template <class M>
class BlockLock {
 public:
  BlockLock(M& m, bool wait) : m_(m) {
    if (wait) {
      m_.lock();
      owned_ = true;
    } else {
      owned_ = m_.try_lock();
    }
  }
  ~BlockLock() {
    if (owned_) m_.unlock();
  }
  BlockLock(const BlockLock&) = delete;
  BlockLock& operator=(const BlockLock&) = delete;
  bool owned() const { return owned_; }

 private:
  M& m_;
  bool owned_ = false;
};

void raise_peak(std::atomic<float>& peak, float value) {
  float cur = peak.load(std::memory_order_relaxed);
  if (value > cur) peak.store(value, std::memory_order_relaxed);
}

float block_peak(const float* x, std::size_t n) {
  float p = 0.0f;
  for (std::size_t i = 0; i < n; ++i) {
    float a = std::fabs(x[i]);
    if (a > p) p = a;  // NaN never compares greater
  }
  return p;
}

// Reads n frames of `line` delayed by `delay` (clamped to what it can hold):
// frame k of the result is the frame written n - k + delay - 1 frames ago.
void read_delayed(const DelayLine& line, std::uint64_t delay, std::size_t n, float* out_l, float* out_r) {
  std::uint64_t len = line.len();
  std::uint64_t longest = len > n ? len - n : 0;
  std::uint64_t d = std::min(delay, longest);
  std::uint64_t base = line.pos() - n - d;
  std::size_t mask = line.len() - 1;
  for (std::size_t k = 0; k < n; ++k) {
    out_l[k] = line.left()[(base + k) & mask];
    out_r[k] = line.right()[(base + k) & mask];
  }
}

// The active device probe of this thread (offline renders only).
struct ProbeState {
  bool armed = false;
  std::size_t position = 0;
  std::vector<DeviceStats> stats;
};
thread_local ProbeState t_probe;
ActivityReader& activity_reader() {
  static ActivityReader reader;
  return reader;
}

void energy_and_peak(const float* l, const float* r, std::size_t n, double& energy, float& peak) {
  energy = 0.0;
  peak = 0.0f;
  for (std::size_t i = 0; i < n; ++i) {
    energy += (static_cast<double>(l[i]) * l[i] + static_cast<double>(r[i]) * r[i]) * 0.5;
    float a = std::max(std::fabs(l[i]), std::fabs(r[i]));
    if (a > peak) peak = a;
  }
}

// Runs one device over a block with the keyed and latency-compensated paths.
void process_one_device(SharedDevice& dev, const DeviceCompensation* comp, float* left, float* right,
                        std::size_t n, ProcessContext& pctx, ThreadScratch& scratch, bool offline,
                        bool take_settings) {
  const bool bypassed = dev.bypassed.load(std::memory_order_relaxed);
  if (bypassed && take_settings) {
    // A bypassed device still takes what edits post, so that none waits
    // for it and it wakes with its current settings.
    BlockLock<DeviceLock> lock(dev.mutex, offline);
    if (lock.owned()) dev.take_settings(!offline);
  }
  pctx.sidechain.reset();
  if (comp && comp->key_mode != KeyMode::None && comp->pre) {
    {
      BlockLock<DeviceLock> pre_lock(comp->pre->mutex, offline);
      if (pre_lock.owned()) {
        adopt_rings(*comp->pre, !offline);
        TapDelay& td = comp->pre->value;
        td.line.write(left, right, n);
        td.tap.read(td.line, comp->pre_delay, offline, n, left, right);
      }
    }
    if (!bypassed && comp->key_track) {
      float* kl = scratch.key_left.data();
      float* kr = scratch.key_right.data();
      std::fill(kl, kl + n, 0.0f);
      std::fill(kr, kr + n, 0.0f);
      BlockLock<DeviceLock> key_lock(comp->key_track->mutex, offline);
      if (key_lock.owned()) {
        const TrackDelay& src = comp->key_track->value;
        const DelayLine* ring = comp->key_mode == KeyMode::PostFader
                                    ? &src.post_ring
                                    : (src.pre_ring ? &*src.pre_ring : nullptr);
        if (ring) read_delayed(*ring, comp->key_delay, n, kl, kr);
      }
      pctx.sidechain = SidechainKey{std::span<const float>(kl, n), std::span<const float>(kr, n)};
    }
  }

  auto run = [&](float* l, float* r) -> bool {
    BlockLock<DeviceLock> lock(dev.mutex, offline);
    if (!lock.owned()) return false;
    if (take_settings) dev.take_settings(!offline);
    dev.device->process(std::span<float>(l, n), std::span<float>(r, n), pctx);
    return true;
  };

  if (!comp || !comp->dry) {
    if (!bypassed) run(left, right);
    return;
  }

  BlockLock<DeviceLock> dry_lock(comp->dry->mutex, offline);
  if (!dry_lock.owned()) {
    // The line is being replaced by a rebuild: keep the device's timing by
    // processing without the crossfade bookkeeping for this one block.
    if (!bypassed) run(left, right);
    return;
  }
  adopt_rings(*comp->dry, !offline);
  TapDelay& td = comp->dry->value;
  td.line.write(left, right, n);
  float* dl = scratch.dry_left.data();
  float* dr = scratch.dry_right.data();
  if (!bypassed) {
    if (!run(left, right)) {
      read_delayed(td.line, comp->latency, n, left, right);
      return;
    }
    std::uint64_t c = td.fade_count;
    if (!offline && c > 0) {
      read_delayed(td.line, td.dry_delay, n, dl, dr);
      for (std::size_t k = 0; k < n; ++k) {
        double w = (static_cast<double>(c) - static_cast<double>(k)) / 256.0;
        float wf = static_cast<float>(std::clamp(w, 0.0, 1.0));
        left[k] += (dl[k] - left[k]) * wf;
        right[k] += (dr[k] - right[k]) * wf;
      }
    }
    td.fade_count = c > n ? c - n : 0;
    td.active = true;
    return;
  }
  read_delayed(td.line, comp->latency, n, dl, dr);
  if (td.active && !offline && run(left, right)) {
    for (std::size_t k = 0; k < n; ++k) {
      float w = static_cast<float>(k + 1) / static_cast<float>(n);
      left[k] += (dl[k] - left[k]) * w;
      right[k] += (dr[k] - right[k]) * w;
    }
  } else {
    std::memcpy(left, dl, n * sizeof(float));
    std::memcpy(right, dr, n * sizeof(float));
  }
  td.active = false;
  td.fade_count = comp->latency + 256;
  td.dry_delay = comp->latency;
}

}  // namespace

void arm_device_probe(std::size_t position) {
  t_probe.armed = true;
  t_probe.position = position;
  t_probe.stats.clear();
}

std::vector<DeviceStats> take_device_probe() {
  std::vector<DeviceStats> out = std::move(t_probe.stats);
  t_probe = ProbeState{};
  return out;
}

void clear_device_probe() { t_probe = ProbeState{}; }

namespace graph_detail {
bool suspend_device_probe() {
  bool armed = t_probe.armed;
  t_probe.armed = false;
  return armed;
}
void restore_device_probe(bool armed) { t_probe.armed = armed; }
}  // namespace graph_detail

void set_activity_reader(ActivityReader reader) { activity_reader() = std::move(reader); }

namespace {
bool has_lanes(const std::vector<std::optional<DeviceLanes>>* lanes, std::size_t i) {
  return lanes && i < lanes->size() && (*lanes)[i] && !(*lanes)[i]->params.empty();
}
}  // namespace

void process_chain(std::span<const std::shared_ptr<SharedDevice>> devices,
                   std::span<const DeviceCompensation> comps, float* left, float* right, std::size_t n,
                   ProcessContext& pctx, ThreadScratch& scratch, bool offline,
                   const std::vector<std::optional<DeviceLanes>>* lanes) {
  for (std::size_t i = 0; i < devices.size(); ++i) {
    if (!devices[i]) continue;
    const DeviceCompensation* comp = i < comps.size() ? &comps[i] : nullptr;
    process_one_device(*devices[i], comp, left, right, n, pctx, scratch, offline, !has_lanes(lanes, i));
  }
}

void process_chain_probed(std::span<const std::shared_ptr<SharedDevice>> devices,
                          std::span<const DeviceCompensation> comps, float* left, float* right,
                          std::size_t n, ProcessContext& pctx, ThreadScratch& scratch, bool offline,
                          const std::vector<std::optional<DeviceLanes>>* lanes) {
  if (t_probe.stats.size() < devices.size()) t_probe.stats.resize(devices.size());
  for (std::size_t i = 0; i < devices.size(); ++i) {
    if (!devices[i]) continue;
    const DeviceCompensation* comp = i < comps.size() ? &comps[i] : nullptr;
    double ein = 0.0, eout = 0.0;
    float pin = 0.0f, pout = 0.0f;
    energy_and_peak(left, right, n, ein, pin);
    process_one_device(*devices[i], comp, left, right, n, pctx, scratch, offline, !has_lanes(lanes, i));
    energy_and_peak(left, right, n, eout, pout);
    DeviceStats& s = t_probe.stats[i];
    s.frames += n;
    s.energy_in += ein;
    s.energy_out += eout;
    s.peak_in = std::max(s.peak_in, pin);
    s.peak_out = std::max(s.peak_out, pout);
    if (activity_reader()) {
      std::optional<float> act = devices[i]->with(
          [](BuiltinProcessor& p) { return activity_reader()(p); });
      if (act && std::isfinite(*act)) {
        s.has_activity = true;
        s.activity_sum += static_cast<double>(n) * *act;
        s.activity_peak = std::max(s.activity_peak, *act);
        if (*act > 0.5f) s.active_frames += n;
      }
    }
  }
}

void clear_cue_buses(CueBuses& cues, std::size_t frames) {
  for (std::size_t p = 0; p < CUE_PAIRS; ++p) {
    if (!cues.used[p]) continue;
    std::size_t m = std::min(frames, cues.left[p].size());
    std::fill(cues.left[p].begin(), cues.left[p].begin() + m, 0.0f);
    std::fill(cues.right[p].begin(), cues.right[p].begin() + m, 0.0f);
    cues.used[p] = false;
  }
}

ThreadScratch::ThreadScratch()
    : key_left(MAX_BLOCK_FRAMES, 0.0f),
      key_right(MAX_BLOCK_FRAMES, 0.0f),
      dry_left(MAX_BLOCK_FRAMES, 0.0f),
      dry_right(MAX_BLOCK_FRAMES, 0.0f),
      tmp_left(MAX_BLOCK_FRAMES, 0.0f),
      tmp_right(MAX_BLOCK_FRAMES, 0.0f) {}

RenderScratch::RenderScratch()
    : track_left(MAX_ORDERED_TRACKS * MAX_BLOCK_FRAMES, 0.0f),
      track_right(MAX_ORDERED_TRACKS * MAX_BLOCK_FRAMES, 0.0f),
      needed(MAX_ORDERED_TRACKS, false),
      played(MAX_ORDERED_TRACKS, 0) {
  for (std::size_t p = 0; p < CUE_PAIRS; ++p) {
    cues.left[p].assign(MAX_BLOCK_FRAMES, 0.0f);
    cues.right[p].assign(MAX_BLOCK_FRAMES, 0.0f);
  }
}

// Stops the workers before their scratch goes.
RenderScratch::~RenderScratch() { workers.reset(); }

void RenderScratch::use_workers(std::size_t count, bool real_time) {
  workers.reset();
  worker_scratch.clear();
  if (count == 0) return;
  for (std::size_t i = 0; i < count; ++i) worker_scratch.push_back(std::make_unique<ThreadScratch>());
  workers = std::make_unique<BlockWorkers>(count, real_time);
}

std::size_t RenderScratch::worker_count() const { return workers ? workers->workers() : 0; }

namespace {

double fade_weight_in(std::uint64_t i, std::uint64_t fade, bool power) {
  if (power) return std::sin((static_cast<double>(i) + 0.5) / static_cast<double>(fade) * kHalfPi);
  return static_cast<double>(i) / static_cast<double>(fade);
}

double fade_weight_out(std::uint64_t r, std::uint64_t fade, bool power) {
  if (power)
    return std::cos((static_cast<double>(fade - r) + 0.5) / static_cast<double>(fade) * kHalfPi);
  return static_cast<double>(r) / static_cast<double>(fade);
}

void render_regions(const LayoutEntry& e, std::uint64_t bs, std::size_t n, float* L, float* R) {
  const std::uint64_t be = bs + n;
  for (const AudioRegion& reg : e.regions) {
    if (!reg.audio || reg.audio->channels.empty()) continue;
    std::uint64_t rs = reg.start, re = reg.start + reg.length;
    if (re <= bs || rs >= be) continue;
    const std::vector<float>& c0 = reg.audio->channels[0];
    const std::vector<float>& c1 = reg.audio->channels.size() > 1 ? reg.audio->channels[1] : c0;
    std::uint64_t f0 = std::max(rs, bs), f1 = std::min(re, be);
    // Frames clear of both fades take the plain gain.
    std::uint64_t plain0 = std::max(f0, rs + reg.fade_in);
    std::uint64_t plain1 = std::min(f1, re - std::min(reg.fade_out, reg.length));
    if (plain0 < plain1 && plain1 <= f1) {
      const float g = reg.gain;
      const std::size_t src0 = reg.src_offset + (plain0 - rs);
      const std::size_t count = std::min<std::uint64_t>(plain1 - plain0, c0.size() > src0 ? c0.size() - src0 : 0);
      float* dl = L + (plain0 - bs);
      float* dr = R + (plain0 - bs);
      const float* sl = c0.data() + src0;
      const float* sr = c1.data() + src0;
      for (std::size_t k = 0; k < count; ++k) {
        dl[k] += static_cast<float>(static_cast<double>(sl[k]) * g);
        dr[k] += static_cast<float>(static_cast<double>(sr[k]) * g);
      }
    } else {
      plain0 = plain1 = f1;
    }
    for (std::uint64_t f = f0; f < f1; ++f) {
      if (f == plain0) {
        f = plain1 - 1;
        continue;
      }
      std::uint64_t i = f - rs;
      double w = reg.gain;
      if (i < reg.fade_in) w *= fade_weight_in(i, reg.fade_in, reg.fade_in_power);
      std::uint64_t r = reg.length - i;
      if (r < reg.fade_out) w *= fade_weight_out(r, reg.fade_out, reg.fade_out_power);
      std::uint64_t src = reg.src_offset + i;
      float wl = src < c0.size() ? c0[src] : 0.0f;
      float wr = src < c1.size() ? c1[src] : 0.0f;
      L[f - bs] += static_cast<float>(wl * w);
      R[f - bs] += static_cast<float>(wr * w);
    }
  }
}

void render_comps(const LayoutEntry& e, std::uint64_t bs, std::size_t n, float* L, float* R) {
  const std::int64_t b0 = static_cast<std::int64_t>(bs);
  const std::int64_t b1 = b0 + static_cast<std::int64_t>(n);
  for (const CompPlayback& cp : e.comps) {
    std::int64_t cs = static_cast<std::int64_t>(cp.start);
    std::int64_t ce = cs + static_cast<std::int64_t>(cp.length);
    std::int64_t lo = std::max(cs, b0), hi = std::min(ce, b1);
    if (lo >= hi) continue;
    for (const CompPiece& pc : cp.pieces) {
      if (!pc.audio || pc.audio->channels.empty()) continue;
      const std::vector<float>& c0 = pc.audio->channels[0];
      const std::vector<float>& c1 = pc.audio->channels.size() > 1 ? pc.audio->channels[1] : c0;
      std::int64_t from = std::max(pc.take_start, pc.seg_start - pc.xfade_in / 2);
      std::int64_t to = std::min(pc.seg_end + pc.xfade_out / 2, pc.take_end);
      std::int64_t f0 = std::max(lo, from), f1 = std::min(hi, to);
      for (std::int64_t i = f0; i < f1; ++i) {
        double w = pc.gain * cp.gain;
        std::int64_t in_start = pc.seg_start - pc.xfade_in / 2;
        if (pc.xfade_in > 0 && i < in_start + pc.xfade_in)
          w *= std::sin((static_cast<double>(i - in_start) + 0.5) / static_cast<double>(pc.xfade_in) * kHalfPi);
        std::int64_t out_start = pc.seg_end - pc.xfade_out / 2;
        if (pc.xfade_out > 0 && i >= out_start)
          w *= std::cos((static_cast<double>(i - out_start) + 0.5) / static_cast<double>(pc.xfade_out) * kHalfPi);
        std::uint64_t ci = static_cast<std::uint64_t>(i - cs);
        if (ci < cp.fade_in) w *= fade_weight_in(ci, cp.fade_in, cp.fade_in_power);
        std::uint64_t r = cp.length - ci;
        if (r < cp.fade_out) w *= fade_weight_out(r, cp.fade_out, cp.fade_out_power);
        std::int64_t src = i - pc.audio_origin;
        if (src < 0) continue;
        std::size_t s = static_cast<std::size_t>(src);
        float vl = s < c0.size() ? c0[s] : 0.0f;
        float vr = s < c1.size() ? c1[s] : 0.0f;
        L[i - b0] += static_cast<float>(vl * w);
        R[i - b0] += static_cast<float>(vr * w);
      }
    }
  }
}

MidiEvent make_event(std::uint8_t status, std::uint8_t d1, std::uint8_t d2, std::uint32_t offset) {
  MidiEvent e;
  e.offset = offset;
  e.status = status;
  e.data1 = d1;
  e.data2 = d2;
  e.len = ((status & 0xE0) == 0xC0) ? 2 : 3;
  return e;
}

void stable_sort_by_offset(EventList& list) {
  // Insertion sort: stable, allocation-free, and the list is nearly sorted.
  for (std::size_t i = 1; i < list.size; ++i) {
    MidiEvent e = list.data[i];
    std::size_t j = i;
    while (j > 0 && list.data[j - 1].offset > e.offset) {
      list.data[j] = list.data[j - 1];
      --j;
    }
    list.data[j] = e;
  }
}

void push_scheduled(EventList& out, const ScheduledEvent& s, std::uint32_t offset, TrackRuntime* rt) {
  std::uint8_t ch = s.channel & 0x0F;
  switch (s.kind) {
    case 1:
      out.push(make_event(0xE0 | ch, s.value % 128, static_cast<std::uint8_t>((s.value / 128) & 0x7F), offset));
      break;
    case 2:
      out.push(make_event(0xD0 | ch, static_cast<std::uint8_t>(s.value & 0x7F), 0, offset));
      break;
    case 3:
      out.push(make_event(0xB0 | ch, 74, static_cast<std::uint8_t>(s.value & 0x7F), offset));
      break;
    case 4:
      out.push(make_event(0xB0 | ch, s.data & 0x7F, static_cast<std::uint8_t>(s.value & 0x7F), offset));
      break;
    default:
      if (s.on) {
        out.push(make_event(0x90 | ch, s.data & 0x7F, s.velocity, offset));
        if (rt) {
          rt->held[s.data & 0x7F] = true;
          rt->held_channel[s.data & 0x7F] = ch;
        }
      } else {
        out.push(make_event(0x80 | ch, s.data & 0x7F, 0, offset));
        if (rt) rt->held[s.data & 0x7F] = false;
      }
  }
}

const std::vector<ScheduledEvent> kNoSchedule;

// Keeps a busy instrument's events for its next block (at its start). When
// the store is full, releases and controllers still go in ahead of presses.
void defer_events(TrackRuntime* rt, std::span<const MidiEvent> events) {
  if (!rt) return;
  for (const MidiEvent& m : events) {
    MidiEvent c = m;
    c.offset = 0;
    const bool press = (m.status & 0xF0) == 0x90 && m.data2 > 0;
    if (rt->deferred_count < rt->deferred.size()) {
      rt->deferred[rt->deferred_count++] = c;
      continue;
    }
    if (press) continue;
    for (std::size_t i = rt->deferred_count; i-- > 0;) {
      const MidiEvent& d = rt->deferred[i];
      if ((d.status & 0xF0) == 0x90 && d.data2 > 0) {
        rt->deferred[i] = c;
        break;
      }
    }
  }
}

std::size_t first_at_or_after(const std::vector<ScheduledEvent>& s, std::uint64_t frame) {
  return static_cast<std::size_t>(
      std::lower_bound(s.begin(), s.end(), frame,
                       [](const ScheduledEvent& e, std::uint64_t f) { return e.frame < f; }) -
      s.begin());
}

// Builds the block's MIDI for an entry into scratch.events (runtime locked).
void build_block_midi(const Graph& graph, const LayoutEntry& e, TrackRuntime& rt, std::uint64_t bs,
                      std::size_t n, bool playing, ThreadScratch& scratch, const BlockContext& ctx,
                      const ProcessContext& base_ctx) {
  EventList& ev = scratch.events;
  ev.clear();
  for (std::size_t i = 0; i < rt.deferred_count; ++i) ev.push(rt.deferred[i]);
  rt.deferred_count = 0;
  const std::vector<ScheduledEvent>& sched = e.schedule ? *e.schedule : kNoSchedule;
  if (ctx.reset) {
    for (int note = 0; note < 128; ++note) {
      if (!rt.held[note]) continue;
      ev.push(make_event(0x80 | (rt.held_channel[note] & 0x0F), static_cast<std::uint8_t>(note), 0, 0));
      rt.held[note] = false;
    }
    ev.push(make_event(0xB0, 123, 0, 0));
    ev.push(make_event(0xB0, 64, 0, 0));
    ev.push(make_event(0xE0, 0x00, 0x40, 0));
    rt.pedal = false;
    rt.sustained.fill(false);
    if (playing && !sched.empty()) {
      std::array<bool, 131> seen{};  // 0..127 controllers, 128 bend, 129 pressure, 130 slide
      std::size_t end = first_at_or_after(sched, bs);
      for (std::size_t i = end; i-- > 0;) {
        const ScheduledEvent& s = sched[i];
        if (s.channel != 0 || s.kind == 0) continue;
        std::size_t slot = s.kind == 1 ? 128 : s.kind == 2 ? 129 : s.kind == 3 ? 130 : (s.data & 0x7F);
        if (seen[slot]) continue;
        seen[slot] = true;
        push_scheduled(ev, s, 0, nullptr);
      }
    }
  }
  // Schedules are shared between graphs while unchanged; the entry is what is
  // new in every graph, so each swap still settles held notes as before.
  const void* id = &e;
  if (id != rt.last_schedule || sched.size() != rt.last_schedule_len) {
    if (rt.last_schedule_len > 0 && playing && !ctx.reset) {
      std::array<bool, 128> on_now{};
      std::size_t end = first_at_or_after(sched, bs);
      for (std::size_t i = 0; i < end; ++i)
        if (sched[i].kind == 0) on_now[sched[i].data & 0x7F] = sched[i].on != 0;
      for (int note = 0; note < 128; ++note) {
        if (rt.held[note] && !on_now[note]) {
          ev.push(make_event(0x80 | (rt.held_channel[note] & 0x0F), static_cast<std::uint8_t>(note), 0, 0));
          rt.held[note] = false;
        }
      }
    }
    rt.last_schedule = id;
    rt.last_schedule_len = sched.size();
  }
  if (playing) {
    for (std::size_t i = first_at_or_after(sched, bs); i < sched.size() && sched[i].frame < bs + n; ++i)
      push_scheduled(ev, sched[i], static_cast<std::uint32_t>(sched[i].frame - bs), &rt);
  }
  // Live input.
  EventList& live = scratch.live;
  live.clear();
  bool take_live = !ctx.offline && (e.armed || e.monitor);
  if (take_live) {
    for (std::size_t i = 0; i < ctx.midi_in.events.size(); ++i) {
      const MidiEvent& m = ctx.midi_in.events[i];
      std::uint8_t port = i < ctx.midi_in.ports.size() ? ctx.midi_in.ports[i] : 255;
      if (e.midi_port != 255 && port != e.midi_port) continue;
      if (e.midi_channel != 0 && (m.status & 0x0F) + 1 != e.midi_channel) continue;
      live.push(m);
    }
  }
  if (!ctx.offline && graph.note_preview) graph.note_preview->take(e.id, live);
  if (e.midi_fx) {
    SharedDevice& fx = *e.midi_fx;
    BlockLock<DeviceLock> lock(fx.mutex, ctx.offline);
    if (lock.owned()) {
      fx.take_settings(!ctx.offline);
      ProcessContext pctx = base_ctx;
      pctx.events = ev.view();
      scratch.fx_events.clear();
      fx.device->process_midi(n, pctx, live.view(), fx.bypassed.load(std::memory_order_relaxed),
                              scratch.fx_events);
      ev.clear();
      for (const MidiEvent& m : scratch.fx_events.events()) ev.push(m);
    } else {
      for (std::size_t i = 0; i < live.size; ++i) ev.push(live.data[i]);
      stable_sort_by_offset(ev);
    }
  } else {
    for (std::size_t i = 0; i < live.size; ++i) ev.push(live.data[i]);
    stable_sort_by_offset(ev);
  }
  // Sustain pedal emulation for built-in instruments.
  if (!e.emulate_sustain) return;
  bool has_pedal = rt.pedal;
  for (std::size_t i = 0; i < ev.size && !has_pedal; ++i)
    if ((ev.data[i].status & 0xF0) == 0xB0 && ev.data[i].data1 == 64) has_pedal = true;
  if (!has_pedal) return;
  // Rewrite into sub_events, then copy back.
  EventList& out = scratch.sub_events;
  out.clear();
  for (std::size_t i = 0; i < ev.size; ++i) {
    const MidiEvent m = ev.data[i];
    std::uint8_t type = m.status & 0xF0, ch = m.status & 0x0F;
    bool note_off = type == 0x80 || (type == 0x90 && m.data2 == 0);
    if (note_off && rt.pedal) {
      rt.sustained[m.data1 & 0x7F] = true;
      rt.sustained_channel[m.data1 & 0x7F] = ch;
      continue;
    }
    if (type == 0x90 && m.data2 > 0 && rt.sustained[m.data1 & 0x7F]) {
      out.push(make_event(0x80 | rt.sustained_channel[m.data1 & 0x7F], m.data1, 0, m.offset));
      rt.sustained[m.data1 & 0x7F] = false;
      out.push(m);
      continue;
    }
    if (type == 0xB0 && m.data1 == 64) {
      bool down = m.data2 >= 64;
      if (rt.pedal && !down) {
        for (int note = 0; note < 128; ++note) {
          if (!rt.sustained[note]) continue;
          out.push(make_event(0x80 | rt.sustained_channel[note], static_cast<std::uint8_t>(note), 0, m.offset));
          rt.sustained[note] = false;
        }
      }
      rt.pedal = down;
      continue;
    }
    if (type == 0xB0 && (m.data1 == 120 || m.data1 == 123)) rt.sustained.fill(false);
    out.push(m);
  }
  ev.clear();
  for (std::size_t i = 0; i < out.size; ++i) ev.push(out.data[i]);
}

void fill_context(ProcessContext& pctx, const Graph& graph, std::uint64_t position, bool playing) {
  pctx.position = position;
  pctx.sample_rate = graph.sample_rate;
  pctx.playing = playing;
  pctx.tempo_map = graph.tempo.get();
  if (graph.tempo) {
    TempoAndMeter tm = graph.tempo->tempo_and_meter_at_sample(position, graph.sample_rate);
    pctx.bpm = tm.bpm;
    pctx.meter_num = tm.num;
    pctx.meter_den = tm.den;
  } else {
    pctx.bpm = graph.bpm;
    pctx.meter_num = graph.time_sig_num;
    pctx.meter_den = graph.time_sig_den;
  }
}

// The instrument over the block in sub-blocks of at most 64 frames, with its
// automated parameters applied before each one.
void process_instrument_automated(const Graph& graph, DeviceLanes& lanes, SharedDevice& dev, float* L,
                                  float* R, std::size_t n, bool playing, std::uint64_t bs,
                                  const EventList& events, EventList& piece_events, bool offline,
                                  TrackRuntime* rt) {
  std::size_t sizes[32];
  std::size_t count = sub_block_sizes(n, sizes, 32);
  std::size_t next_event = 0;
  std::size_t u = 0;
  for (std::size_t k = 0; k < count; ++k) {
    std::size_t v = u + sizes[k];
    bool last = k + 1 == count;
    double frame = static_cast<double>(bs + u) - static_cast<double>(lanes.offset);
    apply_param_automation(lanes, frame, dev, false, offline);
    piece_events.clear();
    while (next_event < events.size) {
      const MidiEvent& m = events.data[next_event];
      if (!last && m.offset >= v) break;
      MidiEvent c = m;
      std::uint32_t off = last ? std::min<std::uint32_t>(m.offset, static_cast<std::uint32_t>(v - 1)) : m.offset;
      c.offset = off < u ? 0 : static_cast<std::uint32_t>(off - u);
      piece_events.push(c);
      ++next_event;
    }
    ProcessContext pctx;
    fill_context(pctx, graph, bs + u, playing);
    pctx.events = piece_events.view();
    BlockLock<DeviceLock> lock(dev.mutex, offline);
    if (lock.owned()) {
      // New settings were taken where the lanes were applied.
      dev.device->process(std::span<float>(L + u, v - u), std::span<float>(R + u, v - u), pctx);
    } else {
      defer_events(rt, piece_events.view());
    }
    u = v;
  }
}

void run_chain(const Graph& graph, std::span<const std::shared_ptr<SharedDevice>> devices,
               std::span<const DeviceCompensation> comps, std::vector<std::optional<DeviceLanes>>* lanes,
               float* L, float* R, std::size_t n, std::uint64_t bs, bool playing,
               std::span<const MidiEvent> events, ThreadScratch& scratch, bool offline, bool probed) {
  if (devices.empty()) return;
  bool has_lanes = false;
  if (lanes)
    for (const auto& l : *lanes)
      if (l) has_lanes = true;
  std::size_t sizes[32];
  std::size_t count = 1;
  sizes[0] = n;
  if (has_lanes) count = sub_block_sizes(n, sizes, 32);
  std::size_t u = 0;
  std::size_t next_event = 0;
  for (std::size_t k = 0; k < count; ++k) {
    if (has_lanes) {
      for (std::size_t d = 0; d < lanes->size() && d < devices.size(); ++d) {
        auto& dl = (*lanes)[d];
        if (!dl || !devices[d]) continue;
        double frame = static_cast<double>(bs + u) - static_cast<double>(dl->offset);
        apply_param_automation(*dl, frame, *devices[d], false, offline);
      }
    }
    ProcessContext pctx;
    fill_context(pctx, graph, bs + u, playing);
    if (count == 1) {
      pctx.events = events;
    } else {
      // Each piece gets the events that fall inside it; the last piece takes
      // everything left, at its last frame at the latest.
      const std::size_t v = u + sizes[k];
      const bool last = k + 1 == count;
      scratch.sub_events.clear();
      while (next_event < events.size()) {
        const MidiEvent& m = events[next_event];
        if (!last && m.offset >= v) break;
        MidiEvent c = m;
        std::uint32_t off = last ? std::min<std::uint32_t>(m.offset, static_cast<std::uint32_t>(v - 1)) : m.offset;
        c.offset = off < u ? 0 : static_cast<std::uint32_t>(off - u);
        scratch.sub_events.push(c);
        ++next_event;
      }
      pctx.events = scratch.sub_events.view();
    }
    if (probed)
      process_chain_probed(devices, comps, L + u, R + u, sizes[k], pctx, scratch, offline, lanes);
    else
      process_chain(devices, comps, L + u, R + u, sizes[k], pctx, scratch, offline, lanes);
    u += sizes[k];
  }
}

void render_click(const Graph& graph, RenderScratch& scratch, std::uint64_t bs, std::size_t n, float* L,
                  float* R) {
  if (!graph.tempo) return;
  const double sr = graph.sample_rate;
  const std::uint64_t click_len = static_cast<std::uint64_t>(0.03 * sr);
  if (click_len == 0) return;
  const std::int64_t shifted = static_cast<std::int64_t>(bs) - static_cast<std::int64_t>(graph.graph_latency);
  std::size_t i = 0;
  while (i < n) {
    std::int64_t t = shifted + static_cast<std::int64_t>(i);
    // Where does the next click start within the rest of the block?
    std::size_t start_at = n;
    double freq = 0.0;
    if (t + static_cast<std::int64_t>(n - i) > 0) {
      double from = std::max<double>(static_cast<double>(t), 0.0) / sr;
      auto [kind, secs] = graph.tempo->next_grid_line(from - 1e-6, 1);
      double frame = std::round(secs * sr);
      if (frame >= static_cast<double>(std::max<std::int64_t>(t, 0)) &&
          frame < static_cast<double>(shifted + static_cast<std::int64_t>(n))) {
        start_at = static_cast<std::size_t>(static_cast<std::int64_t>(frame) - shifted);
        freq = kind == GridLineKind::Bar ? 1600.0 : 1000.0;
      }
    }
    // Play the running click up to the next start.
    for (; i < start_at && i < n; ++i) {
      if (scratch.click_remaining == 0) continue;
      double env = static_cast<double>(scratch.click_remaining) / static_cast<double>(scratch.click_length);
      float s = static_cast<float>(0.4 * env * env * std::sin(scratch.click_phase));
      scratch.click_phase += 2.0 * M_PI * scratch.click_freq / sr;
      --scratch.click_remaining;
      L[i] += s * graph.click_gain_left;
      R[i] += s * graph.click_gain_right;
    }
    if (start_at < n) {
      scratch.click_remaining = click_len;
      scratch.click_length = click_len;
      scratch.click_phase = 0.0;
      scratch.click_freq = freq;
      // Render at least this frame before searching again past it.
      double env = 1.0;
      float s = static_cast<float>(0.4 * env * env * std::sin(scratch.click_phase));
      scratch.click_phase += 2.0 * M_PI * freq / sr;
      --scratch.click_remaining;
      L[i] += s * graph.click_gain_left;
      R[i] += s * graph.click_gain_right;
      ++i;
    }
  }
}

// What every thread playing one block reads.
struct BlockJob {
  const Graph* graph = nullptr;
  std::uint64_t block_start = 0;
  bool playing = false;
  RenderScratch* scratch = nullptr;
  const BlockContext* ctx = nullptr;
  const ProcessContext* base = nullptr;
  std::size_t n = 0;
  std::size_t count = 0;
  bool single = false;
  float* out_left = nullptr;
  float* out_right = nullptr;
};

constexpr std::uint8_t kNotPlayed = 0;
constexpr std::uint8_t kPlayed = 1;
constexpr std::uint8_t kPlayedDelayed = 2;

// Holds a lock for the block offline only: in real time the track's delay
// state is read where its own block left it, under no lock (the track's
// block took it, and the sums run after that block).
class OfflineLock {
 public:
  OfflineLock(DeviceLock& m, bool offline) : m_(offline ? &m : nullptr) {
    if (m_) m_->lock();
  }
  ~OfflineLock() {
    if (m_) m_->unlock();
  }
  OfflineLock(const OfflineLock&) = delete;
  OfflineLock& operator=(const OfflineLock&) = delete;

 private:
  DeviceLock* m_;
};

void add_into(const float* L, const float* R, float* dl, float* dr, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    dl[i] += L[i];
    dr[i] += R[i];
  }
}

// Adds track p's sends into `dest` and, when its output goes there, its
// output (MASTER_POSITION: the main output or its cue pair). A track's sends
// come before its output, and tracks are added in track order, so each sum
// is made in the same order whichever thread played the tracks.
void mix_track_into(const BlockJob& job, std::size_t p, std::size_t dest, ThreadScratch& ts) {
  RenderScratch& scratch = *job.scratch;
  const std::uint8_t played = scratch.played[p];
  if (played == kNotPlayed) return;
  const Graph& graph = *job.graph;
  const BlockContext& ctx = *job.ctx;
  const LayoutEntry& e = graph.entries[p];
  const std::size_t n = job.n;
  const std::size_t count = job.count;
  const bool offline = ctx.offline;
  const bool to_master = dest == MASTER_POSITION;
  float* L = scratch.left(p);
  float* R = scratch.right(p);
  TrackAutomation* ta = e.automation.get();

  auto out_dest = [&](float*& dl, float*& dr) -> bool {
    const bool to_bus = !e.cue && e.output_bus && *e.output_bus > p && *e.output_bus < count;
    if (to_master) {
      if (to_bus) return false;
      if (e.cue) {
        if (offline) return false;
        std::size_t pair = e.cue_pair > scratch.cues.extra_pairs ? 0 : e.cue_pair;
        scratch.cues.used[pair] = true;
        dl = scratch.cues.left[pair].data();
        dr = scratch.cues.right[pair].data();
        return true;
      }
      // One track's render: the target was copied to the output, and
      // tracks before it were overwritten there.
      if (job.single && p < ctx.target) return false;
      dl = job.out_left;
      dr = job.out_right;
      return true;
    }
    if (!to_bus || *e.output_bus != dest) return false;
    dl = scratch.left(dest);
    dr = scratch.right(dest);
    return true;
  };

  if (played == kPlayedDelayed) {
    const TrackCompensation& tc = e.compensation;
    OfflineLock td_lock(tc.track_delay->mutex, offline);
    TrackDelay& td = tc.track_delay->value;
    for (std::size_t k = 0; k < e.sends.size() && !to_master; ++k) {
      const ResolvedSend& s = e.sends[k];
      if (s.target != dest || s.target <= p || s.target >= count) continue;
      float* bl = scratch.left(s.target);
      float* br = scratch.right(s.target);
      const SendTap* st = nullptr;
      for (const SendTap& cand : tc.send_taps)
        if (cand.send_index == k) st = &cand;
      CompiledLane* lane = (ta && k < ta->sends.size() && ta->sends[k]) ? &*ta->sends[k] : nullptr;
      if (st && st->tap) {
        BlockLock<DeviceLock> tap_lock(st->tap->mutex, offline);
        if (!tap_lock.owned()) continue;
        if (lane) {
          st->tap->value.read(td.post_ring, st->delay, offline, n, ts.tmp_left.data(), ts.tmp_right.data());
          mix_send_lane(*lane, ta->smoothing, job.block_start, ta->latency, st->delay, ctx.reset,
                        ts.tmp_left.data(), ts.tmp_right.data(), bl, br, n);
        } else {
          st->tap->value.mix_into(td.post_ring, st->delay, offline, n, s.level, bl, br);
        }
      } else if (lane) {
        mix_send_lane(*lane, ta->smoothing, job.block_start, ta->latency, 0, ctx.reset, L, R, bl, br, n);
      } else {
        for (std::size_t i = 0; i < n; ++i) {
          bl[i] += L[i] * s.level;
          br[i] += R[i] * s.level;
        }
      }
    }
    float* dl = nullptr;
    float* dr = nullptr;
    if (out_dest(dl, dr)) {
      if (tc.output_tap) {
        BlockLock<DeviceLock> tap_lock(tc.output_tap->mutex, offline);
        if (tap_lock.owned()) {
          tc.output_tap->value.mix_into(td.post_ring, tc.output_delay, offline, n, 1.0f, dl, dr);
        } else {
          add_into(L, R, dl, dr, n);
        }
      } else {
        add_into(L, R, dl, dr, n);
      }
    }
    return;
  }
  for (std::size_t k = 0; k < e.sends.size() && !to_master; ++k) {
    const ResolvedSend& s = e.sends[k];
    if (s.target != dest || s.target <= p || s.target >= count) continue;
    float* bl = scratch.left(s.target);
    float* br = scratch.right(s.target);
    for (std::size_t i = 0; i < n; ++i) {
      bl[i] += L[i] * s.level;
      br[i] += R[i] * s.level;
    }
  }
  float* dl = nullptr;
  float* dr = nullptr;
  if (out_dest(dl, dr)) add_into(L, R, dl, dr, n);
}

// Adds everything that feeds `dest` (a track position, or MASTER_POSITION).
void gather_into(const BlockJob& job, std::size_t dest, ThreadScratch& ts) {
  const BlockPlan& plan = job.graph->plan;
  const std::size_t list = dest == MASTER_POSITION ? job.count : dest;
  if (list + 1 < plan.feed_begin.size()) {
    for (std::uint32_t k = plan.feed_begin[list]; k < plan.feed_begin[list + 1]; ++k)
      mix_track_into(job, plan.feeds[k], dest, ts);
    return;
  }
  // A graph without a plan: every earlier track may feed it.
  const std::size_t end = dest == MASTER_POSITION ? job.count : dest;
  for (std::size_t p = 0; p < end; ++p) mix_track_into(job, p, dest, ts);
}

// Steps 4 to 10 of track p: its sums in, clips, MIDI, instrument, chain,
// fader, meter and rings. What it adds to buses and the output is added by
// gather_into.
void play_track(const BlockJob& job, std::size_t p, ThreadScratch& ts) {
  RenderScratch& scratch = *job.scratch;
  const Graph& graph = *job.graph;
  const BlockContext& ctx = *job.ctx;
  const ProcessContext& base = *job.base;
  const std::size_t n = job.n;
  const std::uint64_t block_start = job.block_start;
  const bool playing = job.playing;
  const bool offline = ctx.offline;
  const bool single = job.single;
  float* L = scratch.left(p);
  float* R = scratch.right(p);
  // Cleared by the thread that plays the track, whose cache then holds it.
  std::fill(L, L + n, 0.0f);
  std::fill(R, R + n, 0.0f);
  scratch.played[p] = kNotPlayed;
  if (single && !scratch.needed[p]) return;
  gather_into(job, p, ts);
  const LayoutEntry& e = graph.entries[p];
  const bool is_audio = e.kind == static_cast<std::uint8_t>(TrackKindCode::Audio);

  // 4. Audio clips.
  if (is_audio && playing) {
    render_regions(e, block_start, n, L, R);
    render_comps(e, block_start, n, L, R);
  }
  // 5. Input monitoring.
  if (is_audio && !offline && e.monitor && !e.input.empty() && !ctx.inputs.empty()) {
    std::uint64_t a = e.input[0];
    std::uint64_t b = e.input.size() > 1 ? e.input[1] : e.input[0];
    if (a < ctx.inputs.size() && b < ctx.inputs.size() && ctx.inputs[a] && ctx.inputs[b]) {
      for (std::size_t i = 0; i < n; ++i) {
        L[i] += ctx.inputs[a][i];
        R[i] += ctx.inputs[b][i];
      }
    }
  }
  // 6. MIDI of the block.
  const bool is_instrument = e.kind == static_cast<std::uint8_t>(TrackKindCode::Instrument);
  ts.events.clear();
  if ((is_instrument || e.chain_midi) && e.runtime) {
    BlockLock<DeviceLock> rt_lock(e.runtime->mutex, offline);
    if (rt_lock.owned()) build_block_midi(graph, e, *e.runtime, block_start, n, playing, ts, ctx, base);
  }
  // 7. Instrument.
  if (e.instrument) {
    DeviceLanes* lanes = (e.automation && e.automation->instrument) ? &*e.automation->instrument : nullptr;
    if (lanes) {
      process_instrument_automated(graph, *lanes, *e.instrument, L, R, n, playing, block_start, ts.events,
                                   ts.sub_events, offline, e.runtime.get());
    } else {
      ProcessContext pctx = base;
      pctx.events = ts.events.view();
      BlockLock<DeviceLock> lock(e.instrument->mutex, offline);
      if (lock.owned()) {
        e.instrument->take_settings(!offline);
        e.instrument->device->process(std::span<float>(L, n), std::span<float>(R, n), pctx);
      } else {
        defer_events(e.runtime.get(), ts.events.view());
      }
    }
  }
  // 8. Insert chain.
  if (!(ctx.mode == RenderMode::TrackPreChain && ctx.target == p)) {
    bool probed = offline && t_probe.armed && t_probe.position == p;
    std::span<const MidiEvent> chain_events = e.chain_midi ? ts.events.view() : std::span<const MidiEvent>();
    run_chain(graph, e.chain, e.compensation.devices, e.automation ? &e.automation->devices : nullptr, L, R, n,
              block_start, playing, chain_events, ts, offline, probed);
  }
  // 9. Single-track render target.
  if (single && ctx.target == p) {
    std::memcpy(job.out_left, L, n * sizeof(float));
    std::memcpy(job.out_right, R, n * sizeof(float));
    return;
  }
  // 10. Fader, meter and rings; the sends and the output are added by the
  // tracks they feed.
  const bool is_bus = e.kind == static_cast<std::uint8_t>(TrackKindCode::Bus);
  bool audible = !graph.any_solo || e.solo || is_bus || e.cue;
  float gain = e.mute ? 0.0f : (audible ? e.gain : 0.0f);
  TrackRuntime* rt = e.runtime.get();
  TrackAutomation* ta = e.automation.get();
  auto apply_fader = [&]() {
    if (ta && ta->has_fader_lanes()) {
      float ll = rt ? rt->last_gain_left : -1.0f;
      float lr = rt ? rt->last_gain_right : -1.0f;
      bool jump = ll < 0.0f || lr < 0.0f || ctx.reset;
      apply_fader_lanes(*ta, block_start, audible, e.mute, e.gain, e.pan, ll, lr, jump, L, R, n);
      if (rt) {
        rt->last_gain_left = ll;
        rt->last_gain_right = lr;
      }
      return;
    }
    float theta = (std::clamp(e.pan, -1.0f, 1.0f) + 1.0f) * kQuarterPi;
    float tl = std::cos(theta) * gain * kSqrt2;
    float tr = std::sin(theta) * gain * kSqrt2;
    float pl = rt ? rt->last_gain_left : -1.0f;
    float pr = rt ? rt->last_gain_right : -1.0f;
    if (pl < 0.0f || pr < 0.0f || offline) {
      for (std::size_t i = 0; i < n; ++i) {
        L[i] *= tl;
        R[i] *= tr;
      }
    } else {
      for (std::size_t i = 0; i < n; ++i) {
        float w = static_cast<float>(i + 1) / static_cast<float>(n);
        L[i] *= pl + (tl - pl) * w;
        R[i] *= pr + (tr - pr) * w;
      }
    }
    if (rt) {
      rt->last_gain_left = tl;
      rt->last_gain_right = tr;
    }
  };

  const TrackCompensation& tc = e.compensation;
  bool delayed = false;
  if (tc.track_delay) {
    BlockLock<DeviceLock> td_lock(tc.track_delay->mutex, offline);
    if (td_lock.owned()) {
      delayed = true;
      adopt_rings(*tc.track_delay, !offline);
      TrackDelay& td = tc.track_delay->value;
      td.declick.apply(tc.signature, offline, L, R, n);
      if (td.pre_ring) td.pre_ring->write(L, R, n);
      apply_fader();
      if (rt) {
        raise_peak(rt->peak_left, block_peak(L, n));
        raise_peak(rt->peak_right, block_peak(R, n));
      }
      td.post_ring.write(L, R, n);
    }
  }
  if (!delayed) {
    // No delay state (or it is being grown by a rebuild): play undelayed.
    apply_fader();
    if (rt) {
      raise_peak(rt->peak_left, block_peak(L, n));
      raise_peak(rt->peak_right, block_peak(R, n));
    }
  }
  scratch.played[p] = delayed ? kPlayedDelayed : kPlayed;
}

ThreadScratch& thread_scratch(const BlockJob& job, std::size_t thread) {
  RenderScratch& scratch = *job.scratch;
  return thread == 0 ? static_cast<ThreadScratch&>(scratch) : *scratch.worker_scratch[thread - 1];
}

void play_task(void* context, std::size_t task, std::size_t thread) {
  const BlockJob& job = *static_cast<const BlockJob*>(context);
  play_track(job, job.graph->plan.positions[task], thread_scratch(job, thread));
}

// The k-th addition to the main output, in the order of the master's list.
void master_link(void* context, std::size_t k, std::size_t thread) {
  const BlockJob& job = *static_cast<const BlockJob*>(context);
  const BlockPlan& plan = job.graph->plan;
  mix_track_into(job, plan.feeds[plan.feed_begin[job.count] + k], MASTER_POSITION, thread_scratch(job, thread));
}

}  // namespace

void process_graph_block(const Graph& graph, std::uint64_t block_start, bool playing, RenderScratch& scratch,
                         const BlockContext& ctx, float* out_left, float* out_right, std::size_t frames) {
  const std::size_t n = std::min(frames, MAX_BLOCK_FRAMES);
  const std::size_t count = std::min(graph.entries.size(), MAX_ORDERED_TRACKS);
  const bool offline = ctx.offline;
  std::fill(out_left, out_left + n, 0.0f);
  std::fill(out_right, out_right + n, 0.0f);
  clear_cue_buses(scratch.cues, n);
  if (n == 0) return;

  const bool single = ctx.mode != RenderMode::Mix;
  if (single) {
    std::fill(scratch.needed.begin(), scratch.needed.end(), false);
    if (ctx.target < count) scratch.needed[ctx.target] = true;
    for (std::size_t p = count; p-- > 0;) {
      const LayoutEntry& e = graph.entries[p];
      if (!scratch.needed[p]) {
        bool feeds = e.output_bus && *e.output_bus < count && scratch.needed[*e.output_bus];
        for (const ResolvedSend& s : e.sends)
          if (s.target < count && scratch.needed[s.target]) feeds = true;
        if (!feeds) continue;
        scratch.needed[p] = true;
      }
      for (const DeviceCompensation& dc : e.compensation.devices)
        if (dc.key_mode != KeyMode::None && dc.key_source < count) scratch.needed[dc.key_source] = true;
    }
  }

  // Position, tempo and meter of the block: the same for every track.
  ProcessContext base;
  fill_context(base, graph, block_start, playing);
  BlockJob job;
  job.graph = &graph;
  job.block_start = block_start;
  job.playing = playing;
  job.scratch = &scratch;
  job.ctx = &ctx;
  job.base = &base;
  job.n = n;
  job.count = count;
  job.single = single;
  job.out_left = out_left;
  job.out_right = out_right;
  // The mix of a larger project is played by the workers too. One track's
  // render and an armed device probe (which belongs to this thread) stay here.
  const bool parallel = !single && count > kSerialTrackLimit && scratch.worker_count() > 0 &&
                        graph.plan.positions.size() == count && !(offline && t_probe.armed);
  if (parallel) {
    // Tracks are added to the output in order as they finish, while later
    // tracks still play.
    scratch.workers->run(graph.plan.tasks, &play_task, &job, graph.plan.master_tasks, &master_link);
  } else {
    for (std::size_t p = 0; p < count; ++p) play_track(job, p, scratch);
    gather_into(job, MASTER_POSITION, scratch);
  }

  if (single) return;

  // 11. Master chain.
  {
    bool probed = offline && t_probe.armed && t_probe.position == MASTER_POSITION;
    run_chain(graph, graph.master_devices, graph.master_compensation,
              graph.master_automation ? &graph.master_automation->devices : nullptr, out_left, out_right, n,
              block_start, playing, {}, scratch, offline, probed);
  }
  // 12. Master declick.
  if (graph.master_declick) {
    BlockLock<DeviceLock> lock(graph.master_declick->mutex, offline);
    if (lock.owned()) graph.master_declick->value.apply(graph.master_signature, offline, out_left, out_right, n);
  }
  // 13. Master volume.
  if (graph.master_automation && graph.master_automation->volume) {
    apply_volume_lane(*graph.master_automation, block_start, ctx.reset, out_left, out_right, n);
  } else {
    for (std::size_t i = 0; i < n; ++i) {
      out_left[i] *= graph.master_gain;
      out_right[i] *= graph.master_gain;
    }
  }
  // 14. Metronome.
  if (!offline && playing && graph.metronome) render_click(graph, scratch, block_start, n, out_left, out_right);
  // 15. Master meter.
  if (graph.master_runtime) {
    raise_peak(graph.master_runtime->peak_left, block_peak(out_left, n));
    raise_peak(graph.master_runtime->peak_right, block_peak(out_right, n));
  }
  // 16. Cue pair 0 joins the main output after the meter.
  if (!offline && scratch.cues.used[0]) {
    for (std::size_t i = 0; i < n; ++i) {
      out_left[i] += scratch.cues.left[0][i];
      out_right[i] += scratch.cues.right[0][i];
    }
  }
}

}  // namespace vornell
