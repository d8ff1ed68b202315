#pragma once
// Shared helpers of the asset tests: temporary folders, child processes,
// raw sample files and spectrum measurements through FFTW.
#include <fftw3.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace vornell::test {

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vornell-assets-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Runs a program with an argument vector (no shell); returns its exit status.
inline int run(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Interleaves planar channels into a raw little-endian float file.
inline void write_raw_f32(const std::filesystem::path& path,
                          const std::vector<std::vector<float>>& channels) {
  std::ofstream out(path, std::ios::binary);
  for (size_t i = 0; i < channels.front().size(); ++i) {
    for (const auto& ch : channels) out.write(reinterpret_cast<const char*>(&ch[i]), sizeof(float));
  }
}

inline void write_text(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

inline std::vector<unsigned char> read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

inline void write_bytes(const std::filesystem::path& path, const std::vector<unsigned char>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A sine of the given amplitude, quantised to the 24-bit grid so that any
// 24-bit or float lossless format holds it exactly.
inline std::vector<float> grid_sine(double freq, double rate, size_t frames, double amp) {
  std::vector<float> out(frames);
  for (size_t i = 0; i < frames; ++i) {
    const double v = amp * std::sin(2.0 * M_PI * freq * static_cast<double>(i) / rate);
    out[i] = static_cast<float>(std::round(v * 8388608.0) / 8388608.0);
  }
  return out;
}

inline std::vector<float> sine(double freq, double rate, size_t frames, double amp = 1.0,
                               double phase = 0.0) {
  std::vector<float> out(frames);
  for (size_t i = 0; i < frames; ++i) {
    out[i] = static_cast<float>(amp * std::sin(2.0 * M_PI * freq * static_cast<double>(i) / rate + phase));
  }
  return out;
}

// Magnitude spectrum (FFTW) of a Blackman-Harris windowed stretch, scaled so
// that a full-scale sine reads 1.0 at its bin.
struct Spectrum {
  std::vector<double> magnitude;
  double bin_hz = 0.0;

  double at(double hz) const {  // largest magnitude within two bins of hz
    const long centre = std::lround(hz / bin_hz);
    double best = 0.0;
    for (long b = centre - 2; b <= centre + 2; ++b) {
      if (b >= 0 && static_cast<size_t>(b) < magnitude.size()) best = std::max(best, magnitude[b]);
    }
    return best;
  }

  // Frequency of the largest bin, refined by a parabola through the log
  // magnitudes of it and its neighbours.
  double peak_hz() const {
    size_t k = 1;
    for (size_t b = 1; b + 1 < magnitude.size(); ++b) {
      if (magnitude[b] > magnitude[k]) k = b;
    }
    const double a = std::log(magnitude[k - 1] + 1e-30), b = std::log(magnitude[k] + 1e-30),
                 c = std::log(magnitude[k + 1] + 1e-30);
    const double offset = 0.5 * (a - c) / (a - 2.0 * b + c);
    return (static_cast<double>(k) + offset) * bin_hz;
  }
};

inline Spectrum spectrum(const std::vector<float>& x, size_t start, size_t n, double rate) {
  std::vector<double> in(n);
  double wsum = 0.0;
  for (size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / static_cast<double>(n - 1);
    const double w = 0.35875 - 0.48829 * std::cos(2 * M_PI * t) + 0.14128 * std::cos(4 * M_PI * t) -
                     0.01168 * std::cos(6 * M_PI * t);
    in[i] = (start + i < x.size() ? x[start + i] : 0.0) * w;
    wsum += w;
  }
  std::vector<std::complex<double>> out(n / 2 + 1);
  fftw_plan plan = fftw_plan_dft_r2c_1d(static_cast<int>(n), in.data(),
                                        reinterpret_cast<fftw_complex*>(out.data()), FFTW_ESTIMATE);
  fftw_execute(plan);
  fftw_destroy_plan(plan);
  Spectrum s;
  s.bin_hz = rate / static_cast<double>(n);
  s.magnitude.resize(out.size());
  for (size_t b = 0; b < out.size(); ++b) s.magnitude[b] = 2.0 * std::abs(out[b]) / wsum;
  return s;
}

inline double db(double ratio) { return 20.0 * std::log10(ratio); }

}  // namespace vornell::test
