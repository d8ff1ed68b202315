#include "engine/dsp/amp/di_cache.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <string>

namespace vornell {

namespace {

struct DiCache {
  std::mutex mutex;
  std::unique_ptr<std::map<std::string, std::shared_ptr<const DiRecord>, std::less<>>> map;
};

DiCache& cache() {
  static DiCache c;
  return c;
}

}  // namespace

std::shared_ptr<const DiRecord> cached_di_reference(std::string_view key) {
  DiCache& c = cache();
  std::lock_guard<std::mutex> lock(c.mutex);
  if (!c.map) return nullptr;
  auto it = c.map->find(key);
  return it == c.map->end() ? nullptr : it->second;
}

bool di_reference_cached(std::string_view key) {
  DiCache& c = cache();
  std::lock_guard<std::mutex> lock(c.mutex);
  return c.map && c.map->find(key) != c.map->end();
}

void store_di_reference(std::string_view key, DiRecord record) {
  if (!(record.level >= 1e-6f)) record.level = 1e-6f;
  auto shared = std::make_shared<const DiRecord>(std::move(record));
  DiCache& c = cache();
  std::lock_guard<std::mutex> lock(c.mutex);
  if (!c.map) c.map = std::make_unique<std::map<std::string, std::shared_ptr<const DiRecord>, std::less<>>>();
  (*c.map)[std::string(key)] = std::move(shared);
}

bool di_reference_cache_exists() {
  DiCache& c = cache();
  std::lock_guard<std::mutex> lock(c.mutex);
  return c.map != nullptr;
}

void reserve_model_scratch(ModelScratch& scratch, std::size_t n) {
  if (scratch.complex_work.size() < 2 * n) scratch.complex_work = std::vector<float>(2 * n, 0.0f);
  if (scratch.values.capacity() < n) scratch.values.reserve(n);
}

bool prior_model_shape_valid(const PriorModelShape& s) {
  if (s.input_size < 1 || s.input_size > 64) return false;
  if (s.count < 1 || s.count > 8) return false;
  if (s.linear) return true;
  if (s.output_size < 1 || s.output_size > 8) return false;
  if (s.hidden.empty() || s.hidden.size() > 16) return false;
  return std::all_of(s.hidden.begin(), s.hidden.end(), [](uint64_t w) { return w >= 1 && w <= 4096; });
}

}  // namespace vornell
