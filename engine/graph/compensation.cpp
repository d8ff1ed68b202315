#include "engine/graph/compensation.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <unordered_map>

#include "engine/dsp/processor.h"
#include "engine/graph/routing.h"
#include "engine/model/project.h"

namespace vornell {

bool takes_key(const std::string& type) {
  static constexpr std::array<const char*, 6> kinds = {"gate", "pump", "buscomp", "vocoder", "multiband",
                                                       "compressor"};
  for (const char* k : kinds)
    if (type == k) return true;
  return false;
}

namespace {

// SipHash-1-3 with both keys zero, streaming.
class SipHash13 {
 public:
  void write(const std::uint8_t* data, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      tail_ |= static_cast<std::uint64_t>(data[i]) << (8 * ntail_);
      ++ntail_;
      ++length_;
      if (ntail_ == 8) {
        compress(tail_);
        tail_ = 0;
        ntail_ = 0;
      }
    }
  }
  std::uint64_t finish() {
    std::uint64_t b = (static_cast<std::uint64_t>(length_ & 0xff) << 56) | tail_;
    compress(b);
    v2_ ^= 0xff;
    for (int i = 0; i < 3; ++i) round();
    return v0_ ^ v1_ ^ v2_ ^ v3_;
  }

 private:
  static std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }
  void round() {
    v0_ += v1_;
    v1_ = rotl(v1_, 13);
    v1_ ^= v0_;
    v0_ = rotl(v0_, 32);
    v2_ += v3_;
    v3_ = rotl(v3_, 16);
    v3_ ^= v2_;
    v0_ += v3_;
    v3_ = rotl(v3_, 21);
    v3_ ^= v0_;
    v2_ += v1_;
    v1_ = rotl(v1_, 17);
    v1_ ^= v2_;
    v2_ = rotl(v2_, 32);
  }
  void compress(std::uint64_t m) {
    v3_ ^= m;
    round();
    v0_ ^= m;
  }
  std::uint64_t v0_ = 0x736f6d6570736575ULL;
  std::uint64_t v1_ = 0x646f72616e646f6dULL;
  std::uint64_t v2_ = 0x6c7967656e657261ULL;
  std::uint64_t v3_ = 0x7465646279746573ULL;
  std::uint64_t tail_ = 0;
  std::size_t ntail_ = 0;
  std::uint64_t length_ = 0;
};

std::uint64_t instance_latency(const DeviceInstances& instances, const std::string& id, bool& has) {
  auto it = instances.find(id);
  has = it != instances.end() && it->second;
  if (!has) return 0;
  std::size_t l = it->second->latency_for_build();
  return std::min<std::uint64_t>(l, MAX_LATENCY_SAMPLES);
}

struct DeviceRecord {
  std::string id;
  std::uint64_t latency = 0;
  std::size_t key_source = 0;
  std::uint64_t key_delay = 0;
  std::uint64_t pre_delay = 0;
  KeyMode mode = KeyMode::None;
};

struct Work {
  std::vector<std::uint64_t> output_latency, chain_input_latency, arrival, post_key;
  std::vector<std::optional<std::uint64_t>> pre_key;
  std::uint64_t master_input_latency = 0;
  std::map<std::string, std::uint64_t> latency_map;
};

// Walks a chain from latency G; returns the latency at its end.
std::uint64_t chain_pass(const std::vector<Plugin>& chain, std::uint64_t g, std::optional<std::size_t> position,
                         const DeviceInstances& instances, bool order_valid,
                         const std::unordered_map<std::string, std::size_t>& pos, Work& w,
                         std::vector<DeviceRecord>& out) {
  for (const Plugin& d : chain) {
    bool has = false;
    std::uint64_t l = instance_latency(instances, d.id, has);
    if (!has) continue;
    w.latency_map[d.id] = l;
    DeviceRecord rec;
    rec.id = d.id;
    rec.latency = l;
    if (order_valid && d.kind == PluginKind::builtin && takes_key(d.type) && d.sidechain) {
      auto it = pos.find(d.sidechain->source);
      if (it != pos.end() && (!position || it->second < *position)) {
        std::size_t h = it->second;
        std::uint64_t z = w.output_latency[h];
        rec.key_source = h;
        rec.pre_delay = z > g ? z - g : 0;
        rec.key_delay = g > z ? g - z : 0;
        g += rec.pre_delay;
        if (d.sidechain->post_fader) {
          rec.mode = KeyMode::PostFader;
          w.post_key[h] = std::max(w.post_key[h], rec.key_delay);
        } else {
          rec.mode = KeyMode::PreFader;
          w.pre_key[h] = std::max(w.pre_key[h].value_or(0), rec.key_delay);
        }
      }
    }
    out.push_back(rec);
    g += l;
  }
  return g;
}

DeviceCompensation make_device_comp(const DeviceRecord& rec, PdcCache& cache,
                                    const std::vector<SharedTrackDelay>& track_delays) {
  DeviceCompensation dc;
  dc.latency = rec.latency;
  if (rec.latency > 0) dc.dry = tap_delay_for(cache, "dry:" + rec.id, rec.latency, rec.latency + 256, rec.latency);
  if (rec.mode != KeyMode::None) {
    dc.key_track = rec.key_source < track_delays.size() ? track_delays[rec.key_source] : nullptr;
    dc.pre = tap_delay_for(cache, "pre:" + rec.id, rec.pre_delay, 0);
    dc.key_source = rec.key_source;
    dc.key_delay = rec.key_delay;
    dc.pre_delay = rec.pre_delay;
  }
  dc.key_mode = rec.mode;
  return dc;
}

std::uint64_t clamp_delay(std::uint64_t d, std::uint64_t l) {
  return std::min<std::uint64_t>(d > l ? d - l : 0, MAX_LATENCY_SAMPLES);
}

// Hands a change to the thread that plays the object. A change it has not
// taken yet is taken back and merged (the newer rings win), and storage it
// gave back is freed here.
template <class T>
void hand_over(Locked<T>& obj, std::unique_ptr<RingChange> change) {
  delete obj.outgoing.exchange(nullptr, std::memory_order_acq_rel);
  std::unique_ptr<RingChange> waiting(obj.incoming.exchange(nullptr, std::memory_order_acq_rel));
  if (waiting) {
    if (!change->main && waiting->main) change->main = std::move(waiting->main);
    if (!change->pre && !change->drop_pre) {
      change->pre = std::move(waiting->pre);
      change->drop_pre = waiting->drop_pre;
    }
  }
  obj.incoming.store(change.release(), std::memory_order_release);
}

// Grows or drops a track's rings. An unchanged track is not touched at all;
// new storage is made here, and either handed over to the audio thread or,
// for a track it has not played yet, swapped in under the lock.
void size_track_delay(Locked<TrackDelay>& td, std::uint64_t post_need, std::optional<std::uint64_t> pre_need) {
  const bool need_post = delay_line_capacity(post_need) > td.built_len;
  const bool need_pre = pre_need && delay_line_capacity(*pre_need) > td.built_pre_len;
  const bool drop_pre = !pre_need && td.built_pre_len > 0;
  if (!need_post && !need_pre && !drop_pre) return;
  auto change = std::make_unique<RingChange>();
  if (need_post) change->main = DelayLine::make(post_need);
  if (need_pre) change->pre = DelayLine::make(*pre_need);
  change->drop_pre = drop_pre;
  if (need_post) td.built_len = change->main->len();
  if (drop_pre) td.built_pre_len = 0;
  if (need_pre) td.built_pre_len = change->pre->len();
  const bool played = td.played.load(std::memory_order_acquire);
  hand_over(td, std::move(change));
  if (!played) {
    std::lock_guard lock(td.mutex);
    adopt_rings(td, false);
  }
  // The replaced storage is freed by the next change or with the object.
}

}  // namespace

std::uint64_t device_signature(const std::vector<std::string>& ids) {
  SipHash13 h;
  const std::uint8_t ff = 0xFF;
  for (const std::string& id : ids) {
    h.write(reinterpret_cast<const std::uint8_t*>(id.data()), id.size());
    h.write(&ff, 1);
  }
  return h.finish() | 1ULL;
}

SharedTap tap_state_for(PdcCache& cache, const std::string& key) {
  cache.used_keys.insert(key);
  auto& slot = cache.taps[key];
  if (!slot) slot = std::make_shared<Locked<TapState>>();
  return slot;
}

SharedTapDelay tap_delay_for(PdcCache& cache, const std::string& key, std::uint64_t delay,
                             std::uint64_t fade_count, std::uint64_t dry_delay) {
  cache.used_keys.insert(key);
  auto& slot = cache.tap_delays[key];
  if (!slot) {
    slot = std::make_shared<Locked<TapDelay>>();
    slot->value.line = DelayLine::make(delay);
    slot->value.fade_count = fade_count;
    slot->value.dry_delay = dry_delay;
    slot->built_len = slot->value.line.len();
    return slot;
  }
  if (delay_line_capacity(delay) > slot->built_len) {
    auto change = std::make_unique<RingChange>();
    change->main = DelayLine::make(delay);
    slot->built_len = change->main->len();
    const bool played = slot->played.load(std::memory_order_acquire);
    hand_over(*slot, std::move(change));
    if (!played) {
      std::lock_guard lock(slot->mutex);
      adopt_rings(*slot, false);
    }
  }
  return slot;
}

namespace {

// Takes a handed-over change, or nothing while the build has not collected
// the storage given back last time.
template <class T>
RingChange* take_change(Locked<T>& obj, bool real_time) {
  if (real_time && !obj.played.load(std::memory_order_relaxed)) obj.played.store(true, std::memory_order_release);
  if (obj.outgoing.load(std::memory_order_acquire) != nullptr) return nullptr;
  return obj.incoming.exchange(nullptr, std::memory_order_acq_rel);
}

// Puts `fresh` in place of `line` with its history; `fresh` then holds the
// old storage.
void swap_in(DelayLine& line, DelayLine& fresh) {
  line.copy_history_into(fresh);
  std::swap(line, fresh);
}

}  // namespace

void adopt_rings(Locked<TrackDelay>& td, bool real_time) {
  RingChange* c = take_change(td, real_time);
  if (c == nullptr) return;
  TrackDelay& v = td.value;
  if (c->main) swap_in(v.post_ring, *c->main);
  if (c->drop_pre) {
    c->pre = std::move(v.pre_ring);
    v.pre_ring.reset();
  } else if (c->pre) {
    if (v.pre_ring) {
      swap_in(*v.pre_ring, *c->pre);
    } else {
      v.pre_ring = std::move(*c->pre);
    }
  }
  td.outgoing.store(c, std::memory_order_release);
}

void adopt_rings(Locked<TapDelay>& td, bool real_time) {
  RingChange* c = take_change(td, real_time);
  if (c == nullptr) return;
  if (c->main) swap_in(td.value.line, *c->main);
  td.outgoing.store(c, std::memory_order_release);
}

namespace {

void put_word(std::string& key, std::uint64_t word) { key.append(reinterpret_cast<const char*>(&word), sizeof word); }

void put_text(std::string& key, const std::string& text) {
  put_word(key, text.size());
  key.append(text);
}

void put_device(std::string& key, const Plugin& d, const DeviceInstances& instances) {
  bool has = false;
  const std::uint64_t latency = instance_latency(instances, d.id, has);
  put_text(key, d.id);
  put_text(key, d.type);
  put_word(key, static_cast<std::uint64_t>(d.kind));
  put_word(key, has ? 1 + latency : 0);
  if (d.sidechain) {
    put_word(key, 1 + static_cast<std::uint64_t>(d.sidechain->post_fader));
    put_text(key, d.sidechain->source);
  } else {
    put_word(key, 0);
  }
}

// Every input the compensation is worked out from, as one byte string: the
// rate, the order, and of each track in it and of the master what the passes
// below read (devices with their live latencies). Equal strings give equal
// results, and the lines and taps the last result holds are still the
// cache's, unchanged.
std::string compensation_inputs(const Project& project, double sample_rate, const DeviceInstances& instances,
                                const std::vector<const Track*>& order, bool order_valid) {
  std::string key;
  key.reserve(64 + order.size() * 160);
  std::uint64_t rate_bits = 0;
  static_assert(sizeof rate_bits == sizeof sample_rate);
  std::memcpy(&rate_bits, &sample_rate, sizeof rate_bits);
  put_word(key, rate_bits);
  put_word(key, order_valid);
  put_word(key, order.size());
  for (const Track* t : order) {
    put_text(key, t->id);
    put_text(key, t->name);
    put_text(key, t->output);
    put_word(key, static_cast<std::uint64_t>(t->kind) | (std::uint64_t{t->monitor} << 8) |
                      (std::uint64_t{t->low_latency} << 9) | (std::uint64_t{t->instrument.has_value()} << 10));
    put_word(key, t->sends.size());
    for (const TrackSend& s : t->sends) put_text(key, s.bus);
    if (t->instrument) put_device(key, *t->instrument, instances);
    put_word(key, t->chain.size());
    for (const Plugin& d : t->chain) put_device(key, d, instances);
  }
  put_word(key, project.master.chain.size());
  for (const Plugin& d : project.master.chain) put_device(key, d, instances);
  return key;
}

CompensationResult compensation_anew(const Project& project, double sample_rate, const DeviceInstances& instances,
                                     const std::vector<const Track*>& order, bool order_valid, PdcCache& cache);

}  // namespace

CompensationResult compute_compensation(const Project& project, double sample_rate,
                                        const DeviceInstances& instances,
                                        const std::vector<const Track*>& order, bool order_valid,
                                        PdcCache& cache) {
  std::string inputs = compensation_inputs(project, sample_rate, instances, order, order_valid);
  if (cache.last_result && inputs == cache.last_inputs) return *cache.last_result;
  CompensationResult result = compensation_anew(project, sample_rate, instances, order, order_valid, cache);
  cache.last_inputs = std::move(inputs);
  cache.last_result = std::make_shared<const CompensationResult>(result);
  return result;
}

namespace {

CompensationResult compensation_anew(const Project& project, double sample_rate, const DeviceInstances& instances,
                                     const std::vector<const Track*>& order, bool order_valid, PdcCache& cache) {
  const std::size_t n = order.size();
  Work w;
  w.output_latency.assign(n, 0);
  w.chain_input_latency.assign(n, 0);
  w.arrival.assign(n, 0);
  w.post_key.assign(n, 0);
  w.pre_key.assign(n, std::nullopt);
  auto pos = track_positions(order);
  auto bus_position = [&](const Track& t, const std::string& id) -> std::optional<std::size_t> {
    if (t.kind == TrackKind::bus) return std::nullopt;
    auto it = pos.find(id);
    if (it == pos.end() || order[it->second]->kind != TrackKind::bus || order[it->second] == &t) return std::nullopt;
    return it->second;
  };

  // 3. Track pass.
  std::vector<std::vector<DeviceRecord>> records(n);
  for (std::size_t i = 0; i < n; ++i) {
    const Track& t = *order[i];
    std::uint64_t g = w.arrival[i];
    if (t.instrument) {
      bool has = false;
      std::uint64_t l = instance_latency(instances, t.instrument->id, has);
      if (has) {
        w.latency_map[t.instrument->id] = l;
        g += l;
      }
    }
    w.chain_input_latency[i] = g;
    w.output_latency[i] = chain_pass(t.chain, g, i, instances, order_valid, pos, w, records[i]);
    if (auto b = bus_position(t, t.output)) {
      if (*b > i) w.arrival[*b] = std::max(w.arrival[*b], w.output_latency[i]);
    } else {
      w.master_input_latency = std::max(w.master_input_latency, w.output_latency[i]);
    }
    for (const TrackSend& s : t.sends) {
      if (auto b = bus_position(t, s.bus))
        if (*b > i) w.arrival[*b] = std::max(w.arrival[*b], w.output_latency[i]);
    }
  }

  // 4. Master pass.
  std::vector<DeviceRecord> master_records;
  std::uint64_t graph_latency =
      chain_pass(project.master.chain, w.master_input_latency, std::nullopt, instances, order_valid, pos, w,
                 master_records);

  // 5. Delays and rings.
  CompensationResult result;
  result.tracks.resize(n);
  std::vector<SharedTrackDelay> track_delays(n);
  for (std::size_t i = 0; i < n; ++i) {
    const Track& t = *order[i];
    TrackCompensation& tc = result.tracks[i];
    const bool low_latency = t.kind == TrackKind::audio && t.monitor && t.low_latency;
    auto dest = bus_position(t, t.output);
    std::uint64_t d = dest ? w.arrival[*dest] : w.master_input_latency;
    tc.output_delay = low_latency ? 0 : clamp_delay(d, w.output_latency[i]);
    std::uint64_t need = std::max(w.post_key[i], tc.output_delay);
    std::size_t send_n = 0;
    for (const TrackSend& s : t.sends) {
      auto b = bus_position(t, s.bus);
      if (!b) continue;
      SendTap st;
      st.delay = low_latency ? 0 : clamp_delay(w.arrival[*b], w.output_latency[i]);
      st.send_index = send_n++;
      need = std::max(need, st.delay);
      tc.send_taps.push_back(st);
    }
    std::string key = "t:" + t.id;
    cache.used_keys.insert(key);
    auto& slot = cache.track_delays[key];
    if (!slot) {
      slot = std::make_shared<Locked<TrackDelay>>();
      slot->value.post_ring = DelayLine::make(need);
      slot->built_len = slot->value.post_ring.len();
    }
    size_track_delay(*slot, need, w.pre_key[i]);
    track_delays[i] = slot;
    tc.track_delay = slot;
    std::vector<std::string> ids;
    if (t.instrument) ids.push_back(t.instrument->id);
    for (const Plugin& p : t.chain) ids.push_back(p.id);
    tc.signature = device_signature(ids);
    tc.chain_input_latency = w.chain_input_latency[i];
    tc.output_latency = w.output_latency[i];
  }

  // 6. Records.
  auto summary = std::make_shared<PdcSummary>();
  for (std::size_t i = 0; i < n; ++i) {
    const Track& t = *order[i];
    TrackCompensation& tc = result.tracks[i];
    summary->tracks.push_back(TrackLatency{t.id, t.name, w.output_latency[i], tc.output_delay});
    for (const DeviceRecord& rec : records[i]) tc.devices.push_back(make_device_comp(rec, cache, track_delays));
    auto dest = bus_position(t, t.output);
    tc.output_tap = tap_state_for(cache, "e:" + t.id + ">" + (dest ? order[*dest]->id : std::string("master")));
    std::size_t k = 0;
    for (const TrackSend& s : t.sends) {
      auto b = bus_position(t, s.bus);
      if (!b) continue;
      tc.send_taps[k].tap = tap_state_for(cache, "e:" + t.id + ">" + order[*b]->id + "#" + std::to_string(k));
      ++k;
    }
  }

  // 7. Master records.
  for (const DeviceRecord& rec : master_records)
    result.master_compensation.push_back(make_device_comp(rec, cache, track_delays));

  // 8. Prune what this build did not use.
  auto prune = [&](auto& map) {
    for (auto it = map.begin(); it != map.end();) {
      if (cache.used_keys.count(it->first) == 0)
        it = map.erase(it);
      else
        ++it;
    }
  };
  prune(cache.track_delays);
  prune(cache.taps);
  prune(cache.tap_delays);
  cache.used_keys.clear();

  // 9. Summary.
  summary->device_latency = std::move(w.latency_map);
  summary->sample_rate = sample_rate;
  summary->total_samples = graph_latency;
  summary->master_input_samples = w.master_input_latency;
  std::vector<std::string> master_ids;
  for (const Plugin& p : project.master.chain) master_ids.push_back(p.id);
  result.master_signature = device_signature(master_ids);
  if (!cache.master_declick) cache.master_declick = std::make_shared<Locked<Declick>>();
  result.master_declick = cache.master_declick;
  result.pdc = std::move(summary);
  result.graph_latency = graph_latency;
  result.master_input_latency = w.master_input_latency;
  return result;
}

}  // namespace

}  // namespace vornell
