#pragma once
// Loading audio files into shared compact sample stores, each loader with its
// own cache policy, and the worker loop instrument loaders run on several
// threads to load a whole set of files.
#include <atomic>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/assets/pcm.h"
#include "engine/core/result.h"

namespace vornell {

// A recently decoded file at its own sample rate.
struct RecentSample {
  std::string path;  // exactly as the caller gave it
  Pcm pcm;
};
using SharedRecentSample = std::shared_ptr<const RecentSample>;

// Most entries the recent-sample list keeps while older ones are unused.
inline constexpr size_t kRecentSampleLimit = 12;

// Decodes a file at its own rate, keeping up to 12 recently decoded files
// (more only while all of them are still held elsewhere). Errors are those of
// decode_audio_file, unchanged.
Result<SharedRecentSample> decode_to_pcm(const std::filesystem::path& path);

// Loads a file for an instrument at target_rate, converting only downwards
// (a file more than 0.5 Hz above the target); a lower-rate file keeps its own
// rate. Loads of one file at one whole-Hz rate share one store while any
// holder keeps it alive.
Result<SharedPcm> load_sample_cached(const std::filesystem::path& path, double target_rate);

// Loads a file converted to target_rate (passed through when within 0.5 Hz);
// returns the store and the file's own rate. Nothing is cached.
Result<std::pair<SharedPcm, double>> load_sample_resampled(const std::filesystem::path& path,
                                                           double target_rate);

using CachedSampleResult = Result<SharedPcm>;
using ResampledSampleResult = Result<std::pair<SharedPcm, double>>;

// One load of a set of files, shared by its worker threads. The caller fills
// files (without duplicates), rate and total (at least 1), starts the workers,
// joins them all and then reads results (keyed by the path's text).
template <class R>
struct SampleLoadJob {
  std::atomic<size_t> next{0};
  std::vector<std::filesystem::path> files;
  double rate = 48000.0;
  std::mutex results_mutex;
  std::unordered_map<std::string, R> results;
  std::atomic<size_t> done{0};
  size_t total = 1;
  std::shared_ptr<std::atomic<float>> progress = std::make_shared<std::atomic<float>>(0.0f);
};

// Takes files from the job until none is left, loading each with
// load_sample_cached (first form) or load_sample_resampled (second form).
// Failures are stored as results and never stop the worker.
void run_sample_load_worker(SampleLoadJob<CachedSampleResult>& job);
void run_sample_load_worker(SampleLoadJob<ResampledSampleResult>& job);

}  // namespace vornell
