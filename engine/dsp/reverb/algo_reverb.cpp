// The algorithmic reverb. The network algorithms set each line's feedback
// gain from its own length so every line falls 60 dB in decay_s, and a
// one-pole low-pass per line whose gain at min(0.45 fs, 8 kHz) makes the
// highs fall that far in a shorter time (damping).
#include "engine/dsp/reverb/algo_reverb.h"

#include <algorithm>
#include <cmath>

#include <immintrin.h>

#include "engine/dsp/modfx/song_time.h"
#include "engine/dsp/param_reader.h"

namespace vornell {

namespace {
constexpr double kTwoPi = 6.28318530717958647692;

void flush_filter(Biquad& b) {
  if (std::abs(b.z1) < 1e-20f && std::abs(b.z2) < 1e-20f) b.z1 = b.z2 = 0.0f;
}

// The classic tank a stretch at a time: each filter runs over the whole
// stretch before the next, which gives every sample the same operations in
// the same order as running them sample by sample (a comb reads the slot it
// then writes, an all-pass too, and none feeds an earlier one), with the
// state in registers and no wrap test per sample.
constexpr std::size_t kClassicStretch = 256;

// One sample's step of a line coefficient's glide toward its target.
inline float glided(float v, float target, float k) { return v + (target - v) * k; }

// |x| < 1e-20 becomes 0, four at a time: the same result as flush_tiny for
// every input, NaN included.
inline __m128 flush_tiny4(__m128 x) {
  const __m128 magnitude = _mm_and_ps(x, _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff)));
  return _mm_and_ps(x, _mm_cmpnlt_ps(magnitude, _mm_set1_ps(1e-20f)));
}

inline void store_lanes(__m128 v, float* a, float* b, float* c, float* d) {
  _mm_store_ss(a, v);
  _mm_store_ss(b, _mm_shuffle_ps(v, v, 1));
  _mm_store_ss(c, _mm_movehl_ps(v, v));
  _mm_store_ss(d, _mm_shuffle_ps(v, v, 3));
}

// One side's eight combs take `in`; their outputs are summed into acc in
// comb order, starting from 0. Each comb's damping state is one lane, so
// the operations per comb and sample are those of CombFilter::process.
void run_comb_bank(CombFilter* c, const float* in, float* acc, std::size_t m, float feedback, float damp1,
                   float damp2) {
  const __m128 d1 = _mm_set1_ps(damp1), d2 = _mm_set1_ps(damp2), fb = _mm_set1_ps(feedback);
  __m128 lo = _mm_setr_ps(c[0].store, c[1].store, c[2].store, c[3].store);
  __m128 hi = _mm_setr_ps(c[4].store, c[5].store, c[6].store, c[7].store);
  std::size_t i = 0;
  while (i < m) {
    std::size_t step = m - i;
    for (int k = 0; k < 8; ++k) step = std::min(step, c[k].buffer.size() - c[k].index);
    float* __restrict p0 = c[0].buffer.data() + c[0].index;
    float* __restrict p1 = c[1].buffer.data() + c[1].index;
    float* __restrict p2 = c[2].buffer.data() + c[2].index;
    float* __restrict p3 = c[3].buffer.data() + c[3].index;
    float* __restrict p4 = c[4].buffer.data() + c[4].index;
    float* __restrict p5 = c[5].buffer.data() + c[5].index;
    float* __restrict p6 = c[6].buffer.data() + c[6].index;
    float* __restrict p7 = c[7].buffer.data() + c[7].index;
    const float* __restrict x = in + i;
    float* __restrict a = acc + i;
    for (std::size_t j = 0; j < step; ++j) {
      const float o0 = p0[j], o1 = p1[j], o2 = p2[j], o3 = p3[j], o4 = p4[j], o5 = p5[j], o6 = p6[j], o7 = p7[j];
      lo = flush_tiny4(_mm_add_ps(_mm_mul_ps(lo, d1), _mm_mul_ps(_mm_setr_ps(o0, o1, o2, o3), d2)));
      hi = flush_tiny4(_mm_add_ps(_mm_mul_ps(hi, d1), _mm_mul_ps(_mm_setr_ps(o4, o5, o6, o7), d2)));
      const __m128 xj = _mm_set1_ps(x[j]);
      store_lanes(flush_tiny4(_mm_add_ps(xj, _mm_mul_ps(lo, fb))), p0 + j, p1 + j, p2 + j, p3 + j);
      store_lanes(flush_tiny4(_mm_add_ps(xj, _mm_mul_ps(hi, fb))), p4 + j, p5 + j, p6 + j, p7 + j);
      float sum = 0.0f;
      sum += o0;
      sum += o1;
      sum += o2;
      sum += o3;
      sum += o4;
      sum += o5;
      sum += o6;
      sum += o7;
      a[j] = sum;
    }
    for (int k = 0; k < 8; ++k) {
      c[k].index += step;
      if (c[k].index >= c[k].buffer.size()) c[k].index = 0;
    }
    i += step;
  }
  alignas(16) float state[8];
  _mm_store_ps(state, lo);
  _mm_store_ps(state + 4, hi);
  for (int k = 0; k < 8; ++k) c[k].store = state[k];
}

// The all-passes in series over a stretch, in place.
void run_allpasses(AllpassFilter* all, int count, float* io, std::size_t m) {
  for (int k = 0; k < count; ++k) {
    AllpassFilter& f = all[k];
    std::size_t i = 0;
    while (i < m) {
      const std::size_t step = std::min(m - i, f.buffer.size() - f.index);
      float* __restrict p = f.buffer.data() + f.index;
      float* __restrict x = io + i;
      std::size_t j = 0;
      for (; j + 4 <= step; j += 4) {
        const __m128 b = _mm_loadu_ps(p + j);
        const __m128 in = _mm_loadu_ps(x + j);
        _mm_storeu_ps(p + j, flush_tiny4(_mm_add_ps(in, _mm_mul_ps(_mm_set1_ps(0.5f), b))));
        _mm_storeu_ps(x + j, _mm_sub_ps(b, in));
      }
      for (; j < step; ++j) {
        const float b = p[j];
        const float in = x[j];
        p[j] = flush_tiny(in + 0.5f * b);
        x[j] = b - in;
      }
      f.index += step;
      if (f.index >= f.buffer.size()) f.index = 0;
      i += step;
    }
  }
}
}  // namespace

const ReverbAlgorithm REVERB_ALGORITHMS[5] = {
    // plate
    {{0, 0, 0, 0, 0, 0, 0, 0},
     {0, 0, 0, 0, 0, 0, 0, 0},
     {11.3f, 13.7f, 17.1f, 19.9f, 23.3f, 27.1f, 29.9f, 33.7f},
     {4.7f, 3.6f, 12.7f, 9.3f},
     0.72f, 0.0f, 0.35f, 0.0f, 0.814f},
    // hall
    {{13, 19, 26, 34, 43, 52, 63, 77},
     {0.8f, 0.7f, 0.65f, 0.55f, 0.5f, 0.42f, 0.35f, 0.28f},
     {29.7f, 37.1f, 41.1f, 47.9f, 53.3f, 59.9f, 67.1f, 73.7f},
     {4.1f, 6.7f, 9.9f, 13.3f},
     0.68f, 0.6f, 0.6f, 0.0f, 1.266f},
    // room
    {{3.1f, 5.3f, 7.9f, 10.7f, 13.9f, 17.3f, 21.7f, 27.1f},
     {1.0f, 0.85f, 0.8f, 0.66f, 0.55f, 0.45f, 0.36f, 0.28f},
     {7.9f, 9.7f, 11.3f, 13.1f, 14.9f, 16.7f, 18.3f, 21.1f},
     {1.3f, 2.1f, 3.3f, 4.7f},
     0.6f, 0.9f, 0.15f, 0.0f, 0.663f},
    // chamber
    {{5, 8.3f, 11.9f, 16.1f, 21.1f, 26.9f, 33.1f, 41.3f},
     {0.9f, 0.8f, 0.72f, 0.62f, 0.52f, 0.43f, 0.35f, 0.27f},
     {13.1f, 15.7f, 18.9f, 21.7f, 24.9f, 27.3f, 31.1f, 34.9f},
     {2.3f, 3.7f, 5.3f, 7.1f},
     0.66f, 0.75f, 0.25f, 0.0f, 0.837f},
    // space
    {{31, 57, 89, 127, 163, 199, 241, 293},
     {0.5f, 0.45f, 0.42f, 0.38f, 0.33f, 0.3f, 0.25f, 0.2f},
     {61.3f, 73.9f, 87.1f, 101.3f, 113.9f, 129.1f, 141.7f, 157.3f},
     {7.3f, 11.9f, 17.1f, 23.7f},
     0.75f, 0.35f, 2.6f, 19.0f, 2.318f},
};

AlgoReverb::AlgoReverb() {
  for (int i = 0; i < 8; ++i) {
    mod_c_[i] = 1.0f;
    mod_s_[i] = 0.0f;
  }
}

void size_classic_network(CombFilter (&combs)[2][8], AllpassFilter (&allpasses)[2][4], float rate) {
  const float scale = rate / 44100.0f;
  for (int ch = 0; ch < 2; ++ch) {
    const float spread = ch == 0 ? 0.0f : kClassicSpread;
    for (int k = 0; k < 8; ++k) {
      combs[ch][k].buffer.assign(std::max<std::size_t>(1, std::size_t((kClassicCombTunings[k] + spread) * scale)), 0.0f);
      combs[ch][k].index = 0;
      combs[ch][k].store = 0.0f;
    }
    for (int k = 0; k < 4; ++k) {
      allpasses[ch][k].buffer.assign(
          std::max<std::size_t>(1, std::size_t((kClassicAllpassTunings[k] + spread) * scale)), 0.0f);
      allpasses[ch][k].index = 0;
    }
  }
}

namespace {
double predelay_seconds(double sync, double ms, double bpm) {
  return sync > 0.0 ? sync * 60.0 / finite_bpm(bpm) : ms * 0.001;
}

// The classic tank's comb loop: its damping low-pass times its feedback,
// over a comb of 1378 samples at 44.1 kHz.
double classic_decay_at(float size, float damping, float rate, double f) {
  const double p1 = std::clamp(double(damping), 0.0, 1.0) * 0.4;
  double q = (1.0 - p1) / std::sqrt(p1 * p1 + 1.0 - 2.0 * p1 * std::cos(kTwoPi * f / double(rate))) *
             (std::clamp(double(size), 0.0, 1.0) * 0.28 + 0.7);
  q = std::clamp(q, 0.001, 0.9995);
  return -3.0 * (1378.0 / 44100.0) / std::log10(q);
}
}  // namespace

ReverbLineDesign reverb_line_design(uint32_t algorithm, int i, float size, float damping, float decay_s,
                                    float rate) {
  const ReverbAlgorithm& row = REVERB_ALGORITHMS[std::clamp<uint32_t>(algorithm, 1, 5) - 1];
  const bool space = algorithm == 5;
  const float s0 = std::clamp(size, 0.0f, 1.0f) + 0.5f;
  const float maxlen = 0.26f * rate - 200.0f;
  const double cw = std::cos(kTwoPi * std::min(0.45 * double(rate), 8000.0) / double(rate));
  const double ratio = 1.0 / (1.0 - 0.85 * std::min(double(damping), 1.0)) - 1.0;
  ReverbLineDesign d;
  d.len = std::min(row.line_ms[i] * s0 * 0.001f * rate, maxlen);
  d.extra = space ? row.space_allpass_ms * (0.8f + 0.05f * float(i)) * std::min(s0, 1.0f) * 0.001f * rate : 0.0f;
  const double x = -3.0 * double(d.len + d.extra) / (double(decay_s) * double(rate));
  d.gain = float(std::pow(10.0, x));
  if (damping >= 0.001f) {
    const double h = std::clamp(std::pow(10.0, x * ratio), 1e-4, 0.99999);
    const double v = 1.0 - cw * h * h, w = 1.0 - h * h;
    d.damp = float(std::clamp((v - std::sqrt(std::max(v * v - w * w, 0.0))) / w, 0.0, 0.999));
  }
  return d;
}

double reverb_decay_at(const ParamMap& params, float rate, double f) {
  const ParamReader p(params, "reverb");
  const bool has_algo = params.find(std::string_view("algo")) != params.end();
  const uint32_t algo = has_algo ? uint32_t(std::clamp(int(round_half_away(p.get64("algo"))), 0, 5)) : 0u;
  if (algo == 0) return classic_decay_at(p.get("size"), p.get("damping"), rate, f);
  const float decay = std::max(p.get("decay_s"), 0.05f);
  const double w = kTwoPi * f / double(rate);
  double sum = 0;
  for (int i = 0; i < 8; ++i) {
    const ReverbLineDesign d = reverb_line_design(algo, i, p.get("size"), p.get("damping"), decay, rate);
    const double lp = (1.0 - d.damp) / std::sqrt(1.0 - 2.0 * d.damp * std::cos(w) + double(d.damp) * d.damp);
    const double loop = std::clamp(double(d.gain) * lp, 1e-9, 0.999999);
    sum += -3.0 * double(d.len + d.extra) / double(rate) / std::log10(loop);
  }
  return sum / 8.0;
}

double reverb_predelay_seconds(const ParamMap& params, double bpm) {
  const ParamReader p(params, "reverb");
  return predelay_seconds(p.get("predelay_sync"), p.get("predelay_ms"), bpm);
}

void AlgoReverb::prepare(float sample_rate, std::size_t) {
  rate_ = sample_rate > 0.0f && std::isfinite(sample_rate) ? sample_rate : 48000.0f;
  size_classic_network(combs_, allpasses_, rate_);
  const std::size_t tank = std::size_t(0.26 * double(rate_)) + 8;
  for (auto& l : lines_) l.buf.assign(tank, 0.0f);
  for (auto& l : space_lines_) l.buf.assign(tank, 0.0f);
  for (auto& side : diffusers_)
    for (auto& l : side) l.buf.assign(tank, 0.0f);
  const std::size_t pre = std::max<std::size_t>(std::size_t(2.2 * double(rate_)), 8);
  for (auto& l : predelay_) l.buf.assign(pre, 0.0f);
  tank_pos_ = predelay_pos_ = 0;
  for (int i = 0; i < 8; ++i) {
    mod_c_[i] = std::cos(0.77f * float(i));
    mod_s_[i] = std::sin(0.77f * float(i));
  }
  size_.coeff = SmoothedValue::coefficient(0.25f, rate_);
  predelay_s_.coeff = SmoothedValue::coefficient(0.15f, rate_);
  line_k_ = SmoothedValue::coefficient(0.03f, rate_);
  for (SmoothedValue* s : {&mod_depth_, &early_, &width_, &mix_, &duck_}) s->coeff = line_k_;
  duck_c_[0] = one_pole(0.0005f, rate_);
  duck_c_[1] = one_pole(0.04f, rate_);
  duck_c_[2] = one_pole(0.008f, rate_);
  duck_c_[3] = one_pole(0.25f, rate_);
  for (float& d : damp_state_) d = 0.0f;
  meters_.prepare(rate_);
}

void AlgoReverb::set_params(const ParamMap& params) {
  const ParamReader p(params, "reverb");
  size_.set_target(p.get("size"));
  damping_ = p.get("damping");
  predelay_ms_ = p.get("predelay_ms");
  const float low_cut = p.get("low_cut"), high_cut = p.get("high_cut");
  for (int ch = 0; ch < 2; ++ch) {
    low_cut_[ch].c = design_biquad(FilterKind::HighPass, rate_, low_cut, 0.707f, 0.0f);
    high_cut_[ch].c = design_biquad(FilterKind::LowPass, rate_, high_cut, 0.707f, 0.0f);
  }
  high_cut_on_ = high_cut < 19990.0f;
  width_.set_target(p.get("width"));
  mix_.set_target(p.get("mix"));
  // Without an `algo` entry the reverb is the classic one, as projects saved
  // before the other algorithms existed expect.
  const bool has_algo = params.find(std::string_view("algo")) != params.end();
  algorithm_target_ = has_algo ? uint32_t(std::clamp(int(round_half_away(p.get64("algo"))), 0, 5)) : 0u;
  if (!processed_) algorithm_ = algorithm_target_;
  decay_s_ = std::max(p.get("decay_s"), 0.05f);
  predelay_sync_ = p.get("predelay_sync");
  mod_depth_.set_target(p.get("mod_depth"));
  mod_rate_ = p.get("mod_rate");
  early_.set_target(p.get("early"));
  duck_.set_target(p.get("duck"));
}

void AlgoReverb::clear_tank() {
  for (auto& side : combs_)
    for (auto& c : side) c.clear();
  for (auto& side : allpasses_)
    for (auto& a : side) a.clear();
  for (auto& l : lines_) std::fill(l.buf.begin(), l.buf.end(), 0.0f);
  for (auto& l : space_lines_) std::fill(l.buf.begin(), l.buf.end(), 0.0f);
  for (auto& side : diffusers_)
    for (auto& l : side) std::fill(l.buf.begin(), l.buf.end(), 0.0f);
  for (float& d : damp_state_) d = 0.0f;
  for (Biquad* b : {&low_cut_[0], &low_cut_[1], &high_cut_[0], &high_cut_[1]}) b->clear();
}

void AlgoReverb::reset() {
  clear_tank();
  for (auto& l : predelay_) std::fill(l.buf.begin(), l.buf.end(), 0.0f);
  duck_env_ = duck_db_ = 0.0f;
  algorithm_ = algorithm_target_;
  fade_ = 1.0f;
  snap_ = true;
  for (int i = 0; i < 8; ++i) {
    mod_c_[i] = std::cos(0.77f * float(i));
    mod_s_[i] = std::sin(0.77f * float(i));
  }
  for (SmoothedValue* s : {&size_, &mod_depth_, &early_, &width_, &mix_, &duck_}) s->reset();
  predelay_s_.reset();
  predelay_s_.primed = false;
  counter_ = 0;
  for (float& d : line_damp_) d = 0.0f;
  tank_pos_ = predelay_pos_ = 0;
}

void AlgoReverb::process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) {
  if (predelay_[0].buf.empty()) return;
  processed_ = true;
  const std::size_t n = std::min(left.size(), right.size());
  const float rate = rate_;
  const std::size_t P = predelay_[0].buf.size();

  // Pre-delay.
  const double seconds = predelay_seconds(predelay_sync_, predelay_ms_, ctx.bpm);
  const double pmax = 0.7 * double(P);
  double pd_target = seconds * double(rate);
  pd_target = std::isnan(pd_target) ? 1.0 : std::clamp(pd_target, 1.0, pmax);
  predelay_target_ = float(pd_target);
  predelay_s_.set_target(predelay_target_);

  if (algorithm_target_ != algorithm_ && fade_ >= 1.0f) fade_ = 0.999f;

  // Block constants of the network.
  const ReverbAlgorithm& row = this->row();
  const bool space = algorithm_ == 5;
  for (int i = 0; i < 8; ++i) {
    const ReverbLineDesign d = reverb_line_design(algorithm_ == 0 ? 1 : algorithm_, i, size_.target, damping_, decay_s_, rate);
    target_len_[i] = d.len;
    target_gain_[i] = d.gain;
    target_damp_[i] = d.damp;
  }
  if (line_len_[0] == 0.0f || snap_) {
    for (int i = 0; i < 8; ++i) {
      line_len_[i] = target_len_[i];
      line_gain_[i] = target_gain_[i];
      line_damp_[i] = target_damp_[i];
    }
    snap_ = false;
  }
  const float depth_scale = row.mod_depth_ms * 0.001f * rate;
  const float delta = float(double(mod_rate_) * kTwoPi / double(rate));
  const float rot_c = algorithm_ == 0 ? 1.0f : std::cos(delta);
  const float rot_s = algorithm_ == 0 ? 0.0f : std::sin(delta);
  std::size_t classic_d;
  if (predelay_sync_ > 0.0f) {
    classic_d = std::size_t(predelay_target_);
  } else {
    const double t = std::trunc(double(predelay_ms_) * 0.001 * double(rate));
    classic_d = std::size_t(std::min(std::max(t, 1.0), double(P - 1)));
  }
  classic_d = std::clamp<std::size_t>(classic_d, 1, P - 1);
  const float feedback = size_.target * 0.28f + 0.7f;
  const float damp1 = damping_ * 0.4f, damp2 = 1.0f - damp1;
  const float fade_step = 1.0f / (0.015f * rate);
  const float len_k = 0.12f * line_k_;
  const std::size_t tank_len = lines_[0].buf.size();
  const float to_samples = 0.001f * rate;

  if (algorithm_ == 0 && algorithm_target_ == 0) {
    process_classic(left, right, n, classic_d, feedback, damp1, damp2, fade_step, tank_len);
    finish_block();
    return;
  }

  for (std::size_t i = 0; i < n; ++i) {
    const float xl = left[i], xr = right[i];
    const float pd = predelay_s_.step();
    const float size = size_.step();
    for (int k = 0; k < 8; ++k) {
      line_len_[k] = glided(line_len_[k], target_len_[k], len_k);
      line_gain_[k] = glided(line_gain_[k], target_gain_[k], line_k_);
      line_damp_[k] = glided(line_damp_[k], target_damp_[k], line_k_);
    }
    const float mod_depth = mod_depth_.step(), early = early_.step(), width = width_.step();
    const float mix = mix_.step(), duck = duck_.step();
    const float s = std::clamp(size, 0.0f, 1.0f) + 0.5f;

    if (fade_ < 1.0f) {
      if (algorithm_target_ != algorithm_) {
        fade_ -= fade_step;
        if (fade_ <= 0.0f) {
          fade_ = 0.0f;
          algorithm_ = algorithm_target_;
          clear_tank();
          snap_ = true;
        }
      } else {
        fade_ = std::min(fade_ + fade_step, 1.0f);
      }
    }

    float wl, wr;
    const float half_w = 0.5f * width;
    if (algorithm_ == 0) {
      std::vector<float>& pre = predelay_[0].buf;
      const float x = (xl + xr) * 0.015f;
      std::size_t at = predelay_pos_ + P - classic_d;
      if (at >= P) at -= P;
      const float r = pre[at];
      pre[predelay_pos_] = x;
      float sum[2] = {0.0f, 0.0f};
      for (int ch = 0; ch < 2; ++ch) {
        for (CombFilter& c : combs_[ch]) sum[ch] += c.process(r, feedback, damp1, damp2);
        for (AllpassFilter& a : allpasses_[ch]) sum[ch] = a.process(sum[ch]);
      }
      const float L = low_cut_[0].process(sum[0]);
      const float R = low_cut_[1].process(sum[1]);
      wl = 3.0f * ((0.5f + half_w) * L + (0.5f - half_w) * R);
      wr = 3.0f * ((0.5f + half_w) * R + (0.5f - half_w) * L);
    } else {
      predelay_[0].buf[predelay_pos_] = xl;
      predelay_[1].buf[predelay_pos_] = xr;
      const float dry_l = predelay_[0].read(predelay_pos_, pd);
      const float dry_r = predelay_[1].read(predelay_pos_, pd);
      float early_l = 0.0f, early_r = 0.0f;
      if (algorithm_ >= 2) {
        for (int j = 0; j < 8; ++j) {
          const float T = row.early_ms[j] * s * to_samples + pd;
          const float g = row.early_gain[j];
          if (j % 2 == 0) {
            early_l += g * predelay_[0].read(predelay_pos_, T);
            early_r += 0.6f * g * predelay_[1].read(predelay_pos_, 1.07f * T);
          } else {
            early_r += g * predelay_[1].read(predelay_pos_, T);
            early_l += 0.6f * g * predelay_[0].read(predelay_pos_, 1.07f * T);
          }
        }
      }
      float a = dry_l, b = dry_r;
      const float g = row.diffusion;
      for (int k = 0; k < 4; ++k) {
        const float T = row.diffuser_ms[k] * s * to_samples;
        const float yl = diffusers_[0][k].read_whole(tank_pos_, T);
        const float vl = flush_tiny(a + g * yl);
        diffusers_[0][k].buf[tank_pos_] = vl;
        a = yl - g * vl;
        const float yr = diffusers_[1][k].read_whole(tank_pos_, 1.071f * T);
        const float vr = flush_tiny(b + g * yr);
        diffusers_[1][k].buf[tank_pos_] = vr;
        b = yr - g * vr;
      }
      const float m = mod_depth * depth_scale;
      // Below a thousandth of a sample the movement is inaudible: still lines.
      const bool moving = m > 1e-3f;
      float o[8];
      float mean = 0.0f;
      for (int k = 0; k < 8; ++k) {
        const float c = mod_c_[k];
        float y = moving ? lines_[k].read_cubic(tank_pos_, (1.0f + 0.25f * c) * mod_s_[k] * m + line_len_[k])
                         : lines_[k].read_whole(tank_pos_, line_len_[k]);
        if (space) {
          const float T2 = (0.8f + 0.05f * float(k)) * row.space_allpass_ms * std::min(s, 1.0f) * to_samples +
                           0.3f * m * c;
          const float z = moving ? space_lines_[k].read_cubic(tank_pos_, T2) : space_lines_[k].read_whole(tank_pos_, T2);
          const float v = flush_tiny(y + 0.6f * z);
          space_lines_[k].buf[tank_pos_] = v;
          y = z - 0.6f * v;
        }
        damp_state_[k] = flush_tiny(line_damp_[k] * damp_state_[k] + (1.0f - line_damp_[k]) * y);
        o[k] = damp_state_[k] * line_gain_[k];
        mean += o[k];
      }
      mean *= 0.25f;
      for (int k = 0; k < 8; ++k) lines_[k].buf[tank_pos_] = flush_tiny(o[k] - mean + (k % 2 == 0 ? a : b));
      const float tank_l = o[0] + o[1] - o[2] + o[3] - o[4] - o[5] + o[6] - o[7];
      const float tank_r = o[0] - o[1] + o[2] + o[3] - o[4] + o[5] - o[6] - o[7];
      const float we = std::min(2.0f * early, 1.0f) * row.early_level;
      const float wt = std::min(2.0f * (1.0f - early), 1.0f) * row.output_level;
      const float pre_l = 0.5f * row.output_level * we * early_l + 0.5f * wt * tank_l;
      const float pre_r = 0.5f * row.output_level * we * early_r + 0.5f * wt * tank_r;
      const float L = low_cut_[0].process(pre_l);
      const float R = low_cut_[1].process(pre_r);
      for (int k = 0; k < 8; ++k) {
        const float c = mod_c_[k], sn = mod_s_[k];
        const float f = k % 2 == 0 ? 1.0f : 1.13f;
        mod_c_[k] = c * rot_c - f * sn * rot_s;
        mod_s_[k] = sn * rot_c + f * c * rot_s;
      }
      if ((++counter_ & 0xFFu) == 0) {
        for (int k = 0; k < 8; ++k) {
          const float len = std::max(std::sqrt(mod_c_[k] * mod_c_[k] + mod_s_[k] * mod_s_[k]), 1e-6f);
          mod_c_[k] /= len;
          mod_s_[k] /= len;
        }
      }
      wl = (0.5f + half_w) * L + (0.5f - half_w) * R;
      wr = (0.5f + half_w) * R + (0.5f - half_w) * L;
    }
    if (++predelay_pos_ >= P) predelay_pos_ = 0;
    if (++tank_pos_ >= tank_len) tank_pos_ = 0;
    if (high_cut_on_) {
      wl = high_cut_[0].process(wl);
      wr = high_cut_[1].process(wr);
    }
    const float peak = stereo_peak(xl, xr);
    const float G = std::min(fade_, 1.0f) * duck_gain(duck, peak, duck_env_, duck_db_);
    const float out_l = flush_tiny(wl * G), out_r = flush_tiny(wr * G);
    meters_.publish(0, peak);
    meters_.publish(1, stereo_peak(out_l, out_r));
    left[i] = xl * (1.0f - mix) + out_l * mix;
    right[i] = xr * (1.0f - mix) + out_r * mix;
  }
  finish_block();
}

void AlgoReverb::process_classic(std::span<float> left, std::span<float> right, std::size_t n, std::size_t classic_d,
                                 float feedback, float damp1, float damp2, float fade_step, std::size_t tank_len) {
  std::vector<float>& pre = predelay_[0].buf;
  const std::size_t P = pre.size();
  float r[kClassicStretch], sum_l[kClassicStretch], sum_r[kClassicStretch];
  // The glides and line coefficients step every sample whichever algorithm
  // plays, so that a later switch finds them where it would have.
  SmoothedValue predelay_s = predelay_s_, size = size_, mod_depth = mod_depth_, early = early_, width = width_,
                mix = mix_, duck = duck_;
  float line_len[8], line_gain[8], line_damp[8], target_len[8], target_gain[8], target_damp[8];
  for (int k = 0; k < 8; ++k) {
    line_len[k] = line_len_[k], line_gain[k] = line_gain_[k], line_damp[k] = line_damp_[k];
    target_len[k] = target_len_[k], target_gain[k] = target_gain_[k], target_damp[k] = target_damp_[k];
  }
  const float line_k = line_k_, len_k = 0.12f * line_k_;
  float fade = fade_;
  Biquad low_l = low_cut_[0], low_r = low_cut_[1], high_l = high_cut_[0], high_r = high_cut_[1];
  float duck_env = duck_env_, duck_db = duck_db_;
  // Once no glide moves any more, a block skips their steps.
  bool settled = true;
  for (const SmoothedValue* v : {&predelay_s, &size, &mod_depth, &early, &width, &mix, &duck})
    settled = settled && v->settled();
  for (int k = 0; k < 8; ++k) {
    settled = settled && glided(line_len[k], target_len[k], len_k) == line_len[k] &&
              glided(line_gain[k], target_gain[k], line_k) == line_gain[k] &&
              glided(line_damp[k], target_damp[k], line_k) == line_damp[k];
  }
  DeviceMeterSet::BlockMeter in_meter = meters_.block_meter(0), out_meter = meters_.block_meter(1);

  for (std::size_t i0 = 0; i0 < n; i0 += kClassicStretch) {
    const std::size_t m = std::min(kClassicStretch, n - i0);
    const float* xl_in = left.data() + i0;
    const float* xr_in = right.data() + i0;
    std::size_t pos = predelay_pos_;
    for (std::size_t j = 0; j < m; ++j) {
      std::size_t at = pos + P - classic_d;
      if (at >= P) at -= P;
      r[j] = pre[at];
      pre[pos] = (xl_in[j] + xr_in[j]) * 0.015f;
      if (++pos >= P) pos = 0;
    }
    predelay_pos_ = pos;
    tank_pos_ = (tank_pos_ + m) % tank_len;
    for (int ch = 0; ch < 2; ++ch) {
      float* acc = ch == 0 ? sum_l : sum_r;
      run_comb_bank(combs_[ch], r, acc, m, feedback, damp1, damp2);
      run_allpasses(allpasses_[ch], 4, acc, m);
    }
    for (std::size_t j = 0; j < m; ++j) {
      const std::size_t i = i0 + j;
      const float xl = left[i], xr = right[i];
      if (!settled) {
        predelay_s.step();
        size.step();
        for (int k = 0; k < 8; ++k) {
          line_len[k] = glided(line_len[k], target_len[k], len_k);
          line_gain[k] = glided(line_gain[k], target_gain[k], line_k);
          line_damp[k] = glided(line_damp[k], target_damp[k], line_k);
        }
        mod_depth.step();
        early.step();
        width.step();
        mix.step();
        duck.step();
      }
      const float w = width.current, mx = mix.current, dk = duck.current;
      if (fade < 1.0f) fade = std::min(fade + fade_step, 1.0f);
      const float half_w = 0.5f * w;
      const float L = low_l.process(sum_l[j]);
      const float R = low_r.process(sum_r[j]);
      float wl = 3.0f * ((0.5f + half_w) * L + (0.5f - half_w) * R);
      float wr = 3.0f * ((0.5f + half_w) * R + (0.5f - half_w) * L);
      if (high_cut_on_) {
        wl = high_l.process(wl);
        wr = high_r.process(wr);
      }
      const float peak = stereo_peak(xl, xr);
      const float G = std::min(fade, 1.0f) * duck_gain(dk, peak, duck_env, duck_db);
      const float out_l = flush_tiny(wl * G), out_r = flush_tiny(wr * G);
      in_meter.publish(peak);
      out_meter.publish(stereo_peak(out_l, out_r));
      left[i] = xl * (1.0f - mx) + out_l * mx;
      right[i] = xr * (1.0f - mx) + out_r * mx;
    }
  }
  meters_.keep(0, in_meter);
  meters_.keep(1, out_meter);

  predelay_s_ = predelay_s, size_ = size, mod_depth_ = mod_depth, early_ = early, width_ = width, mix_ = mix,
  duck_ = duck;
  for (int k = 0; k < 8; ++k) line_len_[k] = line_len[k], line_gain_[k] = line_gain[k], line_damp_[k] = line_damp[k];
  fade_ = fade;
  low_cut_[0] = low_l, low_cut_[1] = low_r, high_cut_[0] = high_l, high_cut_[1] = high_r;
  duck_env_ = duck_env, duck_db_ = duck_db;
}

float AlgoReverb::duck_gain(float duck, float peak, float& env, float& db) const {
  if (duck <= 1e-4f && db < 0.001f) {
    env = db = 0.0f;
    return 1.0f;
  }
  env = flush_tiny((env - peak) * (peak > env ? duck_c_[0] : duck_c_[1]) + peak);
  const float target = duck * 24.0f * std::clamp((gain_to_db(env) + 45.0f) / 20.0f, 0.0f, 1.0f);
  db = flush_tiny((db - target) * (db < target ? duck_c_[2] : duck_c_[3]) + target);
  return std::pow(10.0f, -db / 20.0f);
}

void AlgoReverb::finish_block() {
  const float rate = rate_;
  for (Biquad* b : {&low_cut_[0], &low_cut_[1], &high_cut_[0], &high_cut_[1]}) flush_filter(*b);
  meters_.set_value(0, duck_db_);
  meters_.set_value(1, float(std::atan2(double(mod_s_[0]), double(mod_c_[0])) / kTwoPi + 0.5));
  meters_.set_value(2, float(algorithm_));
  if (algorithm_ != 0) {
    meters_.set_value(3, decay_s_);
  } else {
    meters_.set_value(3, float(classic_decay_at(size_.target, damping_, rate, std::min(500.0, 0.49 * double(rate)))));
  }
}

}  // namespace vornell
