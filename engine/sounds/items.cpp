// Library items: references, the full list in source order, the folder walk
// and the lookup of one item.
#include <algorithm>
#include <cstdio>

#include "engine/commands/text.h"
#include "engine/core/paths.h"
#include "engine/dsp/catalogue.h"
#include "engine/editing/pattern.h"
#include "engine/runtime/engine.h"
#include "engine/sounds/online/catalog.h"
#include "engine/sounds/prefs.h"
#include "engine/sounds/seams.h"
#include "engine/sounds/sounds.h"
#include "engine/sounds/tables.h"

namespace vornell {

using nlohmann::json;
namespace fs = std::filesystem;

namespace {

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

std::string alias(std::string_view name, const std::pair<const char*, const char*> (&rows)[2]) {
  std::string_view t = trim_white_space(name);
  for (const auto& [old_name, current] : rows)
    if (cmdtext::ascii_iequal(t, old_name)) return current;
  return std::string(name);
}

constexpr std::pair<const char*, const char*> kMirrelAliases[2] = {{"Mirrel Organ", "Hearth Organ"},
                                                                   {"Clavinet Bite", "Clav Bite"}};
constexpr std::pair<const char*, const char*> kVeluneAliases[2] = {{"Moog Bass", "Ladder Bass"}, {"Wurli", "Reed Piano"}};

std::string rewrite(std::string_view text, std::string_view prefix, std::string (*fn)(std::string_view)) {
  std::string_view rest = text.substr(prefix.size());
  std::string current = fn(rest);
  if (current == rest) return std::string(text);
  return std::string(prefix) + current;
}

// Devices that can sit on a track, in catalogue order.
std::vector<const DeviceSpec*> catalogue_rows() {
  std::vector<const DeviceSpec*> rows;
  for (const DeviceSpec& d : BUILTIN_DEVICES) rows.push_back(&d);
  for (const DeviceSpec& d : MORE_DEVICES) rows.push_back(&d);
  return rows;
}

std::string one_decimal_seconds(double seconds) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.1f s", seconds);
  return buf;
}

std::string join(const std::vector<std::string>& words) {
  std::string out;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i) out += ' ';
    out += words[i];
  }
  return out;
}

// Lower case: plain ASCII text is folded directly, anything else by ICU.
std::string lower(std::string_view text) {
  if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
    return cmdtext::ascii_lower(text);
  return cmdtext::lower(text);
}

}  // namespace

std::string match_builtin_sound_name(std::string_view name) { return alias(name, kMirrelAliases); }
std::string match_velune_preset_name(std::string_view name) { return alias(name, kVeluneAliases); }

std::string parse_sound_ref(std::string_view text) {
  if (text == "inst:sorvane") return "inst:mirrel";
  if (starts_with(text, "preset:sorvane:"))
    return "preset:mirrel:" + match_builtin_sound_name(text.substr(std::string_view("preset:sorvane:").size()));
  if (starts_with(text, "preset:mirrel:")) return rewrite(text, "preset:mirrel:", match_builtin_sound_name);
  if (starts_with(text, "preset:velune:")) return rewrite(text, "preset:velune:", match_velune_preset_name);
  return std::string(text);
}

bool sound_matches_words(const SoundItem& item, const std::vector<std::string>& words) {
  if (words.empty()) return true;
  std::string kind = item.kind;
  std::replace(kind.begin(), kind.end(), '_', ' ');
  std::string text = lower(item.name + " " + item.category + " " + item.tags + " " + kind + " " + item.about);
  for (const std::string& w : words)
    if (text.find(w) == std::string::npos) return false;
  return true;
}

void append_bank_items(const json& bank, std::string_view id_prefix, std::string_view category_prefix,
                       std::string_view tags_prefix, std::vector<SoundItem>& list) {
  if (!bank.is_object()) return;
  auto presets = bank.find("presets");
  if (presets == bank.end() || !presets->is_object()) return;
  // nlohmann's object keeps its keys in byte order.
  for (const auto& [category, entries] : presets->items()) {
    if (!entries.is_array()) continue;
    for (const json& p : entries) {
      if (!p.is_object() || !p.contains("name") || !p["name"].is_string()) continue;
      SoundItem item;
      item.name = p["name"].get<std::string>();
      item.id = std::string(id_prefix) + item.name;
      item.category = std::string(category_prefix) + capitalise_first(category);
      std::string tags = p.contains("tags") && p["tags"].is_string() ? p["tags"].get<std::string>() : std::string();
      item.tags = std::string(tags_prefix) + tags;
      item.about = p.contains("about") && p["about"].is_string() ? p["about"].get<std::string>() : std::string();
      item.kind = "preset";
      item.previewable = true;
      list.push_back(std::move(item));
    }
  }
}

void scan_sound_folder(const fs::path& folder, int depth, const fs::path& root, std::vector<SoundItem>& list) {
  if (depth > 4 || list.size() > 3000) return;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return;
  // Inside one folder the path order is the byte order of the names.
  std::vector<std::pair<std::string, fs::directory_entry>> entries;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    entries.emplace_back(it->path().filename().string(), *it);
  }
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  static const char* const kExtensions[] = {"wav", "aif", "aiff", "flac", "mp3", "ogg", "m4a"};
  // Files directly in the sound folder are labelled with its name ("Files"
  // for a folder without one); deeper files with their folder's relative path.
  std::string category;
  if (depth == 0) {
    fs::path named = root;
    if (!named.has_filename() && named.has_relative_path()) named = named.parent_path();  // "Samples/"
    category = named.filename().string();
    if (category.empty()) category = "Files";
  } else {
    category = folder.lexically_relative(root).string();
  }
  for (const auto& [name, entry] : entries) {
    if (name.empty() || name[0] == '.') continue;
    // The entry's own type from the listing; links are followed.
    const bool is_dir = entry.is_directory(ec);
    if (ec) continue;
    if (!is_dir && (!entry.exists(ec) || ec)) continue;
    if (is_dir) {
      scan_sound_folder(entry.path(), depth + 1, root, list);
      continue;
    }
    std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) continue;
    // The seven extensions are ASCII, so ASCII folding decides the same.
    std::string ext = cmdtext::ascii_lower(std::string_view(name).substr(dot + 1));
    if (std::none_of(std::begin(kExtensions), std::end(kExtensions), [&](const char* e) { return ext == e; })) continue;
    const std::string full = entry.path().string();
    SoundItem item;
    item.id = "file:" + full;
    item.name = name.substr(0, dot);
    item.category = category;
    item.tags = "file loop sample";
    item.about = full;
    item.kind = "audio";
    item.previewable = true;
    list.push_back(std::move(item));
  }
}

std::vector<SoundItem> build_sound_list(Engine& engine) {
  std::vector<SoundItem> list;
  const std::vector<const DeviceSpec*> rows = catalogue_rows();
  // 1. built-in instruments
  for (const DeviceSpec* d : rows) {
    if (!d->is_instrument) continue;
    list.push_back({"inst:" + std::string(d->id), std::string(d->name), "Instruments", "built-in", device_about(d->about),
                    "instrument", true});
  }
  // 2. Pandrel kits
  for (const KitSummary& kit : list_installed_kits())
    list.push_back({"pandrel:" + kit.id, kit.name, "Drum Kits", "pandrel sampled " + kit.category + " " + join(kit.tags),
                    kit.about, "kit", true});
  // 3. Drum Kit styles
  for (const DrumKitStyle& s : DRUM_KIT_STYLES)
    list.push_back({"kit:" + std::string(s.style), std::string(s.style) + " Kit", "Drum Kits", std::string(s.tags),
                    std::string(s.about), "kit", true});
  // 4. and 5. synth preset banks
  if (find_device_spec("velune")) append_bank_items(velune_preset_bank(), "preset:velune:", "", "", list);
  append_bank_items(mirrel_preset_list(), "preset:mirrel:", "Mirrel ", "mirrel analog ", list);
  // 6. Basic Synth sounds
  for (const SynthSound& s : SYNTH_SOUNDS)
    list.push_back({"preset:synth:" + std::string(s.name), std::string(s.name), std::string(s.category), std::string(s.tags),
                    std::string(s.about), "preset", true});
  // 7. starter drum patterns
  for (const DrumPatternPreset& p : DRUM_PATTERN_PRESETS)
    list.push_back({"pattern:" + std::string(p.name), std::string(p.name), "Drum Patterns", std::string(p.tags),
                    std::string(p.about), "pattern", true});
  // 8. online catalogue
  for (SoundItem& item : catalog_items()) list.push_back(std::move(item));
  // 9. chains
  for (const EffectChain& c : EFFECT_CHAINS)
    list.push_back({"chain:" + std::string(c.name), std::string(c.name), "Chains", std::string(c.tags), std::string(c.about),
                    "chain", false});
  // 10. effects, each followed by its presets
  for (const DeviceSpec* d : rows) {
    if (d->is_instrument) continue;
    list.push_back({"fx:" + std::string(d->id), std::string(d->name), "Effects", "built-in", device_about(d->about), "effect",
                    false});
    for (const EffectPreset& p : EFFECT_PRESETS)
      if (p.kind == d->id)
        list.push_back({"fxpreset:" + std::string(p.kind) + ":" + std::string(p.name), std::string(p.name), std::string(d->name),
                        std::string(p.tags), std::string(p.about), "effect_preset", false});
  }
  // 11. and 12. hosted plugins and their presets: no plugin host in this build.
  // 13. project audio
  {
    EngineLock guard = lock_project(engine);
    for (const auto& [id, asset] : guard->project.assets)
      list.push_back({"asset:" + id, asset.name, "Project Audio", "project file", one_decimal_seconds(asset.duration), "audio", true});
  }
  // 14. sound folders
  for (const std::string& folder : folders_copy()) {
    fs::path root(folder);
    scan_sound_folder(root, 0, root, list);
  }
  return list;
}

Result<SoundItem> find_library_item(Engine& engine, std::string_view text) {
  const std::string ref = parse_sound_ref(text);
  std::vector<SoundItem> list = build_sound_list(engine);
  for (const SoundItem& item : list)
    if (item.id == ref) return item;
  {
    std::string path_text = starts_with(ref, "file:") ? ref.substr(5) : ref;
    std::string expanded = expand_home(path_text);
    std::error_code ec;
    fs::file_status st = fs::status(expanded, ec);
    if (!expanded.empty() && !ec && fs::exists(st) && !fs::is_directory(st)) {
      fs::path p(expanded);
      std::string file = p.filename().string();
      std::size_t dot = file.rfind('.');
      SoundItem item;
      item.id = "file:" + expanded;
      item.name = dot == std::string::npos || dot == 0 ? file : file.substr(0, dot);
      item.kind = "audio";
      item.category = "Files";
      item.about = expanded;
      item.previewable = true;
      return item;
    }
  }
  const std::string q(trim_white_space(cmdtext::lower(ref)));
  for (const SoundItem& item : list) {
    if (lower(item.name) == q) return item;
    std::string id = lower(item.id);
    std::string tail = ":" + q;
    if (id.size() >= tail.size() && id.compare(id.size() - tail.size(), tail.size(), tail) == 0) return item;
  }
  std::vector<std::string> words = lower_words(q);
  if (!words.empty())
    for (const SoundItem& item : list)
      if (sound_matches_words(item, words)) return item;
  return fail("no sound '" + ref + "' in the library — sound_list shows what there is (try a query like \"pad\", \"vocal\", \"kit\")");
}

}  // namespace vornell
