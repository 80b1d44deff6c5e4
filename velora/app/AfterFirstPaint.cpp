#include "velora/app/AfterFirstPaint.h"

#include <QEvent>
#include <QObject>
#include <QTimer>
#include <QWidget>
#include <utility>

namespace {

// Watches the widget's events for its first paint; gone once `then` ran.
class FirstPaintWatcher : public QObject {
 public:
  FirstPaintWatcher(QWidget& widget, std::function<void()> then, std::chrono::milliseconds at_latest)
      : QObject(&widget), widget_(widget), then_(std::move(then)) {
    widget_.installEventFilter(this);
    QTimer::singleShot(at_latest, this, [this] { Run(); });
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    // The paint is under way: the frame reaches the screen when it ends, and
    // the queued call comes after that.
    if (watched == &widget_ && event->type() == QEvent::Paint) {
      widget_.removeEventFilter(this);
      QTimer::singleShot(0, this, [this] { Run(); });
    }
    return false;
  }

 private:
  void Run() {
    if (!then_) return;
    widget_.removeEventFilter(this);
    const std::function<void()> then = std::exchange(then_, nullptr);
    deleteLater();
    then();
  }

  QWidget& widget_;             // the widget whose first paint is awaited
  std::function<void()> then_;  // what to run; empty once it ran
};

}  // namespace

void AfterFirstPaint(QWidget& widget, std::function<void()> then, std::chrono::milliseconds at_latest) {
  new FirstPaintWatcher(widget, std::move(then), at_latest);  // owned by the widget
}
