#include "velora/web/SendHighScore.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QObject>

#include <thread>
#include <utility>

namespace velora {

HttpGetResult SendHighScore(const std::string& address, std::chrono::milliseconds timeout,
                            std::function<void()> on_connect) {
  QObject relay;  // lives on this thread: what the worker queues to it runs here
  QEventLoop loop;
  HttpGetResult outcome;
  bool ended = false;

  std::thread worker([&] {
    HttpGetResult result = HttpGet(address, timeout, [&] {
      QMetaObject::invokeMethod(&relay, [&] { if (on_connect) on_connect(); }, Qt::QueuedConnection);
    });
    QMetaObject::invokeMethod(
        &relay,
        [&, result = std::move(result)]() mutable {
          outcome = std::move(result);
          ended = true;
          loop.quit();
        },
        Qt::QueuedConnection);
  });

  if (!ended) loop.exec();
  worker.join();
  // The loop may have been told to leave early (the application quitting);
  // whatever the worker queued is still delivered, in order.
  if (!ended) QCoreApplication::sendPostedEvents(&relay, QEvent::MetaCall);
  return outcome;
}

}  // namespace velora
