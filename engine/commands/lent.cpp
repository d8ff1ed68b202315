// Small routines other subsystems borrow from the command layer.
#include "engine/commands/lent.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <system_error>

#include <unicode/uchar.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "engine/commands/text.h"

namespace vornell {

using nlohmann::json;

std::optional<std::string> preset_ref_json(const std::optional<std::string>& name) {
  if (!name) return std::nullopt;
  return "{\"preset\":" + json(*name).dump() + "}";
}

std::optional<std::vector<std::size_t>> note_index_set(const json& args) {
  if (!args.is_object()) return std::nullopt;
  auto it = args.find("notes");
  if (it == args.end() || !it->is_array()) return std::nullopt;
  std::vector<std::size_t> out;
  for (const json& v : *it) {
    // Whole numbers written without fraction or exponent parse as integers.
    if (v.is_number_unsigned()) out.push_back(v.get<std::size_t>());
    else if (v.is_number_integer() && v.get<long long>() >= 0) out.push_back(static_cast<std::size_t>(v.get<long long>()));
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

std::vector<std::pair<std::uint64_t, std::uint64_t>> sound_regions(std::span<const float> samples, float sample_rate,
                                                                   float threshold_db, float min_silence_ms,
                                                                   float pad_ms) {
  const std::uint64_t n = samples.size();
  double wprod = static_cast<double>(sample_rate) * 0.01;
  std::uint64_t w = (wprod > 0.0 && std::isfinite(wprod)) ? static_cast<std::uint64_t>(wprod) : 0;
  if (w < 1) w = 1;
  const float threshold = std::pow(10.0f, threshold_db / 20.0f);
  double m_raw = std::round(static_cast<double>(min_silence_ms) / 10.0);
  std::uint64_t m = (m_raw > 0.0 && std::isfinite(m_raw)) ? static_cast<std::uint64_t>(m_raw) : 0;
  if (m < 1) m = 1;

  std::vector<std::pair<std::uint64_t, std::uint64_t>> raw;
  const std::uint64_t windows = (n + w - 1) / w;
  bool open = false;
  std::uint64_t region_start = 0, silent = 0, silent_start = 0;
  for (std::uint64_t i = 0; i < windows; ++i) {
    std::uint64_t a = i * w, b = std::min(n, a + w);
    float peak = 0.0f;
    for (std::uint64_t k = a; k < b; ++k) {
      float v = std::fabs(samples[k]);
      if (v > peak) peak = v;  // NaN compares false and is passed over
    }
    bool loud = peak >= threshold;
    if (!open) {
      if (loud) {
        open = true;
        region_start = i;
        silent = 0;
      }
      continue;
    }
    if (loud) {
      silent = 0;
      continue;
    }
    if (silent == 0) silent_start = i;
    ++silent;
    if (silent >= m) {
      raw.emplace_back(region_start * w, silent_start * w);
      open = false;
      silent = 0;
    }
  }
  if (open) raw.emplace_back(region_start * w, n);

  double pprod = static_cast<double>(pad_ms) * 0.001 * static_cast<double>(sample_rate);
  std::uint64_t p = (pprod > 0.0 && std::isfinite(pprod)) ? static_cast<std::uint64_t>(pprod) : 0;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> out;
  for (auto [s, e] : raw) {
    std::uint64_t ps = s > p ? s - p : 0;
    std::uint64_t pe = std::min(n, e + p);
    if (!out.empty() && ps <= out.back().second) {
      out.back().second = pe;
    } else {
      out.emplace_back(ps, pe);
    }
  }
  return out;
}

std::optional<std::string> safe_relative_path(std::string_view name) {
  if (name.empty()) return std::nullopt;
  // A leading separator is a root ("/x"), a UNC share ("\\srv\s") or a
  // device prefix ("\\?\", "\\.\"): never relative.
  if (name.front() == '/' || name.front() == '\\') return std::nullopt;
  std::string out;
  std::size_t pos = 0;
  bool first = true;
  while (pos <= name.size()) {
    std::size_t next = name.find_first_of("/\\", pos);
    if (next == std::string_view::npos) next = name.size();
    std::string_view part = name.substr(pos, next - pos);
    pos = next + 1;
    if (first && part.size() >= 2 && part[1] == ':' &&
        ((part[0] >= 'A' && part[0] <= 'Z') || (part[0] >= 'a' && part[0] <= 'z')))
      return std::nullopt;  // drive letter: "C:\x" and "C:x"
    first = false;
    if (part.empty() || part == ".") continue;
    if (part == "..") return std::nullopt;
    if (part.find('\0') != std::string_view::npos) return std::nullopt;
    if (!out.empty()) out += '/';
    out.append(part);
  }
  if (out.empty()) return std::nullopt;
  return out;
}

std::optional<std::string> unpack_crate_entry(const std::filesystem::path& crate_dir, CrateInstall& install,
                                              std::string_view entry_name, std::string_view bytes) {
  std::optional<std::string> rel = safe_relative_path(entry_name);
  if (!rel) return std::nullopt;
  const std::string& text = *rel;  // already "/"-separated
  if (text == "catalog.json") {
    if (bytes.size() > kMaxCrateEntryBytes)
      return "crate entry '" + text + "' is too large (" + std::to_string(bytes.size()) + " bytes)";
    install.catalog = std::string(bytes);
    return std::nullopt;
  }
  auto starts = [&](std::string_view p) { return text.size() >= p.size() && text.compare(0, p.size(), p) == 0; };
  auto ends = [&](std::string_view s) {
    return text.size() >= s.size() && text.compare(text.size() - s.size(), s.size(), s) == 0;
  };
  bool wanted = (starts("records/") && ends(".mp3")) || (starts("covers/") && ends(".jpg"));
  if (!wanted || std::count(text.begin(), text.end(), '/') != 1) return std::nullopt;
  if (bytes.size() > kMaxCrateEntryBytes)
    return "crate entry '" + text + "' is too large (" + std::to_string(bytes.size()) + " bytes)";
  if (install.bytes_written + bytes.size() > kMaxCrateTotalBytes)
    return "the crate is larger than " + std::to_string(kMaxCrateTotalBytes >> 20) + " MB; stopped at '" + text + "'";

  std::filesystem::path dest = crate_dir / std::filesystem::path(text);
  std::filesystem::path parent = dest.parent_path();
  std::error_code ec;
  std::filesystem::create_directories(parent, ec);
  if (ec) return "cannot make " + parent.string() + ": " + ec.message();
  std::filesystem::path part = dest;
  part.replace_extension("part");
  {
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    if (out) out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.flush();
    if (!out) return "cannot write " + dest.string() + ": " + std::error_code(errno, std::generic_category()).message();
  }
  std::filesystem::rename(part, dest, ec);
  if (ec) return "cannot write " + dest.string() + ": " + ec.message();
  install.files_written += 1;
  install.bytes_written += bytes.size();
  return std::nullopt;
}

std::string legacy_device_name(std::string_view name) {
  if (name == "Sorvane") return "Mirrel";
  if (name == "Sampler") return "Core";
  return std::string(name);
}

std::string legacy_device_type(std::string_view type) {
  if (type == "sorvane") return "mirrel";
  return std::string(type);
}

float peak_abs(std::span<const float> first, const std::vector<std::span<const float>>& channels,
               std::span<const float> last) {
  float peak = 0.0f;
  auto scan = [&](std::span<const float> buf) {
    for (float s : buf) {
      float v = std::fabs(s);
      if (v > peak) peak = v;
    }
  };
  scan(first);
  for (const auto& c : channels) scan(c);
  scan(last);
  return peak;
}

bool query_matches_names(std::string_view query, std::string_view a, std::string_view b) {
  if (query.empty()) return true;
  if (cmdtext::lower(a).find(query) != std::string::npos) return true;
  return cmdtext::lower(b).find(query) != std::string::npos;
}

std::string default_click_name() { return "Click"; }

bool name_means_drums(std::string_view name) {
  static const char* const kWords[] = {"drum",  "drums",  "kit",   "kick",       "snare",  "hat",      "hats",
                                       "hihat", "hh",     "clap",  "tom",        "toms",   "cymbal",   "cymbals",
                                       "ride",  "crash",  "perc",  "percussion", "shaker", "tamb",     "rim",
                                       "beat",  "breaks", "battery", "ezdrummer", "superior", "bfd", "drumkit",
                                       "drumrack"};
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), static_cast<int32_t>(name.size())));
  u.toLower(icu::Locale::getRoot());
  std::vector<std::string> words;
  std::string cur;
  std::size_t cur_chars = 0;
  std::vector<std::size_t> lengths;
  for (int32_t i = 0; i < u.length();) {
    UChar32 c = u.char32At(i);
    i += U16_LENGTH(c);
    if (u_isalpha(c) || u_isdigit(c) || u_hasBinaryProperty(c, UCHAR_ALPHABETIC) || u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE) {
      icu::UnicodeString one(c);
      one.toUTF8String(cur);
      ++cur_chars;
    } else if (!cur.empty()) {
      words.push_back(std::move(cur));
      lengths.push_back(cur_chars);
      cur.clear();
      cur_chars = 0;
    }
  }
  if (!cur.empty()) {
    words.push_back(std::move(cur));
    lengths.push_back(cur_chars);
  }
  for (std::size_t i = 0; i < words.size(); ++i) {
    for (const char* w : kWords)
      if (words[i] == w) return true;
    if (lengths[i] >= 4 && (words[i].rfind("drum", 0) == 0 || words[i].rfind("perc", 0) == 0)) return true;
  }
  return false;
}

std::vector<float> hz_to_midi_range(std::span<const float> hz, std::size_t from, std::size_t to) {
  std::vector<float> out;
  to = std::min(to, hz.size());
  for (std::size_t i = from; i < to; ++i) out.push_back(12.0f * std::log2(hz[i] / 440.0f) + 69.0f);
  return out;
}

}  // namespace vornell
