#include "engine/runtime/http_server.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <limits>
#include <mutex>
#include <thread>
#include <unordered_map>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/basic_parser.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>

namespace vornell {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
using tcp = net::ip::tcp;
using beast::error_code;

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

std::string_view trim_blanks(std::string_view v) {
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
  return v;
}

// Sets a thread's name; Linux allows 15 characters.
void name_thread(const char* name) { pthread_setname_np(pthread_self(), name); }

// A status and sentence the server answers with by itself.
struct Refusal {
  int status = 400;
  std::string sentence;
};

// Beast's reader, collecting one request into an HttpRequest. It also keeps
// what Beast's own header values leave out: white space after the one
// conventional separator stays part of the value (so "Authorization:  Bearer
// x" is not taken for "Bearer x"), folded lines are refused rather than
// joined, and the header lines are counted.
class RequestReader final : public http::basic_parser<true> {
 public:
  RequestReader(const beast::flat_buffer& input, std::size_t max_lines)
      : input_(input), max_lines_(max_lines) {}

  HttpRequest request;
  std::optional<Refusal> refusal;  // set when this reader stopped the parse
  bool saw_content_length = false;
  int version = 0;  // 10 or 11

 private:
  // True when `text` lies inside the bytes being parsed, that is, Beast gave
  // a view of the input rather than a value it joined from folded lines.
  bool in_input(std::string_view text) const {
    const auto data = input_.data();
    const auto lo = reinterpret_cast<std::uintptr_t>(data.data());
    const auto at = reinterpret_cast<std::uintptr_t>(text.data());
    return at >= lo && at + text.size() <= lo + data.size();
  }

  void stop(error_code& ec, int status, std::string sentence) {
    refusal = Refusal{status, std::move(sentence)};
    ec = http::error::bad_field;
  }

  void on_request_impl(http::verb, beast::string_view method, beast::string_view target, int v,
                       error_code&) override {
    version = v;
    request.method = std::string(method);
    request.target = std::string(target);
  }

  void on_response_impl(int, beast::string_view, int, error_code& ec) override {
    ec = http::error::bad_status;
  }

  void on_field_impl(http::field, beast::string_view name, beast::string_view value,
                     error_code& ec) override {
    if (++lines_ > max_lines_) return stop(ec, 431, "too many header lines");
    if (header_done_) return;  // trailer lines are counted, not kept
    // Bytes from the colon to the value Beast found: only blanks on the same
    // line, or the line was folded.
    const char* colon = name.data() + name.size();
    const std::string_view value_view(value.data(), value.size());
    if (!in_input(value_view) || value.data() <= colon) return stop(ec, 400, "malformed header line");
    std::string_view gap(colon + 1, static_cast<std::size_t>(value.data() - colon - 1));
    if (gap.find_first_not_of(" \t") != std::string_view::npos) return stop(ec, 400, "malformed header line");
    if (!gap.empty()) gap.remove_prefix(1);
    std::string kept(gap);
    kept.append(value.data(), value.size());
    if (iequals(std::string_view(name.data(), name.size()), "Content-Length")) saw_content_length = true;
    request.headers.emplace_back(std::string(name), std::move(kept));
  }

  void on_header_impl(error_code&) override {
    header_done_ = true;
    lines_ = 0;
  }

  void on_body_init_impl(const boost::optional<std::uint64_t>& length, error_code&) override {
    if (length) request.body.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(*length, 1 << 20)));
  }

  std::size_t on_body_impl(beast::string_view body, error_code&) override {
    request.body.append(body.data(), body.size());
    return body.size();
  }

  void on_chunk_header_impl(std::uint64_t, beast::string_view, error_code&) override {}

  std::size_t on_chunk_body_impl(std::uint64_t, beast::string_view body, error_code&) override {
    request.body.append(body.data(), body.size());
    return body.size();
  }

  void on_finish_impl(error_code&) override {}

  const beast::flat_buffer& input_;
  const std::size_t max_lines_;
  std::size_t lines_ = 0;
  bool header_done_ = false;
};

// What the client is told when Beast refuses the bytes it was sent.
Refusal refusal_for(const error_code& ec, const RequestReader& reader) {
  if (reader.refusal) return *reader.refusal;
  if (ec == http::error::header_limit) return {431, "request header fields too large"};
  if (ec == http::error::body_limit) return {413, "request body too large"};
  if (ec == http::error::bad_method || ec == http::error::bad_target) return {400, "malformed request line"};
  if (ec == http::error::bad_version) return {505, "unsupported HTTP version"};
  if (ec == http::error::bad_content_length) {
    if (reader.chunked()) return {400, "both Content-Length and Transfer-Encoding"};
    if (reader.saw_content_length) return {400, "conflicting Content-Length"};
    return {400, "malformed Content-Length"};
  }
  if (ec == http::error::bad_transfer_encoding) {
    if (reader.saw_content_length) return {400, "both Content-Length and Transfer-Encoding"};
    return {400, "repeated Transfer-Encoding"};
  }
  if (ec == http::error::bad_chunk || ec == http::error::bad_chunk_extension) return {400, "malformed chunk"};
  if (ec == http::error::bad_field || ec == http::error::bad_value || ec == http::error::bad_obs_fold) {
    return {400, "malformed header line"};
  }
  return {400, "malformed request"};
}

// Errors that mean the peer or a deadline ended the connection: nothing is
// sent back.
bool connection_gone(const error_code& ec) {
  return ec == http::error::end_of_stream || ec == http::error::partial_message || ec == beast::error::timeout ||
         ec == net::error::operation_aborted || ec == net::error::eof || ec == net::error::connection_reset ||
         ec == net::error::broken_pipe || ec == net::error::bad_descriptor;
}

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
  // reading: waiting for or receiving a request; waiting: handed to the
  // answering thread; writing: sending a reply; draining: reply sent,
  // discarding what the client still sends before the close.
  enum class Phase { reading, waiting, writing, draining };

  struct Conn : std::enable_shared_from_this<Conn> {
    Conn(Impl& s, tcp::socket socket, std::uint64_t n) : server(s), stream(std::move(socket)), id(n) {}

    Impl& server;
    beast::tcp_stream stream;
    beast::flat_buffer input;
    std::optional<RequestReader> reader;
    std::uint64_t id;
    Phase phase = Phase::reading;
    bool head_only = false;
    bool close_after = false;
    bool closed = false;
    Clock::time_point ready_at{};  // start of the current request's deadlines
    std::optional<http::response<http::string_body>> reply;
    std::optional<http::response<http::empty_body>> go_on;  // "100 Continue"
    char discard[4096];

    // ---------------------------------------------------------- requests

    void next_request() {
      phase = Phase::reading;
      head_only = false;
      ready_at = Clock::now();
      reader.emplace(input, server.limits.max_header_lines);
      reader->header_limit(static_cast<std::uint32_t>(std::min<std::size_t>(server.limits.max_header_bytes, UINT32_MAX)));
      // The body's size is judged after the request was admitted, so a
      // refused request gets its refusal whatever length it claims. (No
      // limit here is the largest one: Beast takes an empty limit as zero
      // when it checks a declared length.)
      reader->body_limit(std::numeric_limits<std::uint64_t>::max());
      stream.expires_at(ready_at + milliseconds(server.limits.header_ms));
      await_start();
    }

    // Blank lines before a request are allowed and skipped; Beast expects
    // the request line first.
    void await_start() {
      std::size_t blank = 0;
      const auto data = input.data();
      const char* bytes = static_cast<const char*>(data.data());
      while (blank < data.size() && (bytes[blank] == '\r' || bytes[blank] == '\n')) ++blank;
      input.consume(blank);
      if (input.size() > 0) return read_head();
      stream.async_read_some(input.prepare(4096), [self = shared_from_this()](error_code ec, std::size_t n) {
        if (self->closed) return;
        if (ec) return self->close();
        self->input.commit(n);
        self->await_start();
      });
    }

    void read_head() {
      http::async_read_header(stream, input, *reader, [self = shared_from_this()](error_code ec, std::size_t) {
        if (self->closed) return;
        if (ec) return self->fail(ec);
        self->on_head();
      });
    }

    void on_head() {
      RequestReader& r = *reader;
      HttpRequest& req = r.request;
      head_only = req.method == "HEAD";
      if (r.version != 11 || !r.keep_alive()) close_after = true;
      // A length Beast does not understand would leave the body to be read
      // as the next request.
      if (req.header_count("Transfer-Encoding") > 0 && !r.chunked()) {
        return refuse({501, "unsupported transfer encoding"});
      }
      const std::uint64_t length = r.content_length().value_or(0);
      const bool has_body = r.chunked() || length > 0;
      if (std::optional<HttpResponse> refused = server.admit(req)) {
        // The body of a refused request is never read; the connection closes
        // so it cannot be taken for the next request.
        return send(*refused, has_body);
      }
      if (length > server.limits.max_body) return refuse({413, "request body too large"});
      r.body_limit(server.limits.max_body);
      stream.expires_at(ready_at + milliseconds(server.limits.request_ms));
      if (r.is_done()) return hand_over();
      const std::string* expect = req.header("Expect");
      if (expect != nullptr && iequals(trim_blanks(*expect), "100-continue")) {
        go_on.emplace(http::status::continue_, 11);
        http::async_write(stream, *go_on, [self = shared_from_this()](error_code ec, std::size_t) {
          if (self->closed) return;
          if (ec) return self->close();
          self->read_body();
        });
        return;
      }
      read_body();
    }

    void read_body() {
      http::async_read(stream, input, *reader, [self = shared_from_this()](error_code ec, std::size_t) {
        if (self->closed) return;
        if (ec) return self->fail(ec);
        self->hand_over();
      });
    }

    // Complete: queue it for the answering thread and read nothing more
    // until the reply is out.
    void hand_over() {
      phase = Phase::waiting;
      stream.expires_never();
      server.enqueue(id, std::move(reader->request));
      reader.reset();
    }

    void fail(const error_code& ec) {
      if (connection_gone(ec)) return close();
      refuse(refusal_for(ec, *reader));
    }

    // ---------------------------------------------------------- replies

    // A refusal of the server's own (malformed or oversized requests); the
    // connection cannot be trusted any more and closes after the reply.
    void refuse(const Refusal& why) {
      HttpResponse r;
      r.status = why.status;
      r.body = server.error_body(why.status, why.sentence);
      send(r, true);
    }

    void send(const HttpResponse& r, bool close) {
      close_after = close_after || close;
      reader.reset();
      phase = Phase::writing;
      reply.emplace(static_cast<http::status>(r.status), 11);
      reply->set(http::field::content_type, r.content_type);
      reply->content_length(r.body.size());
      if (!head_only) reply->body() = r.body;
      reply->keep_alive(!close_after);
      stream.expires_after(milliseconds(server.limits.write_ms));
      http::async_write(stream, *reply, [self = shared_from_this()](error_code ec, std::size_t) {
        if (self->closed) return;
        self->reply.reset();
        if (ec) return self->close();
        if (self->close_after) return self->drain();
        self->next_request();  // a request sent right behind the last one is already buffered
      });
    }

    // Half-closes and reads what the client still sends, so an unread
    // request body does not turn into a reset that loses the reply.
    void drain() {
      if (phase != Phase::draining) {
        phase = Phase::draining;
        ready_at = Clock::now();
        error_code ignored;
        stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
        stream.expires_after(milliseconds(2000));
      }
      stream.async_read_some(net::buffer(discard), [self = shared_from_this()](error_code ec, std::size_t) {
        if (self->closed) return;
        if (ec) return self->close();
        self->drain();
      });
    }

    void close() {
      if (closed) return;
      closed = true;
      error_code ignored;
      stream.socket().close(ignored);
      const std::uint64_t key = id;
      server.conns.erase(key);  // may drop the last owner: touch no member after this
    }
  };

  Impl(HttpLimits l, Admit a, Answer an, HttpErrorBody e)
      : limits(l), admit(std::move(a)), answer(std::move(an)), error_body(std::move(e)) {}

  HttpLimits limits;
  Admit admit;
  Answer answer;
  HttpErrorBody error_body;

  // Declared first so it goes last: handlers it still holds own connections.
  net::io_context io{1};
  tcp::acceptor acceptor{io};
  net::steady_timer accept_rest{io};
  std::unordered_map<std::uint64_t, std::shared_ptr<Conn>> conns;
  std::uint64_t next_id = 1;
  std::thread io_thread;
  std::thread answer_thread;
  std::string thread_name = "http";
  bool stopped = false;

  // Requests waiting for the answering thread.
  std::mutex queue_mutex;
  std::condition_variable queue_cond;
  std::deque<std::pair<std::uint64_t, HttpRequest>> pending;
  bool answer_stop = false;

  // ------------------------------------------------------------ accepting

  // The longest-waiting connection that is not being answered, for making
  // room.
  Conn* oldest_idle() {
    Conn* best = nullptr;
    for (auto& [id, c] : conns) {
      if (c->phase != Phase::reading && c->phase != Phase::draining) continue;
      if (best == nullptr || c->ready_at < best->ready_at) best = c.get();
    }
    return best;
  }

  // Accepts with accept4 so the socket is close-on-exec from its first
  // moment: a child process started meanwhile must not keep the port.
  void accept_next() {
    acceptor.async_wait(tcp::acceptor::wait_read, [this](error_code ec) {
      if (ec == net::error::operation_aborted || !acceptor.is_open()) return;
      accept_ready();
      accept_next_or_rest();
    });
  }

  bool resting = false;
  void accept_next_or_rest() {
    if (resting) {
      accept_rest.expires_after(milliseconds(100));
      accept_rest.async_wait([this](error_code ec) {
        if (ec) return;
        resting = false;
        accept_next();
      });
      return;
    }
    accept_next();
  }

  void accept_ready() {
    for (;;) {
      int fd = ::accept4(acceptor.native_handle(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
          // Out of descriptors: make room by closing the longest-waiting
          // idle client; with none, rest the listener for a moment.
          if (Conn* old = oldest_idle()) {
            old->close();
            continue;
          }
          resting = true;
        }
        return;
      }
      if (conns.size() >= limits.max_connections) {
        if (Conn* old = oldest_idle()) {
          old->close();
        } else {
          ::close(fd);
          continue;
        }
      }
      tcp::socket socket(io);
      error_code ec;
      socket.assign(tcp::v4(), fd, ec);
      if (ec) {
        ::close(fd);
        continue;
      }
      socket.set_option(tcp::no_delay(true), ec);
      auto conn = std::make_shared<Conn>(*this, std::move(socket), next_id++);
      conns.emplace(conn->id, conn);
      conn->next_request();
    }
  }

  // ------------------------------------------------------------ answering

  void enqueue(std::uint64_t id, HttpRequest request) {
    {
      std::lock_guard<std::mutex> lock(queue_mutex);
      pending.emplace_back(id, std::move(request));
    }
    queue_cond.notify_one();
  }

  void deliver(std::uint64_t id, HttpResponse response) {
    auto it = conns.find(id);
    if (it == conns.end()) return;  // the client went away meanwhile
    std::shared_ptr<Conn> c = it->second;
    c->send(response, false);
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
      net::post(io, [this, id = job.first, reply = std::move(reply)]() mutable { deliver(id, std::move(reply)); });
    }
  }

  void io_loop() {
    name_thread(thread_name.c_str());
    io.run();
  }
};

HttpServer::HttpServer(HttpLimits limits, Admit admit, Answer answer, HttpErrorBody error_body)
    : impl_(std::make_unique<Impl>(limits, std::move(admit), std::move(answer), std::move(error_body))) {}

HttpServer::~HttpServer() { stop(); }

Status HttpServer::bind(std::uint16_t port) {
  Impl& s = *impl_;
  // Close-on-exec from the start, like every socket of the server.
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return fail(std::strerror(errno));
  error_code ec;
  s.acceptor.assign(tcp::v4(), fd, ec);
  if (ec) {
    ::close(fd);
    return fail(ec.message());
  }
  // Address reuse only: a port another socket listens on stays taken
  // (SO_REUSEPORT would let a second listener share it).
  s.acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  s.acceptor.bind(tcp::endpoint(net::ip::address_v4::loopback(), port), ec);
  if (ec) {
    error_code ignored;
    s.acceptor.close(ignored);
    return fail(ec.message());
  }
  return {};
}

Status HttpServer::start(const char* thread_name) {
  Impl& s = *impl_;
  if (!s.acceptor.is_open()) return fail("not bound");
  s.thread_name = thread_name;
  error_code ec;
  s.acceptor.listen(std::max(s.limits.backlog, 64), ec);
  if (ec) return fail(ec.message());
  s.accept_next();
  try {
    s.answer_thread = std::thread([&s] { s.answer_loop(); });
    s.io_thread = std::thread([&s] { s.io_loop(); });
  } catch (const std::system_error& e) {
    stop();
    return fail(e.what());
  }
  return {};
}

void HttpServer::stop() {
  if (!impl_) return;
  Impl& s = *impl_;
  if (s.stopped) return;
  s.stopped = true;
  s.io.stop();
  if (s.io_thread.joinable()) s.io_thread.join();
  {
    std::lock_guard<std::mutex> lock(s.queue_mutex);
    s.answer_stop = true;
  }
  s.queue_cond.notify_all();
  if (s.answer_thread.joinable()) s.answer_thread.join();
  // Nothing runs the connections any more: close them here. Handlers still
  // queued in the context are dropped with it.
  error_code ignored;
  s.acceptor.close(ignored);
  for (auto& [id, c] : s.conns) {
    c->closed = true;
    c->stream.socket().close(ignored);
  }
  s.conns.clear();
}

}  // namespace vornell
