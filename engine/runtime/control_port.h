#pragma once
// The local control port: agents on this machine post named commands to
// 127.0.0.1 with the bearer token from the file "control-token" in the
// settings folder. Requests a web browser sends for a web page are refused.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/commands/command.h"
#include "engine/core/result.h"

namespace vornell {

class Engine;

// Offered every posted command before the executor; answers nothing when the
// command is not its own.
using CommandHook =
    std::function<std::optional<CommandResult>(const std::string& name, const nlohmann::json& args)>;

// The default port; VORNELL_CONTROL_PORT overrides it (used by tests).
inline constexpr std::uint16_t kControlPortDefault = 8788;
std::uint16_t control_port_from_env(std::uint16_t fallback = kControlPortDefault);

// settings_dir() / "control-token".
std::filesystem::path control_token_path();

// Binds 127.0.0.1:port, writes a fresh random token (mode 0600, to a
// temporary name and renamed), and only then accepts connections, serving
// them on the threads "vornell-control" until the engine goes away. When
// the bind fails the existing token file is left alone. Errors: "control port <n>: <reason>",
// a token-writing error, or a random-source error. A second start on the
// same engine replaces the first port.
Status start_control_port(const std::shared_ptr<Engine>& engine, std::uint16_t port,
                          std::vector<nlohmann::json> extra_commands,
                          std::shared_ptr<CommandHook> hook);

// Stops the engine's control port (if any) and joins its threads.
void stop_control_port(Engine& engine);

// Writes bytes to path readable by the owner only: missing folders are
// created with mode 0700 (existing ones keep their mode), the file is
// written under a temporary name with mode 0600, flushed and renamed over
// the target. A folder other users can write to is refused unless it is
// ours and sticky.
Status write_private_file(const std::filesystem::path& path, const std::string& bytes);

// Sets a file's mode to 0600 (owner read and write only).
Status restrict_to_owner(const std::filesystem::path& path);

// Constant-time check of an Authorization header value against the token:
// every leading "Bearer " removed, white space trimmed, then compared with
// no early exit.
bool control_token_matches(const std::string& authorization, const std::string& token);

}  // namespace vornell
