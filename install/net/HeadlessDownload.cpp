/*
 * Runs a package download to its end on the calling thread by pumping the Qt event loop until the
 * client reports something. Reports arrive through a recorder that logs them as text and keeps the
 * newest for the loop, which then ends the pass, retries it or gives up.
 */
#include "install/net/HeadlessDownload.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <optional>

#include "install/net/DownloadReport.h"
#include "install/packages/StagingMerge.h"

namespace install {
namespace {

// Writes the reports down and tells the loop that one arrived.
class Recorder final : public DownloadReport {
 public:
  explicit Recorder(HeadlessDownloadResult& result) : result_(result) {}

  void PhaseComplete() override { Note("done"); }
  void ScheduleRetry(const std::string& text) override { Note("retry: " + text); }
  void Fail(const std::string& text) override { Note("fail: " + text); }
  // Sets no news, so progress alone never ends the wait in RunHeadlessDownload.
  void AddProgress(std::int64_t bytes) override { result_.progress += bytes; }

  // The report made since the last call, if any.
  std::optional<std::string> Take() {
    auto report = std::move(news_);
    // A moved-from optional still holds a value; without the reset the same report would be taken
    // again.
    news_.reset();
    return report;
  }

 private:
  void Note(std::string report) {
    result_.reports.push_back(report);
    news_ = std::move(report);
  }

  HeadlessDownloadResult& result_;
  std::optional<std::string> news_;  // the last report, not yet taken
};

}  // namespace

HeadlessDownloadResult RunHeadlessDownload(const ServerList& servers, std::span<Package> packages,
                                           const InstallRoot& root,
                                           const HeadlessDownloadOptions& options) {
  HeadlessDownloadResult result;
  // Declared before the client, so it is destroyed after it.
  Recorder recorder(result);
  PackageClient client(servers, packages, root, recorder);
  client.SetStallTimeout(options.stallTimeout);
  client.SetConnectTimeout(options.connectTimeout);

  for (int pass = 0; pass < 2; ++pass) {
    // Each pass gets its own allowance.
    int retries = 0;
    client.Disconnect();
    client.Start();
    for (;;) {
      std::optional<std::string> report;
      // The connect and stall time-outs bound every wait.
      while (!(report = recorder.Take())) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
      }
      if (*report == "done") break;
      // With maxRetries 8, the ninth retry report of a pass ends the download; a "fail: " report
      // ends it at once, without a final merge.
      if (report->starts_with("fail: ") || ++retries > options.maxRetries) {
        client.Abort();
        result.reusedBytes = client.transfer().reusedBytes();
        return result;
      }
      client.Disconnect();
      MergeStagingFolder(root);
      client.Start();
    }
  }
  client.Disconnect();
  MergeStagingFolder(root);
  result.installed = true;
  result.reusedBytes = client.transfer().reusedBytes();
  return result;
}

}  // namespace install
