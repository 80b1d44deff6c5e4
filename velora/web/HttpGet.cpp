#include "velora/web/HttpGet.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <mutex>

namespace velora {
namespace {

// A reply to a high-score request is a few bytes; this bounds what a
// misbehaving server can make the game hold.
constexpr std::size_t kKeepAtMost = 1 << 20;

struct Transfer {
  HttpGetResult result;
  const std::function<void()>* on_connect;
};

std::size_t KeepBytes(std::string& into, const char* data, std::size_t size) {
  if (into.size() < kKeepAtMost) into.append(data, std::min(size, kKeepAtMost - into.size()));
  return size;
}

extern "C" std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* user) {
  return KeepBytes(static_cast<Transfer*>(user)->result.header, data, size * count);
}

extern "C" std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* user) {
  return KeepBytes(static_cast<Transfer*>(user)->result.body, data, size * count);
}

extern "C" int OnConnected(void* user, char*, char*, int, int) {
  const auto* on_connect = static_cast<Transfer*>(user)->on_connect;
  if (*on_connect) (*on_connect)();
  return CURL_PREREQFUNC_OK;
}

HttpGetResult::Failure Classify(CURLcode code) {
  switch (code) {
    case CURLE_OK:
    case CURLE_GOT_NOTHING:          // accepted and closed: a reply with nothing in it
    case CURLE_WEIRD_SERVER_REPLY:   // not HTTP: a reply without a status line
      return HttpGetResult::Failure::kNone;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE:
      return HttpGetResult::Failure::kSocket;
    default:
      return HttpGetResult::Failure::kOther;
  }
}

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};

}  // namespace

HttpGetResult HttpGet(const std::string& address, std::chrono::milliseconds timeout,
                      const std::function<void()>& on_connect) {
  // libcurl's global set-up is not safe to race with other threads' use of it.
  static std::once_flag global_init;
  std::call_once(global_init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

  Transfer transfer{{}, &on_connect};
  const std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  if (!easy) {
    transfer.result.failure = HttpGetResult::Failure::kOther;
    transfer.result.error = "libcurl could not start a transfer";
    return transfer.result;
  }
  char error[CURL_ERROR_SIZE] = {};
  CURL* e = easy.get();
  curl_easy_setopt(e, CURLOPT_URL, address.c_str());
  curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(e, CURLOPT_PROXY, "");  // an empty proxy also overrides http_proxy and friends
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
  // A reply without a status line is taken in as a body with an empty header,
  // which the caller judges like any other reply that is not "200 OK".
  curl_easy_setopt(e, CURLOPT_HTTP09_ALLOWED, 1L);
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(e, CURLOPT_PREREQFUNCTION, OnConnected);
  curl_easy_setopt(e, CURLOPT_PREREQDATA, &transfer);

  const CURLcode code = curl_easy_perform(e);
  transfer.result.failure = Classify(code);
  if (transfer.result.failure != HttpGetResult::Failure::kNone) {
    transfer.result.error = error[0] != '\0' ? error : curl_easy_strerror(code);
  }
  return transfer.result;
}

}  // namespace velora
