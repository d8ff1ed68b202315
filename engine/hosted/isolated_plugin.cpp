#include "engine/hosted/isolated_plugin.h"

#include <algorithm>
#include <cstring>

#include "engine/core/log.h"

namespace vornell {

namespace {

constexpr size_t max_events = 256;
constexpr uint32_t max_aligned_latency = 524288;

std::mutex g_live_mutex;
std::vector<std::weak_ptr<IsolatedPlugin>> g_live;

std::vector<PluginParam> automatable(const std::vector<ParamInfo>& listed) {
  std::vector<PluginParam> out;
  for (const auto& p : listed)
    if (p.automatable)
      out.push_back(PluginParam{p.name, p.text, p.label, p.index, double(p.value), double(p.default_value)});
  return out;
}

void set_status(IsolatedInfo& info, uint8_t state, std::optional<std::string> message) {
  std::lock_guard<std::mutex> lock(info.status_mutex);
  info.status_state = state;
  info.status_message = std::move(message);
}

size_t ring_capacity_for(uint32_t latency, uint32_t max_block) {
  size_t capacity = 1024;
  const size_t needed = size_t(std::min(latency, max_aligned_latency)) + std::max<uint32_t>(max_block, 4096) + 1;
  while (capacity < needed) capacity <<= 1;
  return capacity;
}

}  // namespace

IsolatedPlugin::IsolatedPlugin(std::shared_ptr<IsolatedInfo> info, bool is_instrument, double sample_rate,
                               uint32_t max_block)
    : info_(std::move(info)), is_instrument_(is_instrument), sample_rate_(sample_rate), max_block_(max_block) {
  ensure_ring(0);
}

IsolatedPlugin::~IsolatedPlugin() = default;

void IsolatedPlugin::ensure_ring(uint32_t latency) {
  const size_t capacity = ring_capacity_for(latency, max_block_);
  DelayRing* current = ring_.load();
  if (current != nullptr && current->left.size() >= capacity) return;
  std::lock_guard<std::mutex> lock(rings_mutex_);
  current = ring_.load();
  if (current != nullptr && current->left.size() >= capacity) return;
  auto ring = std::make_unique<DelayRing>(capacity);
  // A ring already in use stays alive until the instance goes: the audio
  // thread may still be writing to it.
  ring_.store(ring.get());
  rings_.push_back(std::move(ring));
}

Status IsolatedPlugin::start() {
  SpawnOptions options;
  options.exit_callback = [info = info_](const HelperExit& exit) {
    if (!exit.unexpected || exit.during_load) return;
    // The status first: whoever sees the count sees why.
    set_status(*info, 1, info->name + " crashed: its process " + exit.description + ".");
    info->crashes.fetch_add(1);
    info->crash_records->record_crash(info->uid, false, exit.description);
    log_line("plugin '" + info->name + "' crashed: its process " + exit.description);
  };
  options.load_timeout = std::chrono::seconds(90);
  SpawnOutcome started = spawn_plugin_helper(info_->uid, sample_rate_, max_block_, options);
  if (!started.link) {
    if (!started.failure.exit) return fail(started.failure.text);
    const std::string& how = started.failure.exit->description;
    info_->crashes.fetch_add(1);
    info_->crash_records->record_crash(info_->uid, true, how);
    set_status(*info_, 1, info_->name + " crashed while loading: its process " + how + ".");
    log_line("plugin '" + info_->name + "' crashed while loading: its process " + how);
    return {};
  }
  info_->crash_records->clear_load_crashes(info_->uid);
  is_instrument_.store(started.link->info.is_instrument);
  keep_params(started.link->info.params);
  {
    std::lock_guard<std::mutex> lock(info_->status_mutex);
    info_->status_message.reset();
  }
  ensure_ring(started.link->info.latency);
  std::atomic_store(&link_, started.link);
  return {};
}

void IsolatedPlugin::keep_params(const std::vector<ParamInfo>& listed) {
  std::lock_guard<std::mutex> lock(params_mutex_);
  params_ = automatable(listed);
}

void IsolatedPlugin::pass_delayed(std::span<float> left, std::span<float> right, DelayRing& ring, size_t start,
                                  uint32_t latency) {
  const size_t n = std::min(left.size(), right.size());
  const size_t delay = std::min<size_t>(latency, ring.mask + 1 - n);
  for (size_t i = 0; i < n; ++i) {
    const size_t at = (start + i - delay) & ring.mask;
    left[i] = ring.left[at];
    right[i] = ring.right[at];
  }
}

void IsolatedPlugin::process(std::span<float> left, std::span<float> right, std::span<const MidiEvent> events,
                             const ProcessContext& context) {
  const size_t n = std::min(left.size(), right.size());
  DelayRing* ring = ring_.load();
  // The input is kept for the aligned pass-through of a failed block.
  const size_t start = ring->write;
  const bool fits = n <= ring->mask + 1;
  if (fits) {
    for (size_t i = 0; i < n; ++i) {
      ring->left[(start + i) & ring->mask] = left[i];
      ring->right[(start + i) & ring->mask] = right[i];
    }
    ring->write = (start + n) & ring->mask;
  }
  std::shared_ptr<HelperLink> link = std::atomic_load(&link_);
  BlockResult result = BlockResult::gone;
  uint32_t latency = 0;
  if (link) {
    MidiEvent copied[max_events];
    const size_t count = std::min(events.size(), max_events);
    if (count > 0) std::memcpy(static_cast<void*>(copied), events.data(), count * sizeof(MidiEvent));
    const VhTransport transport = transport_for_block(context);
    const auto deadline = block_deadline(left.size(), context.sample_rate, isolate_budget());
    result = run_helper_block(*link->state->block, link->state->exchange, left, right,
                              std::span<const MidiEvent>(copied, count), transport, deadline);
    latency = link->latency();
  }
  if (result == BlockResult::ok) return;
  if (is_instrument_.load()) {
    std::fill(left.begin(), left.end(), 0.0f);
    std::fill(right.begin(), right.end(), 0.0f);
    return;
  }
  if (fits) pass_delayed(left, right, *ring, start, latency);
}

void IsolatedPlugin::reset() {
  if (auto link = std::atomic_load(&link_)) link->reset();
}

void IsolatedPlugin::set_offline(bool offline) {
  if (auto link = std::atomic_load(&link_)) link->set_offline(offline);
}

uint32_t IsolatedPlugin::latency() {
  auto link = std::atomic_load(&link_);
  if (!link) return 0;
  const uint32_t samples = link->latency();
  ensure_ring(samples);
  return samples;
}

std::vector<PluginParam> IsolatedPlugin::params() {
  if (auto link = std::atomic_load(&link_)) {
    if (auto listed = link->params()) keep_params(*listed);
  }
  std::lock_guard<std::mutex> lock(params_mutex_);
  return params_;
}

void IsolatedPlugin::set_param(uint32_t index, double value) {
  if (auto link = std::atomic_load(&link_)) link->set_param(index, float(value));
}

void IsolatedPlugin::queue_param(uint32_t index, double value) {
  auto link = std::atomic_load(&link_);
  if (!link) return;
  link->state->exchange.queue_param(index, float(std::clamp(value, 0.0, 1.0)));
}

std::vector<uint8_t> IsolatedPlugin::get_state() {
  if (auto link = std::atomic_load(&link_)) {
    auto bytes = link->get_state();
    std::optional<std::vector<uint8_t>> fresh;
    if (bytes) fresh = std::move(*bytes);
    else fresh = link->last_state();
    if (fresh) {
      std::lock_guard<std::mutex> lock(saved_mutex_);
      saved_state_ = std::move(fresh);
    }
  }
  std::lock_guard<std::mutex> lock(saved_mutex_);
  return saved_state_.value_or(std::vector<uint8_t>{});
}

void IsolatedPlugin::set_state(std::span<const uint8_t> state) {
  if (state.empty()) return;
  std::vector<uint8_t> bytes(state.begin(), state.end());
  {
    std::lock_guard<std::mutex> lock(saved_mutex_);
    saved_state_ = bytes;
  }
  if (auto link = std::atomic_load(&link_)) {
    if (auto done = link->set_state(bytes); !done) log_line("restoring '" + info_->name + "': " + done.error());
  }
}

void IsolatedPlugin::show_editor(const std::string& title) {
  auto link = std::atomic_load(&link_);
  if (!link) {
    log_line("'" + info_->name + "' is not running; reload it first");
    return;
  }
  if (auto shown = link->show_editor(title); !shown) log_line("plugin window: " + shown.error());
}

PluginHealth IsolatedPlugin::health() {
  PluginHealth h;
  auto link = std::atomic_load(&link_);
  if (link && !link->gone()) {
    h.has_process = true;
    h.process_id = link->state->pid();
    if (link->stuck()) {
      h.state = 2;
      h.message = info_->name + " stopped answering. Reload restarts it with its last settings.";
    }
  } else {
    std::lock_guard<std::mutex> lock(info_->status_mutex);
    if (info_->status_message) {
      h.message = *info_->status_message;
      h.state = info_->status_state;
    } else if (auto exit = link ? link->exit() : std::nullopt) {
      // Between the end of the link and the exit report.
      h.message = info_->name + " crashed: its process " + exit->description + ".";
      h.state = 1;
    } else {
      h.message = info_->name + " crashed: its process ended.";
      h.state = 1;
    }
  }
  h.late_blocks = info_->late_carry.load() + (link ? link->state->exchange.late_blocks.load() : 0);
  h.crashes = info_->crashes.load();
  h.isolated = true;
  return h;
}

Status IsolatedPlugin::restart() {
  std::lock_guard<std::mutex> restarting(restart_mutex_);
  {
    std::lock_guard<std::mutex> lock(retired_mutex_);
    retired_.clear();
  }
  std::shared_ptr<HelperLink> old = std::atomic_exchange(&link_, std::shared_ptr<HelperLink>());
  if (old) {
    // A stuck helper would not answer; the newest snapshot it sent is used.
    if (!old->gone() && !old->stuck()) (void)old->get_state();
    if (auto last = old->last_state()) {
      std::lock_guard<std::mutex> lock(saved_mutex_);
      saved_state_ = std::move(last);
    }
    info_->late_carry.fetch_add(old->state->exchange.late_blocks.load());
    close_helper_link(*old->state);
    std::lock_guard<std::mutex> lock(retired_mutex_);
    retired_.push_back(std::move(old));
  }
  if (auto started = start(); !started) return started;
  if (auto link = std::atomic_load(&link_)) {
    std::optional<std::vector<uint8_t>> saved;
    {
      std::lock_guard<std::mutex> lock(saved_mutex_);
      saved = saved_state_;
    }
    if (saved && !saved->empty()) {
      if (auto restored = link->set_state(*saved); !restored)
        return fail("it started, but its settings could not be restored: " + restored.error());
    }
    return {};
  }
  std::lock_guard<std::mutex> lock(info_->status_mutex);
  return fail(info_->status_message.value_or("it did not start"));
}

Programs IsolatedPlugin::programs() {
  auto link = std::atomic_load(&link_);
  if (!link) return {};
  return link->programs().value_or(Programs{});
}

Status IsolatedPlugin::set_program(uint32_t index) {
  auto link = std::atomic_load(&link_);
  if (!link) return fail("'" + info_->name + "' is not running");
  if (auto done = link->set_program(index); !done) return done;
  if (auto bytes = link->get_state()) {
    std::lock_guard<std::mutex> lock(saved_mutex_);
    saved_state_ = std::move(*bytes);
  }
  return {};
}

Result<std::shared_ptr<HelperLink>> IsolatedPlugin::current_link() {
  auto link = std::atomic_load(&link_);
  if (!link || link->gone()) return fail("'" + info_->name + "' is not running; reload it first");
  return link;
}

Status IsolatedPlugin::open_quiet(const std::string& title) {
  auto link = current_link();
  if (!link) return fail(link.error());
  return (*link)->editor_open_quiet(title);
}

void IsolatedPlugin::close_quiet() {
  if (auto link = current_link()) (*link)->editor_close_quiet();
}

Result<EditorCapture> IsolatedPlugin::capture(double scale, bool read_text) {
  auto link = current_link();
  if (!link) return fail(link.error());
  auto shot = (*link)->editor_capture(scale, read_text);
  if (!shot) return fail(shot.error());
  return EditorCapture{shot->shot, std::move(shot->png), std::move(shot->texts)};
}

Result<nlohmann::json> IsolatedPlugin::gesture(const nlohmann::json& input) {
  auto link = current_link();
  if (!link) return fail(link.error());
  return (*link)->editor_input(input);
}

nlohmann::json IsolatedPlugin::window_state() {
  auto link = current_link();
  if (!link) return nullptr;
  return (*link)->editor_windows();
}

Result<std::shared_ptr<IsolatedPlugin>> load_isolated(const std::string& uid, const std::string& name,
                                                      bool is_instrument, double sample_rate, uint32_t max_block,
                                                      std::shared_ptr<CrashRecords> crash_records) {
  auto info = std::make_shared<IsolatedInfo>();
  info->uid = uid;
  info->name = name;
  info->crash_records = std::move(crash_records);
  auto plugin = std::make_shared<IsolatedPlugin>(info, is_instrument, sample_rate, max_block);
  if (info->crash_records->refuses_load(uid)) {
    const uint32_t times = info->crash_records->entry(uid).load_crashes_in_a_row;
    set_status(*info, 3,
               name + " crashed while loading the last " + std::to_string(times) +
                   " times, so it was left switched off. Reload to try it again.");
  } else if (auto started = plugin->start(); !started) {
    return fail(started.error());
  }
  std::lock_guard<std::mutex> lock(g_live_mutex);
  g_live.push_back(plugin);
  return plugin;
}

std::vector<std::shared_ptr<IsolatedPlugin>> live_isolated_plugins() {
  std::lock_guard<std::mutex> lock(g_live_mutex);
  std::vector<std::shared_ptr<IsolatedPlugin>> out;
  std::erase_if(g_live, [&](const std::weak_ptr<IsolatedPlugin>& weak) {
    auto strong = weak.lock();
    if (!strong) return true;
    out.push_back(std::move(strong));
    return false;
  });
  return out;
}

}  // namespace vornell
