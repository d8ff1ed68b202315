#pragma once
// The closer look at one stereo sound (third-octave and named-band levels,
// loud moments over each band's average, width per band, mid/side balance,
// level each second, hit levels) and the band-by-band comparison of two mono
// sounds. Pure functions; any thread.
#include <array>
#include <complex>
#include <cstddef>
#include <span>
#include <vector>

#include <nlohmann/json.hpp>

namespace vornell {

extern const std::array<float, 29> THIRD_OCTAVE_BANDS;

struct BinRange {
  std::size_t lo = 0, hi = 0;  // [lo, hi)
};
inline constexpr std::size_t kBandCount = 36;  // 29 third octaves, then the 7 named bands
inline constexpr float kBandEnergyScale = 1.0f / 3145728.0f;

std::array<BinRange, kBandCount> band_bin_ranges(float rate);
std::array<float, kBandCount> band_energies(std::span<const std::complex<float>> spectrum,
                                            const std::array<BinRange, kBandCount>& ranges, float scale);
std::vector<float> mid_channel(std::span<const float> left, std::span<const float> right);
std::vector<float> side_channel(std::span<const float> left, std::span<const float> right);

nlohmann::json spectrum_detail(std::span<const float> left, std::span<const float> right, float rate);

using BandFrames = std::vector<std::array<float, kBandCount>>;
std::array<double, 29> third_octave_differences(const BandFrames& target, const BandFrames& other, std::size_t frames);
double covered_share_in_bands(const BandFrames& target, const BandFrames& other, std::size_t frames,
                              std::size_t first_band, std::size_t end_band);
nlohmann::json compare_spectra(std::span<const float> target, std::span<const float> other, float rate);

}  // namespace vornell
