#include "engine/assets/decoded_audio.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <string>

#include "engine/assets/resample.h"
#include "engine/assets/resample_detail.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avstring.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/samplefmt.h>
}

namespace vornell {
namespace {

constexpr int kStreamBuffer = 65536;

// Only the audio containers the system reads. Anything else a file might
// claim to be (playlists, concat lists, image sequences, network streams) is
// refused before it can make the demuxer open another resource.
constexpr const char* kAudioFormats = "wav,aiff,flac,mp3,mov,mp4,m4a,ogg,caf,matroska,webm";

std::string av_error_text(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  if (av_strerror(code, text, sizeof text) < 0) return "error " + std::to_string(code);
  return text;
}

// FFmpeg's own log lines would bypass our prefix; the sentences returned
// here carry everything the caller needs.
void quiet_ffmpeg_log() {
  static std::once_flag once;
  std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

struct FileSource {
  int fd = -1;
  ~FileSource() {
    if (fd >= 0) ::close(fd);
  }
};

int read_packet(void* opaque, uint8_t* buf, int size) {
  auto* src = static_cast<FileSource*>(opaque);
  for (;;) {
    const ssize_t got = ::read(src->fd, buf, static_cast<size_t>(size));
    if (got > 0) return static_cast<int>(got);
    if (got == 0) return AVERROR_EOF;
    if (errno != EINTR) return AVERROR(errno);
  }
}

int64_t seek_source(void* opaque, int64_t offset, int whence) {
  auto* src = static_cast<FileSource*>(opaque);
  if (whence & AVSEEK_SIZE) {
    struct stat st {};
    if (::fstat(src->fd, &st) != 0) return AVERROR(errno);
    return st.st_size;
  }
  const off_t at = ::lseek(src->fd, static_cast<off_t>(offset), whence & ~AVSEEK_FORCE);
  return at < 0 ? AVERROR(errno) : at;
}

// A container may name further resources (reference movies, playlists);
// none of them is ever opened.
int refuse_nested_open(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) {
  return AVERROR(EPERM);
}

struct Demux {
  AVIOContext* io = nullptr;
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  AVDictionary* options = nullptr;
  ~Demux() {
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&codec);
    avformat_close_input(&format);  // also frees a context that never opened
    if (io) {
      av_freep(&io->buffer);
      avio_context_free(&io);
    }
    av_dict_free(&options);
  }
};

// The length a RIFF WAVE header announces: the data chunk's size over the
// format's bytes per second. The demuxer trusts the file's size instead, so
// a cut file would otherwise look whole. A recorder that never finished its
// header leaves 0 or 0xFFFFFFFF there: no announcement then.
double wav_header_seconds(int fd) {
  auto u32 = [](const unsigned char* b) {
    return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
           static_cast<uint32_t>(b[3]) << 24;
  };
  unsigned char head[12];
  if (::pread(fd, head, sizeof head, 0) != static_cast<ssize_t>(sizeof head)) return 0.0;
  if (std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0) return 0.0;
  uint32_t bytes_per_second = 0;
  off_t at = 12;
  for (int chunks = 0; chunks < 64; ++chunks) {
    unsigned char chunk[16];
    if (::pread(fd, chunk, 8, at) != 8) return 0.0;
    const uint32_t size = u32(chunk + 4);
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      if (size < 16 || ::pread(fd, chunk, 16, at + 8) != 16) return 0.0;
      bytes_per_second = u32(chunk + 8);
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      if (bytes_per_second == 0 || size == 0 || size == 0xffffffffu) return 0.0;
      return static_cast<double>(size) / bytes_per_second;
    }
    at += 8 + static_cast<off_t>(size) + (size & 1);
  }
  return 0.0;
}

// The hint only guides recognition by content; it never forces a format.
std::string extension_hint(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0 || name == "..") return {};
  return name.substr(dot + 1);
}

template <class T>
inline float to_float(T v);
template <>
inline float to_float<uint8_t>(uint8_t v) {
  return static_cast<float>(v) / 128.0f - 1.0f;
}
template <>
inline float to_float<int16_t>(int16_t v) {
  return static_cast<float>(v) / 32768.0f;
}
template <>
inline float to_float<int32_t>(int32_t v) {
  return static_cast<float>(static_cast<double>(v) / 2147483648.0);
}
template <>
inline float to_float<int64_t>(int64_t v) {
  return static_cast<float>(static_cast<double>(v) / 9223372036854775808.0);
}
template <>
inline float to_float<float>(float v) {
  return v;
}
template <>
inline float to_float<double>(double v) {
  return static_cast<float>(v);
}

// Appends the frame's first out.size() source channels to the outputs.
template <class T>
void deal(const AVFrame* frame, int source_channels, bool planar,
          std::vector<std::vector<float>>& out) {
  const size_t n = static_cast<size_t>(frame->nb_samples);
  for (size_t k = 0; k < out.size(); ++k) {
    std::vector<float>& dst = out[k];
    const size_t at = dst.size();
    dst.resize(at + n);
    float* d = dst.data() + at;
    if (planar) {
      const T* s = reinterpret_cast<const T*>(frame->extended_data[k]);
      for (size_t i = 0; i < n; ++i) d[i] = to_float<T>(s[i]);
    } else {
      const T* s = reinterpret_cast<const T*>(frame->extended_data[0]) + k;
      const size_t stride = static_cast<size_t>(source_channels);
      for (size_t i = 0; i < n; ++i) d[i] = to_float<T>(s[i * stride]);
    }
  }
}

bool append_frame(const AVFrame* frame, std::vector<std::vector<float>>& out) {
  const int c = frame->ch_layout.nb_channels;
  if (c <= 0 || frame->nb_samples <= 0) return true;  // nothing usable in it
  if (out.empty()) out.resize(static_cast<size_t>(std::min(c, 2)));
  if (static_cast<size_t>(c) < out.size()) return true;  // would mix channels up: skip it
  const auto fmt = static_cast<AVSampleFormat>(frame->format);
  const bool planar = av_sample_fmt_is_planar(fmt) != 0;
  switch (av_get_packed_sample_fmt(fmt)) {
    case AV_SAMPLE_FMT_U8: deal<uint8_t>(frame, c, planar, out); return true;
    case AV_SAMPLE_FMT_S16: deal<int16_t>(frame, c, planar, out); return true;
    case AV_SAMPLE_FMT_S32: deal<int32_t>(frame, c, planar, out); return true;
    case AV_SAMPLE_FMT_S64: deal<int64_t>(frame, c, planar, out); return true;
    case AV_SAMPLE_FMT_FLT: deal<float>(frame, c, planar, out); return true;
    case AV_SAMPLE_FMT_DBL: deal<double>(frame, c, planar, out); return true;
    default: return true;  // a layout no decoder here produces: skip it
  }
}

}  // namespace

Result<DecodedAudio> decode_audio_file(const std::filesystem::path& path) {
  return decode_audio_file(path, kMaxDecodedFrames);
}

namespace {
Result<DecodedAudio> decode(const std::filesystem::path& path, size_t max_frames);

std::string too_long_text(size_t max_frames) {
  return "audio file is too long: more than " + std::to_string(max_frames) + " frames";
}
}

Result<DecodedAudio> decode_audio_file(const std::filesystem::path& path, size_t max_frames) {
  try {
    return decode(path, max_frames);
  } catch (const std::bad_alloc&) {
    return fail("not enough memory to decode " + path.string());
  }
}

namespace {

Result<DecodedAudio> decode(const std::filesystem::path& path, size_t max_frames) {
  quiet_ffmpeg_log();
  max_frames = std::min(max_frames, kMaxDecodedFrames);
  const std::string shown = path.string();

  // Non-blocking open so that a FIFO or device cannot hang us before we
  // find out it is not a regular file.
  FileSource src;
  src.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (src.fd < 0) return fail("cannot open " + shown + ": " + std::strerror(errno));
  struct stat st {};
  if (::fstat(src.fd, &st) != 0) return fail("cannot open " + shown + ": " + std::strerror(errno));
  if (S_ISDIR(st.st_mode)) return fail("cannot open " + shown + ": " + std::strerror(EISDIR));
  if (!S_ISREG(st.st_mode)) return fail("cannot open " + shown + ": not a regular file");
  const int flags = ::fcntl(src.fd, F_GETFL);
  if (flags >= 0) ::fcntl(src.fd, F_SETFL, flags & ~O_NONBLOCK);

  Demux d;
  auto* buffer = static_cast<unsigned char*>(av_malloc(kStreamBuffer));
  if (!buffer) return fail("cannot open " + shown + ": " + std::strerror(ENOMEM));
  d.io = avio_alloc_context(buffer, kStreamBuffer, 0, &src, read_packet, nullptr, seek_source);
  if (!d.io) {
    av_free(buffer);
    return fail("cannot open " + shown + ": " + std::strerror(ENOMEM));
  }
  d.format = avformat_alloc_context();
  if (!d.format) return fail("cannot open " + shown + ": " + std::strerror(ENOMEM));
  d.format->pb = d.io;
  d.format->flags |= AVFMT_FLAG_CUSTOM_IO;
  d.format->io_open = refuse_nested_open;

  // Recognise the container first so that a refused kind gets a clear reason.
  const std::string hint = extension_hint(path);
  const std::string probe_name = hint.empty() ? std::string("input") : "input." + hint;
  const AVInputFormat* found = nullptr;
  int rc = av_probe_input_buffer2(d.io, &found, probe_name.c_str(), nullptr, 0, 0);
  if (rc < 0 || !found) {
    return fail("unsupported audio file: " +
                (rc < 0 ? av_error_text(rc) : std::string("the contents are not recognised")));
  }
  if (av_match_list(found->name, kAudioFormats, ',') <= 0) {
    return fail(std::string("unsupported audio file: ") +
                (found->long_name ? found->long_name : found->name) +
                " is not an audio file format");
  }

  av_dict_set(&d.options, "format_whitelist", kAudioFormats, 0);
  av_dict_set(&d.options, "protocol_whitelist", "file", 0);
  // Encoder delay and padding stay in the decoded audio.
  av_dict_set(&d.options, "ignore_editlist", "1", 0);
  rc = avformat_open_input(&d.format, probe_name.c_str(), found, &d.options);
  if (rc < 0) return fail("unsupported audio file: " + av_error_text(rc));
  rc = avformat_find_stream_info(d.format, nullptr);
  if (rc < 0) return fail("unsupported audio file: " + av_error_text(rc));

  int index = -1;
  for (unsigned i = 0; i < d.format->nb_streams; ++i) {
    const AVCodecParameters* p = d.format->streams[i]->codecpar;
    if (p->codec_type == AVMEDIA_TYPE_AUDIO && p->sample_rate > 0) {
      index = static_cast<int>(i);
      break;
    }
  }
  if (index < 0 && d.format->nb_streams > 0) {
    const int fallback = av_find_default_stream_index(d.format);
    if (fallback >= 0 && d.format->streams[fallback]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
      index = fallback;
    }
  }
  if (index < 0) return fail("no audio track in file");
  for (unsigned i = 0; i < d.format->nb_streams; ++i) {
    if (static_cast<int>(i) != index) d.format->streams[i]->discard = AVDISCARD_ALL;
  }
  AVStream* stream = d.format->streams[index];
  if (stream->codecpar->ch_layout.nb_channels <= 0) {
    return fail("unsupported audio file: its header gives the audio no channels");
  }

  const AVCodec* decoder = avcodec_find_decoder(stream->codecpar->codec_id);
  if (!decoder) {
    return fail(std::string("no decoder: no decoder for the codec '") +
                avcodec_get_name(stream->codecpar->codec_id) + "'");
  }
  d.codec = avcodec_alloc_context3(decoder);
  if (!d.codec) return fail("no decoder: " + av_error_text(AVERROR(ENOMEM)));
  rc = avcodec_parameters_to_context(d.codec, stream->codecpar);
  if (rc < 0) return fail("no decoder: " + av_error_text(rc));
  d.codec->flags2 |= AV_CODEC_FLAG2_SKIP_MANUAL;  // keep the priming samples
  d.codec->pkt_timebase = stream->time_base;
  rc = avcodec_open2(d.codec, decoder, nullptr);
  if (rc < 0) return fail("no decoder: " + av_error_text(rc));

  d.packet = av_packet_alloc();
  d.frame = av_frame_alloc();
  if (!d.packet || !d.frame) return fail("no decoder: " + av_error_text(AVERROR(ENOMEM)));

  DecodedAudio audio;
  double rate = 0.0;
  bool too_long = false;

  // Reserve what the container announces, within what the file could hold.
  size_t reserve = 0;
  if (stream->duration > 0 && stream->codecpar->sample_rate > 0) {
    const double seconds = static_cast<double>(stream->duration) * av_q2d(stream->time_base);
    const double frames = seconds * stream->codecpar->sample_rate;
    const double bound = std::min<double>(static_cast<double>(max_frames),
                                          16.0 * static_cast<double>(st.st_size) + 65536.0);
    if (frames > 0.0) reserve = static_cast<size_t>(std::min(frames, bound)) + 4096;
  }

  auto take_frames = [&]() -> bool {  // false: stop decoding
    for (;;) {
      const int r = avcodec_receive_frame(d.codec, d.frame);
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return r != AVERROR_EOF;
      if (r == AVERROR_INVALIDDATA) return true;  // skip it and go on with the next packet
      if (r < 0) return false;
      const size_t have = audio.channels.empty() ? 0 : audio.channels.front().size();
      if (have + static_cast<size_t>(std::max(d.frame->nb_samples, 0)) > max_frames) {
        too_long = true;
        av_frame_unref(d.frame);
        return false;
      }
      if (d.frame->ch_layout.nb_channels > 0 && d.frame->nb_samples > 0) {
        if (audio.channels.empty() && reserve) {
          const size_t c = static_cast<size_t>(std::min(d.frame->ch_layout.nb_channels, 2));
          audio.channels.resize(c);
          for (auto& ch : audio.channels) ch.reserve(reserve);
        }
        if (static_cast<size_t>(d.frame->ch_layout.nb_channels) >= audio.channels.size()) {
          rate = d.frame->sample_rate;
        }
        append_frame(d.frame, audio.channels);
      }
      av_frame_unref(d.frame);
    }
  };

  bool decoding = true;
  while (decoding) {
    if (av_read_frame(d.format, d.packet) < 0) break;  // end of stream or unreadable
    if (d.packet->stream_index != index) {
      av_packet_unref(d.packet);
      continue;
    }
    const int sent = avcodec_send_packet(d.codec, d.packet);
    av_packet_unref(d.packet);
    if (sent == AVERROR_INVALIDDATA) {
      decoding = take_frames();  // a malformed packet is skipped, not filled with silence
      continue;
    }
    if (sent < 0 && sent != AVERROR(EAGAIN)) break;
    decoding = take_frames();
  }
  if (!too_long && avcodec_send_packet(d.codec, nullptr) >= 0) take_frames();  // drain

  if (too_long) {
    return fail(too_long_text(max_frames));
  }
  if (audio.channels.empty() || audio.channels.front().empty()) {
    return fail("file decoded to zero samples");
  }
  for (auto& ch : audio.channels) {
    if (ch.capacity() > ch.size() + ch.size() / 4 + 65536) ch.shrink_to_fit();
  }
  audio.sample_rate = rate;
  // A length guessed from the bit rate says nothing about the file's end.
  if (std::strcmp(found->name, "wav") == 0) {
    audio.announced_seconds = wav_header_seconds(src.fd);
  } else if (d.format->duration_estimation_method != AVFMT_DURATION_FROM_BITRATE) {
    if (stream->duration > 0 && stream->time_base.num > 0 && stream->time_base.den > 0) {
      audio.announced_seconds = static_cast<double>(stream->duration) * av_q2d(stream->time_base);
    } else if (d.format->duration > 0) {
      audio.announced_seconds = static_cast<double>(d.format->duration) / AV_TIME_BASE;
    }
  }
  return audio;
}

}  // namespace

namespace {

// Converts a long stereo file's two channels at once, the right one on a
// helper thread. Each channel alone gives exactly what the pair gives, so
// the result is the same as one call; only the wait is shorter.
std::vector<std::vector<float>> convert_for_loading(std::vector<std::vector<float>> channels,
                                                    double in_rate, double out_rate) {
  constexpr size_t kParallelFrames = size_t{1} << 20;
  if (channels.size() != 2 || channels[0].size() < kParallelFrames) {
    auto out = detail::convert_channels(channels, in_rate, out_rate);
    return out ? std::move(*out) : std::move(channels);
  }
  std::vector<std::vector<float>> left(1), right(1);
  left[0] = std::move(channels[0]);
  right[0] = std::move(channels[1]);
  std::optional<std::vector<std::vector<float>>> right_out;
  std::exception_ptr right_error;
  std::thread helper;
  auto convert_right = [&] {
    try {
      right_out = detail::convert_channels(right, in_rate, out_rate);
      // The input is let go only when converted: at an unchanged rate it is
      // the result.
      if (right_out) right[0] = {};
    } catch (...) {
      right_error = std::current_exception();
    }
  };
  try {
    helper = std::thread(convert_right);
  } catch (const std::system_error&) {
    convert_right();  // no thread to be had: do it here
  }
  std::optional<std::vector<std::vector<float>>> left_out;
  try {
    left_out = detail::convert_channels(left, in_rate, out_rate);
  } catch (...) {
    if (helper.joinable()) helper.join();
    throw;
  }
  if (helper.joinable()) helper.join();
  if (right_error) std::rethrow_exception(right_error);
  std::vector<std::vector<float>> out(2);
  out[0] = left_out ? std::move((*left_out)[0]) : std::move(left[0]);
  out[1] = right_out ? std::move((*right_out)[0]) : std::move(right[0]);
  return out;
}

}  // namespace

Status check_converted_length(size_t frames, double in_rate, double out_rate, size_t max_frames) {
  if (resampled_length(frames, in_rate, out_rate) > max_frames) return fail(too_long_text(max_frames));
  return {};
}

Result<std::pair<SharedAudio, double>> load_audio_resampled(const std::filesystem::path& path,
                                                            double target_rate) {
  return load_audio_resampled(path, target_rate, kMaxDecodedFrames);
}

Result<std::pair<SharedAudio, double>> load_audio_resampled(const std::filesystem::path& path,
                                                            double target_rate, size_t max_frames) {
  max_frames = std::min(max_frames, kMaxDecodedFrames);
  auto decoded = decode_audio_file(path, max_frames);
  if (!decoded) return std::move(decoded).take_error();
  Status fits = check_converted_length(decoded->frames(), decoded->sample_rate, target_rate, max_frames);
  if (!fits.ok()) return std::move(fits).take_error();
  try {
    const double file_rate = decoded->sample_rate;
    auto shared = std::make_shared<DecodedAudio>();
    shared->channels = convert_for_loading(std::move(decoded->channels), file_rate, target_rate);
    shared->sample_rate = target_rate;
    shared->announced_seconds = decoded->announced_seconds;
    return std::pair<SharedAudio, double>(std::move(shared), file_rate);
  } catch (const std::bad_alloc&) {
    return fail("not enough memory to load " + path.string());
  }
}

std::optional<std::string> ended_early_warning(const DecodedAudio& audio) {
  if (!(audio.announced_seconds > 0.0) || !(audio.sample_rate > 0.0)) return std::nullopt;
  const double decoded = static_cast<double>(audio.frames()) / audio.sample_rate;
  // Codec framing and encoder padding move the end by a few milliseconds;
  // a file that lost part of its audio misses more than that.
  const double slack = std::max(0.02, 0.005 * audio.announced_seconds);
  if (decoded + slack >= audio.announced_seconds) return std::nullopt;
  char text[96];
  std::snprintf(text, sizeof text, "the file ended early: decoded %.2f s of %.2f s", decoded,
                audio.announced_seconds);
  return std::string(text);
}

const std::vector<float>& second_or_only_channel(const std::vector<std::vector<float>>& channels) {
  return channels.size() >= 2 ? channels[1] : channels.front();
}

std::vector<float> mono_range(const DecodedAudio& audio, size_t start, size_t end) {
  if (audio.channels.empty()) return {};
  const size_t n = audio.channels.front().size();
  end = std::min(end, n);
  start = std::min(start, end);
  if (audio.channels.size() == 1) {
    const auto& ch = audio.channels.front();
    return std::vector<float>(ch.begin() + static_cast<std::ptrdiff_t>(start),
                              ch.begin() + static_cast<std::ptrdiff_t>(end));
  }
  const auto& left = audio.channels[0];
  const auto& right = audio.channels[1];
  // Never read past a shorter right channel.
  std::vector<float> out(end - start, 0.0f);
  for (size_t i = start; i < end; ++i) {
    const float r = i < right.size() ? right[i] : 0.0f;
    out[i - start] = (left[i] + r) * 0.5f;
  }
  return out;
}

}  // namespace vornell
