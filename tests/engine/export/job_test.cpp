// The export job through the command executor on a real engine (null
// driver): status, background and foreground runs, the one-job slot, cancel,
// and a user's file at the output path surviving a cancelled export.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "engine/assets/wav_writer.h"
#include "engine/export/job.h"
#include "engine_fixture.h"
#include "export_support.h"

namespace vornell {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

class ExportJobCommands : public testing_support::EngineCommandTest {
 protected:
  void import(const std::string& name, double seconds) {
    const fs::path wav = dir() / (name + ".wav");
    std::vector<float> tone = exporttest::sine(220.0, 48000.0, static_cast<size_t>(seconds * 48000.0), 0.3);
    ASSERT_TRUE(write_wav_file(wav, std::vector<std::vector<float>>{tone, tone}, 48000.0, 32).ok());
    ok("clip_import", {{"path", wav.string()}, {"track", json()}});
  }
  json wait_until_ended() {
    for (int i = 0; i < 3000; ++i) {
      json s = ok("export_status");
      if (s["state"] != "running" && s["state"] != "cancelling") return s;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ADD_FAILURE() << "the export did not end";
    return json();
  }
};

TEST_F(ExportJobCommands, IdleBackgroundRefusedCancelledAndForeground) {
  EXPECT_EQ(ok("export_status"), json::parse(R"({"mp3_available":true,"progress":0,"state":"idle"})"));
  EXPECT_EQ(ok("export_cancel"), json::parse(R"({"cancelling":false,"note":"no export is running"})"));
  import("tone", 4.0);
  const fs::path out = dir() / "job" / "song.wav";
  fs::create_directories(out.parent_path());
  { std::ofstream(out) << "the user's own file"; }

  // Paced to playback speed, so the job is still running when cancelled.
  json running = ok("export_mix", {{"path", out.string()}, {"background", true}, {"realtime", true}});
  EXPECT_EQ(running, json::parse(R"({"job":1,"kind":"mix","note":"follow with export_status; stop with export_cancel","state":"running"})"));
  EXPECT_EQ(error("export_mix", {{"path", (dir() / "other.wav").string()}, {"background", true}}),
            "an export is already running \u2014 follow it with export_status or stop it with export_cancel");
  json status = ok("export_status");
  EXPECT_EQ(status["job"], 1);
  EXPECT_EQ(status["state"], "running");
  EXPECT_EQ(ok("export_cancel"), json::parse(R"({"cancelling":true,"job":1})"));
  // The worker ends within a block of the cancel; a busy machine may let it.
  const json after = ok("export_status");
  EXPECT_TRUE(after["state"] == "cancelling" || after["state"] == "cancelled") << after;
  json ended = wait_until_ended();
  EXPECT_EQ(ended["state"], "cancelled");
  EXPECT_EQ(ended["stage"], "");
  EXPECT_LT(ended["progress"].get<double>(), 1.0);
  EXPECT_EQ(exporttest::read_bytes(out), "the user's own file");
  EXPECT_FALSE(fs::exists(dir() / "job" / "song.wav.part"));
  EXPECT_FALSE(fs::exists(dir() / "other.wav"));
  const double elapsed = ended["elapsed"].get<double>();
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(ok("export_status")["elapsed"].get<double>(), elapsed);  // fixed once ended

  // Only the JSON value true runs in the background.
  for (json background : {json("true"), json(1)}) {
    json result = ok("export_mix", {{"path", out.string()}, {"background", background}, {"tail", "off"}});
    EXPECT_EQ(result["path"], out.string()) << background;
    EXPECT_EQ(result["duration"], 4.0);
    json done = ok("export_status");
    EXPECT_EQ(done["state"], "done");
    EXPECT_EQ(done["progress"], 1);
    EXPECT_EQ(done["result"], result);
  }
  EXPECT_EQ(ok("export_status")["job"], 3);  // the refused start made no job
  EXPECT_NE(exporttest::read_bytes(out), "the user's own file");
  EXPECT_FALSE(fs::exists(dir() / "job" / "song.wav.part"));
  EXPECT_EQ(ok("export_cancel")["cancelling"], false);
}

TEST_F(ExportJobCommands, ARunningJobWithItsCancelSetIsCancelling) {
  auto job = std::make_shared<ExportJob>(7, "stems");
  job->cancel = true;
  job->progress = 0.4567f;
  {
    std::lock_guard<std::mutex> lock(engine->export_mutex);
    engine->export_job = job;
  }
  json status = ok("export_status");
  EXPECT_EQ(status["state"], "cancelling");
  EXPECT_EQ(status["progress"], 0.457);
  EXPECT_EQ(status["stage"], "Preparing");
  EXPECT_EQ(status["kind"], "stems");
  // A second cancel still names the job; a new start is refused meanwhile.
  EXPECT_EQ(ok("export_cancel"), json::parse(R"({"cancelling":true,"job":7})"));
  finish_export_job(*job, json::object());
  status = ok("export_status");
  EXPECT_EQ(status["state"], "cancelled");
  EXPECT_EQ(status["progress"], 0.457);  // a cancelled job keeps its last progress
  EXPECT_EQ(status["stage"], "");
}

TEST_F(ExportJobCommands, AFailedExportLeavesNoFilesAndArgumentErrorsMakeNoJob) {
  EXPECT_EQ(error("export_mix", json::object()), "the project is empty");
  EXPECT_EQ(ok("export_status")["state"], "idle");
  import("one", 1.0);
  import("two", 1.0);
  // The second stem cannot be written: a folder holds its temporary name.
  const fs::path stems = dir() / "stems";
  fs::create_directories(stems / "02 two.wav.part");
  const std::string err = error("export_stems", {{"dir", stems.string()}});
  EXPECT_NE(err.find("02 two.wav"), std::string::npos) << err;
  EXPECT_FALSE(fs::exists(stems / "01 one.wav"));
  EXPECT_FALSE(fs::exists(stems / "01 one.wav.part"));
  json status = ok("export_status");
  EXPECT_EQ(status["state"], "failed");
  EXPECT_EQ(status["error"], err);
  EXPECT_EQ(status["job"], 1);
}

TEST_F(ExportJobCommands, CancellingStemsRemovesTheStemsAlreadyWritten) {
  for (const char* name : {"a", "b", "c"}) import(name, 1.0);
  const fs::path stems = dir() / "cancelled-stems";
  ok("export_stems", {{"dir", stems.string()}, {"background", true}, {"realtime", true}, {"tail", "off"}});
  json status;
  for (int i = 0; i < 1000; ++i) {
    status = ok("export_status");
    if (status["stage"].get<std::string>().find("(2 of 3)") != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(status["stage"], "Rendering b (2 of 3)");
  EXPECT_TRUE(fs::exists(stems / "01 a.wav.part"));  // written, not yet moved in
  ok("export_cancel");
  EXPECT_EQ(wait_until_ended()["state"], "cancelled");
  EXPECT_TRUE(fs::is_empty(stems));
}

TEST_F(ExportJobCommands, TheEngineStopsAndJoinsARunningExport) {
  import("tone", 30.0);
  const fs::path out = dir() / "teardown.wav";
  ok("export_mix", {{"path", out.string()}, {"background", true}, {"realtime", true}});
  const auto before = std::chrono::steady_clock::now();
  engine.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
  EXPECT_FALSE(fs::exists(out));
  EXPECT_FALSE(fs::exists(dir() / "teardown.wav.part"));
}

}  // namespace
}  // namespace vornell
