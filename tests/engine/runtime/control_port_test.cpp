// The control port, driven over loopback with a real HTTP client against a
// real engine on the null audio driver.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <netinet/in.h>
#include <arpa/inet.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "engine/runtime/control_port.h"
#include "engine/runtime/engine.h"
#include "tests/engine/runtime/test_support.h"

namespace vornell {
namespace {

using nlohmann::json;
using testing_support::HttpClient;
using testing_support::HttpReply;
using testing_support::ScopedEnv;
using testing_support::TempDir;

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class ControlPortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    port_ = testing_support::free_port();
    settings_ = std::make_unique<ScopedEnv>("VORNELL_SETTINGS_DIR", (dir_.path() / "settings").string());
    port_env_ = std::make_unique<ScopedEnv>("VORNELL_CONTROL_PORT", std::to_string(port_));
    driver_ = std::make_unique<ScopedEnv>("VORNELL_AUDIO_DRIVER", "null");
    engine_ = Engine::start(true);
    ASSERT_TRUE(engine_);
  }

  void start_port(std::vector<json> extra = {}, std::shared_ptr<CommandHook> hook = nullptr) {
    Status started = start_control_port(engine_, control_port_from_env(), std::move(extra), std::move(hook));
    ASSERT_TRUE(started.ok()) << started.error();
    token_ = read_text(control_token_path());
  }

  std::string bearer() const { return "Authorization: Bearer " + token_; }

  TempDir dir_;
  int port_ = 0;
  std::unique_ptr<ScopedEnv> settings_, port_env_, driver_;
  std::shared_ptr<Engine> engine_;
  std::string token_;
  HttpClient client_;
};

TEST_F(ControlPortTest, TokenFileIsPrivateAndFresh) {
  start_port();
  const auto path = control_token_path();
  EXPECT_EQ(path, dir_.path() / "settings" / "control-token");
  ASSERT_EQ(token_.size(), 64u);
  for (char c : token_) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << c;

  struct stat file {};
  ASSERT_EQ(::stat(path.c_str(), &file), 0);
  EXPECT_EQ(file.st_mode & 0777, 0600u);
  struct stat folder {};
  ASSERT_EQ(::stat(path.parent_path().c_str(), &folder), 0);
  EXPECT_EQ(folder.st_mode & 0777, 0700u);

  // A second start writes a new token over the old file and only the new one
  // is accepted; no temporary file is left beside it.
  const std::string first = token_;
  start_port();
  EXPECT_NE(token_, first);
  EXPECT_EQ(token_.size(), 64u);
  EXPECT_EQ(client_.request(port_, "GET", "/meters", {"Authorization: Bearer " + first}).status, 401);
  EXPECT_EQ(client_.request(port_, "GET", "/meters", {bearer()}).status, 200);
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(path.parent_path())) {
    (void)entry;
    ++files;
  }
  EXPECT_EQ(files, 1u);
}

TEST_F(ControlPortTest, RefusalsAndRoutes) {
  start_port();
  const std::string right = token_;
  std::string wrong = token_;
  wrong[10] = wrong[10] == 'a' ? 'b' : 'a';
  const std::string good_cmd = R"({"name":"no_such_command_here","args":{}})";

  struct Case {
    std::string label;
    std::string method;
    std::string target;
    std::vector<std::string> headers;
    long status;
    std::string error;  // expected "error" text, empty for success replies
  };
  const std::string web = "the control port does not accept requests from web pages";
  const std::string token_error = "missing or wrong control token";
  const std::string port = std::to_string(port_);
  const std::string host = "the control port only answers requests addressed to 127.0.0.1, localhost or [::1] on port " + port;
  const std::vector<Case> cases = {
      {"origin with the right token", "GET", "/meters", {"Authorization: Bearer " + right, "Origin: http://x.example"}, 403, web},
      {"origin null", "GET", "/meters", {"Authorization: Bearer " + right, "Origin: null"}, 403, web},
      {"fetch metadata none", "GET", "/meters", {"Authorization: Bearer " + right, "Sec-Fetch-Site: none"}, 403, web},
      {"fetch metadata lower-case name", "GET", "/meters", {"Authorization: Bearer " + right, "sec-fetch-site: cross-site"}, 403, web},
      {"web page without a token", "POST", "/cmd", {"Origin: http://evil.example"}, 403, web},
      // Presence is what counts ("Name;" makes curl send the header empty).
      {"empty origin", "GET", "/meters", {"Authorization: Bearer " + right, "Origin;"}, 403, web},
      {"empty fetch site", "GET", "/meters", {"Authorization: Bearer " + right, "Sec-Fetch-Site;"}, 403, web},
      {"fetch mode alone", "GET", "/meters", {"Authorization: Bearer " + right, "Sec-Fetch-Mode: navigate"}, 403, web},
      {"foreign host name", "GET", "/meters", {"Authorization: Bearer " + right, "Host: evil.example:" + port}, 403, host},
      {"loopback without the port", "GET", "/meters", {"Authorization: Bearer " + right, "Host: 127.0.0.1"}, 403, host},
      {"loopback on another port", "GET", "/meters", {"Authorization: Bearer " + right, "Host: 127.0.0.1:1"}, 403, host},
      {"host refused before the token", "GET", "/meters", {"Host: rebound.example:" + port}, 403, host},
      {"space before the prefix", "GET", "/meters", {"Authorization:  Bearer " + right}, 401, token_error},
      {"no token", "GET", "/meters", {}, 401, token_error},
      {"wrong token of the right length", "GET", "/meters", {"Authorization: Bearer " + wrong}, 401, token_error},
      {"token with one more character", "GET", "/meters", {"Authorization: Bearer " + right + "0"}, 401, token_error},
      {"lower-case bearer", "GET", "/meters", {"Authorization: bearer " + right}, 401, token_error},
      {"token checked before the route", "GET", "/nowhere", {}, 401, token_error},
      {"bare token", "GET", "/meters", {"Authorization: " + right}, 200, ""},
      {"bearer twice", "GET", "/meters", {"Authorization: Bearer Bearer " + right}, 200, ""},
      {"extra space", "GET", "/meters", {"Authorization: Bearer  " + right}, 200, ""},
      {"header name in lower case", "GET", "/meters", {"authorization: Bearer " + right}, 200, ""},
      {"localhost", "GET", "/meters", {"Authorization: Bearer " + right, "Host: LocalHost:" + port}, 200, ""},
      {"loopback IPv6 name", "GET", "/meters", {"Authorization: Bearer " + right, "Host: [::1]:" + port}, 200, ""},
      {"GET /cmd", "GET", "/cmd", {"Authorization: Bearer " + right}, 404, "not found"},
      {"POST /meters", "POST", "/meters", {"Authorization: Bearer " + right}, 404, "not found"},
      {"trailing slash", "POST", "/cmd/", {"Authorization: Bearer " + right}, 404, "not found"},
      {"query string", "POST", "/cmd?x=1", {"Authorization: Bearer " + right}, 404, "not found"},
      {"query on meters", "GET", "/meters?a", {"Authorization: Bearer " + right}, 404, "not found"},
      {"PUT /cmd", "PUT", "/cmd", {"Authorization: Bearer " + right}, 404, "not found"},
      {"DELETE /commands", "DELETE", "/commands", {"Authorization: Bearer " + right}, 404, "not found"},
      {"unknown path", "GET", "/", {"Authorization: Bearer " + right}, 404, "not found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const bool post = c.method == "POST";
    HttpReply reply = client_.request(port_, c.method, c.target, c.headers,
                                      post ? std::optional<std::string>(good_cmd) : std::nullopt);
    ASSERT_EQ(reply.code, CURLE_OK);
    EXPECT_EQ(reply.status, c.status);
    EXPECT_EQ(reply.content_type, "application/json");
    if (c.error.empty()) continue;
    // The envelope is compact and its keys are sorted.
    EXPECT_EQ(reply.body, json({{"error", c.error}, {"ok", false}}).dump());
  }

  // HEAD gets the 404 status (a HEAD reply carries no body).
  HttpReply head = client_.request(port_, "HEAD", "/commands", {bearer()});
  EXPECT_EQ(head.status, 404);
}

TEST_F(ControlPortTest, CommandBodies) {
  start_port();
  struct Case {
    std::string label;
    std::string body;
    long status;
    bool ok;
    std::string error_prefix;
  };
  const std::vector<Case> cases = {
      {"empty body", "", 400, false, "bad json: "},
      {"broken json", "{\"name\":", 400, false, "bad json: "},
      {"an array", "[]", 200, false, ""},
      {"args without a name", R"({"args":{}})", 200, false, ""},
      {"a name that is not text", R"({"name":5})", 200, false, ""},
      {"unknown command", R"({"name":"no_such_command_here"})", 200, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    HttpReply reply = client_.request(port_, "POST", "/cmd", {bearer()}, c.body);
    ASSERT_EQ(reply.code, CURLE_OK);
    EXPECT_EQ(reply.status, c.status);
    json body = json::parse(reply.body);
    ASSERT_TRUE(body.is_object());
    EXPECT_EQ(body["ok"], c.ok);
    ASSERT_TRUE(body["error"].is_string());
    const std::string error = body["error"];
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(error.rfind(c.error_prefix, 0), 0u) << error;
    if (c.status == 400) {
      EXPECT_GT(error.size(), c.error_prefix.size());  // the parser's message follows
    }
    EXPECT_EQ(body.size(), 2u);
  }
}

TEST_F(ControlPortTest, CommandRunsThroughTheExecutorAndTheHook) {
  auto hook = std::make_shared<CommandHook>(
      [](const std::string& name, const json& args) -> std::optional<CommandResult> {
        if (name.rfind("studio_", 0) != 0) return std::nullopt;
        if (args.is_object() && args.value("fail", false)) return CommandResult(fail("studio said no"));
        return CommandResult(json{{"seen", name}, {"args", args}});
      });
  start_port({}, hook);

  HttpReply answered = client_.request(port_, "POST", "/cmd", {bearer()},
                                       R"({"name":"studio_ping","args":{"x":1}})");
  EXPECT_EQ(answered.status, 200);
  EXPECT_EQ(json::parse(answered.body),
            (json{{"ok", true}, {"result", {{"seen", "studio_ping"}, {"args", {{"x", 1}}}}}}));

  HttpReply refused = client_.request(port_, "POST", "/cmd", {bearer()},
                                      R"({"name":"studio_ping","args":{"fail":true}})");
  EXPECT_EQ(refused.status, 200);
  EXPECT_EQ(refused.body, R"({"error":"studio said no","ok":false})");

  // A declined name goes on to the executor, which reads the engine.
  HttpReply project = client_.request(port_, "POST", "/cmd", {bearer()}, R"({"name":"project_get"})");
  EXPECT_EQ(project.status, 200);
  json body = json::parse(project.body);
  EXPECT_EQ(body["ok"], true) << project.body;
  EXPECT_EQ(body["result"]["name"], "Untitled");
}

TEST_F(ControlPortTest, MetersIsTheBareStatus) {
  start_port();
  HttpReply reply = client_.request(port_, "GET", "/meters", {bearer()});
  ASSERT_EQ(reply.status, 200);
  json status = json::parse(reply.body);
  std::set<std::string> keys;
  for (auto it = status.begin(); it != status.end(); ++it) keys.insert(it.key());
  EXPECT_EQ(keys, (std::set<std::string>{"audio_lost", "count_in", "cpu", "latency_samples", "master", "playing",
                                         "position", "preview", "recording", "tracks", "undo_depth"}));
}

TEST_F(ControlPortTest, CommandsListsTheCatalogueThenTheExtras) {
  const std::vector<json> extra = {json{{"name", "studio_build"}, {"description", "d"}},
                                   json{{"name", "studio_listen"}}};
  start_port(extra);
  HttpReply reply = client_.request(port_, "GET", "/commands", {bearer()});
  ASSERT_EQ(reply.status, 200);
  json list = json::parse(reply.body);
  ASSERT_TRUE(list.is_array());
  ASSERT_GT(list.size(), extra.size());
  EXPECT_EQ(list[list.size() - 2], extra[0]);
  EXPECT_EQ(list[list.size() - 1], extra[1]);
  std::set<std::string> names;
  for (std::size_t i = 0; i + extra.size() < list.size(); ++i) {
    const json& entry = list[i];
    SCOPED_TRACE(entry.dump());
    ASSERT_TRUE(entry.is_object());
    EXPECT_EQ(entry.size(), 4u);
    EXPECT_TRUE(entry["name"].is_string());
    EXPECT_TRUE(entry["description"].is_string());
    EXPECT_TRUE(entry["schema"].is_object());
    EXPECT_TRUE(entry["read_only"].is_boolean());
    names.insert(entry["name"].get<std::string>());
  }
  EXPECT_TRUE(names.count("project_get"));
}

TEST_F(ControlPortTest, SecondEngineCannotTakeThePortNorTheToken) {
  start_port();
  const std::string first_token = token_;
  std::shared_ptr<Engine> second = Engine::start(false);
  Status started = start_control_port(second, static_cast<std::uint16_t>(port_), {}, nullptr);
  ASSERT_FALSE(started.ok());
  EXPECT_EQ(started.error().rfind("control port " + std::to_string(port_) + ": ", 0), 0u) << started.error();
  EXPECT_GT(started.error().size(), ("control port " + std::to_string(port_) + ": ").size());
  EXPECT_EQ(read_text(control_token_path()), first_token);
  second.reset();
  EXPECT_EQ(client_.request(port_, "GET", "/meters", {bearer()}).status, 200);
}

TEST_F(ControlPortTest, RefusedBodyIsNotTakenForTheNextRequest) {
  start_port();
  // Same client, same connection: the unread body of a refused request
  // must not be read as the next request.
  HttpReply refused = client_.request(port_, "POST", "/cmd/", {bearer()},
                                      "GET /meters HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_EQ(refused.status, 404);
  HttpReply next = client_.request(port_, "GET", "/commands", {bearer()});
  EXPECT_EQ(next.status, 200);
  EXPECT_TRUE(json::parse(next.body).is_array());
}

TEST_F(ControlPortTest, SilentClientDoesNotBlockThePort) {
  start_port();
  int silent = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port_));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(silent, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // Well inside the server's read timeout: the answer must not wait for it.
  HttpReply reply = client_.request(port_, "GET", "/meters", {bearer()}, std::nullopt, 3);
  EXPECT_EQ(reply.code, CURLE_OK);
  EXPECT_EQ(reply.status, 200);
  ::close(silent);
}

TEST_F(ControlPortTest, OversizedHeadersAreRefused) {
  start_port();
  HttpReply huge = client_.request(port_, "GET", "/meters",
                                   {bearer(), "X-Filler: " + std::string(64 * 1024, 'a')});
  EXPECT_NE(huge.status, 200);
  HttpClient fresh;
  EXPECT_EQ(fresh.request(port_, "GET", "/meters", {bearer()}).status, 200);
}

TEST_F(ControlPortTest, StopsWithTheEngine) {
  start_port();
  ASSERT_EQ(client_.request(port_, "GET", "/meters", {bearer()}).status, 200);
  engine_.reset();
  HttpClient fresh;
  HttpReply after = fresh.request(port_, "GET", "/meters", {bearer()}, std::nullopt, 3);
  EXPECT_NE(after.code, CURLE_OK);  // nobody listens any more
}

// A plain socket to the port, for clients that misbehave on purpose.
class RawConnection {
 public:
  explicit RawConnection(int port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  ~RawConnection() { ::close(fd_); }
  bool connected() const { return connected_; }
  void send(const std::string& bytes) { (void)::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
  // True when the server closed its end within `ms` milliseconds.
  bool closed_by_server(int ms) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, ms) <= 0) return false;
    char byte = 0;
    return ::recv(fd_, &byte, 1, MSG_DONTWAIT) == 0;
  }

 private:
  int fd_;
  bool connected_ = false;
};

// What one row of the hostile table leaves running while a normal client
// works: raw connections, background senders and the checks of their own
// replies.
struct HostileLoad {
  std::vector<std::unique_ptr<RawConnection>> connections;
  std::vector<std::thread> threads;
  std::atomic<bool> stop{false};
  std::vector<std::function<void()>> checks;  // run after the threads end

  // Sleeps up to `ms`, waking early when the row ends.
  bool pause(int ms) {
    for (int waited = 0; waited < ms && !stop; waited += 20) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return !stop;
  }
  void finish() {
    stop = true;
    for (auto& t : threads) t.join();
    threads.clear();
  }
  ~HostileLoad() { finish(); }
};

std::string run_child(const std::string& command) {
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buf[4096];
    std::size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
    ::pclose(pipe);
  }
  return out;
}

TEST_F(ControlPortTest, HostileClientsNeverStallANormalClient) {
  start_port();
  const std::string host = "Host: 127.0.0.1:" + std::to_string(port_);
  const std::string token = token_;
  const int port = port_;
  const std::filesystem::path scratch = dir_.path();

  auto idle = [port](int count) {
    return [port, count](HostileLoad& load) {
      for (int i = 0; i < count; ++i) {
        load.connections.push_back(std::make_unique<RawConnection>(port));
        ASSERT_TRUE(load.connections.back()->connected()) << i;
      }
    };
  };
  struct Row {
    std::string label;
    std::function<void(HostileLoad&)> start;
  };
  const std::vector<Row> rows = {
      {"slow headers from 8 clients",
       [&](HostileLoad& load) {
         for (int i = 0; i < 8; ++i) {
           load.connections.push_back(std::make_unique<RawConnection>(port));
           load.connections.back()->send("GET /meters HTTP/1.1\r\n" + host + "\r\n");
         }
         load.threads.emplace_back([&load] {
           for (int line = 0; load.pause(4000); ++line) {
             for (auto& c : load.connections) c->send("X-Slow-" + std::to_string(line) + ": 1\r\n");
           }
         });
       }},
      {"200 idle connections", idle(200)},
      {"ten idle connections", idle(10)},
      {"a body sent a byte at a time",
       [&](HostileLoad& load) {
         load.connections.push_back(std::make_unique<RawConnection>(port));
         load.connections.back()->send("POST /cmd HTTP/1.1\r\n" + host + "\r\nAuthorization: Bearer " + token +
                                       "\r\nContent-Length: 1000\r\n\r\n{");
         load.threads.emplace_back([&load] {
           while (load.pause(300)) load.connections.back()->send(" ");
         });
       }},
      {"a body nested 300,000 deep",
       [&](HostileLoad& load) {
         auto reply = std::make_shared<HttpReply>();
         load.threads.emplace_back([reply, port, token] {
           std::string body = R"({"name":"project_get","args":)";
           body += std::string(300000, '[') + std::string(300000, ']') + "}";
           HttpClient client;
           *reply = client.request(port, "POST", "/cmd", {"Authorization: Bearer " + token}, body);
         });
         load.checks.push_back([reply] {
           EXPECT_EQ(reply->status, 400);
           json answer = json::parse(reply->body, nullptr, false);
           ASSERT_TRUE(answer.is_object()) << reply->body;
           EXPECT_EQ(answer["ok"], false);
           const std::string error = answer.value("error", "");
           EXPECT_EQ(error.rfind("bad json: recursion limit exceeded", 0), 0u) << error;
         });
       }},
      {"a wrong Host",
       [&](HostileLoad& load) {
         auto reply = std::make_shared<HttpReply>();
         load.threads.emplace_back([reply, port, token] {
           HttpClient client;
           *reply = client.request(port, "GET", "/meters",
                                   {"Authorization: Bearer " + token, "Host: attacker.example:" + std::to_string(port)});
         });
         load.checks.push_back([reply] { EXPECT_EQ(reply->status, 403) << reply->body; });
       }},
      {"curl -d with a 100 KB body",
       [&](HostileLoad& load) {
         // curl -d sends the body form-encoded; the port reads it as JSON all
         // the same.
         const auto file = scratch / "big-body.json";
         std::ofstream(file) << R"({"name":"project_get","args":{},"pad":")" << std::string(100000, 'x') << R"("})";
         auto out = std::make_shared<std::string>();
         load.threads.emplace_back([out, file, port, token] {
           *out = run_child("curl -s -m 20 -w '\\n%{http_code}' -H 'Authorization: Bearer " + token + "' -d @" +
                            file.string() + " http://127.0.0.1:" + std::to_string(port) + "/cmd");
         });
         load.checks.push_back([out] {
           const auto split = out->rfind('\n');
           ASSERT_NE(split, std::string::npos) << *out;
           EXPECT_EQ(out->substr(split + 1), "200");
           json answer = json::parse(out->substr(0, split), nullptr, false);
           EXPECT_EQ(answer.value("ok", false), true) << out->substr(0, 300);
         });
       }},
  };

  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    HostileLoad load;
    row.start(load);
    if (HasFatalFailure()) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // let the load take hold
    HttpClient normal;
    for (int i = 0; i < 5; ++i) {
      const auto began = std::chrono::steady_clock::now();
      HttpReply reply = normal.request(port_, "POST", "/cmd", {bearer()}, R"({"name":"project_get"})", 10);
      const auto took = std::chrono::steady_clock::now() - began;
      EXPECT_EQ(reply.status, 200) << "request " << i;
      EXPECT_LT(took, std::chrono::seconds(1)) << "request " << i;
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
    load.finish();
    for (auto& check : load.checks) check();
  }
}

TEST_F(ControlPortTest, FullHouseClosesTheLongestIdleConnection) {
  // Client and server ends of 512 connections live in this one process.
  rlimit files{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &files), 0);
  files.rlim_cur = std::min<rlim_t>(files.rlim_max, 4096);
  ::setrlimit(RLIMIT_NOFILE, &files);
  if (files.rlim_cur < 1200) GTEST_SKIP() << "too few file descriptors allowed";
  start_port();
  std::vector<std::unique_ptr<RawConnection>> idle;
  for (int i = 0; i < 512; ++i) {
    idle.push_back(std::make_unique<RawConnection>(port_));
    ASSERT_TRUE(idle.back()->connected()) << i;
    // Accepted one by one, so "longest idle" is well defined.
    if (i == 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(idle.front()->closed_by_server(0));

  // One more: the server is full and makes room by closing the oldest idle
  // client, not by refusing the new one.
  HttpReply reply = client_.request(port_, "GET", "/meters", {bearer()}, std::nullopt, 5);
  EXPECT_EQ(reply.code, CURLE_OK);
  EXPECT_EQ(reply.status, 200);
  EXPECT_TRUE(idle.front()->closed_by_server(2000));
  EXPECT_FALSE(idle.back()->closed_by_server(100));
}

// Sends raw bytes on a fresh connection and collects what comes back until
// the server closes or stays silent for a moment.
std::string raw_exchange(int port, const std::string& bytes) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string out;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    (void)::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    timeval quiet{0, 500000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &quiet, sizeof quiet);
    char buf[4096];
    for (;;) {
      const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      out.append(buf, static_cast<std::size_t>(n));
    }
  }
  ::close(fd);
  return out;
}

// The status codes of every reply in a byte stream, in order.
std::vector<int> statuses(const std::string& replies) {
  std::vector<int> codes;
  for (std::size_t at = replies.find("HTTP/1.1 "); at != std::string::npos;
       at = replies.find("HTTP/1.1 ", at + 1)) {
    codes.push_back(std::atoi(replies.c_str() + at + 9));
  }
  return codes;
}

TEST_F(ControlPortTest, RawRequestFraming) {
  start_port();
  const std::string head = "Host: 127.0.0.1:" + std::to_string(port_) + "\r\nAuthorization: Bearer " + token_ + "\r\n";
  std::string many_headers;
  for (int i = 0; i < 101; ++i) many_headers += "X-" + std::to_string(i) + ": 1\r\n";
  struct Case {
    std::string label;
    std::string bytes;
    std::vector<int> codes;
  };
  const std::vector<Case> cases = {
      {"chunked body", "POST /cmd HTTP/1.1\r\n" + head + "Transfer-Encoding: chunked\r\n\r\n8\r\n{\"name\":\r\nE\r\n\"project_get\"}\r\n0\r\n\r\n", {200}},
      {"two requests in one write", "GET /meters HTTP/1.1\r\n" + head + "\r\nGET /meters HTTP/1.1\r\n" + head + "\r\n", {200, 200}},
      {"blank lines before a request", "\r\n\r\nGET /meters HTTP/1.1\r\n" + head + "\r\n", {200}},
      {"malformed request line", "NONSENSE\r\n" + head + "\r\n", {400}},
      {"folded header line", "GET /meters HTTP/1.1\r\n" + head + " folded\r\n\r\n", {400}},
      {"unknown HTTP version", "GET /meters HTTP/2.0\r\n" + head + "\r\n", {505}},
      {"length and chunks together", "POST /cmd HTTP/1.1\r\n" + head + "Content-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", {400}},
      {"two different lengths", "POST /cmd HTTP/1.1\r\n" + head + "Content-Length: 2\r\nContent-Length: 3\r\n\r\n[] ", {400}},
      {"too many header lines", "GET /meters HTTP/1.1\r\n" + head + many_headers + "\r\n", {431}},
      {"body over 64 MiB", "POST /cmd HTTP/1.1\r\n" + head + "Content-Length: 67108865\r\n\r\n{", {413}},
      {"HTTP/1.0 closes after the reply", "GET /meters HTTP/1.0\r\n" + head + "\r\nGET /meters HTTP/1.0\r\n" + head + "\r\n", {200}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string replies = raw_exchange(port_, c.bytes);
    EXPECT_EQ(statuses(replies), c.codes) << replies.substr(0, 400);
  }
}

TEST_F(ControlPortTest, RawRequestRefusalsSayWhy) {
  start_port();
  const std::string head = "Host: 127.0.0.1:" + std::to_string(port_) + "\r\nAuthorization: Bearer " + token_ + "\r\n";
  const std::string cmd = R"({"name":"project_get"})";
  const std::string length = "Content-Length: " + std::to_string(cmd.size()) + "\r\n";
  std::string hundred_lines;  // with the two of `head`, exactly the most allowed
  for (int i = 0; i < 98; ++i) hundred_lines += "X-" + std::to_string(i) + ": 1\r\n";
  struct Case {
    std::string label;
    std::string bytes;
    std::vector<int> codes;
    std::string error;  // the refusal's sentence, empty when all went through
  };
  const std::vector<Case> cases = {
      {"chunks then a length", "POST /cmd HTTP/1.1\r\n" + head + "Transfer-Encoding: chunked\r\nContent-Length: 3\r\n\r\n0\r\n\r\n", {400}, "both Content-Length and Transfer-Encoding"},
      {"length then chunks", "POST /cmd HTTP/1.1\r\n" + head + "Content-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", {400}, "both Content-Length and Transfer-Encoding"},
      {"two different lengths", "POST /cmd HTTP/1.1\r\n" + head + "Content-Length: 2\r\nContent-Length: 3\r\n\r\n[] ", {400}, "conflicting Content-Length"},
      {"a length that is not a number", "POST /cmd HTTP/1.1\r\n" + head + "Content-Length: 1x\r\n\r\n{", {400}, "malformed Content-Length"},
      {"chunked twice", "POST /cmd HTTP/1.1\r\n" + head + "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", {400}, "repeated Transfer-Encoding"},
      {"an encoding other than chunks", "POST /cmd HTTP/1.1\r\n" + head + "Transfer-Encoding: gzip\r\n\r\n" + cmd, {501}, "unsupported transfer encoding"},
      {"folded value", "GET /meters HTTP/1.1\r\n" + head + "X-A: one\r\n two\r\n\r\n", {400}, "malformed header line"},
      {"fold after an empty value", "GET /meters HTTP/1.1\r\n" + head + "X-A:\r\n two\r\n\r\n", {400}, "malformed header line"},
      {"header line without a colon", "GET /meters HTTP/1.1\r\n" + head + "X-A\r\n\r\n", {400}, "malformed header line"},
      {"malformed request line", "GET  /meters HTTP/1.1\r\n" + head + "\r\n", {400}, "malformed request line"},
      {"header section over 32 KiB", "GET /meters HTTP/1.1\r\n" + head + "X-A: " + std::string(33 * 1024, 'a') + "\r\n\r\n", {431}, "request header fields too large"},
      {"a chunk over 64 MiB", "POST /cmd HTTP/1.1\r\n" + head + "Transfer-Encoding: chunked\r\n\r\n4000001\r\n{", {413}, "request body too large"},
      {"malformed chunk size", "POST /cmd HTTP/1.1\r\n" + head + "Transfer-Encoding: chunked\r\n\r\nzz\r\n{}\r\n0\r\n\r\n", {400}, "malformed chunk"},
      {"exactly 100 header lines", "GET /meters HTTP/1.1\r\n" + head + hundred_lines + "\r\n", {200}, ""},
      {"the same length twice", "POST /cmd HTTP/1.1\r\n" + head + length + length + "\r\n" + cmd, {200}, ""},
      {"chunks with a trailer", "POST /cmd HTTP/1.1\r\n" + head + "Transfer-Encoding: chunked\r\n\r\n16\r\n" + cmd + "\r\n0\r\nX-Sum: 1\r\n\r\n", {200}, ""},
      {"continue before the body", "POST /cmd HTTP/1.1\r\n" + head + length + "Expect: 100-continue\r\n\r\n" + cmd, {100, 200}, ""},
      {"a refused body closes the connection", "POST /nowhere HTTP/1.1\r\n" + head + length + "\r\n" + cmd + "GET /meters HTTP/1.1\r\n" + head + "\r\n", {404}, "not found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string replies = raw_exchange(port_, c.bytes);
    EXPECT_EQ(statuses(replies), c.codes) << replies.substr(0, 400);
    const auto body_at = replies.rfind("\r\n\r\n");
    ASSERT_NE(body_at, std::string::npos) << replies.substr(0, 400);
    json body = json::parse(replies.substr(body_at + 4), nullptr, false);
    ASSERT_TRUE(body.is_object()) << replies.substr(0, 400);
    if (c.error.empty()) {
      EXPECT_FALSE(body.contains("error")) << replies.substr(0, 400);
    } else {
      EXPECT_EQ(body, json({{"error", c.error}, {"ok", false}}));
      EXPECT_NE(replies.find("Connection: close\r\n"), std::string::npos) << replies.substr(0, 400);
    }
  }
}

TEST_F(ControlPortTest, TokenIsInPlaceBeforeTheFirstConnection) {
  // A client that can connect must find the token that answers it. The
  // window this guards is short, so it is tried a few times.
  for (int attempt = 0; attempt < 30; ++attempt) {
    SCOPED_TRACE(attempt);
    stop_control_port(*engine_);
    // A previous run's token is still there.
    ASSERT_TRUE(write_private_file(control_token_path(), std::string(64, '0')).ok());
    std::string seen;
    std::thread watcher([&] {
      const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (std::chrono::steady_clock::now() < give_up) {
        RawConnection probe(port_);
        if (probe.connected()) {
          seen = read_text(control_token_path());
          return;
        }
      }
    });
    start_port();
    watcher.join();
    ASSERT_EQ(seen, token_);
  }
}

TEST_F(ControlPortTest, SharedSettingsFolderKeepsItsMode) {
  const auto shared = dir_.path() / "shared";
  std::filesystem::create_directories(shared);
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  ScopedEnv settings("VORNELL_SETTINGS_DIR", shared.string());
  start_port();
  struct stat folder {};
  ASSERT_EQ(::stat(shared.c_str(), &folder), 0);
  EXPECT_EQ(folder.st_mode & 07777, 01777u);
  struct stat file {};
  ASSERT_EQ(::stat((shared / "control-token").c_str(), &file), 0);
  EXPECT_EQ(file.st_mode & 0777, 0600u);
}

TEST(ControlTokenFile, FoldersOthersCanWriteTo) {
  TempDir dir;
  struct Case {
    std::string name;
    mode_t mode;
    bool written;
  };
  const std::vector<Case> cases = {
      {"sticky-shared", 01777, true},
      {"private", 0750, true},
      {"open-without-sticky", 0777, false},
      {"group-writable", 0770, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto folder = dir.path() / c.name;
    std::filesystem::create_directories(folder);
    ASSERT_EQ(::chmod(folder.c_str(), c.mode), 0);
    Status status = write_private_file(folder / "secret", "x");
    EXPECT_EQ(status.ok(), c.written) << (status.ok() ? "" : status.error());
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.mode);  // an existing folder keeps its mode
    if (c.written) {
      ASSERT_EQ(::stat((folder / "secret").c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0600u);
    } else {
      EXPECT_FALSE(std::filesystem::exists(folder / "secret"));
      EXPECT_NE(status.error().find("other users can write to that folder"), std::string::npos);
    }
  }
}

TEST(ControlToken, MatchesOnlyTheToken) {
  const std::string token(64, 'c');
  struct Case {
    std::string header;
    bool passes;
  };
  const std::vector<Case> cases = {
      {"Bearer " + token, true},
      {token, true},
      {"Bearer Bearer " + token, true},
      {"Bearer  " + token, true},
      {"Bearer " + token + "\r\n", true},
      {"Bearer " + token + " \t", true},
      {"bearer " + token, false},
      {" Bearer " + token, false},
      {"Bearer " + token.substr(1), false},
      {"Bearer " + token + "c", false},
      {"Bearer " + std::string(63, 'c') + "d", false},
      {"", false},
      {"Bearer ", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(control_token_matches(c.header, token), c.passes) << "'" << c.header << "'";
  }
}

TEST(ControlPortEnv, PortOverride) {
  struct Case {
    const char* value;
    std::uint16_t expected;
  };
  const std::vector<Case> cases = {{"9123", 9123}, {"", 8788},     {"0", 8788},
                                   {"70000", 8788}, {"12ab", 8788}, {"-5", 8788}};
  for (const Case& c : cases) {
    ScopedEnv env("VORNELL_CONTROL_PORT", c.value);
    EXPECT_EQ(control_port_from_env(), c.expected) << "'" << c.value << "'";
  }
}

TEST(ControlTokenFile, WritePrivateFileReplacesAtomically) {
  TempDir dir;
  const auto path = dir.path() / "nested" / "secret";
  ASSERT_TRUE(write_private_file(path, "first").ok());
  ASSERT_TRUE(write_private_file(path, "second").ok());
  EXPECT_EQ(read_text(path), "second");
  struct stat file {};
  ASSERT_EQ(::stat(path.c_str(), &file), 0);
  EXPECT_EQ(file.st_mode & 0777, 0600u);
  struct stat folder {};
  ASSERT_EQ(::stat(path.parent_path().c_str(), &folder), 0);
  EXPECT_EQ(folder.st_mode & 0777, 0700u);

  // A folder that cannot be created is an error, not a crash.
  const auto blocked = dir.path() / "plain-file";
  std::ofstream(blocked) << "x";
  Status refused = write_private_file(blocked / "secret", "x");
  EXPECT_FALSE(refused.ok());
}

}  // namespace
}  // namespace vornell
