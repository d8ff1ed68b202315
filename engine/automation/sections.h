#pragma once
// Reading a song's sections from its arrangement, bar by bar.
#include <string>
#include <vector>

#include "engine/assets/asset_cache.h"
#include "engine/graph/automation_listing.h"
#include "engine/model/project.h"

namespace vornell {

struct NamedSection {
  SuggestedSection section;  // bar counted from 0 here
  std::string name;
};

// The sections of the song (empty when it has no length), named; min_bars is
// already clamped to 1..64.
std::vector<NamedSection> suggest_sections(const Project& project, const AssetCache& assets, double sample_rate,
                                           int min_bars);

// Names from section_names, then Bridge between the last two of three or more
// choruses, then running numbers for names used more than once.
std::vector<std::string> name_sections(const std::vector<SuggestedSection>& sections);

}  // namespace vornell
