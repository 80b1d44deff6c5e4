#pragma once

// The four reports the network clients give the download dialog. The dialog
// implements them; the clients talk only to this interface, so they run and
// are tested without any window. Every report is made on the user-interface
// thread, from inside a client's callback.

#include <cstdint>
#include <string>

namespace install {

class DownloadReport {
 public:
  virtual ~DownloadReport() = default;

  DownloadReport(const DownloadReport&) = delete;
  DownloadReport& operator=(const DownloadReport&) = delete;

  // The current phase has finished; the dialog moves on to the next one.
  virtual void PhaseComplete() = 0;

  // A failure worth another try: the dialog shows text, counts the failure
  // and restarts the phase after its count-down (up to its retry limit).
  // The client has already moved on to the next server of its list.
  virtual void ScheduleRetry(const std::string& text) = 0;

  // A failure that no retry will mend: the dialog shows text and stops.
  virtual void Fail(const std::string& text) = 0;

  // bytes more of the download have arrived (and are written).
  virtual void AddProgress(std::int64_t bytes) = 0;

 protected:
  DownloadReport() = default;
};

}  // namespace install
