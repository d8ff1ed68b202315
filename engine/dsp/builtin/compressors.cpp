// Compressor, FET, opto and bus compressors.
#include <algorithm>
#include <cmath>

#include "engine/dsp/builtin/dynamics.h"
#include "engine/dsp/param_reader.h"

namespace vornell {

namespace {
bool key_usable(const ProcessContext& ctx, std::size_t n) {
  return ctx.sidechain && ctx.sidechain->left.size() >= n && ctx.sidechain->right.size() >= n;
}

}  // namespace

// ---------------------------------------------------------------- Compressor

Compressor::Compressor() = default;

void Compressor::prepare(float sample_rate, std::size_t) {
  rate_ = sample_rate;
  makeup_.coeff = SmoothedValue::coefficient(kGainGlideSeconds, rate_);
  meters_.prepare(sample_rate);
}

void Compressor::set_params(const ParamMap& params) {
  const ParamReader p(params, "compressor");
  threshold_ = p.get("threshold_db");
  ratio_ = std::max(p.get("ratio"), 1.0f);
  attack_c_ = one_pole(std::max(p.get("attack_ms"), 0.01f) / 1000.0f, rate_);
  release_c_ = one_pole(std::max(p.get("release_ms"), 0.01f) / 1000.0f, rate_);
  knee_ = p.get("knee_db");
  makeup_.set_target(db_to_gain(p.get("makeup_db")));
  mix_ = p.get("mix");
  range_ = std::max(p.get("range_db"), 0.0f);
  const float hpf = p.get("key_hpf_hz");
  key_filter_on_ = hpf > 20.5f;
  const BiquadCoeffs c = design_biquad(FilterKind::HighPass, rate_, hpf, 0.707f, 0.0f);
  key_l_.c = c;
  key_r_.c = c;
  key_listen_ = p.on("key_listen");
}

void Compressor::process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) {
  const std::size_t n = std::min(left.size(), right.size());
  const bool keyed = key_usable(ctx, n);
  const float slope = 1.0f - 1.0f / ratio_;
  const float quiet = no_reduction_below(threshold_, knee_);
  const bool makeup_settled = makeup_.settled();
  DeviceMeterSet::BlockMeter in_meter = meters_.block_meter(0), out_meter = meters_.block_meter(1),
                             gr_meter = meters_.block_meter(2), key_meter = meters_.block_meter(3);
  float envelope = envelope_;
  for (std::size_t i = 0; i < n; ++i) {
    const float L = left[i], R = right[i];
    float dl = keyed ? ctx.sidechain->left[i] : L;
    float dr = keyed ? ctx.sidechain->right[i] : R;
    if (key_filter_on_) {
      dl = key_l_.process(dl);
      dr = key_r_.process(dr);
    }
    in_meter.publish(stereo_peak(L, R));
    const float level = stereo_peak(dl, dr);
    key_meter.publish(keyed ? level : 0.0f);
    float gr = 0.0f;
    if (!(level <= quiet)) {
      const float over = gain_to_db(level) - threshold_;
      gr = knee_curve(over, slope, knee_);
      if (!std::isnan(range_)) gr = std::min(gr, range_);
    }
    const float c = gr > envelope ? attack_c_ : release_c_;
    envelope = (envelope - gr) * c + gr;
    const float makeup = makeup_settled ? makeup_.current : makeup_.step();
    float ol, orr;
    if (key_listen_) {
      ol = dl;
      orr = dr;
    } else {
      // 10^(-0) is exactly 1.
      const float g = (envelope == 0.0f ? 1.0f : std::pow(10.0f, -envelope / 20.0f)) * makeup;
      ol = L * g * mix_ + L * (1.0f - mix_);
      orr = R * g * mix_ + R * (1.0f - mix_);
    }
    left[i] = ol;
    right[i] = orr;
    out_meter.publish(stereo_peak(ol, orr));
    gr_meter.publish(envelope);
  }
  envelope_ = envelope;
  meters_.keep(0, in_meter);
  meters_.keep(1, out_meter);
  meters_.keep(2, gr_meter);
  meters_.keep(3, key_meter);
  meters_.set_value(0, envelope_);
  meters_.set_value(1, keyed ? 1.0f : 0.0f);
}

void Compressor::reset() {
  envelope_ = 0.0f;
  makeup_.reset();
  key_l_.clear();
  key_r_.clear();
}

// ------------------------------------------------------------ FetCompressor

FetCompressor::FetCompressor() = default;

void FetCompressor::compute_coefficients() {
  auto coef = [&](float ms) { return one_pole(std::max(ms, 0.01f) / 1000.0f, rate_); };
  c_attack_ = coef(attack_us_ / 1000.0f);
  c_release_ = coef(release_ms_);
  c_all_attack_ = coef(attack_us_ / 1000.0f * 2.5f + 0.15f);
  c_all_release_ = coef(release_ms_ * 0.55f);
}

void FetCompressor::prepare(float sample_rate, std::size_t) {
  rate_ = sample_rate;
  const float s = 1.0f - std::exp(-1.0f / (0.02f * rate_));
  for (Glide* g : {&input_, &output_, &mix_, &slope_, &knee_, &all_}) g->smoothing = s;
  dc_r_ = std::exp(-10.0f * 3.14159265358979f / rate_);
  dc_x1_[0] = dc_x1_[1] = dc_y1_[0] = dc_y1_[1] = 0.0f;
  compute_coefficients();
  meters_.prepare(rate_);
  snapped_ = false;
}

void FetCompressor::set_params(const ParamMap& params) {
  const ParamReader p(params, "fet");
  input_.target = db_to_gain(p.get("input_db"));
  output_.target = db_to_gain(p.get("output_db"));
  attack_us_ = std::clamp(p.get("attack_us"), 20.0f, 800.0f);
  release_ms_ = std::clamp(p.get("release_ms"), 50.0f, 1100.0f);
  const float r = fet_snapped_ratio(p.get64("ratio"));
  slope_.target = 1.0f - 1.0f / r;
  knee_.target = r == 4.0f ? 6.0f : r == 8.0f ? 4.0f : r == 12.0f ? 3.0f : 2.0f;
  all_.target = p.on("all") ? 1.0f : 0.0f;
  mix_.target = std::clamp(p.get("mix"), 0.0f, 1.0f);
  compute_coefficients();
  if (!snapped_) {
    for (Glide* g : {&input_, &output_, &mix_, &slope_, &knee_, &all_}) g->snap();
    snapped_ = true;
  }
}

void FetCompressor::process(std::span<float> left, std::span<float> right, const ProcessContext&) {
  const std::size_t n = std::min(left.size(), right.size());
  float colour = 0.0f;
  for (std::size_t i = 0; i < n; ++i) {
    for (Glide* g : {&input_, &output_, &mix_, &slope_, &knee_, &all_}) g->step();
    const float dry[2] = {left[i], right[i]};
    const float d[2] = {dry[0] * input_.current, dry[1] * input_.current};
    const float m = stereo_peak(d[0], d[1]);
    meters_.publish(0, m);
    const float over = gain_to_db(m) + 10.0f;
    float w = knee_curve(over, slope_.current, knee_.current);
    const float a = all_.current;
    if (a > 0.0f) {
      const float o1 = over + 3.0f;
      const float part1 = 2.0f * std::abs(o1) <= 10.0f ? 0.75f * (o1 + 5.0f) * (o1 + 5.0f) / 20.0f
                          : o1 > 0.0f                   ? 0.75f * o1
                                                        : 0.0f;
      const float o2 = over - 3.0f;
      const float part2 = 2.0f * std::abs(o2) <= 6.0f ? (o2 + 3.0f) * (o2 + 3.0f) / 12.0f : std::max(o2, 0.0f);
      w = w + (part1 + 0.37f * part2 - w) * a;
    }
    const float c = envelope_ < w ? c_attack_ + (c_all_attack_ - c_attack_) * a
                                  : c_release_ + (c_all_release_ - c_release_) * a;
    envelope_ = (envelope_ - w) * c + w;
    if (envelope_ < 1e-6f) envelope_ = 0.0f;
    const float gain = std::pow(10.0f, -envelope_ / 20.0f);
    const float bias = 0.08f * a + 0.12f;
    const float k = std::min(0.035f * envelope_ + 0.12f, 0.9f) + 0.5f * a;
    const float tb = std::tanh(bias);
    float res[2];
    for (int ch = 0; ch < 2; ++ch) {
      const float y = d[ch] * gain;
      const float shaped = (1.2589254f / k) * (std::tanh(bias + k * y / 1.2589254f) - tb) / (1.0f - tb * tb);
      const float out = flush_tiny(shaped - dc_x1_[ch] + dc_r_ * dc_y1_[ch]);
      dc_x1_[ch] = shaped;
      dc_y1_[ch] = out;
      res[ch] = (output_.current * out - dry[ch]) * mix_.current + dry[ch];
    }
    left[i] = res[0];
    right[i] = res[1];
    meters_.publish(1, stereo_peak(res[0], res[1]));
    meters_.publish(2, envelope_);
    colour = std::clamp((k - 0.12f) / 1.28f, 0.0f, 1.0f);
  }
  meters_.set_value(0, envelope_);
  meters_.set_value(1, n ? colour : 0.0f);
  meters_.set_value(2, all_.current);
}

void FetCompressor::reset() {
  envelope_ = 0.0f;
  dc_x1_[0] = dc_x1_[1] = dc_y1_[0] = dc_y1_[1] = 0.0f;
}

// ----------------------------------------------------------- OptoCompressor

OptoCompressor::OptoCompressor() = default;

void OptoCompressor::prepare(float sample_rate, std::size_t) {
  rate_ = sample_rate;
  const float times[7] = {0.0005f, 0.015f, 0.010f, 0.060f, 0.8f, 3.0f, 8.0f};
  for (int i = 0; i < 7; ++i) c_[i] = one_pole(times[i], rate_);
  const float s = 1.0f - std::exp(-1.0f / (0.025f * rate_));
  for (Glide* g : {&threshold_, &gain_, &mix_, &warmth_, &limit_}) g->smoothing = s;
  dc_r_ = std::exp(-10.0f * 3.14159265358979f / rate_);
  dc_x1_[0] = dc_x1_[1] = dc_y1_[0] = dc_y1_[1] = 0.0f;
  meters_.prepare(rate_);
  snapped_ = false;
}

void OptoCompressor::set_params(const ParamMap& params) {
  const ParamReader p(params, "opto");
  threshold_.target = 6.0f - 52.0f * std::clamp(p.get("peak_reduction"), 0.0f, 1.0f);
  gain_.target = db_to_gain(p.get("gain_db"));
  limit_.target = p.on("limit") ? 1.0f : 0.0f;
  warmth_.target = std::clamp(p.get("warmth"), 0.0f, 1.0f);
  mix_.target = std::clamp(p.get("mix"), 0.0f, 1.0f);
  if (!snapped_) {
    for (Glide* g : {&threshold_, &gain_, &mix_, &warmth_, &limit_}) g->snap();
    snapped_ = true;
  }
}

void OptoCompressor::process(std::span<float> left, std::span<float> right, const ProcessContext&) {
  const std::size_t n = std::min(left.size(), right.size());
  const float slow_release = one_pole(std::max(1.0f + 4.0f * std::clamp(work_, 0.0f, 1.0f), 0.00001f), rate_);
  for (std::size_t i = 0; i < n; ++i) {
    for (Glide* g : {&threshold_, &gain_, &mix_, &warmth_, &limit_}) g->step();
    const float x[2] = {left[i], right[i]};
    const float level = stereo_peak(x[0], x[1]);
    meters_.publish(0, level);
    const float q = std::clamp(limit_.current, 0.0f, 1.0f);
    const float slope = 0.25f * q + 0.667f;
    const float knee = 12.0f - 7.0f * q;
    {
      const float c = detector_ < level ? c_[0] : c_[1];
      detector_ = (detector_ - level) * c + level;
      if (detector_ < 1e-9f) detector_ = 0.0f;
    }
    const float over = gain_to_db(detector_) - threshold_.current;
    const float gr = knee_curve(over, slope, knee);
    {
      const float c = gr > fast_ ? c_[2] : c_[3];
      fast_ = (fast_ - gr) * c + gr;
      if (fast_ < 1e-6f) fast_ = 0.0f;
    }
    {
      const float c = gr > slow_ ? c_[4] : slow_release;
      slow_ = (slow_ - gr) * c + gr;
      if (slow_ < 1e-6f) slow_ = 0.0f;
    }
    if (gr > 1.0f) {
      const float target = std::min(gr / 12.0f, 1.0f);
      if (work_ < target) work_ = (work_ - target) * c_[5] + target;
    } else {
      work_ *= c_[6];
      if (work_ < 1e-6f) work_ = 0.0f;
    }
    total_ = std::isnan(slow_) ? fast_ : std::max(fast_, slow_ / 2.0f);
    const float g = std::pow(10.0f, -total_ / 20.0f) * gain_.current;
    const float pw = 0.9f * warmth_.current + 0.05f;
    float res[2];
    for (int ch = 0; ch < 2; ++ch) {
      const float shaped = (std::tanh(2.0f * pw * g * x[ch] + 0.3f) - 0.29131263f) * (0.5f / pw) * 1.0927327f;
      const float out = flush_tiny(shaped - dc_x1_[ch] + dc_r_ * dc_y1_[ch]);
      dc_x1_[ch] = shaped;
      dc_y1_[ch] = out;
      res[ch] = (out - x[ch]) * mix_.current + x[ch];
    }
    left[i] = res[0];
    right[i] = res[1];
    meters_.publish(1, stereo_peak(res[0], res[1]));
    meters_.publish(2, total_);
  }
  meters_.set_value(0, total_);
  meters_.set_value(1, work_);
  meters_.set_value(2, std::clamp(work_, 0.0f, 1.0f) * 4.0f + 1.0f);
  meters_.set_value(3, slow_ * 0.5f);
}

void OptoCompressor::reset() {
  dc_x1_[0] = dc_x1_[1] = dc_y1_[0] = dc_y1_[1] = 0.0f;
  detector_ = fast_ = slow_ = work_ = total_ = 0.0f;
}

// ------------------------------------------------------------ BusCompressor

BusCompressor::BusCompressor() = default;

void BusCompressor::prepare(float sample_rate, std::size_t) {
  rate_ = sample_rate;
  const float s = 1.0f - std::exp(-1.0f / (0.02f * rate_));
  for (Glide* g : {&threshold_, &slope_, &makeup_, &mix_}) g->smoothing = s;
  auto_fast_ = one_pole(0.1f, rate_);
  auto_slow_ = one_pole(1.2f, rate_);
  slow_attack_ = one_pole(0.4f, rate_);
  key_freq_ = 0.0f;
  meters_.prepare(rate_);
  snapped_ = false;
}

void BusCompressor::set_params(const ParamMap& params) {
  const ParamReader p(params, "buscomp");
  threshold_.target = p.get("threshold_db");
  const float r = nearest_step(p.get64("ratio"), {2.0f, 4.0f, 10.0f});
  slope_.target = 1.0f - 1.0f / r;
  const float attack = nearest_step(p.get64("attack_ms"), {0.1f, 0.3f, 1.0f, 3.0f, 10.0f, 30.0f});
  attack_c_ = one_pole(std::max(attack, 0.01f) / 1000.0f, rate_);
  const float release = nearest_step(p.get64("release_s"), {0.1f, 0.3f, 0.6f, 1.2f});
  release_c_ = one_pole(release, rate_);
  const bool auto_rel = p.on("auto_release");
  if (auto_release_ && !auto_rel) env1_ = std::max(env1_, env2_);
  auto_release_ = auto_rel;
  makeup_.target = db_to_gain(p.get("makeup_db"));
  mix_.target = std::clamp(p.get("mix"), 0.0f, 1.0f);
  const float hpf = p.get("sc_hpf_hz");
  if (std::abs(hpf - key_freq_) > 0.001f) {
    key_freq_ = hpf;
    key_filter_on_ = hpf > 20.5f;
    const BiquadCoeffs c = design_biquad(FilterKind::HighPass, rate_, hpf, 0.707f, 0.0f);
    key_l_.c = c;
    key_r_.c = c;
  }
  if (!snapped_) {
    for (Glide* g : {&threshold_, &slope_, &makeup_, &mix_}) g->snap();
    snapped_ = true;
  }
}

void BusCompressor::process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) {
  const std::size_t n = std::min(left.size(), right.size());
  const bool keyed = key_usable(ctx, n);
  for (std::size_t i = 0; i < n; ++i) {
    for (Glide* g : {&threshold_, &slope_, &makeup_, &mix_}) g->step();
    const float L = left[i], R = right[i];
    meters_.publish(0, stereo_peak(L, R));
    const float kl = keyed ? ctx.sidechain->left[i] : L;
    const float kr = keyed ? ctx.sidechain->right[i] : R;
    const float fl = key_l_.process(kl);
    const float fr = key_r_.process(kr);
    const float dl = key_filter_on_ ? fl : kl;
    const float dr = key_filter_on_ ? fr : kr;
    const float level = stereo_peak(dl, dr);
    meters_.publish(3, keyed ? level : 0.0f);
    const float over = gain_to_db(level) - threshold_.current;
    const float gr = 2.0f * std::abs(over) <= 3.0f ? slope_.current * (over + 1.5f) * (over + 1.5f) / 6.0f
                     : over > 0.0f                  ? slope_.current * over
                                                    : 0.0f;
    float applied;
    if (auto_release_) {
      const float c1 = gr > env1_ ? attack_c_ : auto_fast_;
      env1_ = (env1_ - gr) * c1 + gr;
      if (env1_ < 1e-6f) env1_ = 0.0f;
      const float c2 = gr > env2_ ? slow_attack_ : auto_slow_;
      env2_ = (env2_ - gr) * c2 + gr;
      if (env2_ < 1e-6f) env2_ = 0.0f;
      applied = std::max(env1_, env2_);
    } else {
      const float c1 = gr > env1_ ? attack_c_ : release_c_;
      env1_ = (env1_ - gr) * c1 + gr;
      if (env1_ < 1e-6f) env1_ = 0.0f;
      env2_ = std::min(env2_, env1_);
      applied = env1_;
    }
    const float g = std::pow(10.0f, -applied / 20.0f) * makeup_.current;
    const float ol = (L * g - L) * mix_.current + L;
    const float orr = (R * g - R) * mix_.current + R;
    left[i] = ol;
    right[i] = orr;
    meters_.publish(1, stereo_peak(ol, orr));
    meters_.publish(2, applied);
  }
  meters_.set_value(0, auto_release_ ? std::max(env1_, env2_) : env1_);
  meters_.set_value(1, keyed ? 1.0f : 0.0f);
  meters_.set_value(2, auto_release_ ? env2_ : 0.0f);
}

void BusCompressor::reset() {
  env1_ = env2_ = 0.0f;
  key_l_.clear();
  key_r_.clear();
}

}  // namespace vornell
