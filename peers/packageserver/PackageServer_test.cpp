#include "peers/packageserver/PackageServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <unistd.h>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "peers/common/TestSupport.h"
#include "peers/packageserver/FreshCache.h"
#include "peers/packageserver/TestClient.h"
#include "peers/packageserver/TestContent.h"

namespace packageserver {
namespace {

namespace fs = std::filesystem;
using peers::testing::RawClient;
using peers::testing::ServerThread;
using testing::Bytes;
using testing::Noise;
using testing::Receiver;
using testing::Text;

// A server root in a temporary folder: "Lobby" with empty files and a
// subfolder, "Cashier", and "Nothing", a package without files.
class Root {
 public:
  Root() : path_(fs::temp_directory_path() / ("package-server-test-" + std::to_string(getpid()))) {
    fs::remove_all(path_);
    Write("Lobby/lobby.txt", Text(30'000, 1));
    Write("Lobby/empty.dat", {});
    Write("Lobby/zzz-empty", {});
    Write("Lobby/art/big.bin", Noise(20'000, 2));
    Write("Lobby/installed/Lobby", Text(300, 3));
    Write("Cashier/cashier.txt", Text(5000, 4));
    fs::create_directories(path_ / "Nothing");
  }
  ~Root() { fs::remove_all(path_); }

  void Write(const std::string& name, const Bytes& content) {
    fs::create_directories((path_ / name).parent_path());
    std::ofstream(path_ / name, std::ios::binary).write(reinterpret_cast<const char*>(content.data()),
                                                         static_cast<std::streamsize>(content.size()));
    contents_[name] = content;
  }
  const Bytes& Content(const std::string& name) { return contents_.at(name); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
  std::map<std::string, Bytes> contents_;
};

// A package server over a root, on a free port, serving on a thread.
// With keepLog its log lines are kept, so that a test can wait until the
// server has seen what it sent.
struct Server {
  Server(const Root& root, std::string_view script = {}, peers::ServerLimits limits = {},
         std::size_t encoders = EncoderPool::kDefaultCapacity, std::uint64_t rate = 0, bool keepLog = false)
      : server(Load(root), Script(script), keepLog ? Keeper() : nullptr, limits, encoders) {
    server.SetSendRate(rate);
    std::string error;
    EXPECT_TRUE(server.Listen(peers::Endpoint{0x7F000001, 0}, &error)) << error;
    thread = std::make_unique<ServerThread>(server.Loop());
  }
  static Catalog Load(const Root& root) {
    std::string error;
    auto catalog = Catalog::Load(root.path(), &error);
    EXPECT_TRUE(catalog) << error;
    return catalog ? std::move(*catalog) : Catalog{};
  }
  std::function<void(std::string_view)> Keeper() {
    return [this](std::string_view line) {
      const std::lock_guard lock(mutex);
      lines.emplace_back(line);
    };
  }
  static peers::FaultScript Script(std::string_view text) {
    std::string error;
    auto script = peers::FaultScript::Parse(text, peers::FaultSet::PackageServer, &error);
    EXPECT_TRUE(script) << error;
    return script ? *script : peers::FaultScript{};
  }
  std::uint16_t port() const { return server.Listening().port; }
  // Log lines holding text, so far.
  std::size_t LinesWith(std::string_view text) {
    const std::lock_guard lock(mutex);
    return static_cast<std::size_t>(
        std::count_if(lines.begin(), lines.end(), [&](const std::string& line) { return line.find(text) != std::string::npos; }));
  }

  std::mutex mutex;
  std::vector<std::string> lines;
  PackageServer server;
  std::unique_ptr<ServerThread> thread;
};

struct Listing {
  Bytes head;                                                     // the package reply
  std::vector<std::pair<std::string, install::Md4Digest>> files;  // the file entries
  Bytes end;                                                      // the list end
};

// Reads the package reply, the file entries and the list end.
Listing ReadListing(RawClient& client) {
  Listing listing;
  listing.head = client.Read(8);
  for (;;) {
    const Bytes length = client.Read(1);
    if (length.empty()) break;
    Bytes message = length;
    const Bytes rest = client.Read(length[0] - 1u);
    message.insert(message.end(), rest.begin(), rest.end());
    if (message.size() == 3) {
      listing.end = message;
      break;
    }
    if (message.size() < 19) break;
    install::Md4Digest digest;
    std::copy_n(&message[2], 16, digest.begin());
    listing.files.emplace_back(std::string(message.begin() + 18, message.end() - 1), digest);
  }
  return listing;
}

struct Download {
  Bytes sizeReply;
  Bytes wire;       // the data blocks
  Bytes file;       // rebuilt
  bool ok = false;  // complete without a fault
  std::size_t references = 0;
};

// Asks for a file (after the listing was read) and rebuilds it.
Download Fetch(RawClient& client, const std::string& name, const Bytes* installed = nullptr, Bytes partial = {}) {
  Download result;
  const std::uint32_t checksums = installed ? testing::BlockCount(*installed) : 0;
  Bytes request = testing::FileRequest(name, static_cast<std::uint32_t>(partial.size()), checksums);
  const Bytes messages = installed ? testing::ChecksumMessages(*installed) : Bytes{3, 'B', 0};
  request.insert(request.end(), messages.begin(), messages.end());
  client.Send(request);
  result.sizeReply = client.Read(6);
  if (result.sizeReply.size() != 6 || result.sizeReply[1] != 'S') return result;
  Receiver receiver(installed, install::Load32(&result.sizeReply[2]), std::move(partial));
  while (!receiver.Complete()) {
    const Bytes length = client.Read(1);
    if (length.empty() || length[0] < 7) return result;
    Bytes message = length;
    const Bytes rest = client.Read(length[0] - 1u);
    message.insert(message.end(), rest.begin(), rest.end());
    result.wire.insert(result.wire.end(), message.begin(), message.end());
    if (message.size() != length[0] || !receiver.Take(message)) return result;
  }
  result.file = receiver.file();
  result.references = receiver.references();
  result.ok = true;
  return result;
}

install::Md4Digest DigestOf(const Bytes& bytes) { return install::Md4Of(bytes); }

TEST(PackageServerTest, ListsAPackageWithEmptyFilesFirst) {
  Root root;
  Server server(root);
  RawClient client(server.port());
  client.Send(testing::PackageRequest("Lobby"));
  const Listing listing = ReadListing(client);
  ASSERT_EQ(listing.head.size(), 8u);
  EXPECT_EQ(listing.head[0], 8);
  EXPECT_EQ(listing.head[1], 'C');
  EXPECT_EQ(listing.head[2], 1);  // protocol level
  EXPECT_EQ(listing.head[3], 5);  // files
  EXPECT_EQ(install::Load32(&listing.head[4]), 30'000u + 20'000u + 300u);
  const std::vector<std::string> order = {"empty.dat", "zzz-empty", "art/big.bin", "installed/Lobby", "lobby.txt"};
  ASSERT_EQ(listing.files.size(), order.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    EXPECT_EQ(listing.files[i].first, order[i]);
    EXPECT_EQ(listing.files[i].second, DigestOf(root.Content("Lobby/" + order[i]))) << order[i];
  }
  EXPECT_EQ(listing.end, (Bytes{3, 'F', 0}));

  // A package without files, and another package on the same connection.
  client.Send(testing::PackageRequest("Nothing"));
  EXPECT_EQ(client.Read(11), (Bytes{8, 'C', 1, 0, 0, 0, 0, 0, 3, 'F', 0}));
  client.Send(testing::PackageRequest("Cashier"));
  EXPECT_EQ(ReadListing(client).files.size(), 1u);
}

TEST(PackageServerTest, FreshDownloadsComeBackByteForByteAndAreEncodedOnce) {
  Root root;
  std::vector<Bytes> firstWires;
  {
    Server server(root);
    for (int round = 0; round < 2; ++round) {
      RawClient client(server.port());
      client.Send(testing::PackageRequest("Lobby"));
      const Listing listing = ReadListing(client);
      for (std::size_t i = 0; i < listing.files.size(); ++i) {
        const std::string& name = listing.files[i].first;
        const Download download = Fetch(client, name);
        ASSERT_TRUE(download.ok) << name;
        EXPECT_EQ(download.file, root.Content("Lobby/" + name)) << name;
        EXPECT_EQ(install::Load32(&download.sizeReply[2]), root.Content("Lobby/" + name).size());
        if (round == 0) {
          firstWires.push_back(download.wire);
        } else {
          EXPECT_EQ(download.wire, firstWires[i]) << name;  // replayed as made
        }
      }
    }
  }  // stopped: the catalog may be read
}

// A limited rate spreads a file's blocks over time: 20 000 incompressible
// bytes at 10 000 bytes a second cannot arrive in less than the time their
// blocks wait for (a busy machine only makes it longer), and arrive whole.
TEST(PackageServerTest, ALimitedRateSpreadsTheBlocksOverTime) {
  Root root;
  Server server(root, {}, {}, EncoderPool::kDefaultCapacity, 10'000);
  RawClient client(server.port());
  client.Send(testing::PackageRequest("Lobby"));
  ReadListing(client);
  const auto start = std::chrono::steady_clock::now();
  const Download download = Fetch(client, "art/big.bin");
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(download.ok);
  EXPECT_EQ(download.file, root.Content("Lobby/art/big.bin"));
  ASSERT_GT(download.wire.size(), 20'000u);
  // All but the first tenth of a second's worth waited for their turn.
  EXPECT_GE(took, std::chrono::milliseconds((download.wire.size() - 1'000) * 1'000 / 10'000 - 50));
}

TEST(PackageServerTest, TheCacheHoldsEveryFileDownloadedFresh) {
  Root root;
  Server server(root);
  {
    RawClient client(server.port());
    client.Send(testing::PackageRequest("Cashier"));
    ReadListing(client);
    ASSERT_TRUE(Fetch(client, "cashier.txt").ok);
    const Bytes installed = root.Content("Cashier/cashier.txt");
    ASSERT_TRUE(Fetch(client, "cashier.txt", &installed).ok);  // a delta is never cached
  }
  server.thread.reset();
  const auto& packages = server.server.catalog().packages();
  const auto cashier = std::find_if(packages.begin(), packages.end(), [](const auto& p) { return p.name == "Cashier"; });
  ASSERT_NE(cashier, packages.end());
  ASSERT_TRUE(cashier->files[0].freshBlocks);
  EXPECT_FALSE(cashier->files[0].building);
  EXPECT_EQ(server.server.catalog().cacheUsed, cashier->files[0].freshBlocks->size());
}

// The encoding runs on workers ahead of each socket, a bounded amount per
// client: a client that stops reading in the middle of a large file holds a
// small queue, and with a single worker the others are still served whole.
TEST(PackageServerTest, AClientThatStopsReadingHoldsLittleAndStarvesNoOne) {
  Root root;
  // More than the socket buffers of both ends take in (4 MiB and 128 KiB on
  // a default Linux), so that the server's own queue fills.
  root.Write("Big/big.bin", Noise(12'000'000, 5));
  PackageServer server(Server::Load(root), {}, {}, {}, EncoderPool::kDefaultCapacity, 1);
  std::string error;
  ASSERT_TRUE(server.Listen(peers::Endpoint{0x7F000001, 0}, &error)) << error;
  ServerThread thread(server.Loop());

  RawClient stuck(server.Listening().port);
  stuck.Send(testing::PackageRequest("Big"));
  ReadListing(stuck);
  // From offset 1, so that it is encoded while it goes out; never read.
  Bytes request = testing::FileRequest("big.bin", 1, 0);
  request.insert(request.end(), {3, 'B', 0});
  stuck.Send(request);
  ASSERT_TRUE(peers::testing::Eventually([&] { return server.Loop().Stats().heldBytes >= peers::Link::kOutputLowWater; }));

  RawClient other(server.Listening().port);
  other.Send(testing::PackageRequest("Lobby"));
  ReadListing(other);
  for (const char* name : {"lobby.txt", "art/big.bin"}) {
    const Download download = Fetch(other, name);
    ASSERT_TRUE(download.ok) << name;
    EXPECT_EQ(download.file, root.Content(std::string("Lobby/") + name)) << name;
  }
  // The link's queue (and the made bytes waiting behind it) stay near the
  // high-water mark, whatever the file's size.
  EXPECT_LE(server.Loop().Stats().peakHeldPerClient, peers::Link::kOutputHighWater + 32 * 1024 + 255);
}

// The fresh encodings made ahead of time: whether a fresh download is
// replayed from a cache file, from the background build, or made while it
// goes out, the client reads the same bytes. A cache whose entry no longer
// matches its file, or whose blocks are damaged, is ignored and made again.
TEST(PackageServerTest, FreshDownloadsAreTheSameBytesWhicheverPathMadeThem) {
  Root root;
  const std::vector<std::string> names = {"lobby.txt", "art/big.bin", "installed/Lobby"};
  const auto fetchAll = [&](PackageServer& server) {
    std::vector<Bytes> wires;
    RawClient client(server.Listening().port);
    client.Send(testing::PackageRequest("Lobby"));
    ReadListing(client);
    for (const std::string& name : names) {
      const Download download = Fetch(client, name);
      EXPECT_TRUE(download.ok) << name;
      EXPECT_EQ(download.file, root.Content("Lobby/" + name)) << name;
      wires.push_back(download.wire);
    }
    return wires;
  };
  const auto serve = [&](bool loadCaches, bool build) {
    Catalog catalog = Server::Load(root);
    if (loadCaches) catalog.LoadFreshCaches();
    auto server = std::make_unique<PackageServer>(std::move(catalog), peers::FaultScript{});
    std::string error;
    EXPECT_TRUE(server->Listen(peers::Endpoint{0x7F000001, 0}, &error)) << error;
    if (build) server->BuildFreshEncodings();
    return server;
  };

  // Made while they go out: nothing ahead of time.
  std::vector<Bytes> live;
  {
    auto server = serve(false, false);
    ServerThread thread(server->Loop());
    live = fetchAll(*server);
  }
  // Made by the background build, which writes the cache files.
  {
    auto server = serve(true, true);
    while (!server->FreshEncodingsBuilt()) std::this_thread::yield();
    // Once written, the encodings are mapped from the cache files, not held.
    EXPECT_EQ(server->catalog().cacheUsed, 0u);
    ServerThread thread(server->Loop());
    EXPECT_EQ(fetchAll(*server), live);
  }
  const fs::path cache = FreshCachePath(root.path(), "Lobby");
  ASSERT_TRUE(fs::exists(cache));
  // Read from the cache file, each entry checked against its file.
  {
    Catalog catalog = Server::Load(root);
    EXPECT_EQ(catalog.LoadFreshCaches(), 0u);
    auto server = serve(true, false);
    ServerThread thread(server->Loop());
    EXPECT_EQ(fetchAll(*server), live);
  }
  // A changed file and a damaged byte: those entries are not taken.
  root.Write("Lobby/lobby.txt", Text(30'000, 9));
  {
    std::fstream file(cache, std::ios::in | std::ios::out | std::ios::binary);
    // Inside the blocks of the first entry, art/big.bin's: after the
    // header (12 bytes) and its fields (2 + 11 + 4 + 16 + 4 + 16).
    file.seekp(70);
    file.put('\x5A');
  }
  Catalog catalog = Server::Load(root);
  EXPECT_EQ(catalog.LoadFreshCaches(), 2u);  // lobby.txt is stale, art/big.bin damaged
}

TEST(PackageServerTest, TheCacheKeepsWithinItsLimit) {
  Root root;
  Catalog catalog = Server::Load(root);
  catalog.cacheLimit = 2000;  // room for the small package file, not for lobby.txt
  PackageServer server(std::move(catalog), {});
  std::string error;
  ASSERT_TRUE(server.Listen(peers::Endpoint{0x7F000001, 0}, &error)) << error;
  {
    ServerThread thread(server.Loop());
    RawClient client(server.Listening().port);
    client.Send(testing::PackageRequest("Lobby"));
    ReadListing(client);
    for (const char* name : {"lobby.txt", "installed/Lobby", "lobby.txt"}) {
      const Download download = Fetch(client, name);
      EXPECT_TRUE(download.ok) << name;
      EXPECT_EQ(download.file, root.Content(std::string("Lobby/") + name)) << name;
    }
  }
  const ServedPackage& lobby = server.catalog().packages()[1];
  ASSERT_EQ(lobby.name, "Lobby");
  for (const ServedFile& file : lobby.files) {
    EXPECT_EQ(file.freshBlocks != nullptr, file.name == "installed/Lobby") << file.name;
    EXPECT_FALSE(file.building) << file.name;
  }
  EXPECT_GT(server.catalog().cacheUsed, 0u);
  EXPECT_LE(server.catalog().cacheUsed, 2000u);
}

TEST(PackageServerTest, DeltasAndResumesRebuildTheFile) {
  Root root;
  Server server(root);
  const Bytes current = root.Content("Lobby/lobby.txt");
  Bytes old = current;
  for (std::size_t i = 12'000; i < 15'000; ++i) old[i] = 'x';  // 10 % differ
  const Bytes shorter(current.begin(), current.begin() + 29'900);
  struct Case {
    const char* what;
    const Bytes* installed;
    std::size_t resume;
    std::size_t minReferences;
    std::size_t maxWire;
  };
  const Case cases[] = {
      {"10 % changed", &old, 0, 50, 6000},
      {"the installed copy ends short of the last block", &shorter, 0, 58, 600},
      {"resume a partial file", nullptr, 10'000, 0, 12'000},
      {"resume a partial file against an installed copy", &old, 10'000, 30, 6000},
      {"a file complete in the patch folder gets one block", nullptr, 30'000, 0, 7},
  };
  RawClient client(server.port());
  client.Send(testing::PackageRequest("Lobby"));
  ReadListing(client);
  for (const Case& c : cases) {
    const Download download =
        Fetch(client, "lobby.txt", c.installed, Bytes(current.begin(), current.begin() + static_cast<std::ptrdiff_t>(c.resume)));
    ASSERT_TRUE(download.ok) << c.what;
    EXPECT_EQ(download.file, current) << c.what;
    EXPECT_GE(download.references, c.minReferences) << c.what;
    EXPECT_LE(download.wire.size(), c.maxWire) << c.what;
  }
}

TEST(PackageServerTest, TakesRequestsByteByByteAndChecksumsInAnyGrouping) {
  // An installer written apart from ours may fill its checksum messages
  // differently (any count up to twelve each) and its bytes may arrive one
  // at a time, the package request glued to nothing and the file request
  // glued to its checksums.
  Root root;
  Server server(root);
  const Bytes current = root.Content("Lobby/lobby.txt");
  Bytes old = current;
  for (std::size_t i = 5'000; i < 6'000; ++i) old[i] = 'x';
  // One entry per message for the first three blocks, then fives.
  const Bytes twelves = testing::ChecksumMessages(old);
  std::vector<Bytes> entries;
  for (std::size_t at = 0; at + 3 < twelves.size();) {
    const std::size_t count = (twelves[at] - 1u) / 21;
    for (std::size_t e = 0; e < count; ++e) {
      const auto from = twelves.begin() + static_cast<std::ptrdiff_t>(at + 1 + e * 21);
      entries.emplace_back(from, from + 21);
    }
    at += twelves[at];
  }
  Bytes regrouped;
  for (std::size_t first = 0; first < entries.size();) {
    const std::size_t count = first < 3 ? 1 : std::min<std::size_t>(5, entries.size() - first);
    regrouped.push_back(static_cast<std::uint8_t>(1 + 21 * count));
    for (std::size_t e = first; e < first + count; ++e) regrouped.insert(regrouped.end(), entries[e].begin(), entries[e].end());
    first += count;
  }
  regrouped.insert(regrouped.end(), {3, 'B', 0});
  ASSERT_EQ(entries.size(), testing::BlockCount(old));

  RawClient client(server.port());
  for (const std::uint8_t byte : testing::PackageRequest("Lobby")) ASSERT_TRUE(client.Send(std::span(&byte, 1)));
  ReadListing(client);
  Bytes request = testing::FileRequest("lobby.txt", 0, testing::BlockCount(old));
  request.insert(request.end(), regrouped.begin(), regrouped.end());
  for (const std::uint8_t byte : request) ASSERT_TRUE(client.Send(std::span(&byte, 1)));

  const Bytes sizeReply = client.Read(6);
  ASSERT_EQ(sizeReply.size(), 6u);
  ASSERT_EQ(sizeReply[1], 'S');
  Receiver receiver(&old, install::Load32(&sizeReply[2]));
  while (!receiver.Complete()) {
    const Bytes length = client.Read(1);
    ASSERT_FALSE(length.empty());
    ASSERT_GE(length[0], 7);
    Bytes message = length;
    const Bytes rest = client.Read(length[0] - 1u);
    message.insert(message.end(), rest.begin(), rest.end());
    ASSERT_TRUE(receiver.Take(message));
  }
  EXPECT_EQ(receiver.file(), current);
  EXPECT_GE(receiver.references(), 50u);  // the unchanged blocks were found
}

TEST(PackageServerTest, RequestsItCannotServeGetTheirErrorReply) {
  Root root;
  Server server(root);
  const Bytes lobby = testing::PackageRequest("Lobby");
  const auto then = [&](Bytes bytes) {
    Bytes all = lobby;
    all.insert(all.end(), bytes.begin(), bytes.end());
    return all;
  };
  Bytes wrongNameLength = testing::FileRequest("lobby.txt", 0, 0);
  wrongNameLength[10] = 3;
  Bytes noZero = testing::FileRequest("lobby.txt", 0, 0);
  noZero.back() = 'x';
  Bytes twoChecksums = testing::FileRequest("lobby.txt", 0, 2);
  const Bytes three = testing::ChecksumMessages(Bytes(1500, 1));  // three blocks
  twoChecksums.insert(twoChecksums.end(), three.begin(), three.end());
  Bytes fourChecksums = testing::FileRequest("lobby.txt", 0, 4);
  fourChecksums.insert(fourChecksums.end(), three.begin(), three.end());
  Bytes badEntry = testing::FileRequest("lobby.txt", 0, 2);
  badEntry.insert(badEntry.end(), {43, 'B'});
  badEntry.resize(badEntry.size() + 20);
  badEntry.push_back('X');  // the second entry does not start with 'B'
  badEntry.resize(badEntry.size() + 20);
  badEntry.insert(badEntry.end(), {3, 'B', 0});
  struct Case {
    const char* what;
    Bytes request;
    std::uint8_t code;
    bool listed;  // the listing comes first
  };
  const Case cases[] = {
      {"unknown package", testing::PackageRequest("Poker"), 2, false},
      {"package names are matched exactly", testing::PackageRequest("lobby"), 2, false},
      {"a file request before the package request", testing::FileRequest("lobby.txt", 0, 0), 17, false},
      {"a message shorter than 3 bytes", {2, 'C'}, 17, false},
      {"an unknown file", then(testing::FileRequest("nope.txt", 0, 0)), 18, true},
      {"a file of another package", then(testing::FileRequest("cashier.txt", 0, 0)), 18, true},
      {"a name length that disagrees", then(wrongNameLength), 17, true},
      {"a name without its zero byte", then(noZero), 17, true},
      {"more checksums than announced", then(twoChecksums), 17, true},
      {"fewer checksums than announced", then(fourChecksums), 17, true},
      {"a checksum entry without its 'B'", then(badEntry), 17, true},
      {"a data block sent to the server", then({7, 'B', 'R', 0, 0, 0, 0}), 17, true},
  };
  for (const Case& c : cases) {
    RawClient client(server.port());
    client.Send(c.request);
    if (c.listed) ReadListing(client);
    EXPECT_EQ(client.Read(3), (Bytes{3, 'E', c.code})) << c.what;
    // Nothing follows; what the client sends now is ignored.
    client.Send(testing::PackageRequest("Lobby"));
    EXPECT_EQ(client.Read(1, std::chrono::milliseconds(50)), Bytes{}) << c.what;
  }
}

TEST(PackageServerTest, FaultScriptShapesTheConversation) {
  Root root;
  const Bytes hostile(kHostileContent.begin(), kHostileContent.end());
  struct Case {
    const char* script;
    std::function<void(RawClient&)> check;
  };
  const Case cases[] = {
      {"1 level0", [](RawClient& c) { EXPECT_EQ(ReadListing(c).head[2], 0); }},
      {"1 error 16", [](RawClient& c) { EXPECT_EQ(c.Read(4, std::chrono::milliseconds(100)), (Bytes{3, 'E', 16})); }},
      {"1 garbage 01 02 03", [](RawClient& c) { EXPECT_EQ(c.Read(4, std::chrono::milliseconds(100)), (Bytes{1, 2, 3})); }},
      {"1 random 20 4", [](RawClient& c) { EXPECT_EQ(c.Read(21, std::chrono::milliseconds(100)), peers::RandomBytes(20, 4)); }},
      {"1 glue ff", [](RawClient& c) {
         EXPECT_EQ(ReadListing(c).end, (Bytes{3, 'F', 0}));
         EXPECT_EQ(c.Read(2, std::chrono::milliseconds(100)), Bytes{0xFF});
       }},
      {"1 silence", [](RawClient& c) { EXPECT_EQ(c.Read(1, std::chrono::milliseconds(100)), Bytes{}); }},
      {"1 close", [](RawClient& c) {
         c.ReadToEnd();
         EXPECT_TRUE(c.closed());
       }},
      {"1 wrong-digest lobby.txt", [&](RawClient& c) {
         for (const auto& [name, digest] : ReadListing(c).files) {
           EXPECT_EQ(digest == DigestOf(root.Content("Lobby/" + name)), name != "lobby.txt") << name;
         }
       }},
      {"1 hostile-name ..\\x5cescape\n1 hostile-name /etc/escape", [&](RawClient& c) {
         const Listing listing = ReadListing(c);
         EXPECT_EQ(listing.head[3], 7);
         EXPECT_EQ(install::Load32(&listing.head[4]), 50'300u + 2 * hostile.size());
         ASSERT_EQ(listing.files.size(), 7u);
         EXPECT_EQ(listing.files[5].first, "..\\escape");
         EXPECT_EQ(listing.files[6].first, "/etc/escape");
         EXPECT_EQ(listing.files[6].second, DigestOf(hostile));
         const Download download = Fetch(c, "..\\escape");
         EXPECT_TRUE(download.ok);
         EXPECT_EQ(download.file, hostile);
       }},
      {"1 bad-reference", [](RawClient& c) {
         ReadListing(c);
         EXPECT_FALSE(Fetch(c, "lobby.txt").ok);  // a reference without an installed copy
       }},
      {"1 split 100 1ms\n1 slow 10ms", [&](RawClient& c) {
         EXPECT_EQ(ReadListing(c).files.size(), 5u);
         const Download download = Fetch(c, "art/big.bin");
         EXPECT_TRUE(download.ok);
         EXPECT_EQ(download.file, root.Content("Lobby/art/big.bin"));
       }},
      {"1 close-mid-file 3000", [&](RawClient& c) {
         ReadListing(c);
         c.Send(testing::FileRequest("lobby.txt", 0, 0));
         c.Send(Bytes{3, 'B', 0});
         const Bytes rest = c.ReadToEnd();
         EXPECT_TRUE(c.closed());
         EXPECT_GT(rest.size(), 6u + 3000 - 255);
         EXPECT_LE(rest.size(), 6u + 3000);
       }},
      {"1 stall 3000", [&](RawClient& c) {
         ReadListing(c);
         c.Send(testing::FileRequest("lobby.txt", 0, 0));
         c.Send(Bytes{3, 'B', 0});
         const Bytes rest = c.ReadToEnd(std::chrono::milliseconds(300));
         EXPECT_FALSE(c.closed());
         EXPECT_GT(rest.size(), 6u + 3000 - 255);
         EXPECT_LE(rest.size(), 6u + 3000);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    Server server(root, c.script);
    {
      RawClient client(server.port());
      client.Send(testing::PackageRequest("Lobby"));
      c.check(client);
    }
    // The second client is served as usual.
    RawClient next(server.port());
    next.Send(testing::PackageRequest("Lobby"));
    EXPECT_EQ(ReadListing(next).files.size(), 5u);
  }
}

TEST(PackageServerTest, ServesManyClientsAtOnce) {
  Root root;
  Server server(root);
  std::vector<std::unique_ptr<RawClient>> clients;
  for (int i = 0; i < 12; ++i) {
    clients.push_back(std::make_unique<RawClient>(server.port()));
    Bytes request = testing::PackageRequest("Lobby");
    const Bytes file = testing::FileRequest("lobby.txt", 0, 0);
    request.insert(request.end(), file.begin(), file.end());
    request.insert(request.end(), {3, 'B', 0});
    clients.back()->Send(request);  // everything at once, the file request early
  }
  for (auto& client : clients) {
    ReadListing(*client);
    const Bytes size = client->Read(6);
    ASSERT_EQ(size.size(), 6u);
    Receiver receiver(nullptr, install::Load32(&size[2]));
    while (!receiver.Complete()) {
      const Bytes length = client->Read(1);
      ASSERT_EQ(length.size(), 1u);
      Bytes message = length;
      const Bytes rest = client->Read(length[0] - 1u);
      message.insert(message.end(), rest.begin(), rest.end());
      ASSERT_TRUE(receiver.Take(message));
    }
    EXPECT_EQ(receiver.file(), root.Content("Lobby/lobby.txt"));
  }
  EXPECT_EQ(server.server.FreshEncodingsBegun(), 1u);  // the first client's, which the others read
}

// Clients asking for a file fresh at the same time, while the background
// build runs or not: every file is encoded once, by whoever began first,
// and every client reads the same bytes, from the blocks made so far.
TEST(PackageServerTest, AFileAskedForByManyAtOnceIsEncodedOnce) {
  Root root;
  root.Write("Lobby/big.txt", Text(400'000, 5));
  std::size_t nonEmptyFiles = 0;
  const Catalog catalog = Server::Load(root);
  for (const ServedPackage& package : catalog.packages()) {
    nonEmptyFiles += static_cast<std::size_t>(
        std::count_if(package.files.begin(), package.files.end(), [](const ServedFile& file) { return file.size > 0; }));
  }
  for (const bool build : {false, true}) {
    SCOPED_TRACE(build ? "with the background build" : "without it");
    PackageServer server(Server::Load(root), {});
    std::string error;
    ASSERT_TRUE(server.Listen(peers::Endpoint{0x7F000001, 0}, &error)) << error;
    if (build) server.BuildFreshEncodings();
    {
      ServerThread thread(server.Loop());
      std::vector<std::unique_ptr<RawClient>> clients;
      for (int i = 0; i < 3; ++i) {
        clients.push_back(std::make_unique<RawClient>(server.Listening().port));
        Bytes request = testing::PackageRequest("Lobby");
        const Bytes file = testing::FileRequest("big.txt", 0, 0);
        request.insert(request.end(), file.begin(), file.end());
        request.insert(request.end(), {3, 'B', 0});
        clients.back()->Send(request);
      }
      std::vector<Bytes> wires;
      for (auto& client : clients) {
        ReadListing(*client);
        const Bytes size = client->Read(6);
        ASSERT_EQ(size.size(), 6u);
        Receiver receiver(nullptr, install::Load32(&size[2]));
        Bytes wire;
        while (!receiver.Complete()) {
          const Bytes length = client->Read(1);
          ASSERT_EQ(length.size(), 1u);
          Bytes message = length;
          const Bytes rest = client->Read(length[0] - 1u);
          message.insert(message.end(), rest.begin(), rest.end());
          ASSERT_TRUE(receiver.Take(message));
          wire.insert(wire.end(), message.begin(), message.end());
        }
        EXPECT_EQ(receiver.file(), root.Content("Lobby/big.txt"));
        wires.push_back(std::move(wire));
      }
      EXPECT_EQ(wires[1], wires[0]);
      EXPECT_EQ(wires[2], wires[0]);
      while (build && !server.FreshEncodingsBuilt()) std::this_thread::yield();
    }
    EXPECT_EQ(server.FreshEncodingsBegun(), build ? nonEmptyFiles : 1u);
    const ServedPackage& lobby = server.catalog().packages()[1];
    const auto big = std::find_if(lobby.files.begin(), lobby.files.end(), [](const ServedFile& f) { return f.name == "big.txt"; });
    ASSERT_NE(big, lobby.files.end());
    EXPECT_TRUE(big->freshBlocks);
    EXPECT_FALSE(big->building);
  }
}

// Sends bytes until the server stops taking them (or `most` went out);
// the count sent.
std::size_t SendUntilStuck(RawClient& client, const Bytes& bytes, std::size_t most = 256u << 10) {
  std::size_t sent = 0;
  for (int stuck = 0; stuck < 50 && sent < most;) {
    const std::size_t now = client.SendSome(bytes);
    sent += now;
    stuck = now == 0 ? stuck + 1 : 0;
    if (now == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return sent;
}

Bytes Joined(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

TEST(PackageServerTest, HoldsLittleAndServesHonestClientsUnderHostileLoad) {
  // Room for the thousand connects that close at once, even where the
  // default descriptor limit is low.
  rlimit files{};
  getrlimit(RLIMIT_NOFILE, &files);
  files.rlim_cur = files.rlim_max;
  setrlimit(RLIMIT_NOFILE, &files);

  // A package whose listing is long: forty files with names of 200
  // characters make about 9 KB of answer for a 6-byte request.
  Root root;
  for (int i = 0; i < 40; ++i) root.Write("Wide/" + std::string(196, 'w') + std::to_string(1000 + i), Text(100, i));
  const peers::ServerLimits limits{.maxClients = 512,
                                   .requestDeadline = std::chrono::seconds(10),
                                   .idleTimeout = std::chrono::seconds(60)};
  Server server(root, {}, limits);
  peers::EventLoop& loop = server.server.Loop();
  const auto fetchHonestly = [&](int clients) {
    for (int i = 0; i < clients; ++i) {
      RawClient honest(server.port());
      honest.Send(testing::PackageRequest("Lobby"));
      ASSERT_EQ(ReadListing(honest).files.size(), 5u) << "honest client " << i;
      for (const char* name : {"lobby.txt", "art/big.bin"}) {
        const Download download = Fetch(honest, name);
        ASSERT_TRUE(download.ok) << "honest client " << i << ": " << name;
        ASSERT_EQ(download.file, root.Content(std::string("Lobby/") + name)) << "honest client " << i;
      }
    }
  };
  const Bytes wide = testing::PackageRequest("Wide");
  const Bytes lobby = testing::PackageRequest("Lobby");
  const Bytes old = Text(20'000, 7);  // an installed copy of 40 blocks
  const Bytes checksums = testing::ChecksumMessages(old);

  std::vector<std::unique_ptr<RawClient>> trickles, halves, drips, floods, stalls;
  // One byte of a package request (the next would come a minute later); a
  // package request and half a file request, then silence; a file request
  // whose checksum messages drip in, each whole, 12 at a time.
  for (int i = 0; i < 10; ++i) {
    trickles.push_back(std::make_unique<RawClient>(server.port()));
    trickles.back()->Send(std::span(lobby).first(1));
    halves.push_back(std::make_unique<RawClient>(server.port()));
    const Bytes request = testing::FileRequest("lobby.txt", 0, 40);
    halves.back()->Send(Joined({lobby, Bytes(request.begin(), request.begin() + 10)}));
    drips.push_back(std::make_unique<RawClient>(server.port()));
    drips.back()->Send(Joined({lobby, testing::FileRequest("lobby.txt", 0, 40), Bytes(checksums.begin(), checksums.begin() + 253)}));
  }
  // Request floods that never read: each sends package requests for the
  // long listing until the server stops taking its bytes.
  Bytes flood;
  for (int i = 0; i < 200; ++i) flood.insert(flood.end(), wide.begin(), wide.end());
  for (int i = 0; i < 10; ++i) {
    floods.push_back(std::make_unique<RawClient>(server.port()));
    SendUntilStuck(*floods.back(), flood);
  }
  // Clients that ask for a file and never read it.
  for (int i = 0; i < 10; ++i) {
    stalls.push_back(std::make_unique<RawClient>(server.port()));
    stalls.back()->Send(Joined({lobby, testing::FileRequest("art/big.bin", 0, 0), Bytes{3, 'B', 0}}));
  }
  // A thousand connects that close at once.
  for (int i = 0; i < 1000; ++i) RawClient(server.port());
  // Until the server has seen them go they fill slots (and an honest client
  // may be told it is busy, as with any full server); then it has room.
  ASSERT_TRUE(peers::testing::Eventually([&] {
    const peers::LoopStats now = loop.Stats();
    return now.accepted == 1050 && now.clients == 50;
  })) << loop.Stats().clients;
  fetchHonestly(10);

  // Some seconds later the dripping requests have their second message in:
  // each message came whole in time, but the request as a whole does not.
  peers::Clock::AdvanceForTests(std::chrono::seconds(6));
  loop.CheckTimers();
  for (auto& drip : drips) drip->Send(std::span(checksums).subspan(253, 253));
  fetchHonestly(2);
  peers::Clock::AdvanceForTests(std::chrono::seconds(5));
  loop.CheckTimers();
  // The trickles, the halves and the drips each read the busy reply after
  // what they were owed; the floods and the stalls are still connected.
  for (auto* group : {&trickles, &halves, &drips}) {
    for (auto& client : *group) {
      if (group != &trickles) ReadListing(*client);
      EXPECT_EQ(client->Read(3), (Bytes{3, 'E', 1}));
    }
  }
  fetchHonestly(2);
  // A minute without a whole message or a byte written closes the rest.
  peers::Clock::AdvanceForTests(std::chrono::seconds(61));
  loop.CheckTimers();
  EXPECT_TRUE(peers::testing::Eventually([&] { return loop.Stats().clients == 0; })) << loop.Stats().clients;
  EXPECT_TRUE(peers::testing::Eventually([&] { return loop.Stats().heldBytes == 0; })) << loop.Stats().heldBytes;

  // No client ever held more than a queue at its high-water mark, one long
  // listing, one step of data blocks and a full input buffer.
  const peers::LoopStats stats = loop.Stats();
  std::printf("package server under hostile load: at most %zu bytes held for one client, %zu for all, %zu refused\n",
              stats.peakHeldPerClient, stats.peakHeldBytes, stats.refused);
  constexpr std::size_t kMostPerClient = peers::Link::kOutputHighWater + 40 * 255 + 11 + 32 * 1024 + 512 + 4096;
  EXPECT_LE(stats.peakHeldPerClient, kMostPerClient);
  EXPECT_LE(stats.peakHeldBytes, 50 * kMostPerClient) << "all clients together";
  EXPECT_GE(stats.refused, 30u);
}

TEST(PackageServerTest, AFileRequestWaitsForAFreeEncoderWithinTheDeadline) {
  // A file that outgrows the sockets' buffers, so that a client that does
  // not read keeps its encoder.
  Root root;
  root.Write("Lobby/huge.bin", Noise(24 << 20, 5));
  const peers::ServerLimits limits{.requestDeadline = std::chrono::seconds(10)};
  Server server(root, {}, limits, 1, 0, true);
  const Bytes current = root.Content("Lobby/lobby.txt");
  constexpr std::string_view kWaits = "lobby.txt waits for an encoder";
  const auto holdTheEncoder = [&] {
    auto holder = std::make_unique<RawClient>(server.port());
    holder->Send(Joined({testing::PackageRequest("Lobby"), testing::FileRequest("huge.bin", 0, 0), Bytes{3, 'B', 0}}));
    ReadListing(*holder);
    EXPECT_EQ(holder->Read(6).size(), 6u);
    return holder;
  };

  // The encoder comes free while the request waits: it is answered.
  {
    auto holder = holdTheEncoder();
    RawClient waiting(server.port());
    waiting.Send(testing::PackageRequest("Lobby"));
    ReadListing(waiting);
    waiting.Send(testing::FileRequest("lobby.txt", 0, testing::BlockCount(current)));
    waiting.Send(testing::ChecksumMessages(current));
    ASSERT_TRUE(peers::testing::Eventually([&] { return server.LinesWith(kWaits) == 1; }));
    EXPECT_EQ(waiting.Read(1, std::chrono::milliseconds(200)), Bytes{}) << "answered without an encoder";
    holder.reset();  // gone: its encoder goes back to the pool
    const Download download = [&] {
      // The request already went out; read its answer as Fetch would.
      Download result;
      result.sizeReply = waiting.Read(6);
      if (result.sizeReply.size() != 6) return result;
      Receiver receiver(&current, install::Load32(&result.sizeReply[2]));
      while (!receiver.Complete()) {
        const Bytes length = waiting.Read(1);
        if (length.empty() || length[0] < 7) return result;
        const Bytes body = waiting.Read(length[0] - 1u);
        if (!receiver.Take(Joined({length, body}))) return result;
      }
      result.file = receiver.file();
      result.ok = true;
      return result;
    }();
    ASSERT_TRUE(download.ok);
    EXPECT_EQ(download.file, current);
  }
  // It stays busy past the deadline: the client is told the server is
  // unavailable.
  {
    auto holder = holdTheEncoder();
    RawClient waiting(server.port());
    waiting.Send(testing::PackageRequest("Lobby"));
    ReadListing(waiting);
    waiting.Send(Joined({testing::FileRequest("lobby.txt", 0, testing::BlockCount(current)), testing::ChecksumMessages(current)}));
    // The deadline runs from when the server read the request: the clock
    // moves only once it waits.
    ASSERT_TRUE(peers::testing::Eventually([&] { return server.LinesWith(kWaits) == 2; }));
    EXPECT_EQ(waiting.Read(1, std::chrono::milliseconds(200)), Bytes{});
    peers::Clock::AdvanceForTests(std::chrono::seconds(11));
    server.server.Loop().CheckTimers();
    EXPECT_EQ(waiting.Read(3), (Bytes{3, 'E', 1}));
  }
}

}  // namespace
}  // namespace packageserver
