// libFuzzer target for the project document reader. Every input either
// fails with an error sentence carrying a position, or reads into a project
// that writes, reads back equal, and writes again to the same text.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/model/document.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto project = vornell::parse_project(text);
  if (!project.ok()) {
    if (project.error().find(" at line ") == std::string::npos) std::abort();
    return 0;
  }
  auto written = vornell::serialize_project_pretty(*project);
  if (!written.ok()) {
    // Only a 32-bit field given a value beyond its range can come back
    // without a finite form; the writer must say so instead of saving it.
    if (written.error().find("cannot be written") == std::string::npos) std::abort();
    return 0;
  }
  auto again = vornell::parse_project(*written);
  if (!again.ok() || !again->eq(*project)) std::abort();
  auto rewritten = vornell::serialize_project_pretty(*again);
  if (!rewritten.ok() || *rewritten != *written) std::abort();
  // The value form must hold the same content.
  auto from_value = vornell::project_from_value(vornell::serialize_project(*project));
  if (!from_value.ok() || !from_value->eq(*project)) std::abort();
  return 0;
}
