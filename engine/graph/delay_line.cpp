#include "engine/graph/delay_line.h"

#include <algorithm>

namespace vornell {

std::size_t delay_line_capacity(std::uint64_t delay) {
  std::uint64_t need = std::min(delay, MAX_LATENCY_SAMPLES) + 1024;
  std::size_t len = 4096;
  while (len < need) len <<= 1;
  return len;
}

DelayLine::DelayLine() : left_(4096, 0.0f), right_(4096, 0.0f), mask_(4095) {}

DelayLine DelayLine::make(std::uint64_t delay) {
  DelayLine line;
  std::size_t len = delay_line_capacity(delay);
  line.left_.assign(len, 0.0f);
  line.right_.assign(len, 0.0f);
  line.mask_ = len - 1;
  return line;
}

bool DelayLine::needs_growth(std::uint64_t delay) const {
  return len() < std::min(delay, MAX_LATENCY_SAMPLES) + 1024;
}

DelayLine DelayLine::grown(std::uint64_t delay) const {
  DelayLine next = make(delay);
  if (next.len() < len()) return *this;
  copy_history_into(next);
  return next;
}

void DelayLine::copy_history_into(DelayLine& dest) const {
  dest.pos_ = pos_;
  std::size_t n = std::min(len(), dest.len());
  for (std::size_t k = 1; k <= n; ++k) {
    std::uint64_t frame = pos_ - k;
    dest.left_[frame & dest.mask_] = left_[frame & mask_];
    dest.right_[frame & dest.mask_] = right_[frame & mask_];
  }
}

void DelayLine::write(const float* left, const float* right, std::size_t n) {
  for (std::size_t k = 0; k < n; ++k) {
    std::size_t idx = (pos_ + k) & mask_;
    left_[idx] = left[k];
    right_[idx] = right[k];
  }
  pos_ += n;
}

void DelayLine::clear() {
  std::fill(left_.begin(), left_.end(), 0.0f);
  std::fill(right_.begin(), right_.end(), 0.0f);
}

float DelayLine::left_at_back(std::uint64_t back) const { return left_[(pos_ - 1 - back) & mask_]; }
float DelayLine::right_at_back(std::uint64_t back) const { return right_[(pos_ - 1 - back) & mask_]; }

namespace {

template <class Emit>
void tap_block(TapState& tap, const DelayLine& line, std::uint64_t wanted, bool jump, std::size_t n,
               Emit&& emit) {
  std::uint64_t len = line.len();
  std::uint64_t longest = len > n ? len - n : 0;
  std::uint64_t w = std::min(wanted, longest);
  if (jump || !tap.started) {
    tap.delay = w;
    tap.fade = 0;
    tap.started = true;
  } else if (tap.fade == 0 && w != tap.delay) {
    tap.old_delay = tap.delay;
    tap.delay = w;
    tap.fade = TAP_FADE_SAMPLES;
  }
  const std::size_t mask = len - 1;
  if (tap.fade == 0) {
    // No crossfade: at most two contiguous runs of the ring.
    std::uint64_t base = line.pos() - n - tap.delay;
    std::size_t k = 0;
    while (k < n) {
      std::size_t idx = (base + k) & mask;
      std::size_t run = std::min<std::size_t>(n - k, len - idx);
      const float* l = line.left() + idx;
      const float* r = line.right() + idx;
      for (std::size_t j = 0; j < run; ++j) emit(k + j, l[j], r[j]);
      k += run;
    }
    return;
  }
  const float* l = line.left();
  const float* r = line.right();
  std::uint64_t base = line.pos() - n - tap.delay;
  std::uint64_t old_base = line.pos() - n - std::min(tap.old_delay, longest);
  for (std::size_t k = 0; k < n; ++k) {
    std::size_t idx = (base + k) & mask;
    float nl = l[idx];
    float nr = r[idx];
    if (tap.fade > 0) {
      float c = static_cast<float>(tap.fade) / static_cast<float>(TAP_FADE_SAMPLES);
      std::size_t oidx = (old_base + k) & mask;
      nl = nl * (1.0f - c) + l[oidx] * c;
      nr = nr * (1.0f - c) + r[oidx] * c;
      --tap.fade;
    }
    emit(k, nl, nr);
  }
}

}  // namespace

void TapState::read(const DelayLine& line, std::uint64_t wanted, bool jump, std::size_t n, float* out_left,
                    float* out_right) {
  tap_block(*this, line, wanted, jump, n, [&](std::size_t k, float l, float r) {
    out_left[k] = l;
    out_right[k] = r;
  });
}

void TapState::mix_into(const DelayLine& line, std::uint64_t wanted, bool jump, std::size_t n, float gain,
                        float* dest_left, float* dest_right) {
  tap_block(*this, line, wanted, jump, n, [&](std::size_t k, float l, float r) {
    dest_left[k] += l * gain;
    dest_right[k] += r * gain;
  });
}

void Declick::apply(std::uint64_t block_signature, bool reset, float* left, float* right, std::size_t n) {
  if (n == 0) return;
  if (reset) {
    count = 0;
    signature = block_signature;
  } else if (block_signature != signature && signature != 0) {
    offset_left = last_left - left[0];
    offset_right = last_right - right[0];
    count = DECLICK_SAMPLES;
    signature = block_signature;
  } else {
    signature = block_signature;
  }
  if (count > 0) {
    std::uint64_t c = count;
    std::size_t m = static_cast<std::size_t>(std::min<std::uint64_t>(n, c));
    for (std::size_t k = 0; k < m; ++k) {
      float w = static_cast<float>(c - k) / static_cast<float>(DECLICK_SAMPLES);
      left[k] += offset_left * w;
      right[k] += offset_right * w;
    }
    count = c > n ? c - n : 0;
  }
  last_left = left[n - 1];
  last_right = right[n - 1];
}

}  // namespace vornell
