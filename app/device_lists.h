#pragma once
// The lists the device settings and the assistant's model menu show, read
// from command replies and built-in tables, and the line heights of the
// update card's notes.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace vornell {

// The "name" of each element that is an object with a string name.
std::vector<std::string> device_names(const nlohmann::json& list);

struct DriverChoice {
  std::string id;
  std::string name;
  std::string note;  // empty when absent
  bool control_panel = false;
  bool operator==(const DriverChoice&) const = default;
};
// Objects with a string "id" and "name"; others are skipped.
std::vector<DriverChoice> driver_choices(const nlohmann::json& list);

// Elements held as non-negative integers; fractions, negatives and
// non-numbers are skipped.
std::vector<uint64_t> whole_numbers(const nlohmann::json& list);

// The sample rates the current output offers: its entry's "sample_rates",
// or 44100 and 48000 when it has no entry or no such list.
std::vector<uint64_t> output_sample_rates(const nlohmann::json& audio_devices, std::string_view output);

std::vector<std::string> driver_choice_names(const std::vector<DriverChoice>& drivers);
std::vector<std::string> sample_rate_texts(const std::vector<uint64_t>& rates);     // "48000 Hz"
std::vector<std::string> buffer_size_texts(const std::vector<uint64_t>& sizes);     // "256 samples"

struct ModelChoice {
  std::string_view id;
  std::string_view label;
};
// The built-in model choices, best first.
const std::vector<ModelChoice>& default_model_choices();

// Removes every offered id that is in `unavailable`, keeping the order.
void drop_unavailable_models(std::vector<std::string>& offers, const std::vector<std::string>& unavailable);
// The built-in ids, in table order, that are not unavailable.
std::vector<std::string> available_default_models(const std::vector<std::string>& unavailable);
// The built-in ids that start with "global.".
std::vector<std::string> global_model_ids();

// One frame's pass over the offer list against the models reported
// unavailable; empties `unavailable` after a pass that removed or built
// something. True when the offers changed.
bool update_model_offers(std::optional<std::vector<std::string>>& offers, std::vector<std::string>& unavailable);

// Heights in points of each note line of the update card, laid out at 11
// points and wrapped at the card width less 14 (needs the toolkit context).
std::vector<float> note_line_heights(const std::vector<std::string>& lines, float card_width);

}  // namespace vornell
