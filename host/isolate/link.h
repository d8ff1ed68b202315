#pragma once
// The helper link: length-prefixed frames of JSON plus bytes over a loopback
// TCP connection, and how a helper is started and connects back with its
// one-time token.
#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <optional>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/result.h"
#include "host/isolate/audio_block.h"
#include "host/sys/process.h"

namespace vornell {

constexpr uint32_t max_frame_json = 67108864;
constexpr uint32_t max_frame_binary = 1073741824;

struct ControlFrame {
  nlohmann::json json;
  std::vector<uint8_t> binary;
};

// Errors carry the system's words; "oversized frame" for a header beyond the
// limits (nothing after the header is read then).
Result<ControlFrame> read_control_frame(int socket);
// Keys come out sorted; each part written whole.
Status write_control_frame(int socket, const nlohmann::json& json, const std::vector<uint8_t>& binary = {});
// The exact bytes of one frame.
std::vector<uint8_t> encode_control_frame(const nlohmann::json& json, const std::vector<uint8_t>& binary);

// 32 lower-case hexadecimal characters from the system's random source.
std::string make_link_token();

struct AcceptedLink {
  int socket = -1;
  sys::ChildInJob child;
};
// Starts the helper with the block's descriptors and waits up to 20 s for
// its loopback connection carrying the token.
Result<AcceptedLink> accept_helper_link(const std::string& helper, const SharedAudioBlock& block);
// The waiting loop alone, for a listener already bound: takes connections
// from loopback peers until one presents the token, each candidate read
// alongside the others for at most 5 s. ended() reports the helper's end.
struct AcceptWait {
  std::chrono::nanoseconds limit = std::chrono::seconds(20);
  std::chrono::nanoseconds per_candidate = std::chrono::seconds(5);
};
Result<int> wait_for_token(int listener, const std::string& token, const AcceptWait& wait,
                           const std::function<std::optional<std::string>()>& ended);

struct HelperConnection {
  int socket = -1;
  std::shared_ptr<SharedAudioBlock> block;
};
// The helper's side: checks its eight arguments, maps the block, starts the
// watch on the host, connects and presents the token.
Result<HelperConnection> parse_helper_args(const std::vector<std::string>& args);

}  // namespace vornell
