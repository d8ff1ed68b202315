#include "engine/runtime/control_port.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/rand.h>

#include <httplib.h>

#include <cerrno>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "engine/commands/catalogue.h"
#include "engine/commands/command.h"
#include "engine/core/log.h"
#include "engine/core/paths.h"
#include "engine/runtime/engine.h"

namespace vornell {

namespace {

using nlohmann::json;

constexpr const char* kJson = "application/json";
// Bodies above this are not read (the request is refused by the server).
constexpr std::size_t kMaxBody = 67108864;
// A client that stays silent holds a worker at most this long.
constexpr time_t kReadTimeoutSeconds = 5;
constexpr time_t kKeepAliveSeconds = 1;
// Connections are read by a few workers so that one silent client cannot
// hold the port; the requests themselves are answered one at a time.
constexpr std::size_t kWorkers = 4;

std::string envelope_error(const std::string& message) {
  json body = json::object();
  body["error"] = message;
  body["ok"] = false;
  return body.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string envelope_ok(json value) {
  json body = json::object();
  body["ok"] = true;
  body["result"] = std::move(value);
  return body.dump(-1, ' ', false, json::error_handler_t::replace);
}

void set_name(const char* name) { pthread_setname_np(pthread_self(), name); }

// httplib's task queue with workers named like the rest of the engine's
// threads and joined when the server stops.
class NamedPool : public httplib::TaskQueue {
 public:
  explicit NamedPool(std::size_t workers) {
    for (std::size_t i = 0; i < workers; ++i) {
      threads_.emplace_back([this] { run(); });
    }
  }

  void enqueue(std::function<void()> fn) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      jobs_.push_back(std::move(fn));
    }
    cond_.notify_one();
  }

  void shutdown() override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    cond_.notify_all();
    for (auto& t : threads_) {
      if (t.joinable()) t.join();
    }
  }

 private:
  void run() {
    set_name("vornell-control");
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        cond_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
        if (jobs_.empty()) return;
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      job();
    }
  }

  std::mutex mutex_;
  std::condition_variable cond_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::thread> threads_;
  bool stopping_ = false;
};

bool has_body(const httplib::Request& req) {
  if (req.has_header("Transfer-Encoding")) return true;
  const std::string length = req.get_header_value("Content-Length");
  return !length.empty() && length != "0";
}

std::string os_error(int err) { return std::strerror(err); }

}  // namespace

// The server, its thread and what it answers with. Owned by the Engine and
// stopped before the engine's other parts go away, so the raw engine pointer
// is valid for every request.
class ControlPort {
 public:
  ControlPort(Engine& engine, std::string token, std::vector<json> extra,
              std::shared_ptr<CommandHook> hook)
      : engine_(engine), token_(std::move(token)), extra_(std::move(extra)), hook_(std::move(hook)) {}

  ~ControlPort() { stop(); }

  httplib::Server& server() { return server_; }

  void configure() {
    server_.new_task_queue = [] { return new NamedPool(kWorkers); };
    server_.set_read_timeout(kReadTimeoutSeconds, 0);
    server_.set_write_timeout(kReadTimeoutSeconds, 0);
    server_.set_keep_alive_timeout(kKeepAliveSeconds);
    server_.set_payload_max_length(kMaxBody);
    server_.set_tcp_nodelay(true);
    // Address reuse only: a port another socket listens on must stay taken
    // (SO_REUSEPORT would let a second listener share it).
    server_.set_socket_options([](int sock) {
      int yes = 1;
      ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    server_.set_pre_routing_handler(
        [this](const httplib::Request& req, httplib::Response& res) { return pre_route(req, res); });
    server_.Post("/cmd", [this](const httplib::Request& req, httplib::Response& res) {
      post_cmd(req, res);
    });
    server_.set_error_handler([](const httplib::Request&, httplib::Response& res) {
      // Refusals by the server itself (too large, malformed) still answer
      // in the port's envelope.
      if (res.body.empty()) {
        const std::string text = res.status == 413 ? "request body too large" : "bad request";
        res.set_content(envelope_error(text), kJson);
      }
    });
  }

  void run() {
    thread_ = std::thread([this] {
      set_name("vornell-control");
      server_.listen_after_bind();
      finished_ = true;
    });
    // stop() only reaches a server that is already listening: wait for it,
    // so a port stopped right after it started cannot be missed.
    while (!server_.is_running() && !finished_) {
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
  }

  void stop() {
    server_.stop();
    if (thread_.joinable()) thread_.join();
  }

 private:
  httplib::Server::HandlerResponse pre_route(const httplib::Request& req, httplib::Response& res) {
    using HR = httplib::Server::HandlerResponse;
    auto reply = [&](int status, std::string body) {
      res.status = status;
      res.set_content(std::move(body), kJson);
      // The body of a refused request is never read: close the connection
      // so it cannot be taken for the next request.
      if (has_body(req)) res.set_header("Connection", "close");
      return HR::Handled;
    };
    if (req.has_header("Origin") || req.has_header("Sec-Fetch-Site")) {
      return reply(403, envelope_error("the control port does not accept requests from web pages"));
    }
    if (!req.has_header("Authorization") ||
        !control_token_matches(req.get_header_value("Authorization"), token_)) {
      return reply(401, envelope_error("missing or wrong control token"));
    }
    if (req.method == "POST" && req.target == "/cmd") {
      return HR::Unhandled;  // the body is read, then post_cmd answers
    }
    if (req.method == "GET" && req.target == "/meters") {
      std::lock_guard<std::mutex> lock(serve_mutex_);
      return reply(200, engine_status(engine_).dump(-1, ' ', false, json::error_handler_t::replace));
    }
    if (req.method == "GET" && req.target == "/commands") {
      std::lock_guard<std::mutex> lock(serve_mutex_);
      json list = catalogue_json(build_command_catalogue());
      if (!list.is_array()) list = json::array();
      for (const json& entry : extra_) list.push_back(entry);
      return reply(200, list.dump(-1, ' ', false, json::error_handler_t::replace));
    }
    return reply(404, envelope_error("not found"));
  }

  void post_cmd(const httplib::Request& req, httplib::Response& res) {
    json body;
    try {
      body = json::parse(req.body);
    } catch (const json::exception& e) {
      res.status = 400;
      res.set_content(envelope_error(std::string("bad json: ") + e.what()), kJson);
      return;
    }
    std::string name;
    json args;  // null when absent
    if (body.is_object()) {
      auto n = body.find("name");
      if (n != body.end() && n->is_string()) name = n->get<std::string>();
      auto a = body.find("args");
      if (a != body.end()) args = *a;
    }

    std::lock_guard<std::mutex> lock(serve_mutex_);
    std::optional<CommandResult> outcome;
    if (hook_ && *hook_) outcome = (*hook_)(name, args);
    if (!outcome) outcome = execute_command(engine_, name, std::move(args));
    res.status = 200;
    if (outcome->ok()) {
      res.set_content(envelope_ok(std::move(outcome->value())), kJson);
    } else {
      res.set_content(envelope_error(outcome->error()), kJson);
    }
  }

  Engine& engine_;
  const std::string token_;
  const std::vector<json> extra_;
  const std::shared_ptr<CommandHook> hook_;
  httplib::Server server_;
  std::thread thread_;
  std::atomic<bool> finished_{false};
  // Requests are answered strictly one after another.
  std::mutex serve_mutex_;
};


std::uint16_t control_port_from_env(std::uint16_t fallback) {
  const char* text = std::getenv("VORNELL_CONTROL_PORT");
  if (text == nullptr || *text == '\0') return fallback;
  char* end = nullptr;
  errno = 0;
  unsigned long value = std::strtoul(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || value == 0 || value > 65535) return fallback;
  return static_cast<std::uint16_t>(value);
}

std::filesystem::path control_token_path() { return settings_dir() / "control-token"; }

bool control_token_matches(const std::string& authorization, const std::string& token) {
  std::string_view value = authorization;
  static constexpr std::string_view kBearer = "Bearer ";
  while (value.substr(0, kBearer.size()) == kBearer) value.remove_prefix(kBearer.size());
  auto is_space = [](char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
  };
  while (!value.empty() && is_space(value.front())) value.remove_prefix(1);
  while (!value.empty() && is_space(value.back())) value.remove_suffix(1);
  if (value.size() != token.size()) return false;
  // Every byte is looked at whatever the earlier ones were, so the time taken
  // does not tell how much of a guess was right.
  volatile unsigned char diff = 0;
  for (std::size_t i = 0; i < token.size(); ++i) {
    diff = diff | static_cast<unsigned char>(value[i] ^ token[i]);
  }
  return diff == 0;
}

Status restrict_to_owner(const std::filesystem::path& path) {
  if (::chmod(path.c_str(), S_IRUSR | S_IWUSR) != 0) {
    return fail("permissions: " + os_error(errno));
  }
  return {};
}

Status write_private_file(const std::filesystem::path& path, const std::string& bytes) {
  std::error_code ec;
  const std::filesystem::path folder = path.parent_path();
  if (!folder.empty()) {
    std::filesystem::create_directories(folder, ec);
    if (ec) return fail("cannot create " + folder.string() + ": " + ec.message());
    // The folder holds secrets: nobody but the owner may list or enter it.
    if (::chmod(folder.c_str(), S_IRWXU) != 0) {
      return fail("permissions: " + os_error(errno));
    }
  }
  return write_file_atomic(path, bytes, 0600);
}

Status start_control_port(const std::shared_ptr<Engine>& engine, std::uint16_t port,
                          std::vector<json> extra_commands, std::shared_ptr<CommandHook> hook) {
  if (!engine) return fail("no engine");
  unsigned char random[32];
  if (RAND_bytes(random, sizeof random) != 1) {
    char status[16];
    std::snprintf(status, sizeof status, "%08lx", ERR_get_error() & 0xffffffffUL);
    return fail(std::string("no random source (status 0x") + status + ")");
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  token.reserve(64);
  for (unsigned char b : random) {
    token.push_back(kHex[b >> 4]);
    token.push_back(kHex[b & 15]);
  }

  // A port already running on this engine goes first, so the new one can
  // take the same address.
  stop_control_port(*engine);

  auto server = std::make_shared<ControlPort>(*engine, token, std::move(extra_commands), std::move(hook));
  server->configure();
  // Bind before the token is written: when another program holds the port,
  // the token of the port that is running stays valid.
  if (!server->server().bind_to_port("127.0.0.1", port)) {
    return fail("control port " + std::to_string(port) + ": " + os_error(errno ? errno : EADDRINUSE));
  }
  Status written = write_private_file(control_token_path(), token);
  if (!written.ok()) return written;  // the bound socket closes with `server`

  server->run();
  std::lock_guard<std::mutex> lock(engine->control_mutex);
  engine->control_port = std::move(server);
  return {};
}

void stop_control_port(Engine& engine) {
  std::shared_ptr<ControlPort> port;
  {
    std::lock_guard<std::mutex> lock(engine.control_mutex);
    port = std::move(engine.control_port);
  }
  port.reset();  // stops the server and joins its threads
}

}  // namespace vornell
