// The control port, driven over loopback with a real HTTP client against a
// real engine on the null audio driver.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <netinet/in.h>
#include <arpa/inet.h>

#include <fstream>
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
  const std::vector<Case> cases = {
      {"origin with the right token", "GET", "/meters", {"Authorization: Bearer " + right, "Origin: http://x.example"}, 403, web},
      {"origin null", "GET", "/meters", {"Authorization: Bearer " + right, "Origin: null"}, 403, web},
      {"fetch metadata none", "GET", "/meters", {"Authorization: Bearer " + right, "Sec-Fetch-Site: none"}, 403, web},
      {"fetch metadata lower-case name", "GET", "/meters", {"Authorization: Bearer " + right, "sec-fetch-site: cross-site"}, 403, web},
      {"web page without a token", "POST", "/cmd", {"Origin: http://evil.example"}, 403, web},
      {"no token", "GET", "/meters", {}, 401, token_error},
      {"wrong token of the right length", "GET", "/meters", {"Authorization: Bearer " + wrong}, 401, token_error},
      {"token with one more character", "GET", "/meters", {"Authorization: Bearer " + right + "0"}, 401, token_error},
      {"lower-case bearer", "GET", "/meters", {"Authorization: bearer " + right}, 401, token_error},
      {"token checked before the route", "GET", "/nowhere", {}, 401, token_error},
      {"bare token", "GET", "/meters", {"Authorization: " + right}, 200, ""},
      {"bearer twice", "GET", "/meters", {"Authorization: Bearer Bearer " + right}, 200, ""},
      {"extra space", "GET", "/meters", {"Authorization: Bearer  " + right}, 200, ""},
      {"header name in lower case", "GET", "/meters", {"authorization: Bearer " + right}, 200, ""},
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
  EXPECT_EQ(keys, (std::set<std::string>{"count_in", "cpu", "latency_samples", "master", "playing",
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
