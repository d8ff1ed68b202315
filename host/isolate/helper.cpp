#include "host/isolate/helper.h"

#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

#include "host/host_plugin.h"
#include "host/isolate/link.h"
#include "host/sys/process.h"

namespace vornell {

namespace {

using json = nlohmann::json;

std::atomic<bool> g_helper_role_present{false};

struct HelperWriter {
  std::mutex mutex;
  int socket = -1;
  // Writes one frame whole; a failed write means the host is gone.
  void send(const json& value, const std::vector<uint8_t>& binary = {}) {
    std::lock_guard<std::mutex> lock(mutex);
    if (!write_control_frame(socket, value, binary)) sys::exit_with_group(0);
  }
};

struct HelperPluginSlot {
  std::mutex mutex;
  std::shared_ptr<HostPlugin> plugin;
  std::shared_ptr<HostPlugin> get() {
    std::lock_guard<std::mutex> lock(mutex);
    return plugin;
  }
};

std::atomic<bool> g_state_dirty{false};

void name_thread(const char* name) { pthread_setname_np(pthread_self(), name); }

uint32_t latency_of(VhPlugin* plugin) {
  const int samples = vh_latency_samples(plugin);
  return samples < 0 ? 0u : uint32_t(samples);
}

std::optional<uint32_t> u32_field(const json& request, const char* key) {
  auto it = request.find(key);
  if (it == request.end() || !it->is_number_unsigned()) return std::nullopt;
  const auto v = it->get<uint64_t>();
  if (v > UINT32_MAX) return std::nullopt;
  return uint32_t(v);
}
double number_field(const json& request, const char* key, double fallback) {
  auto it = request.find(key);
  return it != request.end() && it->is_number() ? it->get<double>() : fallback;
}
std::string text_field(const json& request, const char* key, const std::string& fallback) {
  auto it = request.find(key);
  return it != request.end() && it->is_string() ? it->get<std::string>() : fallback;
}
bool true_field(const json& request, const char* key) {
  auto it = request.find(key);
  return it != request.end() && it->is_boolean() && it->get<bool>();
}

json param_json(const ParamInfo& p) {
  return json{{"index", p.index},         {"name", p.name},   {"value", p.value},
              {"default", p.default_value}, {"text", p.text}, {"label", p.label},
              {"automatable", p.automatable},     {"discrete", p.discrete}, {"steps", p.steps}};
}
json params_json(const std::vector<ParamInfo>& params) {
  json out = json::array();
  for (const auto& p : params) out.push_back(param_json(p));
  return out;
}

struct OpResult {
  std::optional<std::string> error;
  json result = json::object();
  std::vector<uint8_t> binary;
};

OpResult failure(std::string text) { return OpResult{std::move(text), {}, {}}; }

std::string quoted(const std::string& op) { return json(op).dump(); }

OpResult load(const json& request, HelperPluginSlot& slot, const std::shared_ptr<SharedAudioBlock>& block) {
  if (slot.get()) return failure("a plugin is already loaded in this helper");
  auto uid = request.find("uid");
  if (uid == request.end() || !uid->is_string()) return failure("load: no uid");
  const std::string text = uid->get<std::string>();
  if (const char* hook = std::getenv("VORNELL_HELPER_CRASH_ON_LOAD")) {
    const std::string value = hook;
    // A test hook: the host sees the process die while loading.
    if (value == "1" || text.find(value) != std::string::npos) raise(SIGTRAP);
  }
  const double rate = number_field(request, "sample_rate", 48000.0);
  uint64_t block_size = 1024;
  if (auto it = request.find("block"); it != request.end() && it->is_number_unsigned())
    block_size = std::clamp<uint64_t>(it->get<uint64_t>(), 1, 4096);
  const bool background = true_field(request, "background");
  if (background) lower_process_to_idle();
  auto loaded = host_load_plugin(text, rate, uint32_t(block_size));
  if (!loaded) return failure(loaded.error());
  std::shared_ptr<HostPlugin> plugin = *loaded;
  OpResult out;
  out.result = json{{"name", plugin->info.name},
                    {"vendor", plugin->info.vendor},
                    {"is_instrument", plugin->info.is_instrument},
                    {"accepts_midi", plugin->info.accepts_midi},
                    {"has_editor", plugin->info.has_editor},
                    {"main_inputs", plugin->info.main_inputs},
                    {"main_outputs", plugin->info.main_outputs},
                    {"latency", latency_of(plugin->handle)},
                    {"params", params_json(plugin->params())}};
  {
    std::lock_guard<std::mutex> lock(slot.mutex);
    slot.plugin = plugin;
  }
  try {
    std::thread([block, plugin, background] {
      name_thread("vornell-audio");
      serve_audio_blocks(block, plugin->handle, background);
    }).detach();
  } catch (const std::system_error& e) {
    return failure(e.what());
  }
  return out;
}

OpResult run_op(const std::string& op, const json& request, const std::vector<uint8_t>& binary,
                const std::shared_ptr<HostPlugin>& plugin) {
  OpResult out;
  if (op == "prepare") {
    const double rate = number_field(request, "sample_rate", 48000.0);
    uint32_t size = 1024;
    if (auto v = u32_field(request, "block")) size = *v;
    plugin->prepare(rate, size);
    out.result["latency"] = latency_of(plugin->handle);
  } else if (op == "reset") {
    vh_reset(plugin->handle);
  } else if (op == "params") {
    out.result["params"] = params_json(plugin->params());
    out.result["latency"] = latency_of(plugin->handle);
  } else if (op == "programs") {
    const Programs p = plugin->programs();
    out.result["programs"] = json{{"current", p.current}, {"names", p.names}};
  } else if (op == "set_param") {
    const uint32_t index = u32_field(request, "index").value_or(0);
    const float value = float(number_field(request, "value", 0.0));
    vh_set_param(plugin->handle, int32_t(index), value);
    g_state_dirty.store(true, std::memory_order_release);
  } else if (op == "get_state") {
    out.binary = plugin->get_state();
  } else if (op == "set_state") {
    plugin->set_state(binary);
    out.result["latency"] = latency_of(plugin->handle);
  } else if (op == "set_offline") {
    vh_set_non_realtime(plugin->handle, true_field(request, "offline") ? 1 : 0);
  } else if (op == "show_editor") {
    if (auto r = plugin->open_editor(text_field(request, "title", "Plugin")); !r) return failure(r.error());
  } else if (op == "hide_editor") {
    plugin->hide_editor();
  } else if (op == "set_program") {
    const Status done = plugin->set_program(u32_field(request, "index").value_or(0));
    g_state_dirty.store(true, std::memory_order_release);
    if (!done) return failure(done.error());
    out.result["latency"] = latency_of(plugin->handle);
  } else if (op == "editor_input") {
    auto it = request.find("gesture");
    auto answer = plugin->editor_gesture(it == request.end() ? json() : *it);
    if (!answer) return failure(answer.error());
    if (answer->is_object()) out.result = *answer;
  } else if (op == "editor_visible") {
    out.result["visible"] = plugin->is_editor_open();
  } else if (op == "editor_capture") {
    auto picture = plugin->capture_editor(number_field(request, "scale", 1.0));
    if (!picture) return failure(picture.error());
    const EditorShot& s = picture->shot;
    out.result["shot"] = json{{"width", s.width},       {"height", s.height}, {"points_w", s.points_w},
                              {"points_h", s.points_h}, {"method", s.method}, {"blank", s.blank}};
    json texts = nullptr;
    if (true_field(request, "ocr") && !s.blank) {
      if (auto found = read_capture_texts(picture->png)) {
        texts = json::array();
        for (const auto& t : *found)
          texts.push_back(json{{"text", t.text}, {"x", t.x}, {"y", t.y}, {"w", t.w}, {"h", t.h}, {"conf", t.conf}});
      }
    }
    out.result["texts"] = texts;
    out.binary = picture->png;
  } else if (op == "editor_windows") {
    out.result["windows"] = plugin->editor_window_state();
  } else if (op == "editor_open_quiet") {
    if (auto r = plugin->open_quiet_editor(text_field(request, "title", "Plugin")); !r) return failure(r.error());
  } else if (op == "editor_close_quiet") {
    plugin->close_quiet_editor();
  } else {
    return failure("unknown request " + quoted(op));
  }
  return out;
}

[[noreturn]] void serve_helper_requests(int socket, std::shared_ptr<HelperWriter> writer,
                                        std::shared_ptr<SharedAudioBlock> block,
                                        std::shared_ptr<HelperPluginSlot> slot) {
  for (;;) {
    auto frame = read_control_frame(socket);
    if (!frame) sys::exit_with_group(0);
    const json& request = frame->json;
    uint64_t id = 0;
    std::string op;
    if (request.is_object()) {
      if (auto it = request.find("id"); it != request.end() && it->is_number_unsigned()) id = it->get<uint64_t>();
      if (auto it = request.find("op"); it != request.end() && it->is_string()) op = it->get<std::string>();
    }
    const std::shared_ptr<HostPlugin> plugin = slot->get();
    if (op == "quit") sys::exit_with_group(0);
    OpResult result;
    if (op == "load") {
      result = load(request, *slot, block);
    } else if (!plugin) {
      result = failure("no plugin loaded");
    } else {
      try {
        result = run_op(op, request, frame->binary, plugin);
      } catch (const std::exception& e) {
        result = failure(e.what());
      }
    }
    if (id == 0) continue;
    json reply;
    if (result.error) {
      reply = json{{"id", id}, {"ok", false}, {"error", *result.error}};
      result.binary.clear();
    } else {
      reply = std::move(result.result);
      reply["id"] = id;
      reply["ok"] = true;
    }
    writer->send(reply, result.binary);
  }
}

void helper_snapshot_loop(std::shared_ptr<HelperWriter> writer, std::shared_ptr<HelperPluginSlot> slot) {
  using namespace std::chrono;
  const milliseconds interval(snapshot_interval_ms(std::getenv("VORNELL_HELPER_SNAPSHOT_MS")));
  if (interval.count() == 0) return;
  milliseconds wait = interval;
  unsigned countdown = 0;
  uint64_t last_hash = 0;
  int64_t last_latency = -1;
  for (;;) {
    milliseconds elapsed(0);
    for (;;) {
      std::this_thread::sleep_for(milliseconds(100));
      elapsed += milliseconds(100);
      if (g_state_dirty.exchange(false)) {
        countdown = 3;
      } else if (countdown == 1) {
        countdown = 0;
        break;
      } else if (countdown > 1) {
        --countdown;
      }
      if (elapsed >= wait) break;
    }
    const std::shared_ptr<HostPlugin> plugin = slot->get();
    if (!plugin) continue;
    const auto started = steady_clock::now();
    const std::vector<uint8_t> state = plugin->get_state();
    const auto took = steady_clock::now() - started;
    wait = std::min<milliseconds>(std::max<milliseconds>(interval, duration_cast<milliseconds>(took * 100)),
                                  seconds(120));
    if (!state.empty()) {
      const uint64_t hash = fnv1a64(state.data(), state.size());
      if (hash != last_hash) {
        writer->send(json{{"ev", "state"}}, state);
        last_hash = hash;
      }
    }
    const int64_t latency = latency_of(plugin->handle);
    if (latency != last_latency) {
      writer->send(json{{"ev", "latency"}, {"latency", latency}});
      last_latency = latency;
    }
  }
}


}  // namespace

unsigned long long snapshot_interval_ms(const char* value) {
  constexpr unsigned long long fallback = 3000;
  if (value == nullptr) return fallback;
  std::string text = value;
  size_t i = 0;
  if (!text.empty() && text[0] == '+') i = 1;
  if (i >= text.size()) return fallback;
  unsigned long long v = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return fallback;
    const unsigned long long digit = static_cast<unsigned long long>(text[i] - '0');
    if (v > (~0ULL - digit) / 10) return fallback;
    v = v * 10 + digit;
  }
  return v;
}

unsigned long long fnv1a64(const unsigned char* data, unsigned long long size) {
  unsigned long long hash = 0xcbf29ce484222325ULL;
  for (unsigned long long i = 0; i < size; ++i) {
    hash ^= data[i];
    hash *= 0x100000001b3ULL;
  }
  return hash;
}

void maybe_run_plugin_helper(int argc, char** argv) {
  g_helper_role_present.store(true);
  if (argc < 2 || std::string(argv[1]) != "--vornell-plugin-host") return;
  sys::exit_now(plugin_helper_main(std::vector<std::string>(argv, argv + argc)));
}

int plugin_helper_main(const std::vector<std::string>& args) {
  // Only the block, its events, the host's pidfd and the token pipe (3 to 7)
  // are ours; nothing else the starter may have leaked stays open.
  ::close_range(8, ~0U, 0);
  // A crash ends the helper plainly, whatever handlers the toolkit set; a
  // core file only when crash reports are asked for.
  for (int s : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP}) signal(s, SIG_DFL);
  if (std::getenv("VORNELL_HELPER_CRASH_REPORTS") == nullptr) {
    rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
  }
  signal(SIGPIPE, SIG_IGN);
  if (vh_init(1) != 0) return 3;
  auto connection = parse_helper_args(args);
  if (!connection) {
    std::fprintf(stderr, "vornell plugin helper: %s\n", connection.error().c_str());
    return connection.error().find("arguments") != std::string::npos ? 2 : 3;
  }
  const int writing = ::dup(connection->socket);
  if (writing < 0) {
    ::close(connection->socket);
    return 3;
  }
  auto writer = std::make_shared<HelperWriter>();
  writer->socket = writing;
  auto slot = std::make_shared<HelperPluginSlot>();
  try {
    std::thread([writer, slot] {
      name_thread("vornell-snap");
      helper_snapshot_loop(writer, slot);
    }).detach();
  } catch (const std::system_error&) {
  }
  try {
    std::thread([socket = connection->socket, writer, block = connection->block, slot] {
      name_thread("vornell-control");
      serve_helper_requests(socket, writer, block, slot);
    }).detach();
  } catch (const std::system_error&) {
    std::fprintf(stderr, "vornell plugin helper: the control thread could not start\n");
    std::abort();
  }
  for (;;) vh_pump_messages(100);
}

std::optional<std::string> find_plugin_helper() {
  if (const char* env = std::getenv("VORNELL_PLUGIN_HELPER")) return std::string(env);
  auto self = sys::running_executable();
  if (!self) return std::nullopt;
  if (g_helper_role_present.load()) return self;
  return sys::helper_beside(*self);
}

}  // namespace vornell
