/*
 * Keeps one QApplication alive around the test run and clicks modal boxes from a timer, since the
 * test itself is blocked while a box is open.
 */
#include "velora/window/WindowTestSupport.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <memory>

namespace {

// Widgets need an application object; one lives for the whole test run.
class WidgetEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // Static because QApplication keeps referring to argc and argv for its whole life.
    static int argc = 1;
    static char name[] = "velora_window_test";
    static char* argv[] = {name, nullptr};
    app_ = std::make_unique<QApplication>(argc, argv);
  }
  void TearDown() override { app_.reset(); }

 private:
  std::unique_ptr<QApplication> app_;
};
const auto* const kWidgets = ::testing::AddGlobalTestEnvironment(new WidgetEnvironment);

}  // namespace

MessageBoxAnswer::MessageBoxAnswer(QMessageBox::StandardButton button) {
  poll_.setInterval(5);
  QObject::connect(&poll_, &QTimer::timeout, [this, button] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    // A box lacking the wanted button stays open and polling goes on.
    if (box == nullptr || box->button(button) == nullptr) return;
    poll_.stop();
    // Read the text before the click, which may close and destroy the box.
    text_ = box->text();
    answered_ = true;
    box->button(button)->click();
  });
  poll_.start();
}
