#include "velora/web/HttpGet.h"

#include <curl/curl.h>
#include <dlfcn.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string>
#include <type_traits>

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

// libcurl, loaded when the first request is made rather than at start-up:
// with the libraries it pulls in (TLS, Kerberos, LDAP, ...) it would add
// tens of milliseconds and megabytes to every start of the game, while most
// games never send a score.
struct Curl {
  decltype(&curl_global_init) global_init = nullptr;
  decltype(&curl_easy_init) easy_init = nullptr;
  decltype(&curl_easy_setopt) easy_setopt = nullptr;
  decltype(&curl_easy_perform) easy_perform = nullptr;
  decltype(&curl_easy_cleanup) easy_cleanup = nullptr;
  decltype(&curl_easy_strerror) easy_strerror = nullptr;
  std::string error;  // why the library is unusable; empty when it loaded
};

// The library, loaded and set up once for the whole program (its global
// set-up is not safe to race with other threads' use of it).
const Curl& LoadCurl() {
  static const Curl curl = [] {
    Curl loaded;
    // The soname of libcurl's stable interface; the one the build compiled against.
    void* library = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
      loaded.error = std::string("libcurl could not be loaded: ") + ::dlerror();
      return loaded;
    }
    const auto find = [&](auto& function, const char* name) {
      function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(::dlsym(library, name));
      if (function == nullptr && loaded.error.empty()) loaded.error = std::string("libcurl lacks ") + name;
    };
    find(loaded.global_init, "curl_global_init");
    find(loaded.easy_init, "curl_easy_init");
    find(loaded.easy_setopt, "curl_easy_setopt");
    find(loaded.easy_perform, "curl_easy_perform");
    find(loaded.easy_cleanup, "curl_easy_cleanup");
    find(loaded.easy_strerror, "curl_easy_strerror");
    if (loaded.error.empty() && loaded.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
      loaded.error = "libcurl could not be set up";
    }
    return loaded;  // the library stays loaded for the rest of the program
  }();
  return curl;
}

}  // namespace

HttpGetResult HttpGet(const std::string& address, std::chrono::milliseconds timeout,
                      const std::function<void()>& on_connect) {
  Transfer transfer{{}, &on_connect};
  const Curl& curl = LoadCurl();
  if (!curl.error.empty()) {
    transfer.result.failure = HttpGetResult::Failure::kOther;
    transfer.result.error = curl.error;
    return transfer.result;
  }
  const auto cleanup = [&curl](CURL* easy) { curl.easy_cleanup(easy); };
  const std::unique_ptr<CURL, decltype(cleanup)> easy(curl.easy_init(), cleanup);
  if (!easy) {
    transfer.result.failure = HttpGetResult::Failure::kOther;
    transfer.result.error = "libcurl could not start a transfer";
    return transfer.result;
  }
  char error[CURL_ERROR_SIZE] = {};
  CURL* e = easy.get();
  curl.easy_setopt(e, CURLOPT_URL, address.c_str());
  curl.easy_setopt(e, CURLOPT_HTTPGET, 1L);
  curl.easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl.easy_setopt(e, CURLOPT_PROXY, "");  // an empty proxy also overrides http_proxy and friends
  curl.easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
  // A reply without a status line is taken in as a body with an empty header,
  // which the caller judges like any other reply that is not "200 OK".
  curl.easy_setopt(e, CURLOPT_HTTP09_ALLOWED, 1L);
  curl.easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl.easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl.easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
  curl.easy_setopt(e, CURLOPT_ERRORBUFFER, error);
  curl.easy_setopt(e, CURLOPT_HEADERFUNCTION, OnHeader);
  curl.easy_setopt(e, CURLOPT_HEADERDATA, &transfer);
  curl.easy_setopt(e, CURLOPT_WRITEFUNCTION, OnBody);
  curl.easy_setopt(e, CURLOPT_WRITEDATA, &transfer);
  curl.easy_setopt(e, CURLOPT_PREREQFUNCTION, OnConnected);
  curl.easy_setopt(e, CURLOPT_PREREQDATA, &transfer);

  const CURLcode code = curl.easy_perform(e);
  transfer.result.failure = Classify(code);
  if (transfer.result.failure != HttpGetResult::Failure::kNone) {
    transfer.result.error = error[0] != '\0' ? error : curl.easy_strerror(code);
  }
  return transfer.result;
}

}  // namespace velora
