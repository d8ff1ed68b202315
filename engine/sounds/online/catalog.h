#pragma once
// The free online sound catalogue: the library folder, the cached and
// downloaded catalogue, its entries as library items, and single-file
// downloads into the library folder.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/core/result.h"
#include "engine/sounds/sounds.h"

namespace vornell {

struct CatalogEntry {
  std::string id;
  std::string kind;
  std::string name;
  std::string pack;
  std::string pack_name;
  std::string instrument;
  std::vector<std::string> tags;
  std::string key;
  std::optional<double> bpm;
  std::vector<std::pair<std::string, std::string>> files;
  std::string remark;
  std::optional<std::string> audio;
  std::optional<std::string> preset;
};

// Largest bodies the catalogue and a sound file may have.
inline constexpr std::uint64_t kCatalogMaxBytes = std::uint64_t{20} << 20;
inline constexpr std::uint64_t kSoundMaxBytes = std::uint64_t{100} << 20;

struct FetchOptions {
  std::uint64_t max_bytes = std::uint64_t{1} << 32;
  const std::atomic<bool>* cancel = nullptr;  // set: the transfer stops
};
using FetchProgress = std::function<void(std::uint64_t received, std::uint64_t total)>;

// file:// reads a local file; http:// and https:// are fetched (redirects
// only to http or https, certificates always checked); anything else fails.
Result<std::string> fetch_url(const std::string& url, const FetchProgress& progress, const FetchOptions& options = {});

std::filesystem::path library_dir();
std::string sounds_base_url();

void load_sound_catalog();
void start_catalog_download();
void run_catalog_download();
// Cuts a running download short and joins the "sound-library" thread.
void stop_catalog_download();
// Forgets everything (a fresh process's catalogue); joins a running thread.
void reset_sound_catalog();
bool catalog_thread_running();

std::vector<CatalogEntry> parse_catalog(const nlohmann::json& value);
std::optional<CatalogEntry> parse_catalog_item(const nlohmann::json& item, const std::map<std::string, std::string>& packs);
nlohmann::json online_catalog_status_json();
std::vector<SoundItem> catalog_items();
SoundItem catalog_entry_item(const CatalogEntry& entry);
std::optional<CatalogEntry> find_catalog_entry(const std::string& id);
std::filesystem::path catalog_file_path(const std::string& path);
std::string encode_url_segment(std::string_view segment);
Result<std::filesystem::path> download_sound(const std::string& path);

}  // namespace vornell
