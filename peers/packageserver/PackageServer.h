#pragma once

// The casino's package server: lists a package's files with their MD4
// digests and sends each file the installer asks for as a delta against the
// installer's installed copy (block references for what it already has,
// compressed or raw bytes for the rest). Many clients at once on one event
// loop, each with bounded memory; a fault script makes it misbehave on
// purpose.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "peers/common/EventLoop.h"
#include "peers/common/FaultScript.h"
#include "peers/packageserver/Catalog.h"
#include "peers/packageserver/EncoderPool.h"

namespace packageserver {

// Codes of the package server's error reply (3, 'E', code).
enum class ServerError : std::uint8_t {
  Unavailable = 1,      // too many clients; "currently unavailable" (retried)
  PackageNotFound = 2,  // no such package (final)
  ReadFailed = 16,      // the server could not read the file (retried)
  BadRequest = 17,      // a malformed or unexpected message (retried)
  FileNotFound = 18,    // no such file in the package (final)
};

// The protocol level the server speaks.
inline constexpr std::uint8_t kProtocolLevel = 1;

// Bytes of the file served in place of a hostile name of the fault script.
inline constexpr std::string_view kHostileContent = "This file was named to leave the install folder.\n";

class PackageServer {
 public:
  // log receives one line per request and per notable event; none: quiet.
  PackageServer(Catalog catalog, peers::FaultScript faults, std::function<void(std::string_view)> log = {});
  PackageServer(const PackageServer&) = delete;
  PackageServer& operator=(const PackageServer&) = delete;

  // Binds (port 0: a free port); false with a reason when that fails.
  bool Listen(const peers::Endpoint& endpoint, std::string* error) { return loop_.Listen(endpoint, error); }
  const peers::Endpoint& Listening() const { return loop_.Listening(); }

  // Serves until Stop; Stop is async-signal-safe as EventLoop's.
  bool Run(std::string* error) { return loop_.Run(error); }
  void Stop() { loop_.Stop(); }
  peers::EventLoop& Loop() { return loop_; }

  // The packages served, with their caches (on the loop's thread only).
  const Catalog& catalog() const { return catalog_; }

 private:
  class Session;
  void Log(const peers::Link& link, const std::string& text) const;

  Catalog catalog_;
  const peers::FaultScript faults_;
  const std::function<void(std::string_view)> log_;
  EncoderPool encoders_;  // shared by the sessions' file streams; outlives them
  peers::EventLoop loop_;
};

}  // namespace packageserver
