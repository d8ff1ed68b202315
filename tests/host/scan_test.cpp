// Plugin scanning: the architecture check, skip rules, the description
// records, and whole scans of the test plugins through real helper
// processes with the plugins' creation hooks.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "host/main_queue.h"
#include "host/scan.h"
#include "host/sys/process.h"
#include "live_processes.h"
#include "plugin_env.h"

namespace vornell {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

fs::path fresh_folder(const std::string& name) {
  const fs::path p = fs::path(testenv::temp_root()) / "cases" / name;
  fs::remove_all(p);
  fs::create_directories(p);
  return p;
}

void write_bytes(const fs::path& p, std::vector<uint8_t> bytes) {
  std::ofstream out(p, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::vector<uint8_t> elf_header(uint16_t machine) {
  std::vector<uint8_t> b(64, 0);
  b[0] = 0x7F;
  b[1] = 'E';
  b[2] = 'L';
  b[3] = 'F';
  b[4] = 2;
  b[5] = 1;
  b[18] = uint8_t(machine & 0xFF);
  b[19] = uint8_t(machine >> 8);
  return b;
}

TEST(ArchitectureCheck, Table) {
  const fs::path root = fresh_folder("arch");
  auto bundle = [&](const std::string& name, std::vector<std::string> folders) {
    const fs::path b = root / name;
    fs::create_directories(b);
    for (const auto& f : folders) fs::create_directories(b / f);
    return b.string();
  };
  auto file = [&](const std::string& name, std::vector<uint8_t> bytes) {
    write_bytes(root / name, std::move(bytes));
    return (root / name).string();
  };
  const std::string arm = "built for aarch64 only; this host is x86_64";
  struct Case {
    std::string format;
    std::string bundle;
    std::optional<std::string> text;
  };
  const Case cases[] = {
      {"VST3", bundle("both.vst3", {"Contents/x86_64-linux", "Contents/aarch64-linux"}), std::nullopt},
      {"VST3", bundle("arm.vst3", {"Contents/aarch64-linux"}), arm},
      {"VST3", bundle("two.vst3", {"Contents/aarch64-linux", "Contents/i386-linux"}), std::nullopt},
      {"VST3", bundle("res.vst3", {"Contents/Resources"}), std::nullopt},
      {"VST3", bundle("nocontents.vst3", {}), std::nullopt},
      {"VST3", bundle("case.vst3", {"Contents/X86_64-LINUX", "Contents/aarch64-linux"}), arm},
      {"VST3", file("x64.vst3", elf_header(0x3E)), std::nullopt},
      {"VST3", file("x86.vst3", elf_header(0x03)), "built for x86 (32-bit) only; this host is x86_64"},
      {"VST3", file("arm64.vst3", elf_header(0xB7)), "built for arm64 only; this host is x86_64"},
      {"VST3", file("armv7.vst3", elf_header(0x28)), "built for another CPU only; this host is x86_64"},
      {"VST3", file("short.vst3", {0x7F, 'E', 'L', 'F', 2, 1}), std::nullopt},
      {"VST3", file("text.vst3", {'h', 'e', 'l', 'l', 'o'}), std::nullopt},
      {"VST3", (root / "missing.vst3").string(), std::nullopt},
      {"AU", (root / "arm.vst3").string(), std::nullopt},
      {"VST3", "", std::nullopt},
  };
  for (const auto& c : cases) {
    FileRef f{c.format, c.bundle, 0, c.bundle, ""};
    const auto text = check_plugin_architecture(f);
    if (c.bundle.find("two.vst3") != std::string::npos) {
      // Two foreign folders are named in listing order, joined by "/".
      ASSERT_TRUE(text.has_value());
      EXPECT_TRUE(*text == "built for aarch64/i386 only; this host is x86_64" ||
                  *text == "built for i386/aarch64 only; this host is x86_64")
          << *text;
      continue;
    }
    EXPECT_EQ(text, c.text) << c.bundle;
  }
}

TEST(SkipRules, PatternsMatchIdBundleOrNameInAnyCase) {
  FileRef f{"VST3", "/home/u/.vst3/Big Reverb.vst3", 1, "/home/u/.vst3/Big Reverb.vst3", "Hall"};
  struct Case {
    std::vector<std::string> patterns;
    bool skipped;
  };
  const Case cases[] = {
      {{"REVERB"}, true},          {{"  reverb  "}, true}, {{""}, false},      {{"   "}, false},
      {{"delay", "hall"}, true},   {{"delay"}, false},     {{"vst3/home"}, false},
      {{"reverb.vst3\nhall"}, true}, {{"reverb.vst3\n/home"}, true}, {{"ÄÖ"}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(matches_skip_pattern(f, c.patterns), c.skipped) << c.patterns[0];
  FileRef unicode{"VST3", "/p/ÄÖ Delay.vst3", 1, "", ""};
  EXPECT_TRUE(matches_skip_pattern(unicode, {"äö"}));
}

TEST(ScanRecords, PluginInfoFromDescription) {
  RawDesc d;
  d.name = "Synth";
  d.format = "VST3";
  d.file = "/v/Synth.vst3";
  d.unique_id = 43981;
  d.num_inputs = -1;
  d.num_outputs = 2;
  PluginInfo p = plugin_info_from_raw(d);
  EXPECT_EQ(p.uid, "VST3|0000abcd|00000000|/v/Synth.vst3|Synth");
  EXPECT_EQ(p.num_inputs, 0u);
  EXPECT_EQ(p.num_outputs, 2u);
  for (const char* other : {"AudioUnit", "vst3", ""}) {
    d.format = other;
    EXPECT_EQ(plugin_info_from_raw(d).format, "AU");
    EXPECT_EQ(plugin_info_from_raw(d).uid, "AU|/v/Synth.vst3");
  }
  auto bad = parse_scan_result("{");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().rfind("bad scan result: ", 0), 0u);
  auto empty = parse_scan_result("[]");
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->empty());
}

TEST(ScanHelper, FoundInItsOwnFolderOrTheEnvironment) {
  EXPECT_EQ(find_scan_helper(std::string("/x/helper")), "/x/helper");
  setenv("VORNELL_SCAN_HELPER", "/does/not/exist", 1);
  EXPECT_EQ(find_scan_helper(std::nullopt), "/does/not/exist");
  const FileRef gain{"VST3", testenv::bundle_path("VnlGain"), 1, testenv::bundle_path("VnlGain"), ""};
  const ScanOutcome outcome = scan_plugin_file(*find_scan_helper(std::nullopt), gain, 2s);
  unsetenv("VORNELL_SCAN_HELPER");
  EXPECT_EQ(outcome.kind, ScanOutcome::Crashed);
  EXPECT_EQ(outcome.text.rfind("could not start /does/not/exist: ", 0), 0u) << outcome.text;
  // A test program is not a helper and has none beside it.
  EXPECT_FALSE(find_scan_helper(std::nullopt).has_value());
}

struct Hooks {
  explicit Hooks(std::initializer_list<const char*> names) : names_(names) {
    for (const char* n : names_) setenv(n, "1", 1);
  }
  ~Hooks() {
    for (const char* n : names_) unsetenv(n);
  }
  std::vector<const char*> names_;
};

std::map<std::string, FileEntry> entries_by_name(const std::string& catalogue) {
  std::map<std::string, FileEntry> out;
  for (const auto& [key, entry] : load_scan_cache(catalogue).files)
    out[fs::path(key).stem().string()] = entry;
  return out;
}

TEST(Scan, CreationHooksGiveTheirOutcomesAndNothingOutlivesTheScan) {
  const std::string catalogue = (fresh_folder("hooks") / "plugins.json").string();
  ScanOptions options;
  options.helper_override = testenv::scan_helper_path();
  options.timeout = 2s;
  ScanProgressSlot progress;
  {
    Hooks hooks{"VNL_TEST_CRASH_CTOR", "VNL_TEST_HANG_CTOR"};
    auto found = scan_plugins(catalogue, options, progress);
    ASSERT_TRUE(found.ok()) << found.error();
    ASSERT_EQ(found->size(), 3u);
    EXPECT_EQ((*found)[0].name, "VnlGain");
    EXPECT_EQ((*found)[1].name, "VnlLatency");
    EXPECT_EQ((*found)[2].name, "VnlProbe");
    EXPECT_TRUE((*found)[2].is_instrument);
    EXPECT_EQ((*found)[2].num_inputs, 0u);
    auto entries = entries_by_name(catalogue);
    EXPECT_EQ(entries["VnlCrash"].status, "crashed");
    EXPECT_EQ(entries["VnlCrash"].detail, "scan helper died with signal 11 (access violation)");
    EXPECT_EQ(entries["VnlHang"].status, "unavailable");
    EXPECT_EQ(entries["VnlHang"].detail, "no answer within 2 s, scan helper killed");
    EXPECT_EQ(entries["VnlGain"].status, "ok");
    EXPECT_EQ(failed_files(catalogue).size(), 2u);
    std::lock_guard<std::mutex> lock(progress.mutex);
    ASSERT_TRUE(progress.progress.has_value());
    EXPECT_EQ(progress.progress->done, 5u);
    EXPECT_EQ(progress.progress->total, 5u);
  }
  {
    // Nothing changed: no helper may start (this one could not).
    ScanOptions unchanged = options;
    unchanged.helper_override = "/does/not/exist";
    ScanProgressSlot quiet;
    auto again = scan_plugins(catalogue, unchanged, quiet);
    ASSERT_TRUE(again.ok()) << again.error();
    EXPECT_EQ(again->size(), 3u);
    EXPECT_FALSE(quiet.progress.has_value());
    EXPECT_EQ(entries_by_name(catalogue)["VnlHang"].detail, "no answer within 2 s, scan helper killed");
  }
  {
    Hooks hooks{"VNL_TEST_CRASH_CTOR", "VNL_TEST_HANG_CTOR", "VNL_TEST_SPAWN_CHILD"};
    ScanOptions retry = options;
    retry.retry_failed = true;
    retry.timeout = 20s;
    const auto start = std::chrono::steady_clock::now();
    auto found = scan_plugins(catalogue, retry, progress);
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(found.ok()) << found.error();
    EXPECT_EQ(found->size(), 3u);
    EXPECT_EQ(entries_by_name(catalogue)["VnlHang"].detail,
              "needs licence activation (it launched: vnl-activation); activation window closed and scan helper "
              "killed");
    EXPECT_LT(took, 8s) << "the activation program ends the hanging scan within 2 s";
  }
  EXPECT_EQ(testenv::live_processes_named("vnl-activation"), 0);
  EXPECT_EQ(testenv::live_processes_named("vornell-plugin-scan"), 0);
}

TEST(Scan, HangingHelperIsKilledAfterTheRealTwentySeconds) {
  const std::string catalogue = (fresh_folder("hang20") / "plugins.json").string();
  ScanOptions options;
  options.helper_override = testenv::scan_helper_path();
  options.skip_list = {"VnlGain", "VnlProbe", "VnlLatency", "VnlCrash"};
  ScanProgressSlot progress;
  Hooks hooks{"VNL_TEST_HANG_CTOR"};
  const auto start = std::chrono::steady_clock::now();
  auto found = scan_plugins(catalogue, options, progress);
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(found.ok()) << found.error();
  EXPECT_TRUE(found->empty());
  EXPECT_GE(took, 20s);
  EXPECT_LT(took, 25s);
  EXPECT_EQ(entries_by_name(catalogue)["VnlHang"].detail, "no answer within 20 s, scan helper killed");
  EXPECT_EQ(entries_by_name(catalogue).count("VnlGain"), 0u) << "skipped files are never scanned";
  EXPECT_EQ(testenv::live_processes_named("vornell-plugin-scan"), 0);
}

TEST(Scan, JournalOfAnInProcessScanMarksTheFileThatTookTheProgramDown) {
  const std::string catalogue = (fresh_folder("journal") / "plugins.json").string();
  ScanOptions options;
  options.helper_override = testenv::scan_helper_path();
  ScanProgressSlot progress;
  ASSERT_TRUE(scan_plugins(catalogue, options, progress).ok());
  const auto cache = load_scan_cache(catalogue);
  const std::string gain_key = "VST3|" + testenv::bundle_path("VnlGain");
  ASSERT_EQ(cache.files.count(gain_key), 1u);
  ASSERT_TRUE(write_journal(journal_path(catalogue), cache.files.at(gain_key).stamp, gain_key).ok());
  auto found = scan_plugins(catalogue, options, progress);
  ASSERT_TRUE(found.ok()) << found.error();
  EXPECT_EQ(found->size(), 4u);
  for (const auto& p : *found) EXPECT_NE(p.name, "VnlGain");
  const FileEntry entry = load_scan_cache(catalogue).files.at(gain_key);
  EXPECT_EQ(entry.status, "crashed");
  EXPECT_EQ(entry.detail, "host process died while scanning this plugin");
  EXPECT_FALSE(fs::exists(journal_path(catalogue)));
}

TEST(Scan, WithoutAHelperTheProgramDescribesFilesOnItsMainThreadOnly) {
  const std::string catalogue = (fresh_folder("inprocess") / "plugins.json").string();
  ScanOptions options;  // no helper beside a test program
  options.skip_list = {"VnlProbe", "VnlLatency", "VnlCrash", "VnlHang"};
  ScanProgressSlot progress;
  auto off_main = scan_plugins(catalogue, options, progress);
  ASSERT_FALSE(off_main.ok());
  EXPECT_EQ(off_main.error(), "vornell-host: no scan helper available, and an in-process scan must run on the main thread");
  auto on_main = run_on_main([&] { return scan_plugins(catalogue, options, progress); });
  ASSERT_TRUE(on_main.ok()) << on_main.error();
  ASSERT_EQ(on_main->size(), 1u);
  EXPECT_EQ((*on_main)[0].name, "VnlGain");
  EXPECT_FALSE(fs::exists(journal_path(catalogue)));
}

}  // namespace
}  // namespace vornell

namespace vornell {
namespace {

// A scan helper whose starter is gone ends with everything it started.
TEST(ScanHelperProcess, EndsWithItsGroupWhenItsStarterIsGone) {
  const std::string result = (fresh_folder("orphan") / "result.json").string();
  Hooks hooks{"VNL_TEST_HANG_CTOR", "VNL_TEST_SPAWN_CHILD"};
  const std::string script = "'" + testenv::scan_helper_path() + "' --vornell-scan-one VST3 '" +
                             testenv::bundle_path("VnlHang") + "' '" + result + "' & wait";
  auto starter = sys::launch_in_job("/bin/sh", {"-c", script});
  ASSERT_TRUE(starter.ok()) << starter.error();
  auto give_up = std::chrono::steady_clock::now() + 10s;
  while (testenv::live_processes_named("vnl-activation") == 0 && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(20ms);
  ASSERT_EQ(testenv::live_processes_named("vnl-activation"), 1);
  ASSERT_EQ(testenv::live_processes_named("vornell-plugin-scan"), 1);
  kill(starter->pid, SIGKILL);  // the starter only, not its group
  sys::reap(*starter);
  give_up = std::chrono::steady_clock::now() + 1s;
  while ((testenv::live_processes_named("vnl-activation") + testenv::live_processes_named("vornell-plugin-scan")) > 0 &&
         std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(10ms);
  EXPECT_EQ(testenv::live_processes_named("vnl-activation"), 0);
  EXPECT_EQ(testenv::live_processes_named("vornell-plugin-scan"), 0);
}

}  // namespace
}  // namespace vornell
