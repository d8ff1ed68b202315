#pragma once
// A small HTTP/1.1 server for the loopback control port, on Boost.Beast. One
// thread runs every connection asynchronously, so a silent or slow client
// only costs a socket; complete requests are answered one at a time on a
// second thread. Every request has a deadline
// for its header section and one for the whole request, and its header
// section is capped in size and in number of lines.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/core/result.h"

namespace vornell {

struct HttpRequest {
  std::string method;
  std::string target;  // exactly as sent
  // Header lines in the order sent: the name as written and the value after
  // the colon, with at most one separating space or tab removed in front
  // (more stays part of the value) and trailing white space dropped.
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // The first header of that name (ASCII case ignored).
  const std::string* header(std::string_view name) const;
  std::size_t header_count(std::string_view name) const;
};

struct HttpResponse {
  int status = 200;
  std::string content_type = "application/json";
  std::string body;
};

struct HttpLimits {
  std::size_t max_body = 67108864;
  std::size_t max_header_bytes = 32 * 1024;
  std::size_t max_header_lines = 100;
  // From the moment a connection is ready for a request (accepted, or the
  // previous reply sent) until its header section is complete.
  int header_ms = 5000;
  // The whole request, headers and body.
  int request_ms = 30000;
  // Writing one reply.
  int write_ms = 10000;
  std::size_t max_connections = 512;
  int backlog = 128;
};

// Bodies each server answers when it refuses a request by itself (malformed,
// too large); the caller picks the text form.
using HttpErrorBody = std::function<std::string(int status, const std::string& reason)>;

class HttpServer {
 public:
  // Decides, once the header section is in, whether the request is read on:
  // nothing means read the body (if any) and hand it to `answer`; a reply
  // means send that and never read the body. Runs on the connection thread
  // and must not block.
  using Admit = std::function<std::optional<HttpResponse>(const HttpRequest& head)>;
  // Answers a complete request; runs on the answering thread, one request
  // at a time.
  using Answer = std::function<HttpResponse(const HttpRequest& request)>;

  HttpServer(HttpLimits limits, Admit admit, Answer answer, HttpErrorBody error_body);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Takes 127.0.0.1:port without accepting connections yet. Errors are the
  // operating system's text.
  Status bind(std::uint16_t port);
  // Starts accepting and serving; `thread_name` names both threads.
  Status start(const char* thread_name);
  // Stops accepting, closes every connection and joins the threads. A
  // request being answered is finished first.
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vornell
