#pragma once
// Older command names and commonly used argument keys, moved onto what the
// handlers read.
#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace vornell {

struct RewrittenCall {
  std::string name;
  nlohmann::json args;
};

// Nothing when the call needs no rewrite; the arguments are never modified.
std::optional<RewrittenCall> rewrite_command(const std::string& name, const nlohmann::json& args);

}  // namespace vornell
