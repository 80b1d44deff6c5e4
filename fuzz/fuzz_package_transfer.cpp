// Feeds arbitrary server bytes to the package client's conversation, after
// well-formed messages that bring it into the state the first input byte
// picks, split into reads of the size the second byte picks. The client must
// keep the framing contract of its connection, report at most once per
// connection, and never write outside its patch folder.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "install/net/DownloadReport.h"
#include "install/net/PackageTransfer.h"
#include "install/packages/LittleEndian.h"
#include "install/packages/Package.h"

namespace {

using namespace install;
using fuzz::Check;
namespace fs = std::filesystem;

// The connection's receive buffer.
constexpr std::size_t kReceiveBuffer = 1024;

// Counts the reports made on each connection.
class CountingReport : public DownloadReport {
 public:
  void PhaseComplete() override { Count(); }
  void ScheduleRetry(const std::string&) override { Count(); }
  void Fail(const std::string&) override { Count(); }
  void AddProgress(std::int64_t bytes) override { Check(bytes > 0); }
  void Count() { Check(++reports <= 1); }
  int reports = 0;
};

class FuzzLink : public PackageLink {
 public:
  bool Send(std::span<const std::uint8_t> bytes) override {
    Check(!bytes.empty() && bytes[0] <= bytes.size());
    return true;
  }
  // The next package goes to a new connection, as the client does it.
  void Reconnect() override {
    report->reports = 0;
    transfer->Restart();
    transfer->OnConnected();
  }
  void AdvanceServer() override {}
  CountingReport* report = nullptr;
  PackageTransfer* transfer = nullptr;
};

// One folder for the whole run: the install folder with installed copies,
// and the patch folder inside it, emptied before every input.
struct Folders {
  Folders() {
    std::string pattern = (fuzz::ScratchFolder() / "fuzz-transfer-XXXXXX").string();
    Check(::mkdtemp(pattern.data()) != nullptr);
    root = pattern;
    install = root / "Coralbay";
    patch = root / "Coralbay" / "_patch";
    fs::create_directories(install / "d");
    std::vector<char> bytes(1500);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
    FILE* file = std::fopen((install / "f").c_str(), "wb");
    Check(file != nullptr && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size());
    std::fclose(file);
  }
  ~Folders() {
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
  fs::path root, install, patch;
};

void Append(Bytes& to, std::initializer_list<std::uint8_t> bytes) { to.insert(to.end(), bytes); }

Bytes EntryMessage(const std::string& name) {
  Bytes message(19 + name.size(), 0);
  message[0] = static_cast<std::uint8_t>(message.size());
  message[1] = 'F';
  std::copy(name.begin(), name.end(), message.begin() + 18);
  return message;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Folders folders;
  if (size < 2) return 0;
  const int state = data[0] % 5;
  const std::size_t readSize = 1 + data[1];
  std::error_code ignored;
  fs::remove_all(folders.patch, ignored);

  std::array<Package, 2> packages;
  packages[0].SetName("Lobby");
  packages[1].SetName("Cashier");
  CountingReport report;
  FuzzLink link;
  PackageTransfer transfer(link, report, *InstallRoot::FromPath(folders.install), packages);
  link.report = &report;
  link.transfer = &transfer;

  // Into the package pass: both packages listed empty.
  for (int i = 0; i < 2; ++i) {
    transfer.Restart();
    transfer.OnConnected();
    const std::uint8_t emptyPackage[] = {8, 'C', 1, 0, 0, 0, 0, 0, 3, 'F', 0};
    Check(transfer.OnReceive(emptyPackage) == sizeof emptyPackage);
  }
  report.reports = 0;
  transfer.Restart();
  if (state >= 1) transfer.OnConnected();
  Bytes lead;
  if (state >= 2) Append(lead, {8, 'C', 1, 2, 0xD0, 0x07, 0, 0});  // two files, 2000 bytes
  if (state >= 3) {
    for (const char* name : {"f", "d/g"}) {
      const Bytes entry = EntryMessage(name);
      lead.insert(lead.end(), entry.begin(), entry.end());
    }
    Append(lead, {3, 'F', 0});
  }
  if (state >= 4) Append(lead, {6, 'S', 0xE8, 0x03, 0, 0});  // 1000 bytes
  if (!lead.empty()) Check(transfer.OnReceive(lead) == lead.size());

  // The rest arrives as a connection delivers it.
  Bytes buffer;
  std::size_t at = 2;
  while (at < size) {
    const std::size_t take = std::min(std::min(readSize, size - at), kReceiveBuffer - buffer.size());
    buffer.insert(buffer.end(), data + at, data + at + take);
    at += take;
    const std::size_t used = transfer.OnReceive(buffer);
    Check(used <= buffer.size());
    // A whole message always fits the buffer, so a full buffer must move.
    Check(used > 0 || buffer.size() < kReceiveBuffer);
    buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(used));
  }
  transfer.OnStalled();
  transfer.OnSocketError();

  // Nothing was written next to the two folders.
  for (const auto& entry : fs::directory_iterator(folders.root)) {
    Check(entry.path() == folders.install || entry.path() == folders.patch);
  }
  return 0;
}
