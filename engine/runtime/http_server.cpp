#include "engine/runtime/http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace vornell {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::string_view trim_ows(std::string_view v) {
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
  return v;
}

bool is_tchar(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::strchr("!#$%&'*+-.^_`|~", c) != nullptr && c != '\0';
}

const char* reason_phrase(int status) {
  switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 413: return "Payload Too Large";
    case 431: return "Request Header Fields Too Large";
    case 501: return "Not Implemented";
    case 505: return "HTTP Version Not Supported";
    default: return "Status";
  }
}

// Sets a thread's name; Linux allows 15 characters.
void name_thread(const char* name) { pthread_setname_np(pthread_self(), name); }

}  // namespace

const std::string* HttpRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (iequals(key, name)) return &value;
  }
  return nullptr;
}

std::size_t HttpRequest::header_count(std::string_view name) const {
  std::size_t n = 0;
  for (const auto& entry : headers) n += iequals(entry.first, name) ? 1 : 0;
  return n;
}

struct HttpServer::Impl {
  enum class Phase { reading, waiting, writing, draining };
  enum class Framing { none, length, chunked };
  enum class Chunk { size_line, data, data_end, trailer };

  struct Conn {
    int fd = -1;
    std::uint64_t id = 0;
    Phase phase = Phase::reading;
    std::string in;
    std::size_t scanned = 0;  // bytes of `in` already searched for the header end
    bool have_head = false;
    HttpRequest request;
    Framing framing = Framing::none;
    std::size_t body_left = 0;
    Chunk chunk = Chunk::size_line;
    std::size_t trailer_lines = 0;
    bool head_only = false;
    bool close_after = false;
    bool dead = false;  // the peer went away while its request was answered
    std::string out;
    std::size_t out_pos = 0;
    Clock::time_point ready_at{};  // start of the current request's deadlines
    Clock::time_point deadline{};  // writing or draining
  };

  struct Answered {
    std::uint64_t id;
    HttpResponse response;
  };

  Impl(HttpLimits l, Admit a, Answer an, HttpErrorBody e)
      : limits(l), admit(std::move(a)), answer(std::move(an)), error_body(std::move(e)) {}

  HttpLimits limits;
  Admit admit;
  Answer answer;
  HttpErrorBody error_body;

  int listen_fd = -1;
  int epoll_fd = -1;
  int wake_fd = -1;
  std::thread loop_thread;
  std::thread answer_thread;
  std::atomic<bool> stopping{false};
  std::string thread_name = "http";

  std::unordered_map<std::uint64_t, Conn> conns;
  std::unordered_map<int, std::uint64_t> by_fd;
  std::uint64_t next_id = 1;
  bool accept_paused = false;
  Clock::time_point accept_resume{};

  // Requests waiting for the answering thread, and its replies.
  std::mutex queue_mutex;
  std::condition_variable queue_cond;
  std::deque<std::pair<std::uint64_t, HttpRequest>> pending;
  std::deque<Answered> answered;
  bool answer_stop = false;

  ~Impl() { close_all(); }

  void close_all() {
    for (auto& [id, c] : conns) {
      if (c.fd >= 0) ::close(c.fd);
    }
    conns.clear();
    by_fd.clear();
    for (int* fd : {&listen_fd, &epoll_fd, &wake_fd}) {
      if (*fd >= 0) ::close(*fd);
      *fd = -1;
    }
  }

  // ------------------------------------------------------------ epoll

  void watch(Conn& c, std::uint32_t events) {
    epoll_event ev{};
    ev.events = events;
    ev.data.fd = c.fd;
    ::epoll_ctl(epoll_fd, EPOLL_CTL_MOD, c.fd, &ev);
  }

  void drop(Conn& c) {
    ::epoll_ctl(epoll_fd, EPOLL_CTL_DEL, c.fd, nullptr);
    ::close(c.fd);
    by_fd.erase(c.fd);
    conns.erase(c.id);  // `c` is gone from here on
  }

  // The oldest connection that is not being answered, for making room.
  Conn* oldest_idle() {
    Conn* best = nullptr;
    for (auto& [id, c] : conns) {
      if (c.phase != Phase::reading && c.phase != Phase::draining) continue;
      if (best == nullptr || c.ready_at < best->ready_at) best = &c;
    }
    return best;
  }

  void accept_all() {
    for (;;) {
      int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
          // Out of descriptors: make room by closing the longest-waiting
          // idle client; with none, rest the listener for a moment.
          if (Conn* old = oldest_idle()) {
            drop(*old);
            continue;
          }
          pause_accept();
        }
        return;
      }
      if (conns.size() >= limits.max_connections) {
        if (Conn* old = oldest_idle()) {
          drop(*old);
        } else {
          ::close(fd);
          continue;
        }
      }
      int yes = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
      Conn c;
      c.fd = fd;
      c.id = next_id++;
      c.ready_at = Clock::now();
      epoll_event ev{};
      ev.events = EPOLLIN;
      ev.data.fd = fd;
      if (::epoll_ctl(epoll_fd, EPOLL_CTL_ADD, fd, &ev) != 0) {
        ::close(fd);
        continue;
      }
      by_fd[fd] = c.id;
      conns.emplace(c.id, std::move(c));
    }
  }

  void pause_accept() {
    accept_paused = true;
    accept_resume = Clock::now() + milliseconds(100);
    epoll_event ev{};
    ev.events = 0;
    ev.data.fd = listen_fd;
    ::epoll_ctl(epoll_fd, EPOLL_CTL_MOD, listen_fd, &ev);
  }

  void resume_accept() {
    accept_paused = false;
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = listen_fd;
    ::epoll_ctl(epoll_fd, EPOLL_CTL_MOD, listen_fd, &ev);
  }

  // ------------------------------------------------------------ replies

  static std::string serialise(const HttpResponse& r, bool head_only, bool close) {
    std::string out = "HTTP/1.1 " + std::to_string(r.status) + " " + reason_phrase(r.status) + "\r\n";
    out += "Content-Type: " + r.content_type + "\r\n";
    out += "Content-Length: " + std::to_string(r.body.size()) + "\r\n";
    if (close) out += "Connection: close\r\n";
    out += "\r\n";
    if (!head_only) out += r.body;
    return out;
  }

  void send_reply(Conn& c, const HttpResponse& r, bool close) {
    c.close_after = c.close_after || close;
    c.out = serialise(r, c.head_only, c.close_after);
    c.out_pos = 0;
    c.phase = Phase::writing;
    c.deadline = Clock::now() + milliseconds(limits.write_ms);
    flush(c);
  }

  // A refusal of the server's own (malformed or oversized requests); the
  // connection cannot be trusted any more and closes after the reply.
  void refuse(Conn& c, int status, const std::string& sentence) {
    HttpResponse r;
    r.status = status;
    r.body = error_body(status, sentence);
    send_reply(c, r, true);
  }

  // Writes what it can; on the last byte either lingers for the close or
  // readies the connection for the next request.
  void flush(Conn& c) {
    while (c.out_pos < c.out.size()) {
      ssize_t n = ::send(c.fd, c.out.data() + c.out_pos, c.out.size() - c.out_pos, MSG_NOSIGNAL);
      if (n < 0) {
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
          watch(c, EPOLLOUT);
          return;
        }
        drop(c);
        return;
      }
      c.out_pos += static_cast<std::size_t>(n);
    }
    c.out.clear();
    c.out_pos = 0;
    if (c.close_after) {
      // Half-close and read what the client still sends, so an unread
      // request body does not turn into a reset that loses the reply.
      ::shutdown(c.fd, SHUT_WR);
      c.phase = Phase::draining;
      c.in.clear();
      c.deadline = Clock::now() + milliseconds(2000);
      watch(c, EPOLLIN);
      return;
    }
    c.phase = Phase::reading;
    c.have_head = false;
    c.request = HttpRequest{};
    c.framing = Framing::none;
    c.head_only = false;
    c.scanned = 0;
    c.ready_at = Clock::now();
    watch(c, EPOLLIN);
    process(c);  // a request sent right behind the last one
  }

  // ------------------------------------------------------------ requests

  // Returns false when the connection was refused or dropped.
  bool parse_head(Conn& c, std::string_view head) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start <= head.size()) {
      std::size_t nl = head.find('\n', start);
      std::string_view line = head.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      lines.push_back(line);
      if (nl == std::string_view::npos) break;
      start = nl + 1;
    }
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    if (lines.empty()) {
      refuse(c, 400, "malformed request line");
      return false;
    }
    if (lines.size() - 1 > limits.max_header_lines) {
      refuse(c, 431, "too many header lines");
      return false;
    }
    const std::string_view request_line = lines[0];
    std::size_t sp1 = request_line.find(' ');
    std::size_t sp2 = sp1 == std::string_view::npos ? sp1 : request_line.find(' ', sp1 + 1);
    if (sp1 == std::string_view::npos || sp2 == std::string_view::npos ||
        request_line.find(' ', sp2 + 1) != std::string_view::npos) {
      refuse(c, 400, "malformed request line");
      return false;
    }
    std::string_view method = request_line.substr(0, sp1);
    std::string_view target = request_line.substr(sp1 + 1, sp2 - sp1 - 1);
    std::string_view version = request_line.substr(sp2 + 1);
    bool method_ok = !method.empty() && std::all_of(method.begin(), method.end(), is_tchar);
    bool target_ok = !target.empty() && std::none_of(target.begin(), target.end(), [](char ch) {
      return static_cast<unsigned char>(ch) <= 0x20 || ch == 0x7f;
    });
    if (!method_ok || !target_ok) {
      refuse(c, 400, "malformed request line");
      return false;
    }
    if (version != "HTTP/1.1" && version != "HTTP/1.0") {
      refuse(c, 505, "unsupported HTTP version");
      return false;
    }
    HttpRequest& req = c.request;
    req.method = std::string(method);
    req.target = std::string(target);
    for (std::size_t i = 1; i < lines.size(); ++i) {
      std::string_view line = lines[i];
      std::size_t colon = line.find(':');
      if (line.empty() || line[0] == ' ' || line[0] == '\t' || colon == std::string_view::npos ||
          colon == 0) {
        refuse(c, 400, "malformed header line");
        return false;
      }
      std::string_view name = line.substr(0, colon);
      std::string_view value = line.substr(colon + 1);
      bool bad_value = std::any_of(value.begin(), value.end(), [](char ch) {
        unsigned char u = static_cast<unsigned char>(ch);
        return (u < 0x20 && ch != '\t') || u == 0x7f;
      });
      if (!std::all_of(name.begin(), name.end(), is_tchar) || bad_value) {
        refuse(c, 400, "malformed header line");
        return false;
      }
      // The one conventional separator after the colon is not part of the
      // value; anything more is, so "Authorization:  Bearer x" keeps its space.
      if (!value.empty() && (value[0] == ' ' || value[0] == '\t')) value.remove_prefix(1);
      req.headers.emplace_back(std::string(name), std::string(value));
    }

    c.head_only = req.method == "HEAD";
    if (version == "HTTP/1.0") c.close_after = true;
    if (const std::string* conn = req.header("Connection")) {
      std::string v;
      for (char ch : *conn) v.push_back(lower(ch));
      if (v.find("close") != std::string::npos) c.close_after = true;
    }

    // Framing. Conflicting or ambiguous lengths are refused rather than
    // guessed, so two readers can never see different requests.
    const std::size_t te_count = req.header_count("Transfer-Encoding");
    const std::size_t cl_count = req.header_count("Content-Length");
    if (te_count > 0 && cl_count > 0) {
      refuse(c, 400, "both Content-Length and Transfer-Encoding");
      return false;
    }
    if (te_count > 1) {
      refuse(c, 400, "repeated Transfer-Encoding");
      return false;
    }
    std::size_t length = 0;
    if (te_count == 1) {
      if (!iequals(trim_ows(*req.header("Transfer-Encoding")), "chunked")) {
        refuse(c, 501, "unsupported transfer encoding");
        return false;
      }
      c.framing = Framing::chunked;
      c.chunk = Chunk::size_line;
      c.trailer_lines = 0;
    } else if (cl_count > 0) {
      std::string_view first;
      for (const auto& [key, value] : req.headers) {
        if (!iequals(key, "Content-Length")) continue;
        std::string_view v = trim_ows(value);
        if (v.empty() || v.size() > 18 || !std::all_of(v.begin(), v.end(), [](char ch) {
              return ch >= '0' && ch <= '9';
            })) {
          refuse(c, 400, "malformed Content-Length");
          return false;
        }
        if (!first.empty() && v != first) {
          refuse(c, 400, "conflicting Content-Length");
          return false;
        }
        first = v;
      }
      length = std::stoull(std::string(first));
      c.framing = length > 0 ? Framing::length : Framing::none;
      c.body_left = length;
    }

    const bool has_body = c.framing != Framing::none;
    if (std::optional<HttpResponse> refused = admit(req)) {
      // The body of a refused request is never read; the connection closes
      // so it cannot be taken for the next request.
      send_reply(c, *refused, has_body);
      return false;
    }
    if (length > limits.max_body) {
      refuse(c, 413, "request body too large");
      return false;
    }
    if (has_body) {
      req.body.reserve(std::min<std::size_t>(length, 1 << 20));
      const std::string* expect = req.header("Expect");
      if (expect != nullptr && iequals(trim_ows(*expect), "100-continue")) {
        static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
        // Tiny and on an empty send buffer; a client that misses it sends
        // its body after its own short wait anyway.
        (void)::send(c.fd, kContinue.data(), kContinue.size(), MSG_NOSIGNAL);
      }
    }
    return true;
  }

  // Finds the end of the header section; returns its length including the
  // blank line, or 0 while it is not complete.
  std::size_t head_end(Conn& c) {
    std::size_t from = c.scanned > 0 ? c.scanned - 1 : 0;
    for (std::size_t i = from; i < c.in.size(); ++i) {
      if (c.in[i] != '\n') continue;
      if (i + 1 < c.in.size() && c.in[i + 1] == '\n') return i + 2;
      if (i + 2 < c.in.size() && c.in[i + 1] == '\r' && c.in[i + 2] == '\n') return i + 3;
    }
    c.scanned = c.in.size() > 2 ? c.in.size() - 2 : 0;
    return 0;
  }

  // Reads a chunked body from `in`. Returns 1 when complete, 0 for more
  // bytes, -1 when the connection was refused.
  int read_chunked(Conn& c) {
    for (;;) {
      switch (c.chunk) {
        case Chunk::size_line: {
          std::size_t nl = c.in.find('\n');
          if (nl == std::string::npos) {
            if (c.in.size() > 1024) {
              refuse(c, 400, "malformed chunk");
              return -1;
            }
            return 0;
          }
          std::string_view line(c.in.data(), nl);
          if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
          line = line.substr(0, line.find(';'));
          line = trim_ows(line);
          std::size_t size = 0;
          bool ok = !line.empty() && line.size() <= 15;
          for (char ch : line) {
            int d = (ch >= '0' && ch <= '9') ? ch - '0'
                    : (lower(ch) >= 'a' && lower(ch) <= 'f') ? lower(ch) - 'a' + 10 : -1;
            if (d < 0) ok = false;
            else size = size * 16 + static_cast<std::size_t>(d);
          }
          if (!ok) {
            refuse(c, 400, "malformed chunk");
            return -1;
          }
          c.in.erase(0, nl + 1);
          if (size == 0) {
            c.chunk = Chunk::trailer;
          } else if (size > limits.max_body - c.request.body.size()) {
            refuse(c, 413, "request body too large");
            return -1;
          } else {
            c.body_left = size;
            c.chunk = Chunk::data;
          }
          break;
        }
        case Chunk::data: {
          std::size_t take = std::min(c.body_left, c.in.size());
          c.request.body.append(c.in, 0, take);
          c.in.erase(0, take);
          c.body_left -= take;
          if (c.body_left > 0) return 0;
          c.chunk = Chunk::data_end;
          break;
        }
        case Chunk::data_end: {
          if (c.in.size() >= 1 && c.in[0] == '\n') {
            c.in.erase(0, 1);
          } else if (c.in.size() >= 2 && c.in[0] == '\r' && c.in[1] == '\n') {
            c.in.erase(0, 2);
          } else if (c.in.size() >= 2 || (c.in.size() == 1 && c.in[0] != '\r')) {
            refuse(c, 400, "malformed chunk");
            return -1;
          } else {
            return 0;
          }
          c.chunk = Chunk::size_line;
          break;
        }
        case Chunk::trailer: {
          std::size_t nl = c.in.find('\n');
          if (nl == std::string::npos) {
            if (c.in.size() > limits.max_header_bytes) {
              refuse(c, 431, "request header fields too large");
              return -1;
            }
            return 0;
          }
          const bool blank = nl == 0 || (nl == 1 && c.in[0] == '\r');
          c.in.erase(0, nl + 1);
          if (blank) return 1;
          if (++c.trailer_lines > limits.max_header_lines) {
            refuse(c, 431, "too many header lines");
            return -1;
          }
          break;
        }
      }
    }
  }

  // Moves a connection's buffered bytes on as far as they go.
  void process(Conn& c) {
    if (c.phase != Phase::reading) return;
    if (!c.have_head) {
      // Blank lines before a request are allowed and skipped.
      std::size_t skip = 0;
      while (skip < c.in.size() && (c.in[skip] == '\r' || c.in[skip] == '\n')) ++skip;
      if (skip > 0) {
        c.in.erase(0, skip);
        c.scanned = 0;
      }
      if (c.in.empty()) return;
      std::size_t end = head_end(c);
      if (end == 0) {
        if (c.in.size() > limits.max_header_bytes) refuse(c, 431, "request header fields too large");
        return;
      }
      if (end > limits.max_header_bytes + 4) {
        refuse(c, 431, "request header fields too large");
        return;
      }
      std::string head = c.in.substr(0, end);
      c.in.erase(0, end);
      c.scanned = 0;
      c.have_head = true;
      if (!parse_head(c, head)) return;
    }
    if (c.framing == Framing::length) {
      std::size_t take = std::min(c.body_left, c.in.size());
      c.request.body.append(c.in, 0, take);
      c.in.erase(0, take);
      c.body_left -= take;
      if (c.body_left > 0) return;
    } else if (c.framing == Framing::chunked) {
      int state = read_chunked(c);
      if (state <= 0) return;
    }
    // Complete: hand it over and stop reading until the reply is out.
    c.phase = Phase::waiting;
    watch(c, 0);
    {
      std::lock_guard<std::mutex> lock(queue_mutex);
      pending.emplace_back(c.id, std::move(c.request));
    }
    c.request = HttpRequest{};
    queue_cond.notify_one();
  }

  void on_readable(Conn& c) {
    char buf[65536];
    ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) return;
      drop(c);
      return;
    }
    if (n == 0) {
      drop(c);
      return;
    }
    if (c.phase == Phase::draining) return;  // discarded
    c.in.append(buf, static_cast<std::size_t>(n));
    process(c);
  }

  void on_event(int fd, std::uint32_t events) {
    auto it = by_fd.find(fd);
    if (it == by_fd.end()) return;
    Conn& c = conns.at(it->second);
    if (c.phase == Phase::waiting) {
      // The peer went away while its request is being answered: stop
      // watching and close once the answer comes back.
      if (events & (EPOLLHUP | EPOLLERR)) {
        c.dead = true;
        ::epoll_ctl(epoll_fd, EPOLL_CTL_DEL, c.fd, nullptr);
      }
      return;
    }
    if (c.phase == Phase::writing) {
      if (events & (EPOLLERR | EPOLLHUP)) {
        drop(c);
        return;
      }
      if (events & EPOLLOUT) flush(c);
      return;
    }
    if (events & (EPOLLIN | EPOLLHUP | EPOLLERR)) on_readable(c);
  }

  void deliver_answers() {
    std::uint64_t count = 0;
    (void)::read(wake_fd, &count, sizeof count);
    std::deque<Answered> ready;
    {
      std::lock_guard<std::mutex> lock(queue_mutex);
      ready.swap(answered);
    }
    for (Answered& a : ready) {
      auto it = conns.find(a.id);
      if (it == conns.end()) continue;
      Conn& c = it->second;
      if (c.dead) {
        ::close(c.fd);
        by_fd.erase(c.fd);
        conns.erase(it);
        continue;
      }
      send_reply(c, a.response, false);
    }
  }

  // Closes connections past their deadlines; returns the wait until the
  // next one (milliseconds, at most one second).
  int expire() {
    const auto now = Clock::now();
    auto next = now + milliseconds(1000);
    if (accept_paused) {
      if (now >= accept_resume) resume_accept();
      else next = std::min(next, accept_resume);
    }
    std::vector<std::uint64_t> late;
    for (auto& [id, c] : conns) {
      Clock::time_point due;
      switch (c.phase) {
        case Phase::waiting: continue;
        case Phase::reading:
          due = c.ready_at + milliseconds(c.have_head ? limits.request_ms : limits.header_ms);
          break;
        case Phase::writing:
        case Phase::draining: due = c.deadline; break;
      }
      if (due <= now) late.push_back(id);
      else next = std::min(next, due);
    }
    for (std::uint64_t id : late) drop(conns.at(id));
    auto wait = std::chrono::duration_cast<milliseconds>(next - now).count() + 1;
    return static_cast<int>(std::clamp<long long>(wait, 0, 1000));
  }

  void loop() {
    name_thread(thread_name.c_str());
    epoll_event events[64];
    while (!stopping.load()) {
      int timeout = expire();
      int n = ::epoll_wait(epoll_fd, events, 64, timeout);
      if (n < 0) {
        if (errno == EINTR) continue;
        break;
      }
      for (int i = 0; i < n && !stopping.load(); ++i) {
        const int fd = events[i].data.fd;
        if (fd == listen_fd) accept_all();
        else if (fd == wake_fd) deliver_answers();
        else on_event(fd, events[i].events);
      }
    }
  }

  void answer_loop() {
    name_thread(thread_name.c_str());
    for (;;) {
      std::pair<std::uint64_t, HttpRequest> job;
      {
        std::unique_lock<std::mutex> lock(queue_mutex);
        queue_cond.wait(lock, [&] { return answer_stop || !pending.empty(); });
        if (answer_stop) return;
        job = std::move(pending.front());
        pending.pop_front();
      }
      HttpResponse reply = answer(job.second);
      {
        std::lock_guard<std::mutex> lock(queue_mutex);
        answered.push_back(Answered{job.first, std::move(reply)});
      }
      std::uint64_t one = 1;
      (void)::write(wake_fd, &one, sizeof one);
    }
  }
};

HttpServer::HttpServer(HttpLimits limits, Admit admit, Answer answer, HttpErrorBody error_body)
    : impl_(std::make_unique<Impl>(limits, std::move(admit), std::move(answer), std::move(error_body))) {}

HttpServer::~HttpServer() { stop(); }

Status HttpServer::bind(std::uint16_t port) {
  Impl& s = *impl_;
  auto os_error = [](int err) { return fail(std::strerror(err)); };
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return os_error(errno);
  // Address reuse only: a port another socket listens on stays taken
  // (SO_REUSEPORT would let a second listener share it).
  int yes = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    int err = errno;
    ::close(fd);
    return os_error(err);
  }
  s.listen_fd = fd;
  return {};
}

Status HttpServer::start(const char* thread_name) {
  Impl& s = *impl_;
  if (s.listen_fd < 0) return fail("not bound");
  s.thread_name = thread_name;
  if (::listen(s.listen_fd, std::max(s.limits.backlog, 64)) != 0) return fail(std::strerror(errno));
  s.epoll_fd = ::epoll_create1(EPOLL_CLOEXEC);
  s.wake_fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (s.epoll_fd < 0 || s.wake_fd < 0) return fail(std::strerror(errno));
  for (int fd : {s.listen_fd, s.wake_fd}) {
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = fd;
    if (::epoll_ctl(s.epoll_fd, EPOLL_CTL_ADD, fd, &ev) != 0) return fail(std::strerror(errno));
  }
  try {
    s.answer_thread = std::thread([&s] { s.answer_loop(); });
    s.loop_thread = std::thread([&s] { s.loop(); });
  } catch (const std::system_error& e) {
    stop();
    return fail(e.what());
  }
  return {};
}

void HttpServer::stop() {
  if (!impl_) return;
  Impl& s = *impl_;
  s.stopping = true;
  if (s.wake_fd >= 0) {
    std::uint64_t one = 1;
    (void)::write(s.wake_fd, &one, sizeof one);
  }
  if (s.loop_thread.joinable()) s.loop_thread.join();
  {
    std::lock_guard<std::mutex> lock(s.queue_mutex);
    s.answer_stop = true;
  }
  s.queue_cond.notify_all();
  if (s.answer_thread.joinable()) s.answer_thread.join();
  s.close_all();
}

}  // namespace vornell
