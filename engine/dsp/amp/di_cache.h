#pragma once
// The process-wide cache of clean (DI) recordings that Tonecast inserts were
// matched to, with their typical level, so the graph rebuild, the commands
// and the device share one measured record. Also the scratch sizing of the
// amp-model runner and the check of a prior-model network shape.
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace vornell {

struct DiRecord {
  std::vector<float> samples;
  float level = 1e-6f;  // typical level, at least 1e-6
};

// A new reference to the record under `key` (exact bytes), or nullptr.
std::shared_ptr<const DiRecord> cached_di_reference(std::string_view key);
bool di_reference_cached(std::string_view key);
// Stores (or replaces) the record under `key`; the level is raised to 1e-6.
void store_di_reference(std::string_view key, DiRecord record);
// Whether anything was ever stored (the map is made on the first store).
bool di_reference_cache_exists();

struct ModelScratch {
  std::vector<float> complex_work;  // 2 n values: n complex numbers
  std::vector<float> values;
};

// Makes sure a runner can process n frames without allocating; never shrinks.
void reserve_model_scratch(ModelScratch& scratch, std::size_t n);

struct PriorModelShape {
  std::vector<uint64_t> hidden;  // hidden-layer widths
  uint64_t count = 1;
  uint64_t input_size = 0;   // the header's size at byte 28
  uint64_t output_size = 0;  // the header's size at byte 32
  bool linear = false;
};

bool prior_model_shape_valid(const PriorModelShape& shape);

}  // namespace vornell
