#pragma once

// The casino's package server: lists a package's files with their MD4
// digests and sends each file the installer asks for as a delta against the
// installer's installed copy (block references for what it already has,
// compressed or raw bytes for the rest). Many clients at once on one event
// loop, each with bounded memory: a client is asked nothing more while its
// answers wait unread, a file request keeps a block index no larger than it
// announces (and at most kMaxIndexBlocks), and encoders come from a pool
// that lends a stated number at once. The encoding runs on a few worker
// threads ahead of each socket, so the loop only moves bytes. A fault
// script makes it misbehave on purpose.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <functional>
#include <string>
#include <string_view>

#include "peers/common/EventLoop.h"
#include "peers/common/FaultScript.h"
#include "peers/common/ServerLimits.h"
#include "peers/packageserver/Catalog.h"
#include "peers/packageserver/EncodeWorkers.h"
#include "peers/packageserver/EncoderPool.h"
#include "peers/packageserver/FreshEncoding.h"

namespace packageserver {

// Codes of the package server's error reply (3, 'E', code).
enum class ServerError : std::uint8_t {
  Unavailable = 1,      // too many clients; "currently unavailable" (retried)
  PackageNotFound = 2,  // no such package (final)
  ReadFailed = 16,      // the server could not read the file (retried)
  BadRequest = 17,      // a malformed or unexpected message (retried)
  FileNotFound = 18,    // no such file in the package (final)
};

// Blocks of the installed copy one file request may describe for matching
// (24 bytes each, and its share of the lookup table): installed copies up to
// 32 MiB are matched whole.
inline constexpr std::size_t kMaxIndexBlocks = std::size_t{1} << 16;

// The protocol level the server speaks.
inline constexpr std::uint8_t kProtocolLevel = 1;

// Bytes of the file served in place of a hostile name of the fault script.
inline constexpr std::string_view kHostileContent = "This file was named to leave the install folder.\n";

class PackageServer {
 public:
  // log receives one line per request and per notable event; none: quiet.
  // limits bound the clients (a client they refuse reads the error reply
  // of code 1, "currently unavailable"); at most `encoders` files are
  // encoded at once, and a file request waits for one within the request
  // deadline; encodeThreads workers encode data blocks (0: one per core).
  PackageServer(Catalog catalog, peers::FaultScript faults, std::function<void(std::string_view)> log = {},
                peers::ServerLimits limits = {}, std::size_t encoders = EncoderPool::kDefaultCapacity,
                std::size_t encodeThreads = 0);
  ~PackageServer();
  PackageServer(const PackageServer&) = delete;
  PackageServer& operator=(const PackageServer&) = delete;

  // Binds (port 0: a free port); false with a reason when that fails.
  bool Listen(const peers::Endpoint& endpoint, std::string* error) { return loop_.Listen(endpoint, error); }
  const peers::Endpoint& Listening() const { return loop_.Listening(); }

  // Serves until Stop; Stop is async-signal-safe as EventLoop's.
  bool Run(std::string* error) { return loop_.Run(error); }
  void Stop() { loop_.Stop(); }
  peers::EventLoop& Loop() { return loop_; }

  // Sends each client at most bytesPerSecond of data blocks (0: as fast as
  // it reads, the default), so a download lasts long enough for a person to
  // watch, pause and resume it. Call before Run.
  void SetSendRate(std::uint64_t bytesPerSecond) { sendRate_ = bytesPerSecond; }

  // Makes on a thread of its own the fresh encodings that the catalog lacks
  // (after Catalog::LoadFreshCaches), within its cache limit, and writes
  // each package's cache file anew once its files are done; from then on
  // they are mapped from that file, and the memory they took is free again.
  // Until a file's encoding is ready, clients are served from the live
  // encoder. Call once, before Run.
  void BuildFreshEncodings();
  // The background build has ended (for tests and logs).
  bool FreshEncodingsBuilt() const { return builderDone_; }
  // Fresh encodings of files begun so far, by the background build or for
  // clients (for tests: however many ask at once, a file is encoded once).
  std::size_t FreshEncodingsBegun() const { return freshEncodings_; }

  // The packages served, with their caches (on the loop's thread, or once
  // the loop and the background build have ended).
  const Catalog& catalog() const { return catalog_; }

 private:
  class Session;
  void Log(const peers::Link& link, const std::string& text) const;
  // Wakes a reader of a fresh encoding, by its link's number; callable from
  // any thread while the loop lives.
  FreshEncoding::Wake WakeReader() {
    return [this](std::uint64_t number) { loop_.Nudge(number); };
  }
  // Writes the package's cache file with every fresh encoding it has, then
  // maps the file in place of those held in memory.
  void WriteFreshCacheOf(ServedPackage& package);

  Catalog catalog_;
  const peers::FaultScript faults_;
  const std::function<void(std::string_view)> log_;
  std::uint64_t sendRate_ = 0;  // data-block bytes a second per client; 0: no limit
  EncoderPool encoders_;  // shared by the sessions' file streams; outlives them
  // Guards each file's freshBlocks and building and the catalog's cacheUsed
  // while the background build runs.
  std::mutex freshMutex_;
  std::atomic<std::size_t> freshEncodings_ = 0;  // FreshEncodingsBegun
  std::atomic<bool> stopBuilding_ = false;
  std::atomic<bool> builderDone_ = false;
  std::thread builder_;                    // the background build, if started
  peers::EventLoop loop_;
  // Stopped before the loop goes: their jobs nudge it.
  EncodeWorkers workers_;
};

}  // namespace packageserver
