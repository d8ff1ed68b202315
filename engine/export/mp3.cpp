#include "engine/export/mp3.h"
#include "engine/export/mp3_buffer.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <string>

#include "engine/assets/resample.h"

namespace vornell {

namespace {

constexpr size_t kChunkFrames = kMp3ChunkFrames;
constexpr size_t kScratchBytes = kMp3OutputBytes;

std::filesystem::path program_folder() {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  return exe.parent_path();
}

bool valid_utf8(const char* text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text);
  while (*s) {
    int extra = 0;
    if (*s < 0x80) extra = 0;
    else if ((*s & 0xE0) == 0xC0 && *s >= 0xC2) extra = 1;
    else if ((*s & 0xF0) == 0xE0) extra = 2;
    else if ((*s & 0xF8) == 0xF0 && *s <= 0xF4) extra = 3;
    else return false;
    ++s;
    for (int i = 0; i < extra; ++i, ++s) {
      if ((*s & 0xC0) != 0x80) return false;
    }
  }
  return true;
}

// The loader's own words for what went wrong.
std::string loader_error() {
  const char* e = dlerror();
  return e ? e : "unknown error";
}

template <class Fn>
Fn symbol(void* library, const char* name, std::string& error) {
  dlerror();
  void* p = dlsym(library, name);
  if (!p) {
    error = loader_error();
    if (error == "unknown error") error = std::string("no symbol ") + name;
    return nullptr;
  }
  return reinterpret_cast<Fn>(p);
}

struct Lame;  // LAME's global flags, opaque here
using InitFn = Lame* (*)();
using CloseFn = int (*)(Lame*);
using SetIntFn = int (*)(Lame*, int);
using SetFloatFn = int (*)(Lame*, float);
using InitParamsFn = int (*)(Lame*);
using EncodeFn = int (*)(Lame*, const float*, const float*, int, unsigned char*, int);
using FlushFn = int (*)(Lame*, unsigned char*, int);
using TagFrameFn = size_t (*)(Lame*, unsigned char*, size_t);

std::string not_usable(const std::string& reason) { return "the MP3 encoder library is not usable: " + reason; }

}  // namespace

std::vector<std::filesystem::path> find_mp3_library() {
  std::vector<std::filesystem::path> out;
  if (const char* env = std::getenv("VORNELL_MP3_LIB"); env && *env && valid_utf8(env)) out.emplace_back(env);
  static const char* const kNames[] = {"libmp3lame.so.0", "libmp3lame.so"};
  const std::filesystem::path here = program_folder();
  if (!here.empty()) {
    for (const char* name : kNames) {
      out.push_back(here / ".." / "Frameworks" / name);
      out.push_back(here / name);
    }
  }
  static const char* const kFolders[] = {"/opt/homebrew/lib", "/usr/local/lib", "/usr/lib",
                                         "/usr/lib/x86_64-linux-gnu", "/usr/lib/aarch64-linux-gnu"};
  for (const char* folder : kFolders) {
    for (const char* name : kNames) out.push_back(std::filesystem::path(folder) / name);
  }
  return out;
}

void* mp3_library() {
  static void* slot = nullptr;
  static std::once_flag once;
  std::call_once(once, [] {
    for (const std::filesystem::path& candidate : find_mp3_library()) {
      struct stat st {};
      if (::stat(candidate.c_str(), &st) != 0) continue;
      // The library stays loaded for the life of the process.
      if (void* handle = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL)) {
        slot = handle;
        return;
      }
    }
  });
  return slot;
}

Result<std::vector<uint8_t>> Mp3Encoder::encode(std::span<const float> left, std::span<const float> right,
                                                uint32_t sample_rate, Mp3Mode mode) {
  void* lib = mp3_library();
  if (!lib) return fail(std::string(kMp3MissingSentence));
  std::string error;
  auto init = symbol<InitFn>(lib, "lame_init", error);
  auto close = init ? symbol<CloseFn>(lib, "lame_close", error) : nullptr;
  auto vbr_quality = close ? symbol<SetFloatFn>(lib, "lame_set_VBR_quality", error) : nullptr;
  auto init_params = vbr_quality ? symbol<InitParamsFn>(lib, "lame_init_params", error) : nullptr;
  auto encode_buffer = init_params ? symbol<EncodeFn>(lib, "lame_encode_buffer_ieee_float", error) : nullptr;
  auto flush = encode_buffer ? symbol<FlushFn>(lib, "lame_encode_flush", error) : nullptr;
  auto tag_frame = flush ? symbol<TagFrameFn>(lib, "lame_get_lametag_frame", error) : nullptr;
  if (!tag_frame) return fail(not_usable(error));

  Lame* lame = init();
  if (!lame) return fail("the MP3 encoder could not start");
  struct Closer {
    Lame* lame;
    CloseFn close;
    ~Closer() { close(lame); }
  } closer{lame, close};

  auto set = [&](const char* name, int value) {
    auto fn = symbol<SetIntFn>(lib, name, error);
    if (fn) fn(lame, value);
    return fn != nullptr;
  };
  const int rate = static_cast<int>(std::min<uint32_t>(sample_rate, 0x7fffffff));
  bool ok = set("lame_set_in_samplerate", rate) && set("lame_set_out_samplerate", rate) &&
            set("lame_set_num_channels", 2) && set("lame_set_quality", 2) && set("lame_set_bWriteVbrTag", 1);
  if (ok && mode == Mp3Mode::vbr) {
    ok = set("lame_set_VBR", 4);
    if (ok) vbr_quality(lame, 0.0f);
  } else if (ok) {
    ok = set("lame_set_VBR", 0) && set("lame_set_brate", 320);
  }
  if (!ok) return fail(not_usable(error));
  if (init_params(lame) < 0) {
    return fail("the MP3 encoder does not accept " + std::to_string(sample_rate) + " Hz");
  }

  const size_t frames = std::min(left.size(), right.size());
  std::vector<uint8_t> out;
  out.reserve(frames / 4 + 16384);
  std::vector<unsigned char> scratch = mp3_output_buffer();
  for (size_t at = 0; at < frames; at += kChunkFrames) {
    const size_t n = std::min(kChunkFrames, frames - at);
    const int k = encode_buffer(lame, left.data() + at, right.data() + at, static_cast<int>(n), scratch.data(),
                                static_cast<int>(kScratchBytes));
    if (k < 0) return fail("MP3 encoding failed (" + std::to_string(k) + ")");
    out.insert(out.end(), scratch.begin(), scratch.begin() + k);
  }
  const int flushed = flush(lame, scratch.data(), static_cast<int>(kScratchBytes));
  if (flushed > 0) out.insert(out.end(), scratch.begin(), scratch.begin() + flushed);
  const size_t t = tag_frame(lame, scratch.data(), kScratchBytes);
  if (t >= 1 && t <= kScratchBytes && t <= out.size()) std::copy(scratch.begin(), scratch.begin() + t, out.begin());
  return out;
}

double mp3_output_rate(double rate) {
  for (double kept : {32000.0, 44100.0, 48000.0}) {
    if (std::abs(rate - kept) <= 0.5) return rate;
  }
  const double multiple = rate / 44100.0;
  if (std::abs(multiple - std::round(multiple)) < 0.000001) return 44100.0;
  return 48000.0;
}

Result<std::vector<uint8_t>> mp3_for_sharing(std::vector<std::vector<float>> channels, double sample_rate) {
  if (channels.empty() || channels.front().empty()) return fail("there is no audio in the file");
  if (channels.size() == 1) channels.push_back(channels.front());
  channels.resize(2);
  const double out_rate = mp3_output_rate(sample_rate);
  channels = resample_channels(std::move(channels), sample_rate, out_rate);
  const double whole = std::clamp(std::trunc(out_rate), 0.0, 4294967295.0);
  return Mp3Encoder::encode(channels[0], channels[1], static_cast<uint32_t>(whole), Mp3Mode::vbr);
}

}  // namespace vornell
