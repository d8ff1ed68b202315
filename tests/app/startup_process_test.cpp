// The real executable as a child process.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <curl/curl.h>
#include <nlohmann/json.hpp>

#include "app/launch_options.h"
#include "app/startup.h"
#include "engine/model/document.h"

extern char** environ;

namespace vornell {
namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class Process : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vornell-proc-XXXXXX";
    dir_ = mkdtemp(tmpl);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Starts build/vornell with `args` and extra environment entries; stdout
  // and stderr go to files in the temporary folder.
  pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& env) {
    std::vector<std::string> all_env = {"VORNELL_SETTINGS_DIR=" + (dir_ / "settings").string(),
                                        "HOME=" + dir_.string(), "PATH=/usr/bin:/bin",
                                        "VORNELL_SOUNDS_URL=off"};
    // The caller's entries come first, so they win over the defaults.
    all_env.insert(all_env.begin(), env.begin(), env.end());
    std::vector<char*> envp;
    for (auto& e : all_env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string exe = std::string(VORNELL_BINARY_DIR) + "/vornell";
    std::vector<std::string> argv_s = {exe};
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_s) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, (dir_ / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, (dir_ / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    EXPECT_EQ(rc, 0);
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

TEST_F(Process, HeadlessCommandsBuildAndSaveAProject) {
  std::string lib = (dir_ / "Library").string();
  int code = run({"--cmd", "library_set {\"folders\": [\"" + lib + "\"]}",
                  "--cmd", "project_new {\"name\": \"Band\", \"template\": \"band\", \"save\": true}",
                  "--cmd", "project_set {\"bpm\": 98}",
                  "--cmd", "bad {\"x\": ",
                  "--cmd", "project_save"},
                 {"VORNELL_HEADLESS=1", "VORNELL_CONTROL_PORT=" + std::to_string(20000 + getpid() % 2000)});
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
                 {"VORNELL_HEADLESS=1", "VORNELL_CONTROL_PORT=" + std::to_string(22000 + getpid() % 2000),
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

TEST_F(Process, ServeAnswersOnTheControlPortAndStopsOnSigterm) {
  const int port = 18000 + (getpid() % 2000);
  pid_t pid = spawn({}, {"VORNELL_HEADLESS=serve", "VORNELL_CONTROL_PORT=" + std::to_string(port)});
  fs::path token_file = dir_ / "settings" / "control-token";
  for (int i = 0; i < 200 && !fs::exists(token_file); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  ASSERT_TRUE(fs::exists(token_file)) << err();
  std::string token = slurp(token_file);
  while (!token.empty() && (token.back() == '\n' || token.back() == '\r')) token.pop_back();

  CURL* curl = curl_easy_init();
  std::string body = R"({"name":"project_get","args":{}})", reply;
  std::string url = "http://127.0.0.1:" + std::to_string(port) + "/cmd";
  struct curl_slist* headers = nullptr;
  headers = curl_slist_append(headers, ("Authorization: Bearer " + token).c_str());
  headers = curl_slist_append(headers, "Content-Type: application/json");
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 10L);
  CURLcode rc = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  EXPECT_EQ(rc, CURLE_OK);
  EXPECT_EQ(status, 200);
  EXPECT_NE(reply.find("Untitled"), std::string::npos) << reply;

  kill(pid, SIGTERM);
  EXPECT_EQ(wait_exit(pid), 0) << err();
  EXPECT_TRUE(fs::exists(token_file));
}

TEST(CmdText, SplitsAtTheFirstBlank) {
  EXPECT_EQ(split_cmd_text("track_add {\"name\": \"a b\"}"), std::make_pair(std::string("track_add"), std::string("{\"name\": \"a b\"}")));
  EXPECT_EQ(split_cmd_text("undo"), std::make_pair(std::string("undo"), std::string("{}")));
  EXPECT_EQ(split_cmd_text("undo "), std::make_pair(std::string("undo"), std::string("")));
}

}  // namespace
}  // namespace vornell
