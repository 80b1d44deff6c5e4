#pragma once

#include <chrono>
#include <functional>
#include <string>

// One blocking HTTP/1.1 GET over libcurl, the way the high-score service is
// spoken to: no proxy whatever the environment says, no redirects, no
// signals (it runs on a worker thread), http and https only, and the raw
// header text kept so the caller can read the status line itself.

namespace velora {

struct HttpGetResult {
  enum class Failure {
    kNone,    // a reply came, possibly empty when the peer closed without one
    kSocket,  // no connection, no such host, a broken connection or the time-out
    kOther,   // anything else: a bad address, a TLS failure, ...
  };
  Failure failure = Failure::kNone;
  std::string header;  // status line and header lines, each ending in CR LF
  std::string body;    // the body as received
  std::string error;   // libcurl's description of a failure
};

// Fetches address, giving up after timeout in all. on_connect runs on the
// calling thread once the connection is made, before the request is sent.
// Header and body are each kept up to 1 MiB; the rest is read and dropped.
HttpGetResult HttpGet(const std::string& address, std::chrono::milliseconds timeout,
                      const std::function<void()>& on_connect);

}  // namespace velora
