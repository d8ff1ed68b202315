#include "engine/export/writer.h"

#include <FLAC/metadata.h>
#include <FLAC/stream_encoder.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unicode/unistr.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <thread>

#include "engine/analysis/loudness_stats.h"
#include "engine/assets/decoded_audio.h"
#include "engine/assets/file_output.h"
#include "engine/assets/resample.h"
#include "engine/export/mp3.h"
#include "engine/export/side_by_side.h"

namespace vornell {

namespace {

constexpr uint64_t kLargestRiffSize = 4294967287ull;
constexpr size_t kFlacRunFrames = 8192;

// Not-a-number and infinite samples become 0; returns how many there were.
size_t zero_non_finite(std::vector<float>& samples) {
  size_t count = 0;
  for (float& x : samples) {
    if (!std::isfinite(x)) {
      x = 0.0f;
      ++count;
    }
  }
  return count;
}

std::string non_finite_warning(size_t count) {
  return std::to_string(count) + (count == 1 ? " sample was" : " samples were") +
         " not a number (NaN or infinite) and written as silence";
}

std::string errno_text(int err) { return std::strerror(err); }

uint32_t saturating_u32(double v) {
  if (!(v > 0.0)) return 0;
  return static_cast<uint32_t>(std::min(std::trunc(v), 4294967295.0));
}

// Chunks the WAV layout needs before the samples.
struct WavLayout {
  uint16_t bits;
  uint32_t fmt_size;   // F
  uint32_t fact_size;  // A
  uint32_t list_size;  // L
  uint64_t data_size;  // D
  uint64_t riff_size() const { return 20ull + fmt_size + fact_size + list_size + data_size; }
};

void put_text_chunk(std::string& out, const char* id, const std::string& text) {
  const uint32_t size = static_cast<uint32_t>((text.size() + 2) & ~size_t{1});
  out.append(id, 4);
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(size >> (8 * i)));
  out += text;
  out.append(size - text.size(), '\0');
}

// "INFO" and one sub-chunk per tag; empty when there is no tag.
std::vector<uint8_t> info_list(const ExportTags& tags) {
  if (!tags.any()) return {};
  std::string out = "INFO";
  if (tags.title) put_text_chunk(out, "INAM", *tags.title);
  if (tags.artist) put_text_chunk(out, "IART", *tags.artist);
  if (tags.album) put_text_chunk(out, "IPRD", *tags.album);
  if (tags.year) put_text_chunk(out, "ICRD", *tags.year);
  if (tags.track) put_text_chunk(out, "ITRK", *tags.track);
  return std::vector<uint8_t>(out.begin(), out.end());
}

// An open temporary file that is removed unless it was kept.
class PartWriter {
 public:
  // `shown` is the path error sentences name.
  PartWriter(std::filesystem::path path, std::filesystem::path shown)
      : path_(std::move(path)), shown_(std::move(shown)) {}
  ~PartWriter() {
    if (fd_ >= 0) ::close(fd_);
    if (!kept_) ::unlink(path_.c_str());
  }
  PartWriter(const PartWriter&) = delete;
  PartWriter& operator=(const PartWriter&) = delete;

  Status open() {
    fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd_ < 0) return failure(errno);
    return {};
  }
  int fd() const { return fd_; }
  // Flushes to disk and closes; the file then counts as written.
  Status finish() {
    if (::fsync(fd_) != 0 || ::close(fd_) != 0) {
      const int err = errno;
      fd_ = -1;
      return failure(err);
    }
    fd_ = -1;
    return {};
  }
  void keep() { kept_ = true; }
  const std::filesystem::path& path() const { return path_; }
  Error failure(int err) const { return fail(write_failure_text(shown_, errno_text(err))); }

 private:
  std::filesystem::path path_;
  std::filesystem::path shown_;
  int fd_ = -1;
  bool kept_ = false;
};

Status write_wav(PartWriter& part, const std::vector<float>& left, const std::vector<float>& right, uint32_t rate,
                 const WavLayout& layout, const std::vector<uint8_t>& list) {
  BufferedFileOutput out(part.fd());
  const uint32_t bytes_per_sample = layout.bits / 8u;
  const uint32_t block_align = bytes_per_sample * 2;
  out.tag("RIFF");
  out.u32(static_cast<uint32_t>(layout.riff_size()));
  out.tag("WAVE");
  out.tag("fmt ");
  out.u32(layout.fmt_size);
  out.u16(layout.bits == 32 ? 3 : 1);
  out.u16(2);
  out.u32(rate);
  out.u32(static_cast<uint32_t>(static_cast<uint64_t>(rate) * block_align));
  out.u16(static_cast<uint16_t>(block_align));
  out.u16(layout.bits);
  if (layout.bits == 32) out.u16(0);
  if (layout.fact_size) {
    out.tag("fact");
    out.u32(4);
    out.u32(static_cast<uint32_t>(left.size()));
  }
  if (!list.empty()) {
    out.tag("LIST");
    out.u32(static_cast<uint32_t>(list.size()));
    out.put(list.data(), list.size());
  }
  out.tag("data");
  out.u32(static_cast<uint32_t>(layout.data_size));

  const size_t frames = left.size();
  const size_t step = (size_t{1} << 18) / block_align;
  for (size_t f0 = 0; f0 < frames && out.error() == 0; f0 += step) {
    const size_t f1 = std::min(frames, f0 + step);
    uint8_t* p = out.reserve((f1 - f0) * block_align);
    if (!p) break;
    for (size_t f = f0; f < f1; ++f) {
      for (const float x : {left[f], right[f]}) {
        switch (layout.bits) {
          case 16: {
            const auto v = static_cast<uint16_t>(static_cast<int16_t>(std::lrint(x * 32768.0f)));
            *p++ = static_cast<uint8_t>(v);
            *p++ = static_cast<uint8_t>(v >> 8);
            break;
          }
          case 24: {
            const auto v = static_cast<uint32_t>(static_cast<int32_t>(std::lrint(x * 8388608.0f)));
            *p++ = static_cast<uint8_t>(v);
            *p++ = static_cast<uint8_t>(v >> 8);
            *p++ = static_cast<uint8_t>(v >> 16);
            break;
          }
          default: {
            const uint32_t v = std::bit_cast<uint32_t>(x);
            *p++ = static_cast<uint8_t>(v);
            *p++ = static_cast<uint8_t>(v >> 8);
            *p++ = static_cast<uint8_t>(v >> 16);
            *p++ = static_cast<uint8_t>(v >> 24);
            break;
          }
        }
      }
    }
  }
  if (!out.flush()) return part.failure(out.error());
  return part.finish();
}

struct FlacEncoderDeleter {
  void operator()(FLAC__StreamEncoder* e) const { FLAC__stream_encoder_delete(e); }
};
struct FlacMetadataDeleter {
  void operator()(FLAC__StreamMetadata* m) const { FLAC__metadata_object_delete(m); }
};

bool add_comment(FLAC__StreamMetadata* block, const char* name, const std::optional<std::string>& value) {
  if (!value) return true;
  FLAC__StreamMetadata_VorbisComment_Entry entry;
  if (!FLAC__metadata_object_vorbiscomment_entry_from_name_value_pair(&entry, name, value->c_str())) return false;
  return FLAC__metadata_object_vorbiscomment_append_comment(block, entry, /*copy=*/false);
}

Status write_flac(PartWriter& part, const std::vector<float>& left, const std::vector<float>& right, uint32_t rate,
                  unsigned bits, const ExportTags& tags) {
  const std::string failed = "FLAC encoding failed: ";
  std::unique_ptr<FLAC__StreamEncoder, FlacEncoderDeleter> encoder(FLAC__stream_encoder_new());
  if (!encoder) return fail(failed + "out of memory");
  std::unique_ptr<FLAC__StreamMetadata, FlacMetadataDeleter> comments(
      FLAC__metadata_object_new(FLAC__METADATA_TYPE_VORBIS_COMMENT));
  if (!comments || !add_comment(comments.get(), "TITLE", tags.title) ||
      !add_comment(comments.get(), "ARTIST", tags.artist) || !add_comment(comments.get(), "ALBUM", tags.album) ||
      !add_comment(comments.get(), "DATE", tags.year) || !add_comment(comments.get(), "TRACKNUMBER", tags.track)) {
    return fail(failed + "the tags could not be stored");
  }
  FLAC__StreamEncoder* e = encoder.get();
  FLAC__StreamMetadata* blocks[1] = {comments.get()};
  FLAC__stream_encoder_set_channels(e, 2);
  FLAC__stream_encoder_set_bits_per_sample(e, bits);
  FLAC__stream_encoder_set_sample_rate(e, rate);
  FLAC__stream_encoder_set_compression_level(e, 5);
  FLAC__stream_encoder_set_blocksize(e, 4096);
  FLAC__stream_encoder_set_total_samples_estimate(e, left.size());
  FLAC__stream_encoder_set_metadata(e, blocks, 1);

  // The encoder owns the stream from here and closes it when it finishes.
  const int fd = ::dup(part.fd());
  FILE* file = fd >= 0 ? ::fdopen(fd, "w+b") : nullptr;
  if (!file) {
    const int err = errno;
    if (fd >= 0) ::close(fd);
    return part.failure(err);
  }
  std::vector<char> buffer(size_t{1} << 20);
  std::setvbuf(file, buffer.data(), _IOFBF, buffer.size());
  if (FLAC__stream_encoder_init_FILE(e, file, nullptr, nullptr) != FLAC__STREAM_ENCODER_INIT_STATUS_OK) {
    std::fclose(file);
    return fail(failed + FLAC__StreamEncoderStateString[FLAC__stream_encoder_get_state(e)]);
  }
  const double scale = std::ldexp(1.0, static_cast<int>(bits) - 1);
  const double top = scale - 1.0;
  std::vector<FLAC__int32> run(kFlacRunFrames * 2);
  bool ok = true;
  for (size_t f0 = 0; f0 < left.size() && ok; f0 += kFlacRunFrames) {
    const size_t n = std::min(kFlacRunFrames, left.size() - f0);
    for (size_t i = 0; i < n; ++i) {
      const float l = left[f0 + i];
      const float r = right[f0 + i];
      run[2 * i] = std::isnan(l) ? 0 : static_cast<FLAC__int32>(std::clamp(std::round(l * scale), -scale, top));
      run[2 * i + 1] = std::isnan(r) ? 0 : static_cast<FLAC__int32>(std::clamp(std::round(r * scale), -scale, top));
    }
    ok = FLAC__stream_encoder_process_interleaved(e, run.data(), static_cast<uint32_t>(n));
  }
  const FLAC__StreamEncoderState state = FLAC__stream_encoder_get_state(e);
  const bool finished = FLAC__stream_encoder_finish(e);  // closes the stream
  if (!ok) return fail(failed + FLAC__StreamEncoderStateString[state]);
  if (!finished) return fail(failed + FLAC__StreamEncoderStateString[FLAC__stream_encoder_get_state(e)]);
  return part.finish();
}

void put_be32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 3; i >= 0; --i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void put_id3_frame(std::vector<uint8_t>& out, const char* id, const std::optional<std::string>& text) {
  if (!text) return;
  const icu::UnicodeString u = icu::UnicodeString::fromUTF8(*text);
  out.insert(out.end(), id, id + 4);
  put_be32(out, static_cast<uint32_t>(3 + 2 * u.length()));
  out.push_back(0);
  out.push_back(0);
  out.push_back(0x01);
  out.push_back(0xFF);
  out.push_back(0xFE);
  for (int32_t i = 0; i < u.length(); ++i) {
    const char16_t unit = u.charAt(i);
    out.push_back(static_cast<uint8_t>(unit));
    out.push_back(static_cast<uint8_t>(unit >> 8));
  }
}

// Makes a rename into the file's folder durable; errors are ignored (the
// file itself is complete either way).
void sync_folder_of(const std::filesystem::path& file) {
  const std::filesystem::path folder = file.parent_path().empty() ? "." : file.parent_path();
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

struct Measured {
  double lufs;
  double peak_dbtp;
};

Measured measure(std::span<const float> left, std::span<const float> right, double rate) {
  double lufs = 0.0;
  float peak_left = 0.0f, peak_right = 0.0f;
  side_by_side({[&] { peak_left = true_peak(left); }, [&] { peak_right = true_peak(right); },
                [&] { lufs = integrated_loudness(left, right, static_cast<float>(rate)).integrated_lufs; }});
  const double peak = std::max(peak_left, peak_right);
  return {lufs, peak <= 0.000000001 ? -180.0 : 20.0 * std::log10(peak)};
}

}  // namespace

std::string write_failure_text(const std::filesystem::path& path, std::string_view error) {
  return "cannot write " + path.string() + ": " + std::string(error);
}

std::filesystem::path part_path(const std::filesystem::path& path) { return path.string() + ".part"; }

double export_output_rate(const ExportFormat& options, double session_rate) {
  const double rate = options.sample_rate.value_or(session_rate);
  return options.format == ExportFileFormat::mp3 ? mp3_output_rate(rate) : rate;
}

size_t quantize_in_place(std::vector<float>& samples, unsigned bits, bool dither) {
  const double v = std::ldexp(1.0, static_cast<int>(bits) - 1);
  size_t non_finite = 0;
  DitherRandom& random = thread_dither_random();
  for (float& x : samples) {
    if (!std::isfinite(x)) {
      x = 0.0f;
      ++non_finite;
      continue;
    }
    double d = 0.0;
    if (dither) {
      const double r1 = random.uniform_double();
      const double r2 = random.uniform_double();
      d = r1 - r2;
    }
    const double q = std::clamp(std::round(static_cast<double>(x) * v + d), -v, v - 1.0);
    x = static_cast<float>(q / v);
  }
  return non_finite;
}

std::vector<uint8_t> id3_tag(const ExportTags& tags) {
  std::vector<uint8_t> frames;
  put_id3_frame(frames, "TIT2", tags.title);
  put_id3_frame(frames, "TPE1", tags.artist);
  put_id3_frame(frames, "TALB", tags.album);
  put_id3_frame(frames, "TYER", tags.year);
  put_id3_frame(frames, "TRCK", tags.track);
  if (frames.empty()) return {};
  const uint32_t size = static_cast<uint32_t>(frames.size());
  std::vector<uint8_t> out = {'I', 'D', '3', 3, 0, 0};
  for (int shift : {21, 14, 7, 0}) out.push_back(static_cast<uint8_t>((size >> shift) & 0x7F));
  out.insert(out.end(), frames.begin(), frames.end());
  return out;
}

Status move_part_into_place(const std::filesystem::path& path) {
  const std::filesystem::path temp = part_path(path);
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    return fail(write_failure_text(path, errno_text(err)));
  }
  sync_folder_of(path);
  return {};
}

Result<WrittenFile> write_export_tags(const std::filesystem::path& path, std::vector<float> left,
                                      std::vector<float> right, double session_rate, const ExportFormat& options,
                                      bool read_back, PartFile part_mode) {
  WrittenFile written;
  written.path = path;
  const size_t non_finite = zero_non_finite(left) + zero_non_finite(right);
  if (non_finite > 0) written.warnings.push_back(non_finite_warning(non_finite));
  const size_t frames_in = std::min(left.size(), right.size());
  left.resize(frames_in);
  right.resize(frames_in);

  const double rate = export_output_rate(options, session_rate);
  written.sample_rate = rate;
  // A rate no file can carry (the session's own is always at least 8000 Hz).
  if (!(rate >= 1.0 && rate <= 4294967295.0) || !(session_rate >= 1.0 && std::isfinite(session_rate))) {
    return fail("cannot write at a sample rate of " + shortest_number(!(rate >= 1.0) ? rate : session_rate) + " Hz");
  }
  const ExportFileFormat format = options.format;
  const unsigned bits = options.bit_depth;
  if (format != ExportFileFormat::mp3 && bits != 16 && bits != 24 && !(bits == 32 && format == ExportFileFormat::wav)) {
    return fail(format == ExportFileFormat::flac
                    ? "FLAC is 16 or 24 bit \u2014 use bit_depth 24, or wav for 32-bit float"
                    : "bit_depth must be 16, 24 or 32");
  }

  // The WAV header is known before anything is created (the converted length
  // included), so a file too large for the format is refused before any
  // memory is spent on converting it and without touching the disk.
  WavLayout layout{};
  std::vector<uint8_t> list;
  if (format == ExportFileFormat::wav) {
    list = info_list(options.tags);
    layout.bits = static_cast<uint16_t>(bits);
    layout.fmt_size = bits == 32 ? 18 : 16;
    layout.fact_size = bits == 32 ? 12 : 0;
    layout.list_size = list.empty() ? 0 : static_cast<uint32_t>(8 + list.size());
    layout.data_size = static_cast<uint64_t>(bits / 8) * resampled_length(frames_in, session_rate, rate) * 2;
    if (layout.riff_size() > kLargestRiffSize) {
      return fail("this export is larger than a WAV file can hold (4 GB) \u2014 use FLAC, a lower bit depth, or a "
                  "shorter range");
    }
  }

  {
    std::vector<std::vector<float>> channels;
    channels.push_back(std::move(left));
    channels.push_back(std::move(right));
    channels = resample_channels(std::move(channels), session_rate, rate);
    left = std::move(channels[0]);
    right = std::move(channels[1]);
  }
  written.frames = left.size();
  layout.data_size = static_cast<uint64_t>(bits / 8) * written.frames * 2;

  if (format != ExportFileFormat::mp3 && (bits == 16 || bits == 24)) {
    const bool dither = bits == 16 && options.dither;
    if (dither) {
      // One noise sequence, left channel first.
      quantize_in_place(left, bits, dither);
      quantize_in_place(right, bits, dither);
    } else {
      side_by_side({[&] { quantize_in_place(left, bits, false); }, [&] { quantize_in_place(right, bits, false); }});
    }
  }

  // What is written is measured while it is being written.
  Measured m{};
  std::jthread measuring;
  if (!read_back && format != ExportFileFormat::mp3) {
    try {
      measuring = std::jthread([&] { m = measure(left, right, rate); });
    } catch (const std::system_error&) {
    }
  }

  // MP3 bytes are made in memory first; an encoder error creates nothing.
  std::vector<uint8_t> mp3;
  if (format == ExportFileFormat::mp3) {
    Result<std::vector<uint8_t>> encoded = Mp3Encoder::encode(left, right, saturating_u32(rate), options.mp3_mode);
    if (!encoded) return std::move(encoded).take_error();
    mp3 = id3_tag(options.tags);
    mp3.insert(mp3.end(), encoded->begin(), encoded->end());
  }

  if (const std::filesystem::path folder = path.parent_path(); !folder.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return fail("cannot create " + folder.string() + ": " + ec.message());
  }

  // The one-piece MP3 write names the final path in its error.
  PartWriter part(part_path(path), format == ExportFileFormat::mp3 ? path : part_path(path));
  if (Status opened = part.open(); !opened) return std::move(opened).take_error();
  Status done;
  switch (format) {
    case ExportFileFormat::wav:
      done = write_wav(part, left, right, saturating_u32(rate), layout, list);
      break;
    case ExportFileFormat::flac:
      done = write_flac(part, left, right, saturating_u32(rate), bits, options.tags);
      break;
    case ExportFileFormat::mp3: {
      BufferedFileOutput out(part.fd());
      out.put(mp3.data(), mp3.size());
      done = out.flush() ? part.finish() : Status(part.failure(out.error()));
      break;
    }
  }
  if (!done) return std::move(done).take_error();

  std::filesystem::path measured_file = path;
  if (part_mode == PartFile::keep) {
    part.keep();
    measured_file = part.path();
  } else {
    if (::rename(part.path().c_str(), path.c_str()) != 0) return fail(write_failure_text(path, errno_text(errno)));
    part.keep();  // it is the final file now
    sync_folder_of(path);
  }

  if (read_back || format == ExportFileFormat::mp3) {
    left = {};
    right = {};
    Result<DecodedAudio> decoded = decode_audio_file(measured_file);
    if (!decoded) return fail(path.string() + " was written but does not read back: " + decoded.error());
    const std::vector<float>& l = decoded->channels[0];
    const std::vector<float>& r = second_or_only_channel(decoded->channels);
    m = measure(l, r, decoded->sample_rate);
  } else if (measuring.joinable()) {
    measuring.join();
  } else {
    m = measure(left, right, rate);
  }
  written.integrated_lufs = m.lufs;
  written.true_peak_dbtp = m.peak_dbtp;
  std::error_code ec;
  const uintmax_t size = std::filesystem::file_size(measured_file, ec);
  written.bytes = ec ? 0 : static_cast<uint64_t>(size);
  return written;
}

}  // namespace vornell
