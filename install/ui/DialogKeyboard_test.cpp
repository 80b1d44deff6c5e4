// The installer's dialogs from the keyboard: Enter presses the button that
// has the focus (the default button while no button has it), and Escape
// keeps its meaning. Each case tabs to a button of the real dialog, offscreen,
// and presses Enter there.

#include "install/ui/ModalTestSupport.h"
#include "install/ui/QuestionDialogs.h"
#include "install/ui/SetupDialogTestSupport.h"
#include "install/ui/TermsDialog.h"
#include "install/ui/WelcomeDialog.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace install {
namespace {

namespace fs = std::filesystem;

// Tabs through `window` until the button with template id `id` has the
// focus (no Tab when `id` is 0: the focus stays where the dialog put it),
// then presses `key` on the focused widget.
void TabToAndPress(QWidget* window, int id, Qt::Key key = Qt::Key_Return) {
  ASSERT_NE(window, nullptr);
  // Focus changes reach the buttons only in the active window.
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window));
  const auto focused = [window] { return window->focusWidget() ? window->focusWidget() : window; };
  if (id != 0) {
    auto* button = window->findChild<QPushButton*>(QString::number(id));
    ASSERT_NE(button, nullptr) << id;
    for (int tabs = 0; tabs < 20 && focused() != button; ++tabs) QTest::keyClick(focused(), Qt::Key_Tab);
    ASSERT_EQ(focused(), button) << "Tab never reached button " << id;
  }
  QTest::keyClick(focused(), key);
}

class DialogKeyboardTest : public ::testing::Test {
 protected:
  DialogKeyboardTest() { FirstInstallState(home_); }

  TemporaryHome home_;
  ModalWatcher watcher_;
};

TEST_F(DialogKeyboardTest, SetupDialogsPressTheFocusedButton) {
  const struct {
    const char* name;
    bool welcome;    // the welcome dialog, else the terms
    int tabTo;       // 0: no Tab
    Qt::Key key;
    int result;
  } cases[] = {
      {"terms, Enter agrees", false, 0, Qt::Key_Return, 0},
      {"terms, Tab to I disagree, Enter", false, 2, Qt::Key_Return, 1},
      {"terms, Tab to I disagree, keypad Enter", false, 2, Qt::Key_Enter, 1},
      {"terms, Tab back to I agree, Enter", false, 1, Qt::Key_Return, 0},
      {"terms, Escape disagrees", false, 0, Qt::Key_Escape, 1},
      {"welcome, Enter installs", true, 0, Qt::Key_Return, 0},
      {"welcome, Tab to Cancel, Enter", true, 2, Qt::Key_Return, 1},
      {"welcome, Escape cancels", true, 0, Qt::Key_Escape, 1},
  };
  for (const auto& c : cases) {
    FirstInstallState(home_);
    fs::remove_all(home_.path() / "Coralbay");
    std::unique_ptr<DialogBase> dialog;
    if (c.welcome) {
      dialog = std::make_unique<WelcomeDialog>(nullptr, [](const fs::path&) { return std::optional<std::uint64_t>(1ull << 34); });
    } else {
      dialog = std::make_unique<TermsDialog>();
    }
    WhenShown(*dialog, [&] { TabToAndPress(dialog->window(), c.tabTo, c.key); });
    EXPECT_EQ(dialog->Run(), c.result) << c.name;
    if (c.welcome) {
      EXPECT_EQ(fs::is_directory(home_.path() / "Coralbay"), c.result == 0) << c.name;
    }
  }
}

TEST_F(DialogKeyboardTest, QuestionDialogsPressTheFocusedButton) {
  const struct {
    const char* name;
    bool error;      // "Install Error", else "Cancel Install?"
    int tabTo;       // 0: no Tab
    Qt::Key key;
    bool confirmed;  // the "Are you sure" box appears and is answered Yes
    int result;
  } cases[] = {
      {"cancel question, Enter continues", false, 0, Qt::Key_Return, false, answers::kContinue},
      {"cancel question, Tab to Resume Later, Enter", false, 1063, Qt::Key_Return, false, answers::kResumeLater},
      {"cancel question, Tab to Cancel Install, Enter", false, 2, Qt::Key_Return, true, answers::kCancelInstall},
      {"cancel question, Escape is Cancel Install", false, 0, Qt::Key_Escape, true, answers::kCancelInstall},
      {"error question, Enter resumes later", true, 0, Qt::Key_Return, false, answers::kResumeLater},
      {"error question, Tab to Cancel Install, Enter", true, 2, Qt::Key_Return, true, answers::kCancelInstall},
  };
  for (const auto& c : cases) {
    watcher_.messages.clear();
    if (c.confirmed) watcher_.Answer(QMessageBox::Yes);
    WhenModal([&](QWidget* question) { TabToAndPress(question, c.tabTo, c.key); });
    const int result = c.error ? InstallErrorDialog(nullptr) : CancelInstallDialog(nullptr, "");
    EXPECT_EQ(result, c.result) << c.name;
    const std::vector<ShownMessage> confirmation = {{"Cancel Install?", "Are you sure you want to cancel installing?"}};
    EXPECT_EQ(watcher_.messages, c.confirmed ? confirmation : std::vector<ShownMessage>{}) << c.name;
  }
}

}  // namespace
}  // namespace install
