/*
 * Drives the dialogs through the main window's labels, as a player would, and checks what they do
 * to the window, the save file and the score service. A modal dialog holds up the click that opens
 * it, so each test arranges beforehand what is to happen inside it and looks at the results once
 * the click returns. The fixture builds a new window, clock and dialogs for each test.
 */
#include "velora/app/GameDialogs.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>

#include <filesystem>
#include <memory>

#include "velora/engine/EngineTestFakes.h"
#include "velora/web/HighScorePeerTest.h"
#include "velora/widgets/WidgetTestSupport.h"
#include "velora/window/Velora1Pas.h"

namespace {

// The real main window with its menu wired to the real dialogs as the program
// start wires them, the real service peer and a save file of its own.
class GameDialogsTest : public HighScorePeerTest {
 protected:
  // The clock and timers are fakes handed over before the window is built. The save file is
  // redirected before the dialogs exist and before anything can be saved.
  GameDialogsTest() {
    TForm1::Timing timing;
    timing.clock = &clock_;
    timing.animateTimer = std::make_unique<FakeEngineTimer>();
    timing.gameOver = std::make_unique<FakeEngineTimer>();
    timing.info = std::make_unique<FakeEngineTimer>();
    timing.stopGame = std::make_unique<FakeEngineTimer>();
    form_ = std::make_unique<TForm1>(std::move(timing));
    form_->SaveCreditToFile.SetSaveFile(std::filesystem::path(folder_.path().toStdString()) / "save.dat");
    // As the program start makes them.
    dialogs_ = std::make_unique<GameDialogs>(*form_);
    form_->show();
  }

  // Presses the mouse on "About" and gives the text of the message box that
  // came up, or "(nothing)" and "(a window)" when none or another one did.
  QString PressAbout(Qt::MouseButton button, Qt::KeyboardModifiers modifiers) {
    QString shown = "(nothing)";
    // Set before the press, because a box that opens keeps the press or release from returning;
    // the timer still fires in the box's own event loop and closes it.
    QTimer::singleShot(200, [&] {
      QWidget* modal = QApplication::activeModalWidget();
      if (modal == nullptr) return;
      auto* box = qobject_cast<QMessageBox*>(modal);
      shown = box ? box->text() : QString("(a window)");
      modal->close();
    });
    QTest::mousePress(form_->LabelAbout, button, modifiers);
    QTest::mouseRelease(form_->LabelAbout, button, modifiers);
    // Outlasts the 200 ms timer, so that when nothing opens it still fires while `shown`, which it
    // captures by reference, exists.
    QTest::qWait(250);
    return shown;
  }

  // The order matters at destruction: the dialogs go first, then the window they work on, then the
  // clock the window points to.
  FakeEngineClock clock_;
  std::unique_ptr<TForm1> form_;
  std::unique_ptr<GameDialogs> dialogs_;
};

TEST_F(GameDialogsTest, AboutOpensTheBoxBesideTheWindow) {
  QPoint place;
  WhenModal([&](QWidget* modal) {
    ASSERT_EQ(modal, &dialogs_->FormAbout);
    place = dialogs_->FormAbout.pos();
    QTest::mouseClick(dialogs_->FormAbout.ButtonClose, Qt::LeftButton);
  });
  QTest::mouseClick(form_->LabelAbout, Qt::LeftButton);
  // The box is placed relative to the window's outer frame, title bar included, not to its client
  // area.
  EXPECT_EQ(place, form_->frameGeometry().topLeft() + QPoint(167, 108));
  EXPECT_FALSE(dialogs_->FormAbout.isVisible());
}

TEST_F(GameDialogsTest, CreditsOnlyForShiftCtrlAndTheRightButton) {
  EXPECT_EQ(PressAbout(Qt::RightButton, Qt::ShiftModifier | Qt::ControlModifier), CreditsText());
  EXPECT_EQ(PressAbout(Qt::RightButton, Qt::ShiftModifier), "(nothing)");
  EXPECT_EQ(PressAbout(Qt::RightButton, Qt::ControlModifier), "(nothing)");
  EXPECT_EQ(PressAbout(Qt::LeftButton, Qt::ShiftModifier | Qt::ControlModifier), "(a window)");  // the box
}

TEST_F(GameDialogsTest, SendingFromTheMenuEndsTheGameAndItsSave) {
  TSaveCreditToFile& saves_ = form_->SaveCreditToFile;
  // Five new saves, S0 to S4, at the indexes 0 to 4.
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(saves_.WriteSave(2000, "S" + std::to_string(i), -1).ok());
  form_->ImageDealClick();  // NEW: a game starts
  form_->PokerEngineCredits.ChangeCredits(5000);
  // Ties the running game to S2, the save that sending has to remove.
  form_->LoadedSaveIndex = 2;
  form_->LabelInfo->setText("YOU WIN");

  QString result;
  WhenModal([&](QWidget* modal) {
    ASSERT_EQ(modal, &dialogs_->FormHighScore);
    dialogs_->FormHighScore.EditName->setText("Jo Ann");
    QTest::mouseClick(dialogs_->FormHighScore.ButtonSend, Qt::LeftButton);
    // Read straight after the click, so sending must be finished by the time the click returns.
    result = dialogs_->FormHighScore.LabelNetInfo->text();
    QTest::mouseClick(dialogs_->FormHighScore.ButtonCancel, Qt::LeftButton);  // now "&OK"
  });
  QTest::mouseClick(form_->LabelHighSend, Qt::LeftButton);

  EXPECT_EQ(result, "Highscore saved!");
  EXPECT_FALSE(dialogs_->FormHighScore.isVisible());
  ASSERT_EQ(peer_.Scores().size(), 1u);
  EXPECT_EQ(peer_.Scores()[0].credit, 5000u);
  const SaveResult<std::vector<SaveListEntry>> list = saves_.GetSaveList();
  ASSERT_EQ(list.value().size(), 4u);
  // With S2 gone the later saves move down by one: S3 from 3 to 2 and S4 from 4 to 3.
  EXPECT_EQ(saves_.GetSaveName(2).value(), "S3");
  EXPECT_EQ(saves_.GetSaveName(3).value(), "S4");
  // -1 means that no save belongs to the game. A fresh game with 100 credits is already running.
  EXPECT_EQ(form_->LoadedSaveIndex, -1);
  EXPECT_FALSE(form_->NoGameRunning);
  EXPECT_EQ(form_->LabelCreditValue->text(), "100");
  EXPECT_TRUE(form_->LabelInfo->text().isEmpty());

  // The next Save of the new game opens in new-save mode.
  form_->PokerEngineCredits.ChangeCredits(2500);
  bool new_save_mode = false;
  WhenModal([&](QWidget* modal) {
    ASSERT_EQ(modal, &dialogs_->SaveLoad.FormSave);
    new_save_mode = dialogs_->SaveLoad.FormSave.RButton2->isChecked() && !dialogs_->SaveLoad.FormSave.RButton1->isChecked();
    QTest::keyClick(modal, Qt::Key_Escape);
  });
  QTest::mouseClick(form_->LabelSave, Qt::LeftButton);
  EXPECT_TRUE(new_save_mode);
}

TEST_F(GameDialogsTest, ViewOpensTheListPage) {
  std::vector<QUrl> opened;
  // Replaces the opener, so the test records the address and no browser starts.
  dialogs_->FormHighScore.SetWebPageOpener([&](const QUrl& url) {
    opened.push_back(url);
    return true;
  });
  QTest::mouseClick(form_->LabelHighView, Qt::LeftButton);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], ListPage());
}

}  // namespace
