#include "engine/runtime/control_port.h"

#include <sys/stat.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/rand.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "engine/commands/catalogue.h"
#include "engine/commands/command.h"
#include "engine/commands/text.h"
#include "engine/core/log.h"
#include "engine/core/paths.h"
#include "engine/runtime/engine.h"
#include "engine/runtime/http_server.h"
#include "engine/model/json_text.h"

namespace vornell {

namespace {

using nlohmann::json;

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

HttpResponse reply(int status, std::string body) {
  HttpResponse r;
  r.status = status;
  r.body = std::move(body);
  return r;
}

std::string os_error(int err) { return std::strerror(err); }

// Headers only a web browser adds on behalf of a page. Their presence is
// what counts: an empty value is still a browser's request.
bool from_web_page(const HttpRequest& req) {
  for (const auto& [name, value] : req.headers) {
    (void)value;
    if (name.size() == 6 && cmdtext::ascii_lower(name) == "origin") return true;
    if (name.size() >= 10 && cmdtext::ascii_lower(name.substr(0, 10)) == "sec-fetch-") return true;
  }
  return false;
}

// Only names of this machine's loopback address, with our port, may appear
// in Host: a page whose own host name was pointed at 127.0.0.1 (DNS
// rebinding) sends its own name.
bool host_is_loopback(const HttpRequest& req, std::uint16_t port) {
  if (req.header_count("Host") != 1) return false;
  std::string host = cmdtext::ascii_lower(std::string(cmdtext::trim(*req.header("Host"))));
  const std::string suffix = ":" + std::to_string(port);
  if (host.size() > suffix.size() && host.compare(host.size() - suffix.size(), suffix.size(), suffix) == 0) {
    host.resize(host.size() - suffix.size());
  } else if (port != 80) {
    return false;
  }
  return host == "127.0.0.1" || host == "localhost" || host == "[::1]";
}

}  // namespace

// The server and what it answers with. Owned by the Engine and stopped
// before the engine's other parts go away, so the raw engine pointer is
// valid for every request.
class ControlPort {
 public:
  ControlPort(Engine& engine, std::uint16_t port, std::string token, std::vector<json> extra,
              std::shared_ptr<CommandHook> hook)
      : engine_(engine),
        port_(port),
        token_(std::move(token)),
        extra_(std::move(extra)),
        hook_(std::move(hook)),
        server_(HttpLimits{}, [this](const HttpRequest& head) { return admit(head); },
                [this](const HttpRequest& req) { return answer(req); },
                [](int, const std::string& sentence) { return envelope_error(sentence); }) {}

  ~ControlPort() { stop(); }

  Status bind() { return server_.bind(port_); }
  Status run() { return server_.start("vornell-control"); }
  void stop() { server_.stop(); }

 private:
  // The checks that come before the routes; a refused request's body is
  // never read.
  std::optional<HttpResponse> admit(const HttpRequest& req) const {
    if (from_web_page(req)) {
      return reply(403, envelope_error("the control port does not accept requests from web pages"));
    }
    if (!host_is_loopback(req, port_)) {
      return reply(403, envelope_error("the control port only answers requests addressed to 127.0.0.1, "
                                       "localhost or [::1] on port " +
                                       std::to_string(port_)));
    }
    const std::string* authorization = req.header("Authorization");
    if (authorization == nullptr || !control_token_matches(*authorization, token_)) {
      return reply(401, envelope_error("missing or wrong control token"));
    }
    const bool routed = (req.method == "POST" && req.target == "/cmd") ||
                        (req.method == "GET" && (req.target == "/meters" || req.target == "/commands"));
    if (!routed) return reply(404, envelope_error("not found"));
    return std::nullopt;
  }

  HttpResponse answer(const HttpRequest& req) {
    if (req.target == "/meters") {
      return reply(200, engine_status(engine_).dump(-1, ' ', false, json::error_handler_t::replace));
    }
    if (req.target == "/commands") {
      json list = catalogue_json(build_command_catalogue());
      if (!list.is_array()) list = json::array();
      for (const json& entry : extra_) list.push_back(entry);
      return reply(200, list.dump(-1, ' ', false, json::error_handler_t::replace));
    }
    return post_cmd(req.body);
  }

  HttpResponse post_cmd(const std::string& text) {
    // The document reader: nesting is limited, so no later copy or dump of
    // the value can run out of stack.
    Result<json> parsed = parse_json_value(text);
    if (!parsed.ok()) return reply(400, envelope_error("bad json: " + parsed.error()));
    json body = std::move(parsed).value();
    std::string name;
    json args;  // null when absent
    if (body.is_object()) {
      auto n = body.find("name");
      if (n != body.end() && n->is_string()) name = n->get<std::string>();
      auto a = body.find("args");
      if (a != body.end()) args = std::move(*a);
    }

    std::optional<CommandResult> outcome;
    if (hook_ && *hook_) outcome = (*hook_)(name, args);
    if (!outcome) outcome = execute_command(engine_, name, std::move(args));
    if (outcome->ok()) return reply(200, envelope_ok(std::move(outcome->value())));
    return reply(200, envelope_error(outcome->error()));
  }

  Engine& engine_;
  const std::uint16_t port_;
  const std::string token_;
  const std::vector<json> extra_;
  const std::shared_ptr<CommandHook> hook_;
  // Requests are answered strictly one after another on one thread.
  HttpServer server_;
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

namespace {

// Creates the missing folders of `folder` with mode 0700 and returns those
// it created. Folders that already exist keep their mode: they may be
// shared (a sticky 1777 folder) and are not ours to narrow.
Result<std::vector<std::filesystem::path>> make_private_folders(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> missing;
  std::filesystem::path at = folder;
  std::error_code ec;
  while (!at.empty() && !std::filesystem::exists(at, ec)) {
    missing.push_back(at);
    if (at == at.parent_path()) break;
    at = at.parent_path();
  }
  std::vector<std::filesystem::path> made;
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (::mkdir(it->c_str(), S_IRWXU) == 0) {
      made.push_back(*it);
    } else if (errno != EEXIST) {
      return fail("cannot create " + it->string() + ": " + os_error(errno));
    }
  }
  return made;
}

// A secret may only go where nobody else can replace or remove it: the
// folder must be ours, and when others may write to it, sticky.
Status check_private_folder(const std::filesystem::path& folder) {
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) return fail("cannot use " + folder.string() + ": " + os_error(errno));
  if (!S_ISDIR(st.st_mode)) return fail("cannot use " + folder.string() + ": not a folder");
  const bool others_write = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
  const bool ours = st.st_uid == ::geteuid();
  if (others_write && !(ours && (st.st_mode & S_ISVTX))) {
    return fail("will not write a secret into " + folder.string() +
                ": other users can write to that folder");
  }
  return {};
}

}  // namespace

Status write_private_file(const std::filesystem::path& path, const std::string& bytes) {
  const std::filesystem::path folder = path.parent_path();
  if (!folder.empty()) {
    auto made = make_private_folders(folder);
    if (!made.ok()) return fail(made.error());
    // Folders we made hold secrets: nobody but the owner may list or enter
    // them (mkdir honours the umask, which may be looser).
    for (const auto& dir : made.value()) {
      if (::chmod(dir.c_str(), S_IRWXU) != 0) return fail("permissions: " + os_error(errno));
    }
    Status safe = check_private_folder(folder);
    if (!safe.ok()) return safe;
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

  auto server = std::make_shared<ControlPort>(*engine, port, token, std::move(extra_commands), std::move(hook));
  // Bind before the token is written: when another program holds the port,
  // the token of the port that is running stays valid. Connections are only
  // taken once the token is in place, so a client that can connect can
  // always read the token that answers.
  Status bound = server->bind();
  if (!bound.ok()) return fail("control port " + std::to_string(port) + ": " + bound.error());
  Status written = write_private_file(control_token_path(), token);
  if (!written.ok()) return written;  // the bound socket closes with `server`

  Status running = server->run();
  if (!running.ok()) return fail("control port " + std::to_string(port) + ": " + running.error());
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
