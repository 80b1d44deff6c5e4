#pragma once

// The locator client: asks a locator server for the casino servers of a
// brand. It walks the list of locators from the installer's resources, sends
// the brand on connect, and fills the casino list from the reply: the first
// address with its own port, then the named addresses (dotted numbers or host
// names) with the shared port, as many as fit the list's four entries.
// Entries the reply does not write keep their values.
//
// Each Start ends in exactly one report: PhaseComplete, Fail for an error no
// retry mends, or ScheduleRetry, after which the next Start begins with the
// next locator of the list. Whatever happens after the report (more bytes, a
// peer close) is ignored until the next Start.

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "install/net/NetConnection.h"
#include "install/net/ProtocolMessages.h"
#include "install/net/ServerList.h"

class QTimer;

namespace install {

class DownloadReport;

class ServerLocator final : public NetConnection {
 public:
  // The longest a locator may stay silent after the request or after the
  // last bytes of an unfinished reply.
  static constexpr std::chrono::milliseconds kReplyTimeout{60000};

  // A locator client that walks locators (from position 0) asking for brand
  // and fills casinos; both lists and report must outlive it.
  ServerLocator(const ServerList& locators, ServerList& casinos, std::string brand, DownloadReport& report);
  ~ServerLocator() override;

  // Connects to the next locator that can be reached, from the current
  // position; the outcome is reported later. When none of the four can even
  // be tried, reports "Unable to establish connection." (retried) at once.
  void Start();

  // The position in the locator list the next attempt starts from.
  std::size_t position() const { return position_; }

  // Replaces the reply time-out (tests).
  void SetReplyTimeout(std::chrono::milliseconds timeout) { replyTimeout_ = timeout; }

 private:
  void OnConnected() override;
  void OnConnectFailed(int error) override;
  void OnSocketError() override;
  std::size_t OnReceive(const std::uint8_t* data, std::size_t size) override;
  void OnConnectTimeout() override;

  // Fills the casino list from reply and reports.
  void TakeReply(const LocatorReply& reply);
  // The one report of this Start; later ones are dropped. A retried report
  // first moves the list position on.
  void ReportComplete();
  void ReportRetry(const std::string& text);
  void ReportFinal(const std::string& text);
  // True for the first report of this Start, which it marks as made.
  bool FirstReport();

  const ServerList& locators_;           // walked with port offset 0
  ServerList& casinos_;                  // filled from the reply
  const std::string brand_;              // sent in the request (cut to 250 bytes)
  DownloadReport& report_;
  std::size_t position_ = 0;             // next locator to try; kept between attempts
  bool reported_ = false;                // this Start has made its report
  std::unique_ptr<QTimer> replyTimer_;   // one shot after the request
  std::chrono::milliseconds replyTimeout_ = kReplyTimeout;
};

}  // namespace install
