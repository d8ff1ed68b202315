#include "engine/export/names.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <vector>

#include "engine/commands/text.h"
#include "engine/core/paths.h"
#include "engine/model/project.h"

namespace vornell {

namespace {

struct CodePoint {
  UChar32 c;     // negative for a byte that is not valid UTF-8
  size_t begin;  // byte offset in the text
  size_t end;
};

std::vector<CodePoint> code_points(std::string_view text) {
  std::vector<CodePoint> out;
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const int32_t length = static_cast<int32_t>(text.size());
  int32_t i = 0;
  while (i < length) {
    const int32_t begin = i;
    UChar32 c = 0;
    U8_NEXT(s, i, length, c);
    out.push_back({c, static_cast<size_t>(begin), static_cast<size_t>(i)});
  }
  return out;
}

bool kept_punctuation(UChar32 c) {
  switch (c) {
    case '#': case '&': case '\'': case '(': case ')': case '+': case ',': case '-':
      return true;
    default:
      return false;
  }
}

bool letter_or_digit(UChar32 c) {
  return c >= 0 && (u_hasBinaryProperty(c, UCHAR_ALPHABETIC) ||
                    u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE);
}

bool white_space(UChar32 c) { return c >= 0 && u_hasBinaryProperty(c, UCHAR_WHITE_SPACE); }

}  // namespace

std::string safe_export_name(std::string_view text) {
  std::vector<CodePoint> points = code_points(text);
  size_t first = 0;
  size_t last = points.size();
  while (first < last && white_space(points[first].c)) ++first;
  while (last > first && white_space(points[last - 1].c)) --last;

  std::string out;
  auto ends_in_separator = [&] { return !out.empty() && (out.back() == ' ' || out.back() == '_'); };
  for (size_t i = first; i < last; ++i) {
    const CodePoint& p = points[i];
    if (letter_or_digit(p.c) || kept_punctuation(p.c)) {
      out.append(text.substr(p.begin, p.end - p.begin));
    } else if (p.c == ' ' || p.c == '_') {
      if (!ends_in_separator()) out.push_back(static_cast<char>(p.c));
    } else if (!ends_in_separator()) {
      out.push_back('_');
    }
  }
  auto trimmed = [](char ch) { return ch == ' ' || ch == '_' || ch == '.'; };
  size_t b = 0;
  size_t e = out.size();
  while (b < e && trimmed(out[b])) ++b;
  while (e > b && trimmed(out[e - 1])) --e;
  out = out.substr(b, e - b);
  if (out.empty()) return "Untitled";

  std::vector<CodePoint> kept = code_points(out);
  if (kept.size() > 80) out.resize(kept[80].begin);
  return out;
}

namespace {
// Cut at a character boundary to at most `room` bytes.
std::string fit_bytes(std::string stem, size_t room) {
  if (stem.size() <= room) return stem;
  size_t cut = 0;
  for (const CodePoint& p : code_points(stem)) {
    if (p.end > room) break;
    cut = p.end;
  }
  stem.resize(cut);
  return stem;
}
}  // namespace

std::string fit_file_stem(std::string stem, std::string_view extension) {
  // A file name holds 255 bytes: room for ".", the extension and ".part".
  return fit_bytes(std::move(stem), 255 - std::min<size_t>(255, extension.size() + 1 + 5));
}

std::filesystem::path export_folder(const Project& project) {
  if (project.path) return std::filesystem::path(*project.path) / "bounces";
  return default_library_folder() / "Exports" / fit_bytes(safe_export_name(project.name), 255);
}

std::filesystem::path default_mix_path(const Project& project) {
  return export_folder(project) / safe_export_name(project.name);
}

Result<std::string> resolve_export_track(const Project& project, std::string_view reference) {
  for (const Track& t : project.tracks) {
    if (t.id == reference) return t.id;
  }
  const std::string wanted = cmdtext::lower(reference);
  const Track* found = nullptr;
  for (const Track& t : project.tracks) {
    if (cmdtext::lower(t.name) != wanted) continue;
    if (found) {
      return fail("several tracks are named '" + std::string(reference) + "' \u2014 use the track id");
    }
    found = &t;
  }
  if (found) return found->id;
  std::string names;
  for (const Track& t : project.tracks) {
    if (!names.empty()) names += ", ";
    names += t.name;
  }
  return fail("no track '" + std::string(reference) + "'. Tracks: " + names);
}

}  // namespace vornell
