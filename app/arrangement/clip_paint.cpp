#include "app/arrangement/clip_paint.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "app/arrangement/paint.h"

namespace vornell {

namespace ap = arrange_paint;

std::shared_ptr<const PeakLevels> build_peak_levels(PeakData base) {
  auto out = std::make_shared<PeakLevels>();
  const size_t n0 = std::min(base.min.size(), base.max.size());
  base.min.resize(n0);
  base.max.resize(n0);
  out->levels.push_back(std::move(base));
  while (out->levels.back().min.size() > 64) {
    const PeakData& prev = out->levels.back();
    const size_t n = (prev.min.size() + 1) / 2;
    PeakData next;
    next.min.resize(n);
    next.max.resize(n);
    for (size_t i = 0; i < n; ++i) {
      const size_t a = 2 * i, b = std::min(2 * i + 1, prev.min.size() - 1);
      next.min[i] = std::fmin(prev.min[a], prev.min[b]);
      next.max[i] = std::fmax(prev.max[a], prev.max[b]);
    }
    out->levels.push_back(std::move(next));
  }
  return out;
}

std::vector<WaveColumn> waveform_columns(const Box& target, const Box& visible, const PeakData& peaks,
                                         double duration, double start, double span, float gain) {
  std::vector<WaveColumn> out;
  const size_t n = std::min(peaks.min.size(), peaks.max.size());
  const float tw = target.width();
  if (!(duration > 0) || !(span > 0) || n == 0 || !(tw >= 1)) return out;
  const float x0 = std::floor(std::max(target.x0, visible.x0));
  const float x1 = std::ceil(std::min(target.x1, visible.x1));
  if (!(x0 < x1)) return out;
  const double s = span / tw;
  const float m = (target.y0 + target.y1) / 2;
  const float h = (target.y1 - target.y0) / 2 - 1;
  const double per_second = static_cast<double>(n) / duration;
  out.reserve(static_cast<size_t>(x1 - x0) + 1);
  for (float x = x0; x <= x1; x += 1) {
    const double t = (x - target.x0) * s + start;
    const double f0 = std::floor(t * per_second);
    const size_t i0 = static_cast<size_t>(std::clamp(f0, 0.0, static_cast<double>(n - 1)));
    const double f1 = std::ceil((t + s) * per_second);
    const size_t i1 = static_cast<size_t>(std::clamp(f1, static_cast<double>(i0 + 1), static_cast<double>(n)));
    float lo = std::numeric_limits<float>::max(), hi = std::numeric_limits<float>::lowest();
    for (size_t i = i0; i < i1; ++i) {
      if (!std::isnan(peaks.min[i])) lo = std::min(lo, peaks.min[i]);
      if (!std::isnan(peaks.max[i])) hi = std::max(hi, peaks.max[i]);
    }
    lo = std::clamp(lo * gain, -1.0f, 1.0f);
    hi = std::clamp(hi * gain, -1.0f, 1.0f);
    float top = m - hi * h, bottom = m - lo * h;
    if (bottom - top < 1) {
      const float mid = (top + bottom) / 2;
      top = mid - 0.5f;
      bottom = mid + 0.5f;
    }
    out.push_back({x, top, bottom});
  }
  return out;
}

std::vector<WaveColumn> waveform_columns(const Box& target, const Box& visible, const PeakLevels& peaks,
                                         double duration, double start, double span, float gain) {
  if (peaks.levels.empty()) return {};
  // Columns of the source per pixel at the finest level; each coarser level
  // halves them. Keep at least one entry per pixel.
  const double n0 = static_cast<double>(peaks.levels[0].min.size());
  const double per_pixel = target.width() > 0 && duration > 0 ? n0 * (span / duration) / target.width() : 1.0;
  size_t level = 0;
  double ratio = per_pixel;
  while (level + 1 < peaks.levels.size() && ratio >= 4.0) {
    ++level;
    ratio /= 2;
  }
  return waveform_columns(target, visible, peaks.levels[level], duration, start, span, gain);
}

void paint_waveform(ImDrawList* dl, const std::vector<WaveColumn>& cols, Color color) {
  if (cols.empty()) return;
  const ImU32 c = ap::im(color);
  const ImVec2 uv = dl->_Data->TexUvWhitePixel;
  const int vtx = static_cast<int>(cols.size()) * 2;
  const int idx = cols.size() > 1 ? static_cast<int>(cols.size() - 1) * 6 : 0;
  dl->PrimReserve(idx, vtx);
  const ImDrawIdx base = static_cast<ImDrawIdx>(dl->_VtxCurrentIdx);
  for (size_t i = 0; i < cols.size(); ++i) {
    dl->PrimWriteVtx(ImVec2(cols[i].x, cols[i].top), uv, c);
    dl->PrimWriteVtx(ImVec2(cols[i].x, cols[i].bottom), uv, c);
    if (i == 0) continue;
    const ImDrawIdx a = static_cast<ImDrawIdx>(base + 2 * i);
    dl->PrimWriteIdx(static_cast<ImDrawIdx>(a - 2));
    dl->PrimWriteIdx(static_cast<ImDrawIdx>(a - 1));
    dl->PrimWriteIdx(a);
    dl->PrimWriteIdx(static_cast<ImDrawIdx>(a - 1));
    dl->PrimWriteIdx(static_cast<ImDrawIdx>(a + 1));
    dl->PrimWriteIdx(a);
  }
}

FadeHandles fade_handle_positions(const Box& r, double fade_in, double fade_out, double pps) {
  const float lo = std::min(r.x0 + 4, r.x1 - 4), hi = std::max(r.x0 + 4, r.x1 - 4);
  FadeHandles h;
  h.fade_in_x = std::clamp(r.x0 + static_cast<float>(fade_in * pps), lo, hi);
  h.fade_out_x = std::clamp(r.x1 - static_cast<float>(fade_out * pps), lo, hi);
  h.y = r.y0 + 5;
  return h;
}

void paint_clip_fades(ImDrawList* dl, const Box& r, const Clip& clip, double pps, bool handles) {
  const ImU32 shade = ap::im(Color{0, 0, 0, 0x69});
  const ImU32 line = ap::im(Color{0xaa, 0xaa, 0xaa, 0xaa});
  if (clip.fade_in > 0) {
    const float xe = std::min(r.x0 + static_cast<float>(clip.fade_in * pps), r.x1);
    dl->AddTriangleFilled(ImVec2(r.x0, r.y0), ImVec2(xe, r.y0), ImVec2(r.x0, r.y1), shade);
    dl->AddLine(ImVec2(r.x0, r.y1), ImVec2(xe, r.y0), line, 1);
  }
  if (clip.fade_out > 0) {
    const float xs = std::max(r.x1 - static_cast<float>(clip.fade_out * pps), r.x0);
    dl->AddTriangleFilled(ImVec2(xs, r.y0), ImVec2(r.x1, r.y0), ImVec2(r.x1, r.y1), shade);
    dl->AddLine(ImVec2(xs, r.y0), ImVec2(r.x1, r.y1), line, 1);
  }
  if (!handles) return;
  const FadeHandles h = fade_handle_positions(r, clip.fade_in, clip.fade_out, pps);
  for (float x : {h.fade_in_x, h.fade_out_x}) {
    const Box sq{x - 3.5f, h.y - 3.5f, x + 3.5f, h.y + 3.5f};
    ap::fill(dl, sq, Color{0xe6, 0xe6, 0xe6, 0xe6}, 1);
    dl->AddRect(ImVec2(sq.x0, sq.y0), ImVec2(sq.x1, sq.y1), ap::im(rgb(0x0a, 0x0b, 0x0c)), 1, 0, 1);
  }
}

std::vector<ImVec2> crossfade_curve_points(const Box& r, bool curved, bool rising) {
  std::vector<ImVec2> out;
  out.reserve(25);
  for (int k = 0; k <= 24; ++k) {
    const double c = k / 24.0;
    double v;
    if (curved) v = rising ? std::sin(c * std::numbers::pi / 2) : std::cos(c * std::numbers::pi / 2);
    else v = rising ? c : 1 - c;
    out.emplace_back(r.x0 + static_cast<float>(c) * r.width(), r.y1 - static_cast<float>(v) * r.height());
  }
  return out;
}

void paint_scissors(ImDrawList* dl, float x, float y) {
  for (int pass = 0; pass < 2; ++pass) {
    const ImU32 c = pass == 0 ? ap::im(Color{0, 0, 0, 0xaa}) : ap::im(theme::white);
    const float w = pass == 0 ? 3.2f : 1.4f;
    dl->AddLine(ImVec2(x - 1.2f, y), ImVec2(x + 3.2f, y + 10), c, w);
    dl->AddLine(ImVec2(x + 1.2f, y), ImVec2(x - 3.2f, y + 10), c, w);
    dl->AddCircle(ImVec2(x - 4.2f, y + 13), 2.8f, c, 12, w);
    dl->AddCircle(ImVec2(x + 4.2f, y + 13), 2.8f, c, 12, w);
  }
}

}  // namespace vornell
