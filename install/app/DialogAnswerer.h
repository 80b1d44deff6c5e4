#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>
#include <vector>

class QWidget;

namespace install {

// For tests and the test driver: answers the installer's windows as a person
// would, on a timer. Each rule names a part of a window's caption and the
// text of the button to press there ('&' marks ignored); a rule is used once,
// in order, on the first visible window whose caption holds its part. Every
// window that appears is reported once, as its caption, followed for a
// message box by ": " and its text: when it is shown, so a window that comes
// and goes between two ticks is reported too.
//
// Clicks are queued, not made inside the timer, so a click that opens a
// modal window leaves the timer free to answer that one too.
class DialogAnswerer : public QObject {
 public:
  struct Rule {
    QString caption;  // a part of the window's caption
    QString button;   // the button's text without '&'
  };

  // Starts answering at once; `report` receives each new window's text.
  DialogAnswerer(std::vector<Rule> rules, std::function<void(const QString&)> report);

  DialogAnswerer(const DialogAnswerer&) = delete;
  DialogAnswerer& operator=(const DialogAnswerer&) = delete;

  // Saves a picture of the first window whose caption holds `caption` once
  // its progress bar stands between `fromPercent` and `toPercent`.
  void TakeScreenshot(const QString& caption, int fromPercent, int toPercent, const QString& file);

  // The rules not used yet.
  std::size_t RulesLeft() const { return rules_.size() - next_; }

 private:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void Tick();
  void ReportNewWindows(const QList<QWidget*>& windows);
  bool Answer(const QList<QWidget*>& windows);
  void CheckScreenshot(const QList<QWidget*>& windows);

  std::vector<Rule> rules_;                          // in the order they are used
  std::size_t next_ = 0;                             // the next rule to use
  std::function<void(const QString&)> report_;       // receives each new window
  QList<QPointer<QWidget>> seen_;                    // windows already reported
  int quietTicks_ = 0;                               // ticks to wait after a click
  QTimer timer_;                                     // drives Tick

  struct Screenshot {
    QString caption;
    int fromPercent = 0;
    int toPercent = 100;
    QString file;
  };
  std::vector<Screenshot> screenshots_;              // pictures still to take
};

}  // namespace install
