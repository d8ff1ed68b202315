// The real executable as a child process.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <curl/curl.h>
#include <nlohmann/json.hpp>

#include "app/launch_options.h"
#include "child_process.h"
#include "jack_server.h"
#include "app/startup.h"
#include "engine/model/document.h"
#include "tests/engine/runtime/test_support.h"

namespace vornell {
namespace {

namespace fs = std::filesystem;

using testing_support::slurp;

class Process : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vornell-proc-XXXXXX";
    dir_ = mkdtemp(tmpl);
  }
  void TearDown() override {
    // A child left running by a failed assertion is stopped here.
    for (pid_t pid : children_) {
      if (::waitpid(pid, nullptr, WNOHANG) == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
      }
    }
    fs::remove_all(dir_);
  }

  // Starts build/vornell with `args` and extra environment entries; stdout
  // and stderr go to files in the temporary folder.
  pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& env) {
    std::vector<std::string> all_env = {"VORNELL_SETTINGS_DIR=" + (dir_ / "settings").string(),
                                        "HOME=" + dir_.string(), "PATH=/usr/bin:/bin",
                                        "VORNELL_SOUNDS_URL=off"};
    // The caller's entries come first, so they win over the defaults.
    all_env.insert(all_env.begin(), env.begin(), env.end());
    pid_t pid = testing_support::spawn_program(std::string(VORNELL_BINARY_DIR) + "/vornell", args, all_env,
                                               dir_ / "out", dir_ / "err");
    EXPECT_GT(pid, 0);
    children_.push_back(pid);
    return pid;
  }
  int wait_exit(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  int run(const std::vector<std::string>& args, const std::vector<std::string>& env) {
    return wait_exit(spawn(args, env));
  }
  std::string out() { return slurp(dir_ / "out"); }
  std::string err() { return slurp(dir_ / "err"); }
  fs::path dir_;
  std::vector<pid_t> children_;
};

TEST_F(Process, HelpPrintsTheUsageAndStartsNothing) {
  EXPECT_EQ(run({"--help", "--demo"}, {}), 0);
  EXPECT_EQ(out(), usage_text());
  EXPECT_EQ(err(), "");
  EXPECT_FALSE(fs::exists(dir_ / "settings" / "control-token"));
}

TEST_F(Process, NoDisplayAndNotHeadlessFailsWithStatusOne) {
  EXPECT_EQ(run({}, {}), 1);
  EXPECT_EQ(err().rfind("Error: ", 0), 0u) << err();
}

TEST_F(Process, ADisplayThatCannotBeOpenedFailsWithStatusOne) {
  EXPECT_EQ(run({"--screenshot", (dir_ / "x.png").string()}, {"DISPLAY=:4097", "VORNELL_AUDIO_DRIVER=null"}), 1);
  EXPECT_NE(err().find("\nError: cannot start the window system: "), std::string::npos) << err();
  EXPECT_FALSE(fs::exists(dir_ / "x.png"));
}

TEST_F(Process, HeadlessCommandsBuildAndSaveAProject) {
  std::string lib = (dir_ / "Library").string();
  int code = run({"--cmd", "library_set {\"folders\": [\"" + lib + "\"]}",
                  "--cmd", "project_new {\"name\": \"Band\", \"template\": \"band\", \"save\": true}",
                  "--cmd", "project_set {\"bpm\": 98}",
                  "--cmd", "bad {\"x\": ",
                  "--cmd", "project_save"},
                 {"VORNELL_HEADLESS=1", "VORNELL_CONTROL_PORT=" + std::to_string(testing_support::free_port())});
  EXPECT_EQ(code, 1);  // one --cmd failed
  std::istringstream lines(out());
  std::string line;
  std::vector<nlohmann::json> results;
  while (std::getline(lines, line)) results.push_back(nlohmann::json::parse(line));
  ASSERT_EQ(results.size(), 5u) << out();
  EXPECT_TRUE(results[3].contains("error"));
  EXPECT_EQ(results[4]["path"], lib + "/Band");
  EXPECT_NE(err().find("vornell: --cmd bad: EOF while parsing a value at line 1 column 6"), std::string::npos) << err();
  auto text = slurp(fs::path(lib) / "Band" / "project.json");
  auto project = parse_project(text);
  ASSERT_TRUE(project.ok()) << project.error();
  EXPECT_EQ(project->tracks.size(), 7u);
  EXPECT_EQ(project->bpm, 98);
  // A headless run leaves the user's crash-recovery file alone.
  EXPECT_FALSE(fs::exists(dir_ / "settings" / "session.json"));
}

TEST_F(Process, FavouritesAndTheCachedCatalogueAreLoadedBeforeTheCommands) {
  fs::create_directories(dir_ / "settings");
  std::ofstream(dir_ / "settings" / "sounds.json") << R"({"favorites": ["inst:sorvane"], "folders": []})";
  fs::create_directories(dir_ / "lib");
  std::ofstream(dir_ / "lib" / "catalog.json")
      << R"({"items": [{"t": "loop", "n": "Groove", "p": "p1", "f": [["wav", "sounds/files/p1/g.wav"]]}]})";
  // The cached list is fresh, so the unreachable address is never asked.
  int code = run({"--cmd", "sound_list {\"favorites\": true}", "--cmd", "sound_list {\"kind\": \"loop\"}"},
                 {"VORNELL_HEADLESS=1", "VORNELL_CONTROL_PORT=" + std::to_string(testing_support::free_port()),
                  "VORNELL_LIBRARY_DIR=" + (dir_ / "lib").string(), "VORNELL_SOUNDS_URL=file:///nonexistent/"});
  EXPECT_EQ(code, 0) << err();
  std::istringstream lines(out());
  std::string line;
  std::vector<nlohmann::json> results;
  while (std::getline(lines, line)) results.push_back(nlohmann::json::parse(line));
  ASSERT_EQ(results.size(), 2u) << out();
  ASSERT_EQ(results[0]["count"], 1);
  EXPECT_EQ(results[0]["items"][0]["id"], "inst:mirrel");
  EXPECT_EQ(results[1]["count"], 1);
  EXPECT_EQ(results[1]["library"]["enabled"], true);
  EXPECT_EQ(results[1]["library"]["generation"], 1);
}

size_t collect(char* data, size_t size, size_t n, void* user) {
  static_cast<std::string*>(user)->append(data, size * n);
  return size * n;
}

struct Reply {
  CURLcode rc = CURLE_OK;
  long status = 0;
  std::string body;
};

// POST /cmd on 127.0.0.1 with the bearer token.
Reply post_cmd(int port, const std::string& token, const std::string& body) {
  Reply reply;
  CURL* curl = curl_easy_init();
  std::string url = "http://127.0.0.1:" + std::to_string(port) + "/cmd";
  struct curl_slist* headers = nullptr;
  headers = curl_slist_append(headers, ("Authorization: Bearer " + token).c_str());
  headers = curl_slist_append(headers, "Content-Type: application/json");
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 10L);
  // The token file appears just before the port starts listening, so a
  // client that acts the moment it sees the token may be refused once;
  // a real client retries the same way.
  for (int attempt = 0; attempt < 100; ++attempt) {
    reply.body.clear();
    reply.rc = curl_easy_perform(curl);
    if (reply.rc != CURLE_COULDNT_CONNECT) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  return reply;
}

// Waits for the file to appear (up to `seconds`); false when it never did.
bool wait_for_file(const fs::path& path, int seconds) {
  for (int i = 0; i < seconds * 40 && !fs::exists(path); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  return fs::exists(path);
}

std::string read_token(const fs::path& token_file) {
  std::string token = slurp(token_file);
  while (!token.empty() && (token.back() == '\n' || token.back() == '\r')) token.pop_back();
  return token;
}

TEST_F(Process, ServeAnswersOnTheControlPortAndStopsOnSigterm) {
  const int port = testing_support::free_port();
  pid_t pid = spawn({}, {"VORNELL_HEADLESS=serve", "VORNELL_CONTROL_PORT=" + std::to_string(port)});
  fs::path token_file = dir_ / "settings" / "control-token";
  ASSERT_TRUE(wait_for_file(token_file, 5)) << err();
  std::string token = read_token(token_file);

  Reply reply = post_cmd(port, token, R"({"name":"project_get","args":{}})");
  EXPECT_EQ(reply.rc, CURLE_OK);
  EXPECT_EQ(reply.status, 200);
  EXPECT_NE(reply.body.find("Untitled"), std::string::npos) << reply.body;

  kill(pid, SIGTERM);
  EXPECT_EQ(wait_exit(pid), 0) << err();
  EXPECT_TRUE(fs::exists(token_file));
}

// A server killed outright after an edit: its autosave is offered by the
// next start, as the window's would be.
TEST_F(Process, KilledServerIsOfferedForRecoveryAtTheNextStart) {
  const int port = testing_support::free_port();
  const std::vector<std::string> env = {"VORNELL_HEADLESS=serve", "VORNELL_CONTROL_PORT=" + std::to_string(port)};
  const fs::path token_file = dir_ / "settings" / "control-token";
  const fs::path session = dir_ / "settings" / "session.json";
  pid_t first = spawn({}, env);
  ASSERT_TRUE(wait_for_file(token_file, 5)) << err();
  std::string token = read_token(token_file);
  Reply made = post_cmd(port, token, R"({"name":"project_new","args":{"name":"Crashy","save":true}})");
  ASSERT_EQ(made.status, 200) << made.body;
  Reply edit = post_cmd(port, token, R"({"name":"track_add","args":{"name":"Lead"}})");
  ASSERT_EQ(nlohmann::json::parse(edit.body).value("ok", false), true) << edit.body;
  // The autosave timer writes the edit and says so in session.json.
  ASSERT_TRUE(wait_for_file(session, 15)) << err();
  kill(first, SIGKILL);
  EXPECT_EQ(wait_exit(first), 128 + SIGKILL);

  pid_t second = spawn({}, env);
  // The old token file is there already: wait for the port instead.
  Reply status;
  for (int i = 0; i < 200; ++i) {
    status = post_cmd(port, read_token(token_file), R"({"name":"project_status","args":{}})");
    if (status.status == 200) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  ASSERT_EQ(status.status, 200) << status.body << err();
  nlohmann::json offer = nlohmann::json::parse(status.body)["result"]["recovery"];
  ASSERT_TRUE(offer.is_object()) << status.body;
  EXPECT_EQ(offer["name"], "Crashy");
  EXPECT_EQ(offer["project"], (dir_ / "Music" / "Vornell" / "Crashy").string());
  ASSERT_TRUE(offer["autosave"].is_string());
  auto autosave = parse_project(slurp(offer["autosave"].get<std::string>()));
  ASSERT_TRUE(autosave.ok()) << autosave.error();
  ASSERT_EQ(autosave->tracks.size(), 1u);
  EXPECT_EQ(autosave->tracks[0].name, "Lead");

  // Once this run autosaves, session.json is its own; a clean end removes it.
  Reply more = post_cmd(port, read_token(token_file), R"({"name":"track_add","args":{"name":"Bass"}})");
  ASSERT_EQ(more.status, 200) << more.body;
  bool ours = false;
  for (int i = 0; i < 600 && !ours; ++i) {
    nlohmann::json s = nlohmann::json::parse(slurp(session), nullptr, false);
    ours = s.is_object() && s.value("pid", 0) == second;
    if (!ours) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  ASSERT_TRUE(ours) << slurp(session);
  kill(second, SIGTERM);
  EXPECT_EQ(wait_exit(second), 0) << err();
  EXPECT_FALSE(fs::exists(session));
}

// Waits for the child at most `seconds`; a child still running is killed
// and reported as -1.
int wait_exit_within(pid_t pid, int seconds) {
  std::optional<int> code = testing_support::wait_exit_for(pid, std::chrono::seconds(seconds));
  if (!code) testing_support::kill_and_reap(pid);
  return code.value_or(-1);
}

TEST_F(Process, ServeEndsWhenItsPortIsTaken) {
  // Another program already listens on the port.
  int holder = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(holder, 4), 0);
  socklen_t len = sizeof addr;
  ASSERT_EQ(::getsockname(holder, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  const int port = ntohs(addr.sin_port);

  pid_t pid = spawn({}, {"VORNELL_HEADLESS=serve", "VORNELL_CONTROL_PORT=" + std::to_string(port)});
  EXPECT_EQ(wait_exit_within(pid, 10), 1) << err();
  EXPECT_NE(err().find("vornell: control port " + std::to_string(port) + ": " + std::strerror(EADDRINUSE) +
                       " (outside agents cannot connect)\n"),
            std::string::npos)
      << err();
  ::close(holder);
}

TEST_F(Process, HeadlessRunOpensTheProjectFolderGivenOnTheCommandLine) {
  const std::string port = "VORNELL_CONTROL_PORT=" + std::to_string(testing_support::free_port());
  const std::string lib = (dir_ / "Library").string();
  ASSERT_EQ(run({"--cmd", "library_set {\"folders\": [\"" + lib + "\"]}", "--cmd",
                 "project_new {\"name\": \"Band\", \"template\": \"band\", \"save\": true}"},
                {"VORNELL_HEADLESS=1", port}),
            0)
      << err();
  const std::string folder = lib + "/Band";
  ASSERT_TRUE(fs::exists(fs::path(folder) / "project.json"));

  // The folder is the project the commands see.
  EXPECT_EQ(run({folder, "--cmd", "project_get"}, {"VORNELL_HEADLESS=1", port}), 0) << err();
  nlohmann::json project = nlohmann::json::parse(out(), nullptr, false);
  ASSERT_TRUE(project.is_object()) << out();
  EXPECT_EQ(project["name"], "Band") << out();

  // A folder that cannot be opened is said so, and the run fails.
  const std::string missing = (dir_ / "no-such-project").string();
  EXPECT_EQ(run({missing, "--cmd", "project_get"}, {"VORNELL_HEADLESS=1", port}), 1);
  EXPECT_NE(err().find("vornell: the project folder " + missing + " was not opened: "), std::string::npos) << err();
}

// One request to a child's control port; the reply's status and body.
std::pair<long, std::string> ask_port(int port, const std::string& token, const std::string& method,
                                      const std::string& target, const std::string& body = "",
                                      long timeout_s = 20) {
  CURL* curl = curl_easy_init();
  std::string reply;
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + target;
  struct curl_slist* headers = nullptr;
  headers = curl_slist_append(headers, ("Authorization: Bearer " + token).c_str());
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  if (method == "POST") curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, timeout_s);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  long status = 0;
  CURLcode rc = curl_easy_perform(curl);
  // The token is in place a moment before the port listens (see post_cmd).
  for (int i = 0; i < 100 && rc == CURLE_COULDNT_CONNECT; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    reply.clear();
    rc = curl_easy_perform(curl);
  }
  if (rc == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  return {status, reply};
}

TEST_F(Process, ServeSurvivesItsJackServerDying) {
  using testing_jack::JackTestServer;
  if (!JackTestServer::installed()) GTEST_SKIP() << "jackd is not installed (scripts/setup installs jackd2)";
  JackTestServer server(JackTestServer::unique_name("serve"));
  if (auto failure = server.start()) GTEST_SKIP() << "no JACK server can run here: " << *failure;

  const int port = testing_support::free_port();
  pid_t pid = spawn({}, {"VORNELL_HEADLESS=serve", "VORNELL_CONTROL_PORT=" + std::to_string(port),
                         "JACK_DEFAULT_SERVER=" + server.name(), "JACK_NO_START_SERVER=1"});
  struct Reaper {
    pid_t pid;
    ~Reaper() {
      if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
      }
    }
  } reaper{pid};
  const fs::path token_file = dir_ / "settings" / "control-token";
  for (int i = 0; i < 200 && !fs::exists(token_file); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  ASSERT_TRUE(fs::exists(token_file)) << err();
  const std::string token = slurp(token_file);
  // The token is written before the port listens.
  for (int i = 0; i < 200 && ask_port(port, token, "POST", "/cmd", R"({"name":"project_get","args":{}})").first != 200;
       ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  auto command = [&](const std::string& body) {
    auto [status, reply] = ask_port(port, token, "POST", "/cmd", body);
    EXPECT_EQ(status, 200) << body;
    return nlohmann::json::parse(reply, nullptr, false);
  };

  nlohmann::json opened = command(R"({"name":"audio_configure","args":{"driver":"jack"}})");
  ASSERT_EQ(opened["ok"], true) << opened.dump() << err();

  server.kill_hard();
  // The loss shows on the status within a second.
  const auto began = std::chrono::steady_clock::now();
  nlohmann::json status;
  while (std::chrono::steady_clock::now() - began < std::chrono::seconds(5)) {
    status = nlohmann::json::parse(ask_port(port, token, "GET", "/meters").second, nullptr, false);
    if (status.is_object() && status["audio_lost"].is_string()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(1));
  EXPECT_TRUE(status.is_object() && status["audio_lost"].is_string()) << status.dump();

  nlohmann::json devices = command(R"({"name":"audio_devices"})");
  EXPECT_EQ(devices["result"]["output_lost"], status["audio_lost"]) << devices.dump();
  nlohmann::json tone = command(R"({"name":"audio_test_tone"})");
  EXPECT_EQ(tone["ok"], false) << tone.dump();
  nlohmann::json null_device = command(R"({"name":"audio_configure","args":{"driver":"null"}})");
  EXPECT_EQ(null_device["ok"], true) << null_device.dump();

  kill(pid, SIGTERM);
  EXPECT_EQ(wait_exit_within(pid, 10), 0) << err();
  reaper.pid = -1;
}

TEST(CmdText, SplitsAtTheFirstBlank) {
  EXPECT_EQ(split_cmd_text("track_add {\"name\": \"a b\"}"), std::make_pair(std::string("track_add"), std::string("{\"name\": \"a b\"}")));
  EXPECT_EQ(split_cmd_text("undo"), std::make_pair(std::string("undo"), std::string("{}")));
  EXPECT_EQ(split_cmd_text("undo "), std::make_pair(std::string("undo"), std::string("")));
}

}  // namespace
}  // namespace vornell
