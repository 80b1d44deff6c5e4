#include "velora/widgets/WidgetTestSupport.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <memory>
#include <utility>

namespace {

// Widgets need an application object; one lives for the whole test run and
// goes before the program's other statics are torn down.
class WidgetEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    static int argc = 1;
    static char name[] = "velora_widget_test";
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
    if (box == nullptr || box->button(button) == nullptr) return;
    poll_.stop();
    text_ = box->text();
    answered_ = true;
    box->button(button)->click();
  });
  poll_.start();
}

void WhenModal(std::function<void(QWidget*)> act) {
  auto* timer = new QTimer;
  auto waited = std::make_shared<int>(0);
  QObject::connect(timer, &QTimer::timeout, [timer, waited, act = std::move(act)] {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr && ++*waited < 1000) return;
    timer->stop();
    timer->deleteLater();
    act(modal);
  });
  timer->start(5);
}
