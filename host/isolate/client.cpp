#include "host/isolate/client.h"

#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <thread>

#include "host/isolate/helper.h"

namespace vornell {

namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

std::string os_text(int error) { return std::string(std::strerror(error)) + " (os error " + std::to_string(error) + ")"; }

void name_thread(const char* name) { pthread_setname_np(pthread_self(), name); }

json finite_or_null(double v) { return std::isfinite(v) ? json(v) : json(nullptr); }

template <class T>
Status read_required(const json& object, const char* key, T& out) {
  auto it = object.find(key);
  if (it == object.end()) return fail(std::string("missing field `") + key + "`");
  try {
    out = it->get<T>();
  } catch (const std::exception& e) {
    return fail(e.what());
  }
  return {};
}

bool is_u32(const json& v) { return v.is_number_unsigned() && v.get<uint64_t>() <= UINT32_MAX; }

// The ops whose replies carry bytes; any other reply's bytes are dropped.
bool op_carries_binary(const std::string& op) { return op == "get_state" || op == "editor_capture"; }

void take_latency(HelperLinkState& state, const json& reply) {
  auto it = reply.find("latency");
  if (it != reply.end() && it->is_number_unsigned()) state.latency.store(uint32_t(it->get<uint64_t>()));
}

std::optional<sys::ExitStatus> peek(pid_t pid, bool& ended) {
  bool failed = false;
  auto status = sys::peek_exit(pid, ended, failed);
  // Not readable as ours: nothing to wait for.
  if (failed) ended = true;
  return status;
}

void read_helper_messages(std::shared_ptr<HelperLinkState> state, int socket) {
  name_thread("vornell-link");
  for (;;) {
    auto frame = read_control_frame(socket);
    if (!frame) break;
    const json& value = frame->json;
    if (!value.is_object()) continue;
    if (auto id = value.find("id"); id != value.end() && id->is_number_unsigned()) {
      std::lock_guard<std::mutex> lock(state->pending_mutex);
      auto it = state->pending.find(id->get<uint64_t>());
      if (it == state->pending.end()) continue;
      {
        std::lock_guard<std::mutex> slot_lock(it->second->mutex);
        if (!it->second->carries_binary) frame->binary.clear();
        it->second->frame = std::move(*frame);
      }
      it->second->ready.notify_all();
      state->pending.erase(it);
      continue;
    }
    auto ev = value.find("ev");
    if (ev == value.end() || !ev->is_string()) continue;
    if (*ev == "state") {
      std::lock_guard<std::mutex> lock(state->state_mutex);
      state->last_state = std::move(frame->binary);
    } else if (*ev == "latency") {
      auto l = value.find("latency");
      state->latency.store(l != value.end() && l->is_number_unsigned() ? uint32_t(l->get<uint64_t>()) : 0);
    }
  }

  // The end of the link.
  state->exchange.gone.store(true);
  if (auto event = wait_events::find(state->block->at(block_at::reply))) signal_event(*event);
  const bool closing = state->closing.load();
  std::optional<sys::ExitStatus> status;
  bool ended = false;
  for (int i = 0; i < 60 && !ended; ++i) {
    status = peek(state->child.pid, ended);
    if (!ended) std::this_thread::sleep_for(5ms);
  }
  if (!ended) {
    state->killed_by_host.store(true);
    status.reset();
  }
  // The group goes before the helper is reaped, so programs it started do
  // not outlive it and its id cannot be reused meanwhile.
  sys::kill_in_job(state->child);
  if (!ended) status = peek(state->child.pid, ended);
  sys::reap(state->child);
  HelperExit exit;
  if (state->killed_by_host.load()) status = sys::ExitStatus{sys::ExitStatus::killed_by_host, 1};
  exit.description = sys::describe_exit(status);
  if (status && status->kind != sys::ExitStatus::signalled) exit.code = uint32_t(status->value);
  exit.unexpected = !closing;
  exit.during_load = !state->loaded.load();
  {
    std::lock_guard<std::mutex> lock(state->exit_mutex);
    state->exit = exit;
  }
  {
    std::lock_guard<std::mutex> lock(state->pending_mutex);
    for (auto& [id, slot] : state->pending) {
      {
        std::lock_guard<std::mutex> slot_lock(slot->mutex);
        slot->closed = true;
      }
      slot->ready.notify_all();
    }
    state->pending.clear();
  }
  if (state->exit_callback) state->exit_callback(exit);
  ::close(socket);
}

}  // namespace

Result<RemoteInfo> decode_remote_info(const json& value) {
  static const char* const fields[] = {"name",        "vendor",       "is_instrument", "accepts_midi", "has_editor",
                                       "main_inputs", "main_outputs", "latency",       "params"};
  json object = json::object();
  if (value.is_array()) {
    for (size_t i = 0; i < value.size() && i < 9; ++i) object[fields[i]] = value[i];
  } else if (value.is_object()) {
    object = value;
  } else {
    return fail("invalid type: expected a plugin info record");
  }
  RemoteInfo info;
  if (auto r = read_required(object, "name", info.name); !r) return fail(r.error());
  if (auto r = read_required(object, "vendor", info.vendor); !r) return fail(r.error());
  if (auto r = read_required(object, "is_instrument", info.is_instrument); !r) return fail(r.error());
  if (auto r = read_required(object, "accepts_midi", info.accepts_midi); !r) return fail(r.error());
  if (auto r = read_required(object, "has_editor", info.has_editor); !r) return fail(r.error());
  for (auto [key, out] : {std::pair{"main_inputs", &info.main_inputs}, std::pair{"main_outputs", &info.main_outputs}}) {
    auto it = object.find(key);
    if (it == object.end()) return fail(std::string("missing field `") + key + "`");
    if (!is_u32(*it)) return fail(std::string("invalid value for `") + key + "`");
    *out = uint32_t(it->get<uint64_t>());
  }
  if (auto it = object.find("latency"); it != object.end()) {
    if (!is_u32(*it)) return fail("invalid value for `latency`");
    info.latency = uint32_t(it->get<uint64_t>());
  }
  if (auto it = object.find("params"); it != object.end()) {
    auto params = decode_params(it->dump());
    if (!params) return fail(params.error());
    info.params = std::move(*params);
  }
  return info;
}

HelperLinkState::~HelperLinkState() {
  if (socket >= 0) ::close(socket);
}

std::string HelperLinkState::gone_text() {
  std::lock_guard<std::mutex> lock(exit_mutex);
  return exit ? "plugin process " + exit->description : "plugin process is gone";
}

Result<HelperFrame> send_helper_request(HelperLinkState& state, const std::string& op, json fields,
                                        const std::vector<uint8_t>& binary, std::chrono::nanoseconds timeout) {
  if (state.exchange.gone.load()) return fail(state.gone_text());
  const uint64_t id = state.next_id.fetch_add(1);
  fields["op"] = op;
  fields["id"] = id;
  auto slot = std::make_shared<ReplySlot>();
  slot->carries_binary = op_carries_binary(op);
  {
    std::lock_guard<std::mutex> lock(state.pending_mutex);
    state.pending[id] = slot;
  }
  Status written;
  {
    std::lock_guard<std::mutex> lock(state.writer_mutex);
    written = write_control_frame(state.socket, fields, binary);
  }
  if (!written) {
    std::lock_guard<std::mutex> lock(state.pending_mutex);
    state.pending.erase(id);
    if (state.exchange.gone.load()) return fail(state.gone_text());
    return fail("plugin process is not answering (" + written.error() + ")");
  }
  std::unique_lock<std::mutex> lock(slot->mutex);
  const bool done = slot->ready.wait_for(lock, timeout, [&] { return slot->frame.has_value() || slot->closed; });
  if (slot->frame) {
    ControlFrame frame = std::move(*slot->frame);
    auto ok = frame.json.find("ok");
    if (ok != frame.json.end() && ok->is_boolean() && ok->get<bool>())
      return HelperFrame{std::move(frame.json), std::move(frame.binary)};
    auto error = frame.json.find("error");
    if (error != frame.json.end() && error->is_string()) return fail(error->get<std::string>());
    return fail("plugin process refused the request");
  }
  lock.unlock();
  if (done) {
    for (int i = 0; i < 200; ++i) {
      {
        std::lock_guard<std::mutex> exit_lock(state.exit_mutex);
        if (state.exit) break;
      }
      std::this_thread::sleep_for(5ms);
    }
    return fail(state.gone_text());
  }
  {
    std::lock_guard<std::mutex> pending_lock(state.pending_mutex);
    state.pending.erase(id);
  }
  char text[256];
  std::snprintf(text, sizeof text, "plugin process did not answer '%s' within %.0f s", op.c_str(),
                std::chrono::duration<double>(timeout).count());
  return fail(text);
}

void close_helper_link(HelperLinkState& state) {
  state.closing.store(true);
  std::lock_guard<std::mutex> lock(state.writer_mutex);
  (void)write_control_frame(state.socket, json{{"op", "quit"}});
  ::shutdown(state.socket, SHUT_RDWR);
}

void kill_helper_process(HelperLinkState& state) {
  if (state.exchange.gone.load()) return;
  state.killed_by_host.store(true);
  // The reader thread reaps the helper; until then its group id is ours.
  killpg(state.child.pid, SIGKILL);
  kill(state.child.pid, SIGKILL);
}

HelperLink::~HelperLink() { close_helper_link(*state); }

std::optional<HelperExit> HelperLink::exit() const {
  std::lock_guard<std::mutex> lock(state->exit_mutex);
  return state->exit;
}

std::optional<std::vector<uint8_t>> HelperLink::last_state() const {
  std::lock_guard<std::mutex> lock(state->state_mutex);
  return state->last_state;
}

void HelperLink::reset() {
  if (!gone()) (void)send_helper_request(*state, "reset", json::object(), {}, 5s);
}

void HelperLink::set_offline(bool offline) {
  state->exchange.offline.store(offline);
  if (!gone()) (void)send_helper_request(*state, "set_offline", json{{"offline", offline}}, {}, 5s);
}

Result<std::vector<ParamInfo>> HelperLink::params() {
  auto reply = send_helper_request(*state, "params", json::object(), {}, 5s);
  if (!reply) return fail(reply.error());
  take_latency(*state, reply->json);
  auto it = reply->json.find("params");
  if (it == reply->json.end()) return fail("missing field `params`");
  return decode_params(it->dump());
}

Result<Programs> HelperLink::programs() {
  auto reply = send_helper_request(*state, "programs", json::object(), {}, 10s);
  if (!reply) return fail(reply.error());
  auto it = reply->json.find("programs");
  if (it == reply->json.end()) return fail("missing field `programs`");
  return decode_programs(it->dump());
}

Result<std::vector<uint8_t>> HelperLink::get_state() {
  auto reply = send_helper_request(*state, "get_state", json::object(), {}, 15s);
  if (!reply) return fail(reply.error());
  {
    std::lock_guard<std::mutex> lock(state->state_mutex);
    state->last_state = reply->binary;
  }
  return std::move(reply->binary);
}

Status HelperLink::set_state(const std::vector<uint8_t>& bytes) {
  auto reply = send_helper_request(*state, "set_state", json::object(), bytes, 30s);
  if (!reply) return fail(reply.error());
  take_latency(*state, reply->json);
  std::lock_guard<std::mutex> lock(state->state_mutex);
  state->last_state = bytes;
  return {};
}

Status HelperLink::set_program(uint32_t index) {
  auto reply = send_helper_request(*state, "set_program", json{{"index", index}}, {}, 20s);
  if (!reply) return fail(reply.error());
  take_latency(*state, reply->json);
  return {};
}

Status HelperLink::show_editor(const std::string& title) {
  auto reply = send_helper_request(*state, "show_editor", json{{"title", title}}, {}, 20s);
  if (!reply) return fail(reply.error());
  return {};
}

Result<json> HelperLink::editor_input(const json& gesture) {
  auto reply = send_helper_request(*state, "editor_input", json{{"gesture", gesture}}, {}, 20s);
  if (!reply) return fail(reply.error());
  return std::move(reply->json);
}

Result<HelperLink::Capture> HelperLink::editor_capture(double scale, bool ocr) {
  auto reply = send_helper_request(*state, "editor_capture", json{{"scale", finite_or_null(scale)}, {"ocr", ocr}}, {},
                                   20s);
  if (!reply) return fail(reply.error());
  auto shot_value = reply->json.find("shot");
  if (shot_value == reply->json.end()) return fail("missing field `shot`");
  auto shot = decode_editor_shot(*shot_value);
  if (!shot) return fail(shot.error());
  Capture out{*shot, std::move(reply->binary), std::nullopt};
  if (auto texts = reply->json.find("texts"); texts != reply->json.end() && texts->is_array()) {
    if (auto boxes = decode_text_boxes(*texts)) out.texts = std::move(*boxes);
  }
  return out;
}

json HelperLink::editor_windows() {
  if (gone()) return nullptr;
  auto reply = send_helper_request(*state, "editor_windows", json::object(), {}, 5s);
  if (!reply) return nullptr;
  auto it = reply->json.find("windows");
  return it == reply->json.end() ? json(nullptr) : *it;
}

Status HelperLink::editor_open_quiet(const std::string& title) {
  auto reply = send_helper_request(*state, "editor_open_quiet", json{{"title", title}}, {}, 20s);
  if (!reply) return fail(reply.error());
  return {};
}

void HelperLink::editor_close_quiet() {
  if (!gone()) (void)send_helper_request(*state, "editor_close_quiet", json::object(), {}, 10s);
}

void HelperLink::set_param(uint32_t index, float value) {
  if (gone() || stuck()) return;
  json message{{"index", index}, {"value", finite_or_null(value)}, {"op", "set_param"}};
  std::lock_guard<std::mutex> lock(state->writer_mutex);
  (void)write_control_frame(state->socket, message);
}

SpawnOutcome spawn_plugin_helper(const std::string& uid, double sample_rate, uint32_t block,
                                 const SpawnOptions& options) {
  SpawnOutcome out;
  auto helper = find_plugin_helper();
  if (!helper) {
    out.failure.text = "no plugin helper executable available";
    return out;
  }
  auto made = create_audio_block();
  if (!made) {
    out.failure.text = made.error();
    return out;
  }
  auto accepted = accept_helper_link(*helper, **made);
  if (!accepted) {
    out.failure.text = accepted.error();
    return out;
  }
  const timeval send_limit{2, 0};
  setsockopt(accepted->socket, SOL_SOCKET, SO_SNDTIMEO, &send_limit, sizeof send_limit);
  const int reader = ::dup(accepted->socket);
  if (reader < 0) {
    out.failure.text = os_text(errno);
    ::close(accepted->socket);
    sys::kill_in_job(accepted->child);
    sys::reap(accepted->child);
    return out;
  }
  auto state = std::make_shared<HelperLinkState>();
  state->block = *made;
  state->socket = accepted->socket;
  state->child = accepted->child;
  state->exchange.last_request_ns = monotonic_ns();
  state->exit_callback = options.exit_callback;
  try {
    std::thread(read_helper_messages, state, reader).detach();
  } catch (const std::system_error& e) {
    out.failure.text = e.what();
    ::close(reader);
    sys::kill_in_job(accepted->child);
    sys::reap(accepted->child);
    return out;
  }
  auto link = std::make_shared<HelperLink>(uid, state);

  struct GuardReport {
    std::mutex mutex;
    std::optional<std::string> text;
  };
  auto report = std::make_shared<GuardReport>();
  if (options.window_watch) {
    try {
      std::thread([weak = std::weak_ptr<HelperLinkState>(state), watch = options.window_watch, report] {
        name_thread("vornell-guard");
        for (;;) {
          std::this_thread::sleep_for(150ms);
          auto strong = weak.lock();
          if (!strong || strong->loaded.load() || strong->exchange.gone.load()) return;
          if (auto text = watch(strong->pid())) {
            {
              std::lock_guard<std::mutex> lock(report->mutex);
              report->text = *text;
            }
            kill_helper_process(*strong);
            return;
          }
        }
      }).detach();
    } catch (const std::system_error&) {
    }
  }

  json fields{{"uid", uid}, {"sample_rate", finite_or_null(sample_rate)}, {"block", block},
              {"background", options.background}};
  auto reply = send_helper_request(*state, "load", std::move(fields), {}, options.load_timeout);
  {
    std::lock_guard<std::mutex> lock(report->mutex);
    if (report->text) {
      out.failure.text = uid + ": " + *report->text;
      return out;
    }
  }
  if (!reply) {
    if (!state->exchange.gone.load()) kill_helper_process(*state);
    out.failure.text = uid + ": " + reply.error();
    if (auto exit = link->exit(); exit && exit->unexpected && !state->killed_by_host.load()) out.failure.exit = exit;
    return out;
  }
  auto info = decode_remote_info(reply->json);
  if (!info) {
    out.failure.text = uid + ": bad plugin info: " + info.error();
    return out;
  }
  state->latency.store(info->latency);
  state->loaded.store(true);
  link->info = std::move(*info);
  out.link = std::move(link);
  return out;
}

}  // namespace vornell
