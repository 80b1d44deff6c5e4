/*
 * Watches the application's top-level windows in two ways, through an event filter for windows
 * being shown and through a repeating timer. Both feed the same list of windows already reported,
 * so whichever notices a window first reports it. Each tick also takes at most one due screenshot
 * and, unless a recent click is still settling, tries the next unused rule.
 */
#include "install/app/DialogAnswerer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QMessageBox>
#include <QPixmap>
#include <QProgressBar>
#include <QWidget>

namespace install {

namespace {

constexpr int kTickMs = 20;
// After a click, the window needs a moment to react before the next answer.
constexpr int kTicksAfterClick = 10;

// Every '&' goes, doubled ones too: "&Next" becomes "Next", but "Save && Exit" becomes "Save
// Exit" with two blanks, and a rule has to spell it that way.
QString Plain(QString text) { return text.remove(QLatin1Char('&')); }

QList<QWidget*> VisibleWindows() {
  QList<QWidget*> windows;
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget->isVisible() && widget->isWindow()) windows.append(widget);
  }
  return windows;
}

}  // namespace

DialogAnswerer::DialogAnswerer(std::vector<Rule> rules, std::function<void(const QString&)> report)
    : rules_(std::move(rules)), report_(std::move(report)) {
  connect(&timer_, &QTimer::timeout, this, [this] { Tick(); });
  timer_.start(kTickMs);
  qApp->installEventFilter(this);
}

bool DialogAnswerer::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Show && watched->isWidgetType()) {
    auto* widget = static_cast<QWidget*>(watched);
    if (widget->isWindow()) ReportNewWindows({widget});
  }
  // The base class returns false, so the event still reaches the widget.
  return QObject::eventFilter(watched, event);
}

void DialogAnswerer::TakeScreenshot(const QString& caption, int fromPercent, int toPercent, const QString& file) {
  screenshots_.push_back({caption, fromPercent, toPercent, file});
}

void DialogAnswerer::Tick() {
  const QList<QWidget*> windows = VisibleWindows();
  ReportNewWindows(windows);
  CheckScreenshot(windows);
  // Reports and screenshots go on during the pause; only answers wait. With 10 quiet ticks of 20
  // ms, the next answer comes about 220 ms after a click.
  if (quietTicks_ > 0) {
    --quietTicks_;
    return;
  }
  if (Answer(windows)) quietTicks_ = kTicksAfterClick;
}

void DialogAnswerer::ReportNewWindows(const QList<QWidget*>& windows) {
  // A QPointer turns null when its window is destroyed. Clearing those keeps the list short, while
  // a window that is merely hidden stays listed and is not reported again.
  seen_.removeAll(QPointer<QWidget>());
  for (QWidget* window : windows) {
    if (seen_.contains(window)) continue;
    seen_.append(window);
    QString text = window->windowTitle();
    if (const auto* box = qobject_cast<QMessageBox*>(window)) text += QStringLiteral(": ") + box->text();
    if (report_) report_(text);
  }
}

bool DialogAnswerer::Answer(const QList<QWidget*>& windows) {
  if (next_ >= rules_.size()) return false;
  const Rule& rule = rules_[next_];
  for (QWidget* window : windows) {
    if (!window->windowTitle().contains(rule.caption)) continue;
    for (QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
      // A hidden or disabled button leaves the rule unused, so it is tried again on later ticks,
      // and the rules after it wait as well.
      if (!button->isVisible() || !button->isEnabled() || Plain(button->text()) != rule.button) continue;
      ++next_;
      QMetaObject::invokeMethod(button, &QAbstractButton::click, Qt::QueuedConnection);
      return true;
    }
  }
  return false;
}

void DialogAnswerer::CheckScreenshot(const QList<QWidget*>& windows) {
  for (auto shot = screenshots_.begin(); shot != screenshots_.end(); ++shot) {
    for (QWidget* window : windows) {
      if (!window->windowTitle().contains(shot->caption)) continue;
      const auto* bar = window->findChild<QProgressBar*>();
      // The bar's raw value is compared, so the limits are percentages only for a bar that runs
      // from 0 to 100.
      if (!bar || bar->value() < shot->fromPercent || bar->value() > shot->toPercent) continue;
      window->grab().save(shot->file);
      // Erasing invalidates the loop's iterator, so the function must return here; further
      // pictures wait for the next tick.
      screenshots_.erase(shot);
      return;
    }
  }
}

}  // namespace install
