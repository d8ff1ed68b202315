#pragma once
// The one conversion table between timeline seconds, quarter-note beats,
// bars with their meters and sample frames. A map is a value: built from the
// project's tempo fields when needed, read, dropped. Every lookup is a binary
// search over the segments (O(log n)) and allocates nothing, so the audio
// callback may call them; only building and tempo_change_points allocate.
#include <cstdint>
#include <span>
#include <tuple>
#include <utility>
#include <vector>

namespace vornell {

struct Project;
struct TempoTrack;

struct TempoSegment {
  double start_beat = 0;
  double start_secs = 0;
  double bpm_start = 120;
  double bpm_end = 120;
  double len_beats = 0;  // +inf for the last segment
};

struct MeterSegment {
  int64_t bar = 0;  // from 0
  double beat = 0;  // quarter-note position of that bar's start
  uint32_t num = 4;
  uint32_t den = 4;
};

struct BarPosition {
  int64_t bar = 0;  // from 0, negative before the song start
  double bar_start_beat = 0;
  double beat_in_bar = 0;  // in the meter's note value, from 0
  uint32_t num = 4;
  uint32_t den = 4;
};

enum class GridLineKind : uint8_t { Bar = 0, Beat = 1, Sub = 2 };

// Plain inputs of the builder, so the map can be made from any record shape.
struct TempoPointInput {
  double beat = 0;
  double bpm = 120;
  bool ramp = false;
};
struct SigPointInput {
  uint32_t bar = 0;  // from 0
  uint32_t num = 4;
  uint32_t den = 4;
};

struct TempoAndMeter {
  double bpm = 120;
  uint32_t num = 4;
  uint32_t den = 4;
};

class TempoMap {
 public:
  // A constant 120 bpm 4/4 map.
  TempoMap();
  // From the project's `bpm`, `time_sig` and `tempo`.
  TempoMap(double bpm, uint32_t num, uint32_t den, const TempoTrack& track);
  static TempoMap from_inputs(double bpm, uint32_t num, uint32_t den,
                              std::span<const TempoPointInput> points,
                              std::span<const SigPointInput> sigs);
  static TempoMap of(const Project& project);

  const std::vector<TempoSegment>& tempo_segments() const { return tempo_; }
  const std::vector<MeterSegment>& meter_segments() const { return meters_; }

  double beat_to_seconds(double beat) const;
  double seconds_to_beat(double seconds) const;
  double bpm_at_beat(double beat) const;
  double bpm_at_seconds(double seconds) const;
  double bar_to_beat(int64_t bar) const;
  double bar_to_seconds(int64_t bar) const;
  std::pair<uint32_t, uint32_t> meter_at_beat(double beat) const;
  BarPosition position_at_beat(double beat) const;
  BarPosition position_at_seconds(double seconds) const;
  double beats_between(double from_seconds, double to_seconds) const;
  double seconds_after_beats(double seconds, double beats) const;
  double snap_beat(double beat, double step) const;
  double snap_seconds(double seconds, double step) const;
  std::pair<GridLineKind, double> next_grid_line(double seconds, uint32_t subdivisions) const;
  void tempo_change_points(double from_beat, double to_beat, std::vector<double>& out) const;
  TempoAndMeter tempo_and_meter_at_sample(uint64_t frame, float sample_rate) const;

  // Index of the meter segment in force at a beat (with the 1e-9 tolerance
  // already added by the caller where the rules ask for it).
  size_t meter_index_at_beat(double beat) const;
  size_t meter_index_at_bar(int64_t bar) const;

 private:
  size_t tempo_index_by_beat(double beat) const;
  size_t tempo_index_by_seconds(double seconds) const;
  bool is_last(size_t i) const { return i + 1 == tempo_.size(); }

  std::vector<TempoSegment> tempo_;
  std::vector<MeterSegment> meters_;
};

// Float to 64-bit integer with saturation; not a number gives 0.
int64_t saturate_i64(double value);
// Float to unsigned 32-bit with saturation; not a number gives 0.
uint32_t saturate_u32(double value);

}  // namespace vornell
