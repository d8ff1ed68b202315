#include "host/isolate/link.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <thread>

namespace vornell {

namespace {

std::string os_text(int error) { return std::string(std::strerror(error)) + " (os error " + std::to_string(error) + ")"; }

// Reads exactly n bytes, appending them as they arrive.
Status read_exact(int socket, size_t n, std::vector<uint8_t>& out) {
  const size_t start = out.size();
  size_t got = 0;
  while (got < n) {
    const size_t want = std::min<size_t>(n - got, 1 << 16);
    out.resize(start + got + want);
    const ssize_t r = ::recv(socket, out.data() + start + got, want, 0);
    if (r == 0) {
      out.resize(start + got);
      return fail("unexpected end of file");
    }
    if (r < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      out.resize(start + got);
      return fail(os_text(err));
    }
    got += size_t(r);
    out.resize(start + got);
  }
  return {};
}

Status write_all(int socket, const uint8_t* data, size_t n) {
  while (n > 0) {
    const ssize_t w = ::send(socket, data, n, MSG_NOSIGNAL);
    if (w < 0) {
      if (errno == EINTR) continue;
      return fail(os_text(errno));
    }
    data += w;
    n -= size_t(w);
  }
  return {};
}

void put_u32(uint8_t* at, uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = uint8_t(v >> (8 * i));
}
uint32_t get_u32(const uint8_t* at) {
  return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

std::optional<uint64_t> parse_unsigned(const std::string& text) {
  size_t i = 0;
  if (!text.empty() && text[0] == '+') i = 1;
  if (i >= text.size()) return std::nullopt;
  uint64_t value = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    const uint64_t digit = uint64_t(text[i] - '0');
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

bool loopback_peer(const sockaddr_storage& peer) {
  if (peer.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(peer);
    return (ntohl(v4.sin_addr.s_addr) >> 24) == 127;
  }
  if (peer.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(peer);
    return IN6_IS_ADDR_LOOPBACK(&v6.sin6_addr);
  }
  return false;
}

}  // namespace

std::vector<uint8_t> encode_control_frame(const nlohmann::json& json, const std::vector<uint8_t>& binary) {
  // nlohmann's objects are ordered maps: dump() writes keys in byte order.
  const std::string text = json.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
  std::vector<uint8_t> out(8 + text.size() + binary.size());
  put_u32(out.data(), uint32_t(text.size()));
  put_u32(out.data() + 4, uint32_t(binary.size()));
  std::memcpy(out.data() + 8, text.data(), text.size());
  if (!binary.empty()) std::memcpy(out.data() + 8 + text.size(), binary.data(), binary.size());
  return out;
}

Result<ControlFrame> read_control_frame(int socket) {
  std::vector<uint8_t> header;
  header.reserve(8);
  if (auto r = read_exact(socket, 8, header); !r) return fail(r.error());
  const uint32_t json_len = get_u32(header.data());
  const uint32_t bin_len = get_u32(header.data() + 4);
  if (json_len > max_frame_json || bin_len > max_frame_binary) return fail("oversized frame");
  std::vector<uint8_t> text;
  if (auto r = read_exact(socket, json_len, text); !r) return fail(r.error());
  ControlFrame frame;
  if (auto r = read_exact(socket, bin_len, frame.binary); !r) return fail(r.error());
  try {
    frame.json = nlohmann::json::parse(text.begin(), text.end());
  } catch (const std::exception& e) {
    return fail(e.what());
  }
  return frame;
}

Status write_control_frame(int socket, const nlohmann::json& json, const std::vector<uint8_t>& binary) {
  std::vector<uint8_t> bytes;
  try {
    if (binary.size() > max_frame_binary) return fail("oversized frame");
    const std::string text = json.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
    if (text.size() > max_frame_json) return fail("oversized frame");
    uint8_t header[8];
    put_u32(header, uint32_t(text.size()));
    put_u32(header + 4, uint32_t(binary.size()));
    if (auto r = write_all(socket, header, 8); !r) return r;
    if (auto r = write_all(socket, reinterpret_cast<const uint8_t*>(text.data()), text.size()); !r) return r;
    return write_all(socket, binary.data(), binary.size());
  } catch (const std::exception& e) {
    return fail(e.what());
  }
}

std::string make_link_token() {
  uint64_t words[2] = {};
  size_t got = 0;
  auto* bytes = reinterpret_cast<uint8_t*>(words);
  while (got < sizeof words) {
    const ssize_t n = getrandom(bytes + got, sizeof words - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += size_t(n);
  }
  char text[33];
  std::snprintf(text, sizeof text, "%016llx%016llx", static_cast<unsigned long long>(words[0]),
                static_cast<unsigned long long>(words[1]));
  return text;
}

Result<int> wait_for_token(int listener, const std::string& token, const AcceptWait& wait,
                           const std::function<std::optional<std::string>()>& ended) {
  struct Candidate {
    int fd;
    uint64_t since;
    std::string got;
  };
  std::vector<Candidate> candidates;
  auto drop = [](Candidate& c) { ::close(c.fd); };
  const uint64_t deadline = monotonic_ns() + uint64_t(wait.limit.count());
  for (;;) {
    // New connections: only loopback peers become candidates.
    for (;;) {
      sockaddr_storage peer{};
      socklen_t len = sizeof peer;
      const int fd = ::accept4(listener, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED) break;
        const int err = errno;
        for (auto& c : candidates) drop(c);
        return fail("control link: " + os_text(err));
      }
      if (!loopback_peer(peer)) {
        ::close(fd);
        continue;
      }
      candidates.push_back({fd, monotonic_ns(), {}});
    }
    // Candidates are read side by side, so a silent one cannot hold the wait.
    for (size_t i = 0; i < candidates.size();) {
      Candidate& c = candidates[i];
      char buf[32];
      bool refuse = false;
      for (;;) {
        const ssize_t n = ::recv(c.fd, buf, token.size() - c.got.size(), 0);
        if (n > 0) {
          c.got.append(buf, size_t(n));
          if (c.got.size() == token.size()) break;
          continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        if (n < 0 && errno == EINTR) continue;
        refuse = true;  // closed early or broken
        break;
      }
      if (!refuse && c.got.size() == token.size()) {
        if (c.got == token) {
          const int fd = c.fd;
          candidates.erase(candidates.begin() + long(i));
          for (auto& other : candidates) drop(other);
          const int flags = fcntl(fd, F_GETFL);
          fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
          const int one = 1;
          setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
          return fd;
        }
        refuse = true;
      }
      if (!refuse && monotonic_ns() - c.since > uint64_t(wait.per_candidate.count())) refuse = true;
      if (refuse) {
        drop(c);
        candidates.erase(candidates.begin() + long(i));
      } else {
        ++i;
      }
    }
    if (auto end = ended()) {
      for (auto& c : candidates) drop(c);
      return fail(*end);
    }
    if (monotonic_ns() >= deadline) {
      for (auto& c : candidates) drop(c);
      return fail("plugin process did not connect within 20 s");
    }
    std::vector<pollfd> polls{{listener, POLLIN, 0}};
    for (auto& c : candidates) polls.push_back({c.fd, POLLIN, 0});
    ::poll(polls.data(), nfds_t(polls.size()), 2);
  }
}

Result<AcceptedLink> accept_helper_link(const std::string& helper, const SharedAudioBlock& block) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (listener < 0) return fail("control link: " + os_text(errno));
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } close_listener{listener};
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 16) != 0)
    return fail("control link: " + os_text(errno));
  socklen_t len = sizeof address;
  if (::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &len) != 0) return fail(os_text(errno));
  const uint16_t port = ntohs(address.sin_port);

  const std::string token = make_link_token();
  // The token travels through a pipe, never on the command line, which any
  // local user can read.
  int token_pipe[2];
  if (::pipe2(token_pipe, O_CLOEXEC) != 0) return fail("control link: " + os_text(errno));
  [[maybe_unused]] ssize_t written = ::write(token_pipe[1], token.data(), token.size());
  ::close(token_pipe[1]);
  const int host = sys::open_pidfd(getpid());
  if (host < 0) {
    const int err = errno;
    ::close(token_pipe[0]);
    return fail("process handle: " + os_text(err));
  }
  auto started = sys::launch_in_job(
      helper, {"--vornell-plugin-host", "3", "4", "5", "6", std::to_string(port), "7"},
      {block.mapping(), block.request_event(), block.reply_event(), host, token_pipe[0]});
  ::close(host);
  ::close(token_pipe[0]);
  if (!started) return fail("could not start " + helper + ": " + started.error());
  const sys::ChildInJob child = *started;

  auto ended = [&]() -> std::optional<std::string> {
    bool done = false, failed = false;
    const auto status = sys::peek_exit(child.pid, done, failed);
    if (!done) return std::nullopt;
    return "plugin process " + sys::describe_exit(status) + " before it connected";
  };
  auto connected = wait_for_token(listener, token, AcceptWait{}, ended);
  if (!connected) {
    sys::kill_in_job(child);
    sys::reap(child);
    return fail(connected.error());
  }
  return AcceptedLink{*connected, child};
}

Result<HelperConnection> parse_helper_args(const std::vector<std::string>& args) {
  const std::string bad = "bad helper arguments";
  if (args.size() != 8) return fail(bad);
  uint64_t handles[3];
  for (int i = 0; i < 3; ++i) {
    auto v = parse_unsigned(args[size_t(2 + i)]);
    if (!v || *v > uint64_t(INT32_MAX)) return fail(bad);
    handles[i] = *v;
  }
  if (handles[0] == 0 || handles[1] == 0 || handles[2] == 0) return fail("shared memory: missing handle");
  auto block = map_audio_block(int(handles[0]), int(handles[1]), int(handles[2]));
  if (!block) return fail(block.error());
  if ((*block)->word(block_at::magic).load() != audio_block_magic)
    return fail("shared memory: not an Vornell audio block");
  auto host = parse_unsigned(args[5]);
  if (!host || *host > uint64_t(INT32_MAX)) return fail(bad);
  if (*host != 0) sys::exit_when_parent_ends(int(*host));
  auto port = parse_unsigned(args[6]);
  if (!port || *port > 65535) return fail(bad);
  auto token_fd = parse_unsigned(args[7]);
  if (!token_fd || *token_fd > uint64_t(INT32_MAX)) return fail(bad);
  std::vector<uint8_t> token(32);
  size_t got = 0;
  while (got < token.size()) {
    const ssize_t n = ::read(int(*token_fd), token.data() + got, token.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += size_t(n);
  }
  ::close(int(*token_fd));
  if (got != token.size()) return fail("control link: the token could not be read");

  const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (socket < 0) return fail("control link: " + os_text(errno));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(uint16_t(*port));
  if (::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    const int err = errno;
    ::close(socket);
    return fail("control link: " + os_text(err));
  }
  if (auto w = write_all(socket, token.data(), token.size()); !w) {
    ::close(socket);
    return fail("control link: " + w.error());
  }
  const int one = 1;
  setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return HelperConnection{socket, *block};
}

}  // namespace vornell
