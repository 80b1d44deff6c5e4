#pragma once

// For tests only: one QApplication per test program, a temporary home with
// its own registry, and a watcher that answers the modal windows a test
// opens (message boxes and dialogs) while the code under test waits in them.

#include "install/platform/TestFolder.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace install {

// Made before the first test and destroyed after the last one.
class QtTestEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { app_ = std::make_unique<QApplication>(argc_, argv_); }
  void TearDown() override { app_.reset(); }

 private:
  int argc_ = 1;
  char name_[16] = "install_test";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QApplication> app_;
};

inline ::testing::Environment* const kQtTestEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtTestEnvironment);

// HOME points at a fresh folder, the XDG folders follow it and the registry
// hive lives in it; everything is put back and deleted at the end.
class TemporaryHome {
 public:
  TemporaryHome() {
    for (const char* name : kVariables) {
      const char* value = std::getenv(name);
      saved_.emplace_back(value ? std::optional<std::string>(value) : std::nullopt);
    }
    ::setenv("HOME", folder_.path().c_str(), 1);
    ::unsetenv("XDG_DATA_HOME");
    ::unsetenv("XDG_CONFIG_HOME");
    ::setenv("CORALBAY_REGISTRY_DIR", (folder_.path() / "registry").c_str(), 1);
  }
  ~TemporaryHome() {
    for (std::size_t i = 0; i < std::size(kVariables); ++i) {
      if (saved_[i]) {
        ::setenv(kVariables[i], saved_[i]->c_str(), 1);
      } else {
        ::unsetenv(kVariables[i]);
      }
    }
  }
  TemporaryHome(const TemporaryHome&) = delete;
  TemporaryHome& operator=(const TemporaryHome&) = delete;

  const std::filesystem::path& path() const { return folder_.path(); }
  const TestFolder& folder() const { return folder_; }
  std::filesystem::path applications() const { return path() / ".local/share/applications"; }

 private:
  static constexpr const char* kVariables[] = {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "CORALBAY_REGISTRY_DIR"};
  TestFolder folder_;
  std::vector<std::optional<std::string>> saved_;  // the variables' values before
};

// A message box the watcher saw: caption and text as shown.
struct ShownMessage {
  std::string caption;
  std::string text;
  bool operator==(const ShownMessage&) const = default;
  friend void PrintTo(const ShownMessage& message, std::ostream* out) {
    *out << "{\"" << message.caption << "\", \"" << message.text << "\"}";
  }
};

// Polls for the active modal window while it lives. Message boxes are
// recorded and answered with the queued answers in order (the escape button
// when none is left); a modal dialog with the caption of the next queued
// dialog action gets that action, any other is left alone.
class ModalWatcher {
 public:
  ModalWatcher() {
    QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
    timer_.start(5);
  }

  // The answer to the next message box that has none yet.
  void Answer(QMessageBox::StandardButton button) { answers_.push_back(button); }
  // What to do with the next modal dialog captioned `caption`.
  void OnDialog(std::string caption, std::function<void(QDialog&)> action) {
    actions_.push_back({std::move(caption), std::move(action)});
  }

  std::vector<ShownMessage> messages;  // every box seen, in order
  std::vector<std::string> icons;      // "error", "warning", ... per box

 private:
  void Poll() {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible()) return;
    for (const QPointer<QWidget>& seen : handled_) {
      if (seen == modal) return;
    }
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
      handled_.emplace_back(modal);
      messages.push_back({box->windowTitle().toStdString(), box->text().toStdString()});
      icons.push_back(IconName(box->icon()));
      QAbstractButton* button = box->escapeButton();
      if (!answers_.empty()) {
        button = box->button(answers_.front());
        answers_.pop_front();
      }
      // Clicked from the event loop, not from inside this poll.
      QPointer<QAbstractButton> target = button;
      QTimer::singleShot(0, [target] {
        if (target) target->click();
      });
      return;
    }
    auto* dialog = qobject_cast<QDialog*>(modal);
    if (dialog && !actions_.empty() && dialog->windowTitle().toStdString() == actions_.front().first) {
      handled_.emplace_back(modal);
      auto action = std::move(actions_.front().second);
      actions_.pop_front();
      QPointer<QDialog> target = dialog;
      QTimer::singleShot(0, [target, action] {
        if (target) action(*target);
      });
    }
  }

  static std::string IconName(QMessageBox::Icon icon) {
    switch (icon) {
      case QMessageBox::Critical: return "error";
      case QMessageBox::Warning: return "warning";
      case QMessageBox::Question: return "question";
      case QMessageBox::Information: return "information";
      default: return "none";
    }
  }

  QTimer timer_;
  std::deque<QMessageBox::StandardButton> answers_;
  std::deque<std::pair<std::string, std::function<void(QDialog&)>>> actions_;  // by caption
  std::vector<QPointer<QWidget>> handled_;  // modal windows already dealt with
};

// Runs desktop-file-validate on `file` and returns what it said (its output
// and, on failure, its exit status); empty when the entry is clean.
inline std::string DesktopFileComplaints(const std::filesystem::path& file) {
  QProcess validate;
  validate.setProcessChannelMode(QProcess::MergedChannels);
  validate.start("desktop-file-validate", {QString::fromStdString(file.string())});
  if (!validate.waitForFinished(60'000)) return "desktop-file-validate did not run";
  std::string said = validate.readAll().toStdString();
  if (validate.exitStatus() != QProcess::NormalExit || validate.exitCode() != 0) {
    said += " (exit " + std::to_string(validate.exitCode()) + ")";
  }
  return said;
}

}  // namespace install
