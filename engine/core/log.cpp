#include "engine/core/log.h"

#include <cstdio>
#include <mutex>

namespace vornell {

void log_line(std::string_view text) {
  static std::mutex mutex;
  std::lock_guard<std::mutex> lock(mutex);
  std::fprintf(stderr, "vornell: %.*s\n", static_cast<int>(text.size()), text.data());
  std::fflush(stderr);
}

}  // namespace vornell
