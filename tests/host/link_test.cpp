// The helper link's pieces that need no plugin: frames, the token wait, the
// helper's argument check, deadlines and the budget, parameter staging.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <thread>

#include "child_process.h"
#include "host/isolate/audio_block.h"
#include "host/isolate/helper.h"
#include "host/isolate/link.h"
#include "plugin_env.h"
#include "plugins/crash_records.h"

namespace vornell {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct SocketPair {
  int a = -1, b = -1;
  SocketPair() {
    int fds[2];
    socketpair(AF_UNIX, SOCK_STREAM, 0, fds);
    a = fds[0];
    b = fds[1];
  }
  ~SocketPair() {
    if (a >= 0) close(a);
    if (b >= 0) close(b);
  }
};

TEST(ControlFrames, QuitFrameBytesAndSortedKeys) {
  const auto quit = encode_control_frame(nlohmann::json{{"op", "quit"}}, {});
  const std::string text = R"({"op":"quit"})";
  ASSERT_EQ(quit.size(), 8 + text.size());
  EXPECT_EQ(std::vector<uint8_t>(quit.begin(), quit.begin() + 8), (std::vector<uint8_t>{13, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(std::string(quit.begin() + 8, quit.end()), text);

  nlohmann::json ordered = nlohmann::json::object();
  ordered["op"] = "set_param";
  ordered["id"] = 1;
  ordered["index"] = 2;
  const auto bytes = encode_control_frame(ordered, {9, 8});
  EXPECT_EQ(std::string(bytes.begin() + 8, bytes.end() - 2), R"({"id":1,"index":2,"op":"set_param"})");
  EXPECT_EQ(bytes[4], 2);

  SocketPair pair;
  ASSERT_TRUE(write_control_frame(pair.a, ordered, {1, 2, 3}));
  auto back = read_control_frame(pair.b);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back->json, ordered);
  EXPECT_EQ(back->binary, (std::vector<uint8_t>{1, 2, 3}));
}

TEST(ControlFrames, SizeLimitsCheckedBeforeAnyPayload) {
  struct Case {
    uint32_t json_len, bin_len;
    bool oversized;
  };
  const Case cases[] = {{67108864, 1073741824, false}, {67108865, 0, true}, {2, 1073741825, true}};
  for (const Case& c : cases) {
    SocketPair pair;
    uint8_t header[8];
    for (int i = 0; i < 4; ++i) {
      header[i] = uint8_t(c.json_len >> (8 * i));
      header[4 + i] = uint8_t(c.bin_len >> (8 * i));
    }
    ASSERT_EQ(write(pair.a, header, 8), 8);
    ASSERT_EQ(write(pair.a, "{}", 2), 2);
    shutdown(pair.a, SHUT_WR);
    auto frame = read_control_frame(pair.b);
    ASSERT_FALSE(frame);
    if (c.oversized) {
      EXPECT_EQ(frame.error(), "oversized frame");
      char rest[4] = {};
      EXPECT_EQ(read(pair.b, rest, sizeof rest), 2) << "the payload stays unread";
    } else {
      EXPECT_NE(frame.error(), "oversized frame");
    }
  }
}

struct Listener {
  int fd = -1;
  uint16_t port = 0;
  Listener() {
    fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(fd, 16);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
  }
  ~Listener() { close(fd); }
  int connect_from(const char* source) const {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    inet_pton(AF_INET, source, &from.sin_addr);
    bind(s, reinterpret_cast<sockaddr*>(&from), sizeof from);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(port);
    if (connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
      close(s);
      return -1;
    }
    return s;
  }
};

TEST(LinkToken, WrongAndShortCandidatesAreRefusedWhileWaitingGoesOn) {
  const std::string token = make_link_token();
  ASSERT_EQ(token.size(), 32u);
  EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(token, make_link_token());

  Listener listener;
  std::vector<int> clients;
  std::thread peers([&] {
    // Silent: holds no one up.
    clients.push_back(listener.connect_from("127.0.0.1"));
    // The wrong token.
    int wrong = listener.connect_from("127.0.0.1");
    std::string bad(32, '0');
    (void)!write(wrong, bad.data(), bad.size());
    clients.push_back(wrong);
    // 31 right bytes, then the end.
    int shorter = listener.connect_from("127.0.0.1");
    (void)!write(shorter, token.data(), 31);
    close(shorter);
    std::this_thread::sleep_for(50ms);
    int good = listener.connect_from("127.0.0.2");
    (void)!write(good, token.data(), token.size());
    clients.push_back(good);
  });
  const auto started = std::chrono::steady_clock::now();
  auto accepted = wait_for_token(listener.fd, token, AcceptWait{3s, 2s}, [] { return std::nullopt; });
  peers.join();
  ASSERT_TRUE(accepted) << accepted.error();
  EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
  // The accepted connection is the one that sent the token: it reads what the last client writes.
  (void)!write(clients.back(), "x", 1);
  char c = 0;
  EXPECT_EQ(read(*accepted, &c, 1), 1);
  EXPECT_EQ(c, 'x');
  close(*accepted);
  for (int fd : clients) close(fd);
}

TEST(LinkToken, NobodyWithTheTokenMeansNoLink) {
  Listener listener;
  auto accepted = wait_for_token(listener.fd, make_link_token(), AcceptWait{200ms, 100ms}, [] { return std::nullopt; });
  ASSERT_FALSE(accepted);
  EXPECT_EQ(accepted.error(), "plugin process did not connect within 20 s");
  auto ended = wait_for_token(listener.fd, make_link_token(), AcceptWait{5s, 1s},
                              [] { return std::optional<std::string>("plugin process exited with code 3 before it connected"); });
  ASSERT_FALSE(ended);
  EXPECT_EQ(ended.error(), "plugin process exited with code 3 before it connected");
}

TEST(HelperArguments, WrongCountsEndWithCodeTwo) {
  const fs::path dir = fs::path(testenv::temp_root()) / "helper-args";
  fs::create_directories(dir);
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string line;
  };
  const Case cases[] = {
      {{"--vornell-plugin-host", "3", "4", "5", "6", "1"}, 2, "vornell plugin helper: bad helper arguments\n"},
      {{"--vornell-plugin-host", "3", "4", "5", "6", "1", "7", "8"}, 2, "vornell plugin helper: bad helper arguments\n"},
      {{"--vornell-plugin-host", "x", "4", "5", "6", "1", "7"}, 2, "vornell plugin helper: bad helper arguments\n"},
      {{"--vornell-plugin-host", "0", "4", "5", "6", "1", "7"}, 3, "vornell plugin helper: shared memory: missing handle\n"},
  };
  int n = 0;
  for (const Case& c : cases) {
    const fs::path err = dir / ("err" + std::to_string(n++));
    const pid_t pid = testing_support::spawn_program(VNL_SCAN_HELPER, c.args, {}, dir / "out", err);
    ASSERT_GT(pid, 0);
    auto code = testing_support::wait_exit_for(pid, 20s);
    if (!code) testing_support::kill_and_reap(pid);
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(testing_support::slurp(err), c.line);
  }
}

TEST(BlockDeadline, BudgetTimesBlockTimeWithAFloor) {
  using std::chrono::nanoseconds;
  EXPECT_NEAR(double(block_deadline(512, 44100, 0.5).count()), 512.0 / 44100 * 0.5 * 1e9, 1.0);
  EXPECT_NEAR(double(block_deadline(512, 44100, 0.5).count()) / 1e6, 5.805, 0.001);
  EXPECT_EQ(block_deadline(16, 48000, 0.5), nanoseconds(300000));
  EXPECT_NEAR(double(block_deadline(512, 48000, 0.5).count()) / 1e6, 5.333, 0.001);
  EXPECT_EQ(block_deadline(96000, 48000, 0.95), nanoseconds(1900000000));
}

TEST(IsolateBudget, ReadFromTheSetting) {
  struct Case {
    const char* text;
    double budget;
  };
  const Case cases[] = {{nullptr, 0.5}, {"", 0.5},      {"abc", 0.5},  {" 0.3", 0.5}, {"0.25", 0.25},
                        {"0", 0.05},    {"2", 0.95},    {"nan", 0.5},  {"inf", 0.95}, {"-inf", 0.05},
                        {"0.3 ", 0.5}};
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(parse_isolate_budget(c.text), c.budget) << (c.text ? c.text : "unset");
}

TEST(ParamStaging, NewestValuePerIndexAndAtMostSixtyFour) {
  BlockExchange exchange;
  exchange.queue_param(3, 0.1f);
  exchange.queue_param(7, 0.2f);
  exchange.queue_param(3, 0.9f);
  ASSERT_EQ(exchange.pending_count.load(), 2u);
  EXPECT_EQ(exchange.pending[0].index, 3u);
  EXPECT_FLOAT_EQ(exchange.pending[0].value, 0.9f);
  EXPECT_EQ(exchange.pending[1].index, 7u);

  BlockExchange many;
  for (uint32_t i = 0; i < 70; ++i) many.queue_param(i, 0.5f);
  EXPECT_EQ(many.pending_count.load(), 64u);
  EXPECT_EQ(many.pending[63].index, 63u);
}

TEST(HelperSnapshots, IntervalSettingAndStateHash) {
  EXPECT_EQ(snapshot_interval_ms(nullptr), 3000u);
  EXPECT_EQ(snapshot_interval_ms("abc"), 3000u);
  EXPECT_EQ(snapshot_interval_ms("-5"), 3000u);
  EXPECT_EQ(snapshot_interval_ms("+500"), 500u);
  EXPECT_EQ(snapshot_interval_ms("0"), 0u);
  const unsigned char a[] = {'a'};
  EXPECT_EQ(fnv1a64(a, 1), 0xaf63dc4c8601ec8cULL);
  EXPECT_EQ(fnv1a64(nullptr, 0), 0xcbf29ce484222325ULL);
}

TEST(CrashRecordsFile, LoadCrashesInARowSwitchAPluginOff) {
  const fs::path dir = fs::path(testenv::temp_root()) / "crash-records";
  fs::create_directories(dir);
  const std::string path = (dir / "plugin-crashes.json").string();
  {
    auto records = CrashRecords::load(path);
    records->clear_load_crashes("p");
    EXPECT_FALSE(fs::exists(path)) << "nothing to clear writes nothing";
    records->record_crash("p", true, "died with signal 5 (fail-fast)");
    EXPECT_FALSE(records->refuses_load("p"));
    records->clear_load_crashes("p");
    records->record_crash("p", true, "x");
    records->record_crash("p", false, "later");
    EXPECT_FALSE(records->refuses_load("p"));
    records->record_crash("p", true, "again");
    EXPECT_TRUE(records->refuses_load("p"));
  }
  auto reread = CrashRecords::load(path);
  const CrashEntry e = reread->entry("p");
  EXPECT_EQ(e.crashes, 4u);
  EXPECT_EQ(e.load_crashes_in_a_row, 2u);
  EXPECT_EQ(e.last_detail, "again");
  EXPECT_GT(e.last, 1600000000u);
  EXPECT_FALSE(fs::exists(dir / "plugin-crashes.part"));

  for (const char* text : {"", "[]", "{", R"({"p":{"crashes":1,"crashes":2}})", R"({"p":{"crashes":-1}})"}) {
    std::ofstream(path, std::ios::trunc) << text;
    EXPECT_EQ(CrashRecords::load(path)->entry("p").crashes, 0u) << text;
  }
  std::ofstream(path, std::ios::trunc) << R"({"q": {"crashes": 3, "other": true}})";
  EXPECT_EQ(CrashRecords::load(path)->entry("q").crashes, 3u);
}

}  // namespace
}  // namespace vornell
