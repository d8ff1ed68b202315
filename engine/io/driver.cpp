#include "engine/io/driver.h"

#include <pthread.h>

#include <cctype>
#include <chrono>
#include <future>
#include <memory>
#include <system_error>
#include <thread>
#include <cstdlib>

#include "engine/io/null_driver.h"
#include "engine/io/portaudio_driver.h"

namespace vornell {

namespace {
std::string lower_ascii(std::string text) {
  for (auto& ch : text)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  return text;
}
}  // namespace

std::string backend_error_text(const std::string& message) {
  return "A backend-specific error has occurred: " + message;
}

std::vector<DriverInfo> available_drivers() {
  return {DriverInfo{"alsa", "ALSA"}, DriverInfo{"jack", "JACK"},
          DriverInfo{"null", "No sound card (null)"}};
}

std::optional<DriverInfo> find_driver(const std::string& id) {
  const std::string wanted = lower_ascii(id);
  for (auto& d : available_drivers())
    if (lower_ascii(d.id) == wanted) return d;
  return std::nullopt;
}

Result<std::unique_ptr<Host>> create_host(const std::string& id) {
  auto driver = find_driver(id);
  if (!driver) return fail("unknown audio driver type '" + id + "'");
  if (driver->id == "null") return make_null_host();
  return make_portaudio_host(driver->id);
}

bool run_bounded(std::function<void()> work, int limit_ms) {
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> finished = done->get_future();
  try {
    std::thread([work = std::move(work), done]() mutable {
      pthread_setname_np(pthread_self(), "vornell-io-wait");
      work();
      done->set_value();
    }).detach();
  } catch (const std::system_error&) {
    return false;  // no thread: the work is not done, and nothing waits
  }
  return finished.wait_for(std::chrono::milliseconds(limit_ms)) == std::future_status::ready;
}

std::string default_driver_id() {
  if (const char* env = std::getenv("VORNELL_AUDIO_DRIVER"); env && *env)
    return lower_ascii(env);
  return "alsa";
}

}  // namespace vornell
