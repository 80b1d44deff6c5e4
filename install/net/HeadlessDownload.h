#pragma once

// A whole download without any window: the two passes of a PackageClient
// run on the calling thread's Qt event loop the way the download dialog runs
// them, less its count-down. After a retried failure the patch folder is
// merged into the install folder and the pass starts again at once; at the
// end it is merged too. For benchmarks, tools and tests; a QCoreApplication
// must exist.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "install/net/PackageClient.h"
#include "install/net/ServerList.h"

namespace install {

class Package;

struct HeadlessDownloadOptions {
  int maxRetries = 8;  // retried failures allowed per pass, as in the dialog
  std::chrono::milliseconds stallTimeout = PackageClient::kStallTimeout;
  std::chrono::milliseconds connectTimeout = NetConnection::kConnectTimeout;
};

struct HeadlessDownloadResult {
  bool installed = false;            // both passes completed; the files are in place
  std::vector<std::string> reports;  // in order: "done", "retry: <text>", "fail: <text>"
  std::int64_t progress = 0;         // the sum of the progress reports
  std::int64_t reusedBytes = 0;      // of those, bytes taken from installed copies
};

// Downloads packages (at most three; their sizes are set) from the package
// servers of servers (each at its port + 2052) into the install folder
// root, merging its staging folder after each attempt as the dialog does.
HeadlessDownloadResult RunHeadlessDownload(const ServerList& servers, std::span<Package> packages,
                                           const InstallRoot& root,
                                           const HeadlessDownloadOptions& options = {});

}  // namespace install
