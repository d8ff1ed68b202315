#include "engine/commands/aliases.h"

#include <utility>

namespace vornell {

namespace {

struct AliasRow {
  const char* main_key;
  const char* alias_key;
};

const std::vector<AliasRow>* rows_for(const std::string& name) {
  static const std::vector<AliasRow> kFx = {{"plugin", "id"}, {"target", "track"}};
  static const std::vector<AliasRow> kFxEffect = {{"id", "plugin"}, {"target", "track"}};
  static const std::vector<AliasRow> kTrackSet = {{"track", "target"}};
  if (name == "fx_params" || name == "fx_remove" || name == "fx_set") return &kFx;
  if (name == "fx_effect") return &kFxEffect;
  if (name == "track_set") return &kTrackSet;
  return nullptr;
}

}  // namespace

std::optional<RewrittenCall> rewrite_command(const std::string& name, const nlohmann::json& args) {
  std::string working = name == "fx_get" ? std::string("fx_params") : name;
  if (!args.is_object()) return std::nullopt;
  const std::vector<AliasRow>* rows = rows_for(working);
  if (!rows && working == name) return std::nullopt;
  nlohmann::json copy = args;
  bool moved = false;
  if (rows) {
    for (const AliasRow& row : *rows) {
      if (copy.contains(row.main_key)) continue;
      auto it = copy.find(row.alias_key);
      if (it == copy.end()) continue;
      nlohmann::json value = std::move(*it);
      copy.erase(it);
      copy[row.main_key] = std::move(value);
      moved = true;
    }
  }
  if (!moved && working == name) return std::nullopt;
  return RewrittenCall{std::move(working), std::move(copy)};
}

}  // namespace vornell
