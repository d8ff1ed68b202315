#include "engine/assets/sample_loading.h"

#include <algorithm>
#include <cmath>
#include <deque>

#include "engine/assets/decoded_audio.h"
#include "engine/assets/resample.h"

namespace vornell {
namespace {

struct RecentSampleList {
  std::mutex mutex;
  std::deque<std::shared_ptr<RecentSample>> entries;  // oldest first
};

RecentSampleList& recent_samples() {
  static RecentSampleList list;
  return list;
}

struct SampleKey {
  std::string path;
  uint64_t rate = 0;
  bool operator==(const SampleKey&) const = default;
};

struct SampleKeyHash {
  size_t operator()(const SampleKey& k) const {
    return std::hash<std::string>{}(k.path) ^ (std::hash<uint64_t>{}(k.rate) * 0x9e3779b97f4a7c15ull);
  }
};

struct SampleCache {
  std::mutex mutex;
  std::unordered_map<SampleKey, std::weak_ptr<const Pcm>, SampleKeyHash> entries;
};

SampleCache& sample_cache() {
  static SampleCache cache;
  return cache;
}

uint64_t whole_rate(double rate) {
  if (!(rate > 0.0)) return 0;
  const double r = std::round(rate);
  return r >= 1.8e19 ? UINT64_MAX : static_cast<uint64_t>(r);
}

template <class R, class Load>
void work(SampleLoadJob<R>& job, Load load) {
  for (size_t i = job.next.fetch_add(1); i < job.files.size(); i = job.next.fetch_add(1)) {
    R result = load(job.files[i], job.rate);
    {
      std::lock_guard<std::mutex> lock(job.results_mutex);
      job.results.insert_or_assign(job.files[i].string(), std::move(result));
    }
    const size_t done = job.done.fetch_add(1) + 1;
    const size_t total = std::max<size_t>(job.total, 1);
    job.progress->store(std::min(static_cast<float>(done) / static_cast<float>(total), 1.0f));
  }
}

}  // namespace

Result<SharedRecentSample> decode_to_pcm(const std::filesystem::path& path) {
  const std::string key = path.string();
  RecentSampleList& list = recent_samples();
  {
    std::lock_guard<std::mutex> lock(list.mutex);
    for (const auto& e : list.entries) {
      if (e->path == key) return SharedRecentSample(e);
    }
  }
  auto decoded = decode_audio_file(path);
  if (!decoded) return std::move(decoded).take_error();
  auto entry = std::make_shared<RecentSample>();
  entry->path = key;
  entry->pcm = Pcm::from_channels(decoded->channels, static_cast<float>(decoded->sample_rate));

  std::lock_guard<std::mutex> lock(list.mutex);
  list.entries.push_back(entry);
  // Drop the oldest entries nobody else holds; entries still in use stay,
  // so the list may stay longer than the limit until a later append.
  while (list.entries.size() > kRecentSampleLimit) {
    auto unused = std::find_if(list.entries.begin(), list.entries.end(),
                               [&](const auto& e) { return e.use_count() == 1 && e != entry; });
    if (unused == list.entries.end()) break;
    list.entries.erase(unused);
  }
  return SharedRecentSample(std::move(entry));
}

Result<SharedPcm> load_sample_cached(const std::filesystem::path& path, double target_rate) {
  SampleKey key{path.string(), whole_rate(target_rate)};
  SampleCache& cache = sample_cache();
  {
    std::lock_guard<std::mutex> lock(cache.mutex);
    const auto it = cache.entries.find(key);
    if (it != cache.entries.end()) {
      if (SharedPcm alive = it->second.lock()) return alive;
    }
  }
  auto decoded = decode_audio_file(path);
  if (!decoded) return std::move(decoded).take_error();
  double rate = decoded->sample_rate;
  // Downwards only: a lower-rate file is played at its own rate.
  if (decoded->sample_rate > target_rate + 0.5) {
    decoded->channels =
        resample_channels(std::move(decoded->channels), decoded->sample_rate, target_rate);
    rate = target_rate;
  }
  auto pcm = std::make_shared<const Pcm>(
      Pcm::from_channels(decoded->channels, static_cast<float>(rate)));

  std::lock_guard<std::mutex> lock(cache.mutex);
  std::erase_if(cache.entries, [](const auto& e) { return e.second.expired(); });
  cache.entries.insert_or_assign(std::move(key), std::weak_ptr<const Pcm>(pcm));
  return SharedPcm(std::move(pcm));
}

Result<std::pair<SharedPcm, double>> load_sample_resampled(const std::filesystem::path& path,
                                                           double target_rate) {
  auto decoded = decode_audio_file(path);
  if (!decoded) return std::move(decoded).take_error();
  const double file_rate = decoded->sample_rate;
  Status fits = check_converted_length(decoded->frames(), file_rate, target_rate, kMaxDecodedFrames);
  if (!fits.ok()) return std::move(fits).take_error();
  auto channels = resample_channels(std::move(decoded->channels), file_rate, target_rate);
  auto pcm = std::make_shared<const Pcm>(Pcm::from_channels(channels, static_cast<float>(target_rate)));
  return std::pair<SharedPcm, double>(std::move(pcm), file_rate);
}

void run_sample_load_worker(SampleLoadJob<CachedSampleResult>& job) {
  work(job, [](const std::filesystem::path& p, double rate) { return load_sample_cached(p, rate); });
}

void run_sample_load_worker(SampleLoadJob<ResampledSampleResult>& job) {
  work(job,
       [](const std::filesystem::path& p, double rate) { return load_sample_resampled(p, rate); });
}

}  // namespace vornell
