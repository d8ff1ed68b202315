#include "engine/library/trash.h"

#include <cstdlib>
#include <system_error>

#include "engine/runtime/shell.h"

namespace vornell {

namespace fs = std::filesystem;

Result<std::string> move_to_trash(const fs::path& path, const std::optional<fs::path>& destination) {
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(path, ec))) return fail(path.string() + " does not exist");
  std::optional<fs::path> folder = destination;
  if (!folder) {
    if (const char* env = std::getenv("VORNELL_TRASH_DIR"); env && *env) folder = fs::path(env);
  }
  if (!folder) {
    Status moved = move_to_recycle_bin(path.string());
    if (!moved.ok()) return std::move(moved).take_error();
    return std::string("Trash");
  }
  fs::create_directories(*folder, ec);
  if (ec) return fail("cannot move " + path.string() + " to the Trash: " + ec.message());
  std::string name = path.filename().string();
  if (name.empty()) name = "item";
  fs::path target = *folder / name;
  for (int n = 2; fs::exists(fs::symlink_status(target, ec)); ++n) target = *folder / (name + " " + std::to_string(n));
  fs::rename(path, target, ec);
  if (ec == std::errc::cross_device_link) {
    ec.clear();
    fs::copy(path, target, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
    if (!ec) fs::remove_all(path, ec);
  }
  if (ec) return fail("cannot move " + path.string() + " to the Trash: " + ec.message());
  return target.string();
}

}  // namespace vornell
