#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "engine/sounds/online/place.h"
#include "sounds_fixture.h"

namespace vornell {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing_support::SoundsTest;

// A server on 127.0.0.1 with an ephemeral port that logs every request
// target it is asked for.
class LocalServer {
 public:
  explicit LocalServer(bool tls = false) {
    if (tls) {
      make_self_signed();
      server_ = std::make_unique<httplib::SSLServer>(cert_, key_);
    } else {
      server_ = std::make_unique<httplib::Server>();
    }
    // Logged before the answer goes out, so a client that has its answer
    // always finds its request in the log.
    server_->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
      std::lock_guard<std::mutex> lock(mutex_);
      log_.push_back(req.target);
      return httplib::Server::HandlerResponse::Unhandled;
    });
  }
  ~LocalServer() {
    server_->stop();
    if (thread_.joinable()) thread_.join();
    if (cert_) X509_free(cert_);
    if (key_) EVP_PKEY_free(key_);
  }
  httplib::Server& routes() { return *server_; }
  void start() {
    port_ = server_->bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    for (int i = 0; i < 500 && !server_->is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  std::string base(const char* scheme = "http") const { return std::string(scheme) + "://127.0.0.1:" + std::to_string(port_) + "/"; }
  std::vector<std::string> log() {
    std::lock_guard<std::mutex> lock(mutex_);
    return log_;
  }

 private:
  void make_self_signed() {
    key_ = EVP_RSA_gen(2048);
    cert_ = X509_new();
    ASN1_INTEGER_set(X509_get_serialNumber(cert_), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert_), 0);
    X509_gmtime_adj(X509_getm_notAfter(cert_), 3600);
    X509_set_pubkey(cert_, key_);
    X509_NAME* name = X509_get_subject_name(cert_);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    X509_set_issuer_name(cert_, name);
    X509_sign(cert_, key_, EVP_sha256());
  }
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  std::mutex mutex_;
  std::vector<std::string> log_;
  X509* cert_ = nullptr;
  EVP_PKEY* key_ = nullptr;
};

const char* kCatalog = R"({
  "packs": [{"id": "p1", "name": "P1"}, {"id": "drums-1", "name": "Drum Pack"}],
  "items": [
    {"t": "loop", "n": "Keys Loop", "p": "p1", "i": "keys", "b": 90, "k": "A minor", "g": ["warm"], "f": [["soft", "sounds/files/p1/soft.wav"], ["wav", "sounds/files/p1/Keys Loop.wav"]]},
    {"t": "midi", "n": "Chords", "p": "p1", "i": "chords", "f": [["mid", "sounds/files/p1/chords.mid"], ["bass", "sounds/files/p1/bass.mid"]]},
    {"t": "oneshot", "n": "Kick", "p": "drums-1", "i": "kick", "f": [["hard", "sounds/files/drums-1/kick.wav"], 3]},
    {"t": "sample", "n": "Skipped", "p": "p1", "f": [["wav", "x.wav"]]},
    {"t": "loop", "n": "No files", "p": "p1", "f": [["wav"], ["x"]]}
  ]
})";

class CatalogTest : public SoundsTest {
 protected:
  void use(const std::string& base) { ::setenv("VORNELL_SOUNDS_URL", base.c_str(), 1); }
  json status() { return online_catalog_status_json(); }
  // Waits for the download thread to finish its one run, then joins it.
  void wait_loaded() {
    for (int i = 0; i < 1000 && status()["loading"] == true; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    stop_catalog_download();
  }
  void cache(const std::string& bytes, std::chrono::hours age) {
    write(lib_ / "catalog.json", bytes);
    fs::last_write_time(lib_ / "catalog.json", fs::file_time_type::clock::now() - age);
  }
  int catalog_requests(LocalServer& s) {
    int n = 0;
    for (const std::string& t : s.log()) n += t == "/sounds/catalog.json";
    return n;
  }
};

TEST_F(CatalogTest, OffMeansDisabledWithNoThread) {
  load_sound_catalog();
  EXPECT_FALSE(catalog_thread_running());
  json s = status();
  EXPECT_EQ(s["enabled"], false);
  EXPECT_EQ(s["count"], 0);
  EXPECT_TRUE(s["error"].is_null());
  EXPECT_EQ(s["folder"], lib_.string());
  EXPECT_TRUE(catalog_items().empty());
  ::setenv("VORNELL_SOUNDS_URL", "", 1);
  EXPECT_EQ(sounds_base_url(), "https://sounds.vornell.invalid/");
  ::setenv("VORNELL_SOUNDS_URL", "http://h/x", 1);
  EXPECT_EQ(sounds_base_url(), "http://h/x/");
}

TEST_F(CatalogTest, ADownloadFillsTheListAndTheCache) {
  LocalServer server;
  server.routes().Get("/sounds/catalog.json", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(kCatalog, "application/json");
  });
  server.start();
  use(server.base());
  load_sound_catalog();
  wait_loaded();
  json s = status();
  EXPECT_EQ(s["enabled"], true);
  EXPECT_EQ(s["count"], 3);
  EXPECT_EQ(s["generation"], 1);
  EXPECT_TRUE(s["error"].is_null());
  EXPECT_EQ(slurp(lib_ / "catalog.json"), kCatalog);
  EXPECT_EQ(catalog_requests(server), 1);

  std::vector<SoundItem> items = catalog_items();
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].id, "lib:oneshot:drums-1:Kick");  // drum one-shots first
  EXPECT_EQ(items[0].kind, "sample");
  EXPECT_EQ(items[1].id, "lib:loop:p1:Keys Loop");
  EXPECT_EQ(items[1].about, "Keys loop from P1 · 90 BPM · A minor");
  EXPECT_EQ(items[1].tags, "free library keys loop warm A minor 90bpm");
  EXPECT_EQ(items[1].category, "P1");
  EXPECT_EQ(items[2].kind, "midi");  // MIDI last
  EXPECT_EQ(items[2].about, "Chord MIDI from P1 · bass line included");
  // The sound list carries them, and the lookup finds them.
  EXPECT_EQ(ok("sound_list", {{"kind", "loop"}})["count"], 1);
  EXPECT_EQ(ok("sound_list")["library"]["count"], 3);
}

TEST_F(CatalogTest, AFreshCacheIsUsedAndAStaleOneRefreshed) {
  LocalServer server;
  server.routes().Get("/sounds/catalog.json", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(kCatalog, "application/json");
  });
  server.start();
  use(server.base());
  const std::string two = R"({"items": [{"t": "loop", "n": "A", "f": [["wav", "a.wav"]]}, {"t": "midi", "n": "B", "f": [["mid", "b.mid"]]}]})";
  cache(two, std::chrono::hours(5));
  load_sound_catalog();
  wait_loaded();
  EXPECT_EQ(catalog_requests(server), 0);
  EXPECT_EQ(status()["count"], 2);
  EXPECT_EQ(status()["generation"], 1);

  reset_sound_catalog();
  cache(two, std::chrono::hours(7));
  load_sound_catalog();
  EXPECT_EQ(status()["count"], 2);  // in use at once
  wait_loaded();
  EXPECT_EQ(catalog_requests(server), 1);
  EXPECT_EQ(status()["count"], 3);
  EXPECT_EQ(status()["generation"], 2);

  // A damaged or empty cache counts as stale even when it is new.
  for (const char* damaged : {"{not json", R"({"items": []})"}) {
    reset_sound_catalog();
    cache(damaged, std::chrono::hours(0));
    const int before = catalog_requests(server);
    load_sound_catalog();
    wait_loaded();
    EXPECT_EQ(catalog_requests(server), before + 1) << damaged;
    EXPECT_EQ(status()["count"], 3) << damaged;
  }
}

TEST_F(CatalogTest, FailedDownloadsKeepTheListAndWriteNothing) {
  LocalServer server;
  std::string big(21u << 20, ' ');
  server.routes().Get("/bad/sounds/catalog.json", [](const httplib::Request&, httplib::Response& res) {
    res.status = 500;
    res.set_content("oops", "text/plain");
  });
  server.routes().Get("/empty/sounds/catalog.json", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"items": [{"t": "other"}]})", "application/json");
  });
  server.routes().Get("/big/sounds/catalog.json", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(big, "application/json");
  });
  server.start();
  const std::string two = R"({"items": [{"t": "loop", "n": "A", "f": [["wav", "a.wav"]]}, {"t": "midi", "n": "B", "f": [["mid", "b.mid"]]}]})";
  const std::pair<std::string, std::string> cases[] = {
      {"bad/", "download failed (" + server.base() + "bad/sounds/catalog.json): "},
      {"empty/", "the sound library list came back empty"},
      {"big/", "download interrupted: "},
  };
  for (const auto& [path, error] : cases) {
    reset_sound_catalog();
    cache(two, std::chrono::hours(8));
    use(server.base() + path);
    load_sound_catalog();
    wait_loaded();
    json s = status();
    EXPECT_EQ(s["count"], 2) << path;
    EXPECT_EQ(s["loading"], false);
    EXPECT_EQ(s["generation"], 1);
    ASSERT_TRUE(s["error"].is_string()) << path;
    EXPECT_EQ(s["error"].get<std::string>().rfind(error, 0), 0u) << s["error"];
    EXPECT_EQ(slurp(lib_ / "catalog.json"), two);
  }
}

TEST_F(CatalogTest, CertificatesAreAlwaysChecked) {
  LocalServer server(true);
  server.routes().Get("/sounds/catalog.json", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(kCatalog, "application/json");
  });
  server.start();
  use(server.base("https"));
  load_sound_catalog();
  wait_loaded();
  json s = status();
  EXPECT_EQ(s["count"], 0);
  ASSERT_TRUE(s["error"].is_string());
  EXPECT_EQ(s["error"].get<std::string>().rfind("download failed (" + server.base("https") + "sounds/catalog.json): ", 0), 0u)
      << s["error"];
  EXPECT_FALSE(fs::exists(lib_ / "catalog.json"));
}

TEST_F(CatalogTest, StoppingCutsARunningDownloadShortAndJoinsTheThread) {
  LocalServer server;
  std::mutex m;
  std::condition_variable cv;
  bool release = false;
  server.routes().Get("/sounds/catalog.json", [&](const httplib::Request&, httplib::Response& res) {
    // Sends the start of a body, then waits until the test lets it go.
    res.set_chunked_content_provider("application/json", [&](std::size_t offset, httplib::DataSink& sink) {
      if (offset == 0) {
        sink.write("{\"items\": [", 11);
        return true;
      }
      std::unique_lock<std::mutex> lock(m);
      cv.wait_for(lock, std::chrono::seconds(30), [&] { return release; });
      sink.write(kCatalog + 0, 0);
      sink.done();
      return true;
    });
  });
  server.start();
  use(server.base());
  load_sound_catalog();
  EXPECT_TRUE(catalog_thread_running());
  for (int i = 0; i < 500 && catalog_requests(server) == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  stop_catalog_download();
  EXPECT_FALSE(catalog_thread_running());
  json s = status();
  EXPECT_EQ(s["loading"], false);
  EXPECT_EQ(s["count"], 0);
  EXPECT_TRUE(s["error"].is_string());
  EXPECT_FALSE(fs::exists(lib_ / "catalog.json"));
  {
    std::lock_guard<std::mutex> lock(m);
    release = true;
  }
  cv.notify_all();
}

TEST_F(CatalogTest, FetchUrlSchemesAndRedirects) {
  LocalServer server;
  server.routes().Get("/to-file", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("file:///etc/hostname"); });
  server.routes().Get("/to-ok", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/ok"); });
  server.routes().Get("/ok", [](const httplib::Request&, httplib::Response& res) { res.set_content("fine", "text/plain"); });
  server.routes().Get("/moved", [](const httplib::Request&, httplib::Response& res) { res.status = 304; });
  server.start();
  std::vector<std::pair<std::uint64_t, std::uint64_t>> progress;
  Result<std::string> ok_body = fetch_url(server.base() + "to-ok", [&](std::uint64_t a, std::uint64_t b) { progress.emplace_back(a, b); });
  ASSERT_TRUE(ok_body.ok()) << ok_body.error();
  EXPECT_EQ(*ok_body, "fine");
  EXPECT_EQ(progress.back(), std::make_pair(std::uint64_t{4}, std::uint64_t{4}));
  EXPECT_EQ(fetch_url(server.base() + "to-file", nullptr).error().rfind("download failed (", 0), 0u);
  EXPECT_EQ(fetch_url(server.base() + "moved", nullptr).error().rfind("download failed (" + server.base() + "moved): ", 0), 0u);
  EXPECT_EQ(fetch_url("HTTP://127.0.0.1/x", nullptr).error(), "not a URL: HTTP://127.0.0.1/x");
  EXPECT_EQ(fetch_url("ftp://127.0.0.1/x", nullptr).error(), "not a URL: ftp://127.0.0.1/x");
  EXPECT_EQ(fetch_url("file:/x", nullptr).error(), "not a URL: file:/x");
  write(lib_ / "empty", "");
  progress.clear();
  Result<std::string> empty = fetch_url("file://" + (lib_ / "empty").string(), [&](std::uint64_t a, std::uint64_t b) { progress.emplace_back(a, b); });
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(progress, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{0, 0}}));
  EXPECT_EQ(fetch_url("file:///no/such", nullptr).error(), "cannot read /no/such: No such file or directory");
}

TEST_F(CatalogTest, EntriesParseAsTheirTypesAllow) {
  json doc = json::parse(R"({"items": [
    {"t": "loop", "n": "A", "p": "tape-loops", "f": [["wav", "a.wav"], ["x"], 5], "b": "90", "g": "x", "a": 3},
    {"t": "loop", "n": "B", "p": "lo-fi-keys", "f": [["wav", "b.wav", "extra"]], "b": 92, "w": "dusty", "preset": "preset:synth:Pluck"}]})");
  std::vector<CatalogEntry> list = parse_catalog(doc);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].pack_name, "Tape loops");
  EXPECT_EQ(list[0].files.size(), 1u);
  EXPECT_FALSE(list[0].bpm.has_value());
  EXPECT_TRUE(list[0].tags.empty());
  EXPECT_FALSE(list[0].audio.has_value());
  EXPECT_EQ(list[1].pack_name, "Lo fi keys");
  EXPECT_EQ(list[1].bpm, 92);
  EXPECT_EQ(list[1].preset, "preset:synth:Pluck");
  EXPECT_EQ(catalog_entry_item(list[1]).about, " loop from Lo fi keys · 92 BPM · dusty");
  EXPECT_TRUE(parse_catalog(json::array()).empty());
  // A pack named in "packs" keeps its name even when that is empty.
  EXPECT_EQ(parse_catalog(json::parse(R"({"packs": [{"id": "p", "name": ""}], "items": [{"t": "midi", "p": "p", "f": [["mid", "m"]]}]})"))[0].pack_name, "");
}

TEST_F(CatalogTest, DownloadedFilesStayInsideTheLibraryFolder) {
  EXPECT_EQ(encode_url_segment("Groove 90 (v2)~_-.wav"), "Groove%2090%20(v2)~_-.wav");
  EXPECT_EQ(encode_url_segment("a/b:é"), "a%2Fb%3A%C3%A9");
  EXPECT_EQ(catalog_file_path("sounds/files/../../x:y.wav"), lib_ / "x_y.wav");
  EXPECT_EQ(catalog_file_path("//sounds/p1/./a\\b.wav"), lib_ / "p1" / "a_b.wav");

  LocalServer server;
  server.routes().Get(R"(/sounds/files/p1/(.*))", [](const httplib::Request& req, httplib::Response& res) {
    if (req.matches[1] == "missing.wav") {
      res.status = 404;
      return;
    }
    res.set_content("RIFF-" + std::string(req.matches[1]), "audio/wav");
  });
  server.start();
  use(server.base());
  Result<fs::path> got = download_sound("sounds/files/p1/Groove 90.wav");
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_EQ(*got, lib_ / "p1" / "Groove 90.wav");
  EXPECT_EQ(slurp(*got), "RIFF-Groove 90.wav");
  EXPECT_EQ(server.log(), (std::vector<std::string>{"/sounds/files/p1/Groove%2090.wav"}));
  ASSERT_TRUE(download_sound("sounds/files/p1/Groove 90.wav").ok());
  EXPECT_EQ(server.log().size(), 1u);  // found on disk
  write(lib_ / "p1" / "Empty.wav", "");
  ASSERT_TRUE(download_sound("/sounds/files/p1/Empty.wav").ok());
  EXPECT_EQ(slurp(lib_ / "p1" / "Empty.wav"), "RIFF-Empty.wav");

  Result<fs::path> missing = download_sound("sounds/files/p1/missing.wav");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().rfind("could not download that sound (is the computer online?) — download failed (", 0), 0u)
      << missing.error();
  EXPECT_FALSE(fs::exists(lib_ / "p1" / "missing.wav"));
  const std::size_t asked = server.log().size();
  EXPECT_FALSE(download_sound("sounds/files/../..").ok());
  EXPECT_EQ(server.log().size(), asked);  // refused before fetching

  // Two downloads of one file at once leave one whole file and no leftovers.
  std::vector<std::thread> both;
  for (int i = 0; i < 2; ++i) both.emplace_back([] { (void)download_sound("sounds/files/p1/Twice.wav"); });
  for (std::thread& t : both) t.join();
  EXPECT_EQ(slurp(lib_ / "p1" / "Twice.wav"), "RIFF-Twice.wav");
  for (const auto& e : fs::directory_iterator(lib_ / "p1")) EXPECT_EQ(e.path().extension(), ".wav") << e.path();
}

TEST(Placing, WholeBarsForAMidiFile) {
  const std::tuple<double, std::uint32_t, std::uint32_t, std::uint64_t> cases[] = {
      {8, 4, 4, 2}, {8.000002, 4, 4, 2}, {8.01, 4, 4, 3}, {1, 4, 4, 1}, {7, 6, 8, 3}, {0, 4, 4, 1}, {5, 0, 0, 2}};
  for (const auto& [beats, num, den, bars] : cases) EXPECT_EQ(bars_for_beats(beats, num, den), bars) << beats << " " << num << "/" << den;
  EXPECT_EQ(midi_track_name(false, "Chords", "bass"), "Chords Bass");
  EXPECT_EQ(midi_track_name(true, "Groove", "bass"), "Groove");
  EXPECT_EQ(midi_track_name(false, "Chords", "main"), "Chords");
  CatalogEntry e;
  e.files = {{"soft", "s"}, {"wav", "w"}};
  EXPECT_EQ(preferred_audio_file(e), "w");
  e.files = {{"wav", "w"}, {"hard", "h"}};
  EXPECT_EQ(preferred_audio_file(e), "h");
  e.files = {{"mid", "m"}};
  EXPECT_FALSE(preferred_audio_file(e).has_value());
}

std::string silent_wav(double seconds) {
  const std::uint32_t rate = 48000, frames = static_cast<std::uint32_t>(seconds * rate), data = frames * 2;
  auto le = [](std::uint32_t v, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
    return s;
  };
  return "RIFF" + le(36 + data, 4) + "WAVEfmt " + le(16, 4) + le(1, 2) + le(1, 2) + le(rate, 4) + le(rate * 2, 4) + le(2, 2) +
         le(16, 2) + "data" + le(data, 4) + std::string(data, '\0');
}

std::string tiny_midi() {
  // One track, 96 ticks a beat: C3 for a beat, then the track ends at 8 beats.
  std::string t = std::string("\x00\x90\x30\x64", 4) + std::string("\x60\x80\x30\x00", 4) + std::string("\x85\x20\xFF\x2F\x00", 5);
  std::string hdr = std::string("MThd\x00\x00\x00\x06\x00\x00\x00\x01\x00\x60", 14);
  return hdr + "MTrk" + std::string("\x00\x00\x00", 3) + static_cast<char>(t.size()) + t;
}

TEST_F(CatalogTest, LoopsAreStretchedOnlyWhenTheTempoDiffersAndMidiBecomesWholeBars) {
  LocalServer server;
  const std::string catalog = R"({"items": [
    {"t": "loop", "n": "Beat", "p": "p1", "i": "drums", "b": 120, "f": [["wav", "sounds/files/p1/beat.wav"]]},
    {"t": "midi", "n": "Chords", "p": "p1", "k": "C major", "f": [["mid", "sounds/files/p1/chords.mid"]]},
    {"t": "midi", "n": "Groove", "p": "p1", "i": "drums", "f": [["mid", "sounds/files/p1/chords.mid"]]}]})";
  const std::string wav = silent_wav(2.0), mid = tiny_midi();
  server.routes().Get("/sounds/catalog.json", [&](const httplib::Request&, httplib::Response& res) { res.set_content(catalog, "application/json"); });
  server.routes().Get("/sounds/files/p1/beat.wav", [&](const httplib::Request&, httplib::Response& res) { res.set_content(wav, "audio/wav"); });
  server.routes().Get("/sounds/files/p1/chords.mid", [&](const httplib::Request&, httplib::Response& res) { res.set_content(mid, "audio/midi"); });
  server.start();
  use(server.base());
  load_sound_catalog();
  wait_loaded();
  ASSERT_EQ(status()["count"], 3);

  ok("project_set", {{"bpm", 120.04}});
  json same = ok("sound_add", {{"id", "lib:loop:p1:Beat"}});
  EXPECT_FALSE(same.contains("stretched")) << same;
  EXPECT_EQ(same["sound"], "Beat");
  EXPECT_EQ(same["file"], (lib_ / "p1" / "beat.wav").string());
  ok("project_set", {{"bpm", 121}});
  json other = ok("sound_add", {{"id", "lib:loop:p1:Beat"}});
  EXPECT_TRUE(other.contains("stretched")) << other;  // clip_stretch was asked

  const std::size_t steps = depth();
  json chords = ok("sound_add", {{"id", "lib:midi:p1:Chords"}});
  EXPECT_EQ(chords["created_track"], true);
  EXPECT_EQ(chords["bars"], 2);
  EXPECT_EQ(chords["notes"], 1);
  EXPECT_EQ(chords["key"], "C major");
  EXPECT_TRUE(chords["bpm"].is_null());
  Project p = project();
  const Track* t = p.find_track(chords["track"].get<std::string>());
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(t->clips.size(), 1u);
  EXPECT_EQ(t->clips[0].name, "Chords");
  EXPECT_EQ(t->clips[0].notes[0].pitch, 0x30);
  EXPECT_DOUBLE_EQ(t->clips[0].notes[0].length, 1.0);
  EXPECT_EQ(depth(), steps + 1);  // one gesture, one step
  ok("undo");
  EXPECT_EQ(project().find_track(chords["track"].get<std::string>()), nullptr);

  json groove = ok("sound_add", {{"id", "lib:midi:p1:Groove"}, {"name", "Beat Two"}});
  p = project();
  const Track* drums = p.find_track(groove["track"].get<std::string>());
  ASSERT_NE(drums, nullptr);
  EXPECT_EQ(drums->name, "Beat Two");
  EXPECT_EQ(drums->clips.size(), 1u);  // no starter beat
  std::string audio_track = same["track"];
  EXPECT_EQ(error("sound_add", {{"id", "lib:midi:p1:Chords"}, {"track", audio_track}}).rfind("MIDI goes on instrument tracks and '", 0), 0u);
  EXPECT_EQ(error("sound_add", {{"id", "lib:midi:p1:Chords"}, {"part", "bass"}}), "'Chords' has no bass line");
  reset_sound_catalog();
  EXPECT_EQ(error("sound_add", {{"id", "lib:midi:p1:Chords"}, {"track", "nobody"}}).rfind("no sound 'lib:midi:p1:Chords'", 0), 0u);
}

}  // namespace
}  // namespace vornell
