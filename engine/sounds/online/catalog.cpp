// The online sound catalogue: cached list, background refresh on the
// "sound-library" thread, entries as library items, and file downloads.
#include "engine/sounds/online/catalog.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
#include <thread>

#include "engine/core/paths.h"

namespace vornell {

using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// Until the service exists the built-in address names a host that can never
// resolve, so nothing is fetched without VORNELL_SOUNDS_URL.
constexpr const char* kBuiltinBaseUrl = "https://sounds.vornell.invalid/";
constexpr auto kFreshFor = std::chrono::hours(6);

struct SoundCatalog {
  std::mutex mutex;
  bool enabled = false;
  bool loading = false;
  std::shared_ptr<const std::vector<CatalogEntry>> items;
  std::optional<std::string> error;
  std::uint64_t generation = 0;
  std::thread thread;
  std::atomic<bool> cancel{false};

  // A process that ends without stopping the download still joins it.
  ~SoundCatalog() {
    cancel = true;
    if (thread.joinable()) thread.join();
  }
};

SoundCatalog& catalog() {
  static SoundCatalog c;
  return c;
}

bool valid_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (std::size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2) return false;
    i += n;
  }
  return true;
}

std::optional<std::string> sounds_env() {
  const char* v = std::getenv("VORNELL_SOUNDS_URL");
  if (!v) return std::nullopt;
  std::string s(v);
  if (!valid_utf8(s)) return std::nullopt;
  return s;
}

std::string text_of(const json& item, const char* key) {
  auto it = item.find(key);
  return it != item.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::optional<std::string> opt_text(const json& item, const char* key) {
  auto it = item.find(key);
  if (it != item.end() && it->is_string()) return it->get<std::string>();
  return std::nullopt;
}

std::string rounded(double v) {
  double r = std::round(v);
  if (!std::isfinite(r)) return "0";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.0f", r);
  return buf;
}

void store_list(SoundCatalog& c, std::vector<CatalogEntry> list) {
  c.items = std::make_shared<const std::vector<CatalogEntry>>(std::move(list));
  c.generation += 1;
}

std::shared_ptr<const std::vector<CatalogEntry>> items_ref() {
  SoundCatalog& c = catalog();
  std::lock_guard<std::mutex> lock(c.mutex);
  if (c.items) return c.items;
  return std::make_shared<const std::vector<CatalogEntry>>();
}

std::string random_suffix() {
  static thread_local std::mt19937_64 rng(std::random_device{}());
  static const char kAlphabet[] = "abcdefghjkmnpqrstuvwxyz23456789";
  std::string s;
  for (int i = 0; i < 10; ++i) s += kAlphabet[rng() % (sizeof kAlphabet - 1)];
  return s;
}

// Writes `bytes` to a temporary file of its own beside `target` (created
// exclusively) and renames it over the target; the temporary file is removed
// when anything fails.
Status write_beside(const fs::path& target, const std::string& bytes) {
  fs::path temp;
  int fd = -1;
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    temp = target;
    temp += "." + random_suffix() + ".part";
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return fail("cannot save " + target.string() + ": " + std::strerror(errno));
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      ::close(fd);
      ::unlink(temp.c_str());
      return fail("cannot save " + target.string() + ": " + std::strerror(e));
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0 || ::rename(temp.c_str(), target.c_str()) != 0) {
    int e = errno;
    ::unlink(temp.c_str());
    return fail("cannot save " + target.string() + ": " + std::strerror(e));
  }
  return {};
}

}  // namespace

fs::path library_dir() {
  if (const char* v = std::getenv("VORNELL_LIBRARY_DIR")) return fs::path(v);
  fs::path music = music_dir();
  if (music.empty()) {
    std::error_code ec;
    music = fs::temp_directory_path(ec);
  }
  return music / "Vornell" / "Library";
}

std::string sounds_base_url() {
  std::optional<std::string> env = sounds_env();
  std::string base = env && !env->empty() ? *env : std::string(kBuiltinBaseUrl);
  if (base.empty() || base.back() != '/') base += '/';
  return base;
}

std::vector<CatalogEntry> parse_catalog(const json& value) {
  std::vector<CatalogEntry> out;
  if (!value.is_object()) return out;
  std::map<std::string, std::string> packs;
  if (auto p = value.find("packs"); p != value.end() && p->is_array())
    for (const json& pack : *p) {
      if (!pack.is_object()) {
        packs[""] = "";
        continue;
      }
      packs[text_of(pack, "id")] = text_of(pack, "name");
    }
  if (auto it = value.find("items"); it != value.end() && it->is_array())
    for (const json& item : *it)
      if (std::optional<CatalogEntry> e = parse_catalog_item(item, packs)) out.push_back(std::move(*e));
  return out;
}

std::optional<CatalogEntry> parse_catalog_item(const json& item, const std::map<std::string, std::string>& packs) {
  if (!item.is_object()) return std::nullopt;
  CatalogEntry e;
  e.kind = text_of(item, "t");
  if (e.kind != "loop" && e.kind != "midi" && e.kind != "oneshot") return std::nullopt;
  if (auto f = item.find("f"); f != item.end() && f->is_array())
    for (const json& pair : *f)
      if (pair.is_array() && pair.size() >= 2 && pair[0].is_string() && pair[1].is_string())
        e.files.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
  if (e.files.empty()) return std::nullopt;
  e.pack = text_of(item, "p");
  e.name = text_of(item, "n");
  e.id = "lib:" + e.kind + ":" + e.pack + ":" + e.name;
  if (!packs.empty() && packs.count(e.pack)) {
    e.pack_name = packs.at(e.pack);
  } else {
    std::string spaced = e.pack;
    std::replace(spaced.begin(), spaced.end(), '-', ' ');
    e.pack_name = capitalise_first(spaced);
  }
  e.instrument = text_of(item, "i");
  if (auto g = item.find("g"); g != item.end() && g->is_array())
    for (const json& t : *g)
      if (t.is_string()) e.tags.push_back(t.get<std::string>());
  e.key = text_of(item, "k");
  if (auto b = item.find("b"); b != item.end() && b->is_number()) e.bpm = b->get<double>();
  e.audio = opt_text(item, "a");
  e.remark = text_of(item, "w");
  e.preset = opt_text(item, "preset");
  return e;
}

SoundItem catalog_entry_item(const CatalogEntry& e) {
  SoundItem item;
  item.id = e.id;
  item.name = e.name;
  item.category = e.pack_name;
  item.previewable = true;
  item.kind = e.kind == "loop" ? "loop" : e.kind == "oneshot" ? "sample" : "midi";
  std::string tags;
  for (std::size_t i = 0; i < e.tags.size(); ++i) tags += (i ? " " : "") + e.tags[i];
  std::string tempo = e.bpm ? rounded(*e.bpm) + "bpm" : std::string();
  item.tags = "free library " + e.instrument + " " + e.kind + " " + tags + " " + e.key + " " + tempo;
  std::vector<std::string> parts;
  if (e.kind == "loop") parts.push_back(capitalise_first(e.instrument) + " loop from " + e.pack_name);
  else if (e.kind == "oneshot") parts.push_back(capitalise_first(e.instrument) + " one-shot from " + e.pack_name);
  else parts.push_back(std::string(e.instrument == "drums" ? "Drum groove" : "Chord") + " MIDI from " + e.pack_name);
  if (e.bpm) parts.push_back(rounded(*e.bpm) + " BPM");
  if (!e.key.empty()) parts.push_back(e.key);
  if (!e.remark.empty()) parts.push_back(e.remark);
  if (e.kind == "midi" && std::any_of(e.files.begin(), e.files.end(), [](const auto& f) { return f.first == "bass"; }))
    parts.push_back("bass line included");
  for (std::size_t i = 0; i < parts.size(); ++i) item.about += (i ? " · " : "") + parts[i];
  return item;
}

std::vector<SoundItem> catalog_items() {
  std::shared_ptr<const std::vector<CatalogEntry>> items = items_ref();
  std::map<std::string, std::size_t> pack_order;
  for (std::size_t i = 0; i < items->size(); ++i) pack_order.emplace((*items)[i].pack, i);
  auto rank = [](const CatalogEntry& e) {
    if (e.kind == "midi") return 2;
    static const char* const kDrums[] = {"kick", "snare", "hat", "tom", "perc", "cymbal", "fx"};
    if (e.kind == "oneshot" && std::any_of(std::begin(kDrums), std::end(kDrums), [&](const char* d) { return e.instrument == d; }))
      return 0;
    return 1;
  };
  std::vector<const CatalogEntry*> order;
  for (const CatalogEntry& e : *items) order.push_back(&e);
  std::stable_sort(order.begin(), order.end(), [&](const CatalogEntry* a, const CatalogEntry* b) {
    int ra = rank(*a), rb = rank(*b);
    if (ra != rb) return ra < rb;
    return pack_order[a->pack] < pack_order[b->pack];
  });
  std::vector<SoundItem> out;
  out.reserve(order.size());
  for (const CatalogEntry* e : order) out.push_back(catalog_entry_item(*e));
  return out;
}

std::optional<CatalogEntry> find_catalog_entry(const std::string& id) {
  std::shared_ptr<const std::vector<CatalogEntry>> items = items_ref();
  for (const CatalogEntry& e : *items)
    if (e.id == id) return e;
  return std::nullopt;
}

json online_catalog_status_json() {
  SoundCatalog& c = catalog();
  std::lock_guard<std::mutex> lock(c.mutex);
  json o = json::object();
  o["enabled"] = c.enabled;
  o["loading"] = c.loading;
  o["count"] = c.items ? c.items->size() : 0;
  o["error"] = c.error ? json(*c.error) : json(nullptr);
  o["generation"] = c.generation;
  o["folder"] = library_dir().string();
  return o;
}

fs::path catalog_file_path(const std::string& path) {
  std::string_view rest = path;
  while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
  if (rest.rfind("sounds/files/", 0) == 0) rest.remove_prefix(13);
  else if (rest.rfind("sounds/", 0) == 0) rest.remove_prefix(7);
  fs::path out = library_dir();
  std::size_t begin = 0;
  while (begin <= rest.size()) {
    std::size_t end = rest.find('/', begin);
    if (end == std::string_view::npos) end = rest.size();
    std::string part(rest.substr(begin, end - begin));
    if (!part.empty() && part != "." && part != "..") {
      std::replace(part.begin(), part.end(), '\\', '_');
      std::replace(part.begin(), part.end(), ':', '_');
      out /= part;
    }
    begin = end + 1;
  }
  return out;
}

std::string encode_url_segment(std::string_view segment) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : segment) {
    if (std::isalnum(c) || c == '(' || c == ')' || c == '-' || c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

Result<fs::path> download_sound(const std::string& path) {
  fs::path local = catalog_file_path(path);
  if (local == library_dir()) return fail("could not download that sound — its path names no file");
  std::error_code ec;
  if (fs::is_regular_file(local, ec) && fs::file_size(local, ec) > 0 && !ec) return local;
  std::string base = sounds_base_url();
  std::string_view rel = path;
  while (!rel.empty() && rel.front() == '/') rel.remove_prefix(1);
  std::string url = base;
  if (base.rfind("file://", 0) == 0) {
    url += rel;
  } else {
    std::size_t begin = 0;
    while (begin <= rel.size()) {
      std::size_t end = rel.find('/', begin);
      if (end == std::string_view::npos) end = rel.size();
      if (begin > 0) url += '/';
      url += encode_url_segment(rel.substr(begin, end - begin));
      begin = end + 1;
    }
  }
  FetchOptions options;
  options.max_bytes = kSoundMaxBytes;
  Result<std::string> bytes = fetch_url(url, [](std::uint64_t, std::uint64_t) {}, options);
  if (!bytes) return fail("could not download that sound (is the computer online?) — " + bytes.error());
  fs::create_directories(local.parent_path(), ec);
  if (ec) return fail("cannot write to " + local.parent_path().string() + ": " + ec.message());
  if (Status s = write_beside(local, *bytes); !s) return std::move(s).take_error();
  return local;
}

void load_sound_catalog() {
  std::optional<std::string> env = sounds_env();
  if (env && *env == "off") return;
  SoundCatalog& c = catalog();
  fs::path cache = library_dir() / "catalog.json";
  bool fresh = false;
  Result<std::string> bytes = read_file(cache, kCatalogMaxBytes);
  if (bytes) {
    json doc = json::parse(*bytes, nullptr, false);
    bool usable = false;
    if (!doc.is_discarded()) {
      std::vector<CatalogEntry> list = parse_catalog(doc);
      if (!list.empty()) {
        std::lock_guard<std::mutex> lock(c.mutex);
        store_list(c, std::move(list));
        usable = true;
      }
    }
    std::error_code ec;
    auto written = fs::last_write_time(cache, ec);
    if (!ec && usable) {
      auto age = fs::file_time_type::clock::now() - written;
      fresh = age >= fs::file_time_type::duration::zero() && age < kFreshFor;
    }
  }
  {
    std::lock_guard<std::mutex> lock(c.mutex);
    c.enabled = true;
  }
  if (!fresh) start_catalog_download();
}

void start_catalog_download() {
  SoundCatalog& c = catalog();
  std::lock_guard<std::mutex> lock(c.mutex);
  if (!c.enabled || c.loading || c.thread.joinable()) return;
  c.loading = true;
  c.cancel = false;
  try {
    c.thread = std::thread([] {
      pthread_setname_np(pthread_self(), "sound-library");
      run_catalog_download();
    });
  } catch (const std::exception&) {
    // No thread: the list stays as loaded from the cache.
  }
}

void run_catalog_download() {
  SoundCatalog& c = catalog();
  FetchOptions options;
  options.max_bytes = kCatalogMaxBytes;
  options.cancel = &c.cancel;
  Result<std::string> bytes = fetch_url(sounds_base_url() + "sounds/catalog.json", [](std::uint64_t, std::uint64_t) {}, options);
  std::optional<std::string> error;
  json doc;
  if (!bytes) {
    error = bytes.error();
  } else {
    try {
      doc = json::parse(*bytes);
    } catch (const json::parse_error& e) {
      error = std::string("the sound library list is damaged: ") + e.what();
    }
  }
  std::lock_guard<std::mutex> lock(c.mutex);
  c.loading = false;
  if (error) {
    c.error = error;
    return;
  }
  std::vector<CatalogEntry> list = parse_catalog(doc);
  if (list.empty()) {
    c.error = "the sound library list came back empty";
    return;
  }
  fs::path dir = library_dir();
  std::error_code ec;
  fs::create_directories(dir, ec);
  (void)write_file_atomic(dir / "catalog.json", *bytes);
  store_list(c, std::move(list));
  c.error.reset();
}

void stop_catalog_download() {
  SoundCatalog& c = catalog();
  std::thread running;
  {
    std::lock_guard<std::mutex> lock(c.mutex);
    c.cancel = true;
    running = std::move(c.thread);
  }
  if (running.joinable()) running.join();
}

void reset_sound_catalog() {
  stop_catalog_download();
  SoundCatalog& c = catalog();
  std::lock_guard<std::mutex> lock(c.mutex);
  c.enabled = false;
  c.loading = false;
  c.items.reset();
  c.error.reset();
  c.generation = 0;
  c.cancel = false;
}

bool catalog_thread_running() {
  SoundCatalog& c = catalog();
  std::lock_guard<std::mutex> lock(c.mutex);
  return c.thread.joinable();
}

}  // namespace vornell
