// fetch_url: local files and HTTP(S) downloads into memory.
#include <curl/curl.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <cstring>
#include <fstream>
#include <mutex>

#include "engine/sounds/online/catalog.h"

namespace vornell {

namespace {

struct Transfer {
  std::string body;
  std::uint64_t total = 0;
  std::uint64_t max_bytes = 0;
  const FetchProgress* progress = nullptr;
  const std::atomic<bool>* cancel = nullptr;
  bool too_large = false;
  bool body_started = false;
};

// A content-length value: visible ASCII, an optional "+", decimal digits.
std::uint64_t parse_length(std::string_view v) {
  while (!v.empty() && (v.back() == '\r' || v.back() == '\n' || v.back() == ' ')) v.remove_suffix(1);
  while (!v.empty() && v.front() == ' ') v.remove_prefix(1);
  if (!v.empty() && v.front() == '+') v.remove_prefix(1);
  if (v.empty() || v.size() > 20) return 0;
  std::uint64_t n = 0;
  for (char c : v) {
    if (c < '0' || c > '9') return 0;
    std::uint64_t next = n * 10 + static_cast<std::uint64_t>(c - '0');
    if (next / 10 != n) return 0;
    n = next;
  }
  return n;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  Transfer& t = *static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  constexpr std::string_view kKey = "content-length:";
  if (line.size() > kKey.size()) {
    bool match = true;
    for (std::size_t i = 0; i < kKey.size() && match; ++i)
      match = std::tolower(static_cast<unsigned char>(line[i])) == kKey[i];
    if (match) t.total = parse_length(line.substr(kKey.size()));
  }
  return size * count;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  Transfer& t = *static_cast<Transfer*>(user);
  std::size_t n = size * count;
  if (!t.body_started && t.total > 0) {
    // Room for the announced length at once, never more than the cap allows.
    try {
      t.body.reserve(static_cast<std::size_t>(std::min(t.total, t.max_bytes)));
    } catch (const std::bad_alloc&) {
      // The buffer grows as the data arrives instead.
    }
  }
  t.body_started = true;
  if (t.body.size() + n > t.max_bytes) {
    t.too_large = true;
    return 0;  // ends the transfer
  }
  t.body.append(data, n);
  if (t.progress && *t.progress) (*t.progress)(t.body.size(), t.total);
  return n;
}

int on_xfer(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  Transfer& t = *static_cast<Transfer*>(user);
  return t.cancel && t.cancel->load() ? 1 : 0;
}

void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string limit_text(std::uint64_t bytes) {
  return "the file is larger than the " + std::to_string(bytes >> 20) + " MB limit";
}

}  // namespace

Result<std::string> fetch_url(const std::string& url, const FetchProgress& progress, const FetchOptions& options) {
  if (url.size() >= 7 && url.compare(0, 7, "file://") == 0) {
    std::string path = url.substr(7);
    std::ifstream in(path, std::ios::binary);
    if (!in) return fail("cannot read " + path + ": " + std::strerror(errno));
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return fail("cannot read " + path + ": " + std::strerror(errno));
    if (bytes.size() > options.max_bytes) return fail("download interrupted: " + limit_text(options.max_bytes));
    if (progress) progress(bytes.size(), bytes.size());
    return bytes;
  }
  const bool http = url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0;
  if (!http) return fail("not a URL: " + url);
  init_curl_once();
  CURL* curl = curl_easy_init();
  if (!curl) return fail("download failed (" + url + "): the HTTP client could not start");
  Transfer t;
  t.max_bytes = options.max_bytes;
  t.progress = &progress;
  t.cancel = options.cancel;
  char error[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 10L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 600L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_xfer);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t);
  CURLcode code = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(curl);
  auto reason = [&] { return error[0] ? std::string(error) : std::string(curl_easy_strerror(code)); };
  if (t.too_large) return fail("download interrupted: " + limit_text(options.max_bytes));
  if (code != CURLE_OK) {
    if (t.body_started) return fail("download interrupted: " + reason());
    return fail("download failed (" + url + "): " + reason());
  }
  // A redirect left unfollowed or an informational answer is no body either.
  if (status < 200 || status > 299) return fail("download failed (" + url + "): HTTP status " + std::to_string(status));
  return std::move(t.body);
}

}  // namespace vornell
