#include "install/ui/DialogBase.h"

#include "install/state/InstallerState.h"

#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace install {
namespace {

// One QApplication for the whole test program, made before the first test
// and destroyed after the last one, before static destruction begins.
class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { app_ = std::make_unique<QApplication>(argc_, argv_); }
  void TearDown() override { app_.reset(); }

 private:
  int argc_ = 1;
  char name_[16] = "install_ui_test";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QApplication> app_;
};

const auto* const kQtEnvironment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// A dialog that records what happens to it and can be told to end at a
// moment of its life.
class TestDialog : public DialogBase {
 public:
  TestDialog(QWidget* owner, bool modal, QSize size = {300, 200}) : DialogBase(owner, modal), size_(size) {}
  ~TestDialog() override { DestroyWindow(); }

  std::vector<std::string> events;  // "init", "destroy", "cancel" in order
  bool buildFails = false;          // CreateControls reports failure
  std::optional<int> endOnInit;     // End with this result from OnInitDialog
  std::optional<int> endOnCreate;   // End with this result from CreateControls
  QPushButton* ok = nullptr;
  QPushButton* cancel = nullptr;

  using DialogBase::MoveDefaultButton;
  using DialogBase::PrefixCaption;
  using DialogBase::SetIcons;

 protected:
  bool CreateControls(QDialog& window) override {
    if (buildFails) return false;
    if (endOnCreate) End(*endOnCreate);
    window.setFixedSize(size_);
    window.setWindowTitle("Downloading...");
    auto* layout = new QVBoxLayout(&window);
    ok = new QPushButton("OK", &window);
    cancel = new QPushButton("Cancel", &window);
    layout->addWidget(ok);
    layout->addWidget(cancel);
    ok->setDefault(true);
    return true;
  }
  void OnInitDialog() override {
    events.push_back("init");
    if (endOnInit) End(*endOnInit);
  }
  void OnDestroy() override { events.push_back("destroy"); }
  void OnCancel() override { events.push_back("cancel"); }

 private:
  QSize size_;  // the template's size
};

// Calls End(result) once the dialog's wait has started.
void EndSoon(DialogBase& dialog, int result) {
  QTimer::singleShot(0, [&dialog, result] { dialog.End(result); });
}

TEST(DialogBase, ModalRunReturnsWhatEndReceived) {
  for (int result : {0, 1, 2, 7, -5}) {
    TestDialog dialog(nullptr, true);
    EXPECT_EQ(dialog.result(), -1);
    EXPECT_TRUE(dialog.modal());
    EndSoon(dialog, result);
    EXPECT_EQ(dialog.Run(), result);
    EXPECT_EQ(dialog.result(), result);
    EXPECT_EQ(dialog.events, (std::vector<std::string>{"init", "destroy"}));
    EXPECT_EQ(dialog.window(), nullptr);
  }
}

TEST(DialogBase, EndDuringInitialisationEndsAtOnce) {
  for (bool modal : {true, false}) {
    TestDialog dialog(nullptr, modal);
    dialog.endOnInit = 3;
    EXPECT_EQ(dialog.Run(), 3) << "modal " << modal;
  }
}

// Every way a dialog can end reaches End: an End before Run or while the
// controls are made, and the window's own done() and accept(). Should Run
// wait anyway, a later turn of the loop ends it with 99 so the case fails
// instead of hanging; when Run returned at once the guard dies unrun with
// its context.
TEST(DialogBase, EveryWayToEndReachesEnd) {
  enum class Way { EndBeforeRun, EndWhileCreating, WindowDone, WindowAccept };
  const struct {
    Way way;
    int expected;
  } cases[] = {
      {Way::EndBeforeRun, 4},
      {Way::EndWhileCreating, 6},
      {Way::WindowDone, 5},
      {Way::WindowAccept, QDialog::Accepted},
  };
  for (const auto& c : cases) {
    for (bool modal : {true, false}) {
      SCOPED_TRACE(testing::Message() << "way " << static_cast<int>(c.way) << " modal " << modal);
      TestDialog dialog(nullptr, modal);
      QObject guardContext;
      const auto guard = [&] { QTimer::singleShot(0, &guardContext, [&] { dialog.End(99); }); };
      switch (c.way) {
        case Way::EndBeforeRun: dialog.End(c.expected); break;
        case Way::EndWhileCreating: dialog.endOnCreate = c.expected; break;
        case Way::WindowDone:
          QTimer::singleShot(0, &guardContext, [&] { dialog.window()->done(c.expected); guard(); });
          break;
        case Way::WindowAccept:
          QTimer::singleShot(0, &guardContext, [&] { dialog.window()->accept(); guard(); });
          break;
      }
      if (c.way == Way::EndBeforeRun || c.way == Way::EndWhileCreating) guard();
      EXPECT_EQ(dialog.Run(), c.expected);
      EXPECT_EQ(dialog.result(), c.expected);
    }
  }
}

TEST(DialogBase, WindowThatCannotBeBuilt) {
  TestDialog modal(nullptr, true);
  modal.buildFails = true;
  EXPECT_EQ(modal.Run(), -1);
  TestDialog modeless(nullptr, false);
  modeless.buildFails = true;
  EXPECT_EQ(modeless.Run(), 0);
  EXPECT_TRUE(modal.events.empty());
  EXPECT_TRUE(modeless.events.empty());
}

TEST(DialogBase, ModelessLoopRunsUntilEndAndKeepsTheWindow) {
  auto dialog = std::make_unique<TestDialog>(nullptr, false);
  EXPECT_FALSE(dialog->modal());
  int ticks = 0;
  QTimer timer;
  // Other events go on being handled while the loop runs.
  QObject::connect(&timer, &QTimer::timeout, [&] {
    if (++ticks == 3) dialog->End(2);
  });
  timer.start(1);
  EXPECT_EQ(dialog->Run(), 2);
  timer.stop();
  EXPECT_EQ(ticks, 3);
  ASSERT_NE(dialog->window(), nullptr);
  EXPECT_FALSE(dialog->window()->isVisible());
  EXPECT_EQ(dialog->events, std::vector<std::string>{"init"});

  // The window goes with the dialog object.
  const QPointer<QDialog> window = dialog->window();
  dialog.reset();
  EXPECT_TRUE(window.isNull());
}

TEST(DialogBase, EscapeAndCloseBoxOnlyReachOnCancel) {
  TestDialog dialog(nullptr, true);
  QTimer::singleShot(0, [&] {
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(dialog.window(), &escape);
    dialog.window()->close();
    EXPECT_TRUE(dialog.window()->isVisible());
    dialog.End(1);
  });
  EXPECT_EQ(dialog.Run(), 1);
  EXPECT_EQ(dialog.events, (std::vector<std::string>{"init", "cancel", "cancel", "destroy"}));
}

TEST(CentredPosition, FloorHalvingAndNegativeOffsets) {
  const struct {
    QRect owner;
    QSize dialog;
    QPoint expected;
  } cases[] = {
      {{0, 0, 1024, 768}, {300, 200}, {362, 284}},
      {{0, 0, 1024, 768}, {301, 201}, {361, 283}},       // odd differences round down
      {{100, 50, 200, 100}, {300, 150}, {50, 25}},       // larger than its owner
      {{100, 50, 200, 100}, {301, 151}, {49, 24}},       // -101 >> 1 is -51, -51 >> 1 is -26
      {{-300, -200, 100, 100}, {50, 50}, {-275, -175}},  // owner left of and above the screen
      {{10, 20, 0, 0}, {5, 5}, {7, 17}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CentredPosition(c.owner, c.dialog), c.expected)
        << c.owner.x() << "," << c.owner.y() << " " << c.owner.width() << "x" << c.owner.height();
  }
}

TEST(DialogBase, CentredOverTheScreenWithoutOwnerAndOverTheOwnerWithOne) {
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  QPoint unowned;
  {
    TestDialog dialog(nullptr, true, {301, 151});
    QTimer::singleShot(0, [&] {
      unowned = dialog.window()->pos();
      dialog.End(0);
    });
    dialog.Run();
  }
  EXPECT_EQ(unowned, CentredPosition(screen, {301, 151}));

  QWidget owner;
  owner.setGeometry(40, 60, 200, 100);
  QPoint owned;
  TestDialog dialog(&owner, true, {301, 151});
  QTimer::singleShot(0, [&] {
    owned = dialog.window()->pos();
    dialog.End(0);
  });
  dialog.Run();
  EXPECT_EQ(owned, CentredPosition(owner.frameGeometry(), {301, 151}));
  EXPECT_LT(owned.x(), owner.frameGeometry().x());
}

TEST(PrefixedCaption, PrefixOrBrand) {
  const struct {
    std::optional<std::string_view> prefix;
    const char* expected;
  } cases[] = {
      {"Tidewell Games", "Tidewell Games License Agreement"},
      {" ", "Coralbay License Agreement"},
      {"", "Coralbay License Agreement"},
      {std::nullopt, "Coralbay License Agreement"},
      {"  ", "   License Agreement"},  // only exactly one blank stands for the brand
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PrefixedCaption(c.prefix, "Coralbay", "License Agreement"), c.expected);
  }
}

TEST(PrefixedCaption, CutsLongTextsByCharacters) {
  const std::string caption = std::string(61, 'c') + "\xc3\xa9" + "tail";
  EXPECT_EQ(PrefixedCaption(" ", "B", caption), "B " + std::string(61, 'c') + "\xc3\xa9");
  const std::string prefix(300, 'p');
  EXPECT_EQ(PrefixedCaption(prefix, "B", "x"), std::string(254, 'p') + " x");
}

TEST(DialogBase, PrefixCaptionIconsAndDefaultButtonOnARealWindow) {
  Installer().brandName = "Coralbay";
  TestDialog dialog(nullptr, false);
  bool okDefault = true;
  bool cancelDefault = false;
  QTimer::singleShot(0, [&] {
    dialog.PrefixCaption();
    dialog.SetIcons();
    TestDialog::MoveDefaultButton(dialog.ok, dialog.cancel);
    TestDialog::MoveDefaultButton(nullptr, nullptr);
    // Read while the dialog is up: hiding it hands the default back.
    okDefault = dialog.ok->isDefault();
    cancelDefault = dialog.cancel->isDefault();
    dialog.End(0);
  });
  dialog.Run();
  // The shipped entry 30 is one blank: the brand goes in front.
  EXPECT_EQ(dialog.window()->windowTitle(), "Coralbay Downloading...");
  EXPECT_FALSE(dialog.window()->windowIcon().isNull());
  EXPECT_FALSE(okDefault);
  EXPECT_TRUE(cancelDefault);
}

}  // namespace
}  // namespace install
