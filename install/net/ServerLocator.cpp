/*
 * Holds one conversation with a locator per Start: connect, send the brand, wait for the reply and
 * turn it into a report. The connection's callbacks bring every outcome to ReportComplete,
 * ReportRetry or ReportFinal. These three pass through FirstReport, so the reported_ flag and the
 * reply timer are settled in one place and a late callback finds its report already made.
 */
#include "install/net/ServerLocator.h"

#include <QTimer>

#include "install/net/DownloadReport.h"
#include "install/net/ResolveAddress.h"

namespace install {

ServerLocator::ServerLocator(const ServerList& locators, ServerList& casinos, std::string brand,
                             DownloadReport& report)
    : NetConnection(locators[0].address, locators[0].port + kLocatorPortOffset),
      locators_(locators),
      casinos_(casinos),
      brand_(std::move(brand)),
      report_(report),
      replyTimer_(std::make_unique<QTimer>()) {
  replyTimer_->setSingleShot(true);
  QObject::connect(replyTimer_.get(), &QTimer::timeout, replyTimer_.get(), [this] {
    // A locator silent for that long; ignored once the connection was closed
    // from outside.
    if (!reported_ && HasSocket()) ReportRetry(kTextCommunicationError);
  });
}

// Defined here, where QTimer is a complete type, because replyTimer_ is a unique_ptr to a class
// the header only declares.
ServerLocator::~ServerLocator() = default;

void ServerLocator::Start() {
  // Cleared before connecting: ConnectToList can fail on the spot, and with reported_ still set
  // FirstReport would drop that report and the Start would end in silence.
  reported_ = false;
  replyTimer_->stop();
  if (!ConnectToList(locators_, position_, kLocatorPortOffset)) ReportRetry(ConnectFailureText());
}

void ServerLocator::OnConnected() {
  if (reported_) return;
  if (!Send(BuildLocatorRequest(brand_))) {
    ReportRetry(kTextCommunicationError);
    return;
  }
  replyTimer_->start(replyTimeout_);
}

void ServerLocator::OnConnectFailed(int) { ReportRetry(ConnectFailureText()); }

void ServerLocator::OnSocketError() { ReportRetry(kTextCommunicationError); }

void ServerLocator::OnConnectTimeout() { ReportRetry(kTextConnectTimeout); }

std::size_t ServerLocator::OnReceive(const std::uint8_t* data, std::size_t size) {
  if (reported_) return size;
  replyTimer_->start(replyTimeout_);  // silence is counted from the last bytes that came
  // The type is in the second byte, so one byte alone decides nothing and is not taken yet.
  if (size < 2) return 0;
  if (data[1] == kTypeConnect) {
    const Parsed<LocatorReply> reply = ParseLocatorReply(data, size);
    if (reply.status == ParseStatus::kNeedMore) return 0;
    if (reply.complete()) {
      TakeReply(reply.value);
    } else {
      ReportRetry(kTextCommunicationError);
    }
  } else if (data[1] == kTypeError) {
    const auto error = ParseErrorReply(data, size);
    if (error.status == ParseStatus::kNeedMore) return 0;
    if (error.complete()) {
      const ServerError meaning = LocatorError(error.value);
      if (meaning.final) {
        ReportFinal(meaning.text);
      } else {
        ReportRetry(meaning.text);
      }
    } else {
      ReportRetry(kTextCommunicationError);
    }
  } else {
    ReportRetry(kTextCommunicationError);
  }
  return size;  // one reply per connection: whatever came with it goes too
}

void ServerLocator::TakeReply(const LocatorReply& reply) {
  std::size_t slot = 0;
  // With a first address of 0 slot stays 0 and the names fill the list from entry 0; otherwise
  // they follow from entry 1.
  if (reply.firstAddress != 0) casinos_[slot++] = {reply.firstAddress, reply.firstPort};
  for (const std::string& name : reply.names) casinos_[slot++] = {ResolveAddress(name), reply.namedPort};
  // Entries whose name did not resolve hold 0 and simply fail to connect later.
  if (reply.firstAddress != 0 || reply.namedCount > 0) {
    ReportComplete();
  } else {
    ReportRetry(kTextNoCasinoAddress);
  }
}

bool ServerLocator::FirstReport() {
  if (reported_) return false;
  reported_ = true;
  replyTimer_->stop();
  return true;
}

void ServerLocator::ReportComplete() {
  if (FirstReport()) report_.PhaseComplete();
}

void ServerLocator::ReportRetry(const std::string& text) {
  if (!FirstReport()) return;
  // Moved before ScheduleRetry, so position() already names the next locator when the report goes
  // out; after 3 comes 0.
  position_ = NextListPosition(position_);
  report_.ScheduleRetry(text);
}

void ServerLocator::ReportFinal(const std::string& text) {
  if (FirstReport()) report_.Fail(text);
}

}  // namespace install
