#pragma once
// The analysis report behind the "analyze" command: loudness, peaks,
// dynamics, noise floor, silence, clipping, tonal balance, resonances, stereo
// image, key and problem flags of a stereo buffer. Pure function.
#include <array>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vornell {

struct SpectrumBand {
  const char* name;
  float low_hz;
  float high_hz;
};
// The seven named analysis bands, low to high.
extern const std::array<SpectrumBand, 7> SPECTRUM_BANDS;

// x rounded to `decimals` places, halves away from zero.
double round_to(double x, int decimals);
// A number for a JSON result: null when not finite.
nlohmann::json json_number(double x);
// The shortest decimal text that reads back as x (-7.3, -12, 0.4).
std::string shortest_decimal(double x);

nlohmann::json analyze_audio(std::span<const float> left, std::span<const float> right, float sample_rate);

}  // namespace vornell
