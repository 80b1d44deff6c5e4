/*
 * Operates the save and load dialogs with simulated clicks and keys against a real engine and a
 * real file. SaveCommand and LoadCommand block while their dialog is open, so WhenModal arms a
 * timer beforehand that acts from inside the dialog's event loop. GameWindow supplies the state
 * the dialogs read and change, and the fixture's WithSaveDialog and WithLoadDialog join the two.
 * Once a command returns, tests compare the credits, the loaded record index and the lines on
 * disk.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <QtTest/QTest>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "velora/engine/EngineTestFakes.h"
#include "velora/engine/PokerEngineButtonsAndLights.h"
#include "velora/engine/PokerEngineCards.h"
#include "velora/engine/PokerEngineCredits.h"
#include "velora/engine/PokerEngineIII.h"
#include "velora/saves/LoadPas.h"
#include "velora/saves/SaveCreditCodePas.h"
#include "velora/saves/SaveCreditToFile.h"
#include "velora/saves/SaveFee.h"
#include "velora/saves/SavePas.h"

namespace {

namespace fs = std::filesystem;

// One application for the whole test program. It is never destroyed: tearing
// it down during static destruction would race Qt's own clean-up.
QApplication& App() {
  // QApplication keeps references to argc and argv, so both must live as long as the application
  // does.
  static int argc = 1;
  static char name[] = "velora_saves_dialog_test";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

// Runs `act` on the next modal window (a dialog or a message box) once it is
// up, from inside its own event loop. Gives up after five seconds and then
// passes null, so a missing window fails the test instead of hanging it.
void WhenModal(std::function<void(QWidget*)> act) {
  // Arm this directly before the call that opens the window: the timer takes whatever modal window
  // is active, including one that was already open.
  auto* timer = new QTimer;
  auto waited = std::make_shared<int>(0);
  QObject::connect(timer, &QTimer::timeout, [timer, waited, act = std::move(act)] {
    QWidget* modal = QApplication::activeModalWidget();
    // Only ticks without a modal window are counted, so at 5 ms each the thousandth, after about
    // five seconds, falls through with null.
    if (modal == nullptr && ++*waited < 1000) return;
    // Stopping comes first because `act` may open a nested event loop in which the timer would
    // fire again. deleteLater keeps the timer, and the running lambda with it, alive until `act`
    // is done.
    timer->stop();
    timer->deleteLater();
    act(modal);
  });
  timer->start(5);
}

// Closes the next message box and keeps its text in `text`.
void AnswerMessageBox(QString& text) {
  // Holds a reference to `text`, so the string must still exist when the box appears.
  WhenModal([&text](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    ASSERT_NE(box, nullptr) << "a message box was expected";
    text = box->text();
    box->accept();
  });
}

// The main window as the dialogs see it, with a real engine and a save file
// in a folder of its own.
class GameWindow {
 public:
  // The bonus label starts at "3/4" so that a reset to "0/0" by a load can be seen.
  explicit GameWindow(const fs::path& saveFile)
      : engine_(std::make_unique<FakeEngineTimer>()),
        labelBonusValue_(QStringLiteral("3/4"), &frame_) {
    saveCreditToFile_.SetSaveFile(saveFile);
    // The engine gets pointers to these parts. They are declared before it and are therefore
    // destroyed after it.
    engine_.SetCards(&cards_);
    engine_.SetCredits(&credits_);
    engine_.SetButtonsAndLights(&lights_);
    engine_.ResetAll();
    // The dialogs' expected positions are offsets from this corner at (100, 50).
    frame_.setGeometry(100, 50, 665, 322);
  }

  SaveLoadWindow View() {
    // Hands out references to this object's own members, so it must outlive the dialogs built on
    // the view. Stopping play is merely counted here.
    return {frame_, saveCreditToFile_, engine_, noGameRunning_, loadedSaveIndex_, labelBonusValue_,
            [this] { ++stops_; }};
  }

  // Starts a game and gives it `credit` credits the way the game would.
  void Play(std::uint32_t credit) {
    // The new game comes first because it sets its own opening credits, which would otherwise
    // overwrite `credit`.
    noGameRunning_ = false;
    engine_.NewGame();
    credits_.ChangeCredits(credit);
  }
  // The "New" command.
  void NewGame() {
    noGameRunning_ = false;
    engine_.NewGame();
  }

  std::uint32_t Credits() const { return credits_.Credits(); }
  bool NoGameRunning() const { return noGameRunning_; }
  std::int32_t LoadedSaveIndex() const { return loadedSaveIndex_; }
  void SetLoadedSaveIndex(std::int32_t index) { loadedSaveIndex_ = index; }
  QString BonusCounter() const { return labelBonusValue_.text(); }
  // Whether play was frozen at the credit limit since the last question.
  bool Stopped() { return std::exchange(stops_, 0) > 0; }
  QWidget& Frame() { return frame_; }

 private:
  // Must stay declared before labelBonusValue_, which is its child: members are destroyed in
  // reverse order, so the label detaches itself before the frame would try to delete it.
  QWidget frame_;
  TSaveCreditToFile saveCreditToFile_;
  TPokerEngineCards cards_;
  TPokerEngineCredits credits_;
  TPokerEngineButtonsAndLights lights_;
  TPokerEngineIII engine_;
  bool noGameRunning_ = true;
  // -1 means that no record belongs to the current game.
  std::int32_t loadedSaveIndex_ = -1;
  QLabel labelBonusValue_;
  int stops_ = 0;
};

class SaveLoadDialogsTest : public ::testing::Test {
 protected:
  // The application must exist before the first widget. The window comes before the dialogs, which
  // refer to its members.
  SaveLoadDialogsTest() {
    App();
    std::string pattern = (fs::temp_directory_path() / "velora-dialogs-XXXXXX").string();
    // A fatal assertion cannot be used in a constructor, so this records the failure and goes on.
    if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "no temporary folder";
    folder_ = pattern;
    path_ = folder_ / "save.dat";
    window_ = std::make_unique<GameWindow>(path_);
    formSave_ = std::make_unique<TFormSave>(window_->View());
    formLoad_ = std::make_unique<TFormLoad>(window_->View());
  }
  // The dialogs go before the window whose state they refer to, and the folder goes last.
  ~SaveLoadDialogsTest() override {
    formLoad_.reset();
    formSave_.reset();
    window_.reset();
    fs::remove_all(folder_);
  }

  static std::string Record(std::uint32_t credit, const std::string& name) {
    return SaveCodec::MakeSaveRecord(credit, name, "1.2.2003", "04:05:06");
  }
  // The check numbers still belong to 2000, so the record reads as credit 0 and the dialogs do not
  // list it, yet it keeps its line in the file.
  static std::string Tampered(const std::string& name) {
    std::string line = Record(2000, name);
    line.replace(line.find("$2000$"), 6, "$9000$");
    return line;
  }
  void WriteLines(const std::vector<std::string>& lines) const {
    std::ofstream out(path_, std::ios::binary);
    for (const std::string& line : lines) out << line << "\r\n";
  }
  // getline splits at LF, which leaves the CR at the end of each line to be checked and removed. A
  // missing file gives no lines.
  std::vector<std::string> Lines() const {
    std::ifstream in(path_, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
      EXPECT_TRUE(!line.empty() && line.back() == '\r');
      if (!line.empty()) line.pop_back();
      lines.push_back(line);
    }
    return lines;
  }
  static QStringList ComboTexts(const QComboBox& box) {
    QStringList texts;
    for (int i = 0; i < box.count(); ++i) texts << box.itemText(i);
    return texts;
  }

  // Opens the save dialog and runs `act` on it while it is up; `act` must
  // close it. False when no dialog opened.
  bool WithSaveDialog(std::function<void(TFormSave&)> act) {
    bool opened = false;
    WhenModal([&](QWidget* modal) {
      // Another window, such as an error box, is closed so that the command can return, and
      // `opened` stays false.
      if (modal != formSave_.get()) {
        if (modal) modal->close();
        return;
      }
      opened = true;
      act(*formSave_);
      // Cancels a dialog that `act` left open; otherwise the command below would never return.
      if (formSave_->isVisible()) formSave_->reject();
    });
    // Blocks until the dialog has closed, so callers can check the file and the window straight
    // afterwards.
    formSave_->SaveCommand();
    return opened;
  }
  // The counterpart for the load dialog, with the same cancelling of a dialog left open.
  bool WithLoadDialog(std::function<void(TFormLoad&)> act) {
    bool opened = false;
    WhenModal([&](QWidget* modal) {
      if (modal != formLoad_.get()) {
        if (modal) modal->close();
        return;
      }
      opened = true;
      act(*formLoad_);
      if (formLoad_->isVisible()) formLoad_->reject();
    });
    formLoad_->LoadCommand();
    return opened;
  }

  fs::path folder_;
  fs::path path_;
  std::unique_ptr<GameWindow> window_;
  std::unique_ptr<TFormSave> formSave_;
  std::unique_ptr<TFormLoad> formLoad_;
};

TEST(SaveFeeTest, TakesATenthUpTo5000AndNothingFromTheLimit) {
  // 49,999 gives 4,999 because the remainder is dropped, and 50,000 is the first credit to reach
  // the cap. One below the limit still pays 5,000, while the limit itself and the largest 32-bit
  // value pay nothing.
  const std::pair<std::uint32_t, std::uint32_t> cases[] = {
      {0, 0},          {2000, 200},         {49'999, 4'999},     {50'000, 5000},
      {60'000, 5000},  {2'999'999'999u, 5000}, {3'000'000'000u, 0}, {4'294'967'295u, 0}};
  for (const auto& [credit, fee] : cases) EXPECT_EQ(SaveFee(credit), fee) << credit;
}

TEST_F(SaveLoadDialogsTest, FiguresShowCreditFeeAndRemainderRightAligned) {
  struct Case {
    std::uint32_t credit;
    const char* fee;
    const char* remaining;
  };
  // The last two totals do not fit a signed 32-bit number, so they also show that the figures stay
  // unsigned.
  const Case cases[] = {{2000, "200", "1800"},
                        {49'999, "4999", "45000"},
                        {60'000, "5000", "55000"},
                        {2'999'999'999u, "5000", "2999994999"},
                        {3'000'000'000u, "0", "3000000000"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.credit);
    window_->Play(c.credit);
    EXPECT_FALSE(window_->Stopped()) << "the limit itself does not stop play";
    // Nothing is clicked, so the helper cancels the dialog and no fee is taken between cases.
    ASSERT_TRUE(WithSaveDialog([&](TFormSave& form) {
      EXPECT_EQ(form.LabelCreditValue->text(), QString::number(c.credit));
      EXPECT_EQ(form.LabelFeeValue->text(), c.fee);
      EXPECT_EQ(form.LabelRemainingValue->text(), c.remaining);
      const QRect credit = form.LabelCreditValue->geometry();
      EXPECT_EQ(credit.left(), 112);
      // The credit figure sets the right edge. The fee always has fewer digits than the remainder
      // here, so its narrower label must start further right.
      EXPECT_EQ(form.LabelFeeValue->geometry().right(), credit.right());
      EXPECT_EQ(form.LabelRemainingValue->geometry().right(), credit.right());
      EXPECT_LT(form.LabelFeeValue->width(), form.LabelRemainingValue->width());
    }));
  }
}

// 2,000 is the smallest credit that can be saved. The fee of 200 leaves 1,800, and that remainder
// is both written to the file and kept in play.
TEST_F(SaveLoadDialogsTest, ANewSaveAt2000Leaves1800InTheFileAndTheCredits) {
  window_->Play(2000);
  ASSERT_TRUE(WithSaveDialog([](TFormSave& form) {
    EXPECT_EQ(form.pos(), QPoint(100 + 167, 50 + 101)) << "placed against the main window";
    EXPECT_FALSE(form.RButton1->isEnabled()) << "nothing to overwrite without a file";
    EXPECT_TRUE(form.RButton2->isChecked());
    EXPECT_FALSE(form.CBoxFiles->isEnabled());
    EXPECT_EQ(form.EditSaveName->text(), "Enter your name here!");
    form.EditSaveName->setText(QStringLiteral("Anna"));
    QTest::mouseClick(form.ButtonSave, Qt::LeftButton);
    EXPECT_FALSE(form.isVisible());
  }));
  EXPECT_EQ(window_->Credits(), 1800u);
  EXPECT_EQ(window_->LoadedSaveIndex(), 0);
  ASSERT_EQ(Lines().size(), 1u);
  EXPECT_EQ(SaveCodec::MakeSaveListEntry(Lines()[0]), "Anna [1800]");
  EXPECT_EQ(SaveCodec::ReadSaveCredit(Lines()[0]), 1800u);
}

TEST_F(SaveLoadDialogsTest, NewSaveNamesLoseRecordMarkersAndCharactersTheFileCannotHold) {
  WriteLines({Record(5000, "Old")});
  window_->SetLoadedSaveIndex(-1);
  window_->Play(10'000);
  ASSERT_TRUE(WithSaveDialog([](TFormSave& form) {
    EXPECT_TRUE(form.RButton2->isChecked()) << "no save belongs to this game";
    EXPECT_TRUE(form.RButton1->isEnabled());
    // Stripping the markers leaves "Zoë Ω". The ë is byte EB in Windows-1252, while the Ω has no
    // place there and becomes a question mark.
    form.EditSaveName->setText(QString::fromUtf8("#Zo\u00EB$ \u03A9$#"));
    QTest::keyClick(&form, Qt::Key_Return);
  }));
  ASSERT_EQ(Lines().size(), 2u);
  EXPECT_EQ(SaveCodec::ReadSaveName(Lines()[1]), "Zo\xEB ?");
  EXPECT_EQ(window_->LoadedSaveIndex(), 1);
  EXPECT_EQ(TFormSave::StripRecordMarkers("a#b$c$$##"), "abc");
}

TEST_F(SaveLoadDialogsTest, OverwritingKeepsThePlaceAndTheStoredName) {
  // Record indexes and list positions differ: the first record is invalid.
  WriteLines({Tampered("Cheat"), Record(4000, "Anna"), Record(6000, "Bea"), Record(8000, "Cleo")});
  // Record 2 is Bea, who stands at list position 1 because the tampered record 0 is not listed.
  // Mixing up the two numbers would select or overwrite Cleo or Anna.
  window_->SetLoadedSaveIndex(2);
  window_->Play(20'000);
  ASSERT_TRUE(WithSaveDialog([](TFormSave& form) {
    EXPECT_EQ(ComboTexts(*form.CBoxFiles), QStringList({"Anna [4000]", "Bea [6000]", "Cleo [8000]"}));
    EXPECT_TRUE(form.RButton1->isChecked());
    EXPECT_EQ(form.CBoxFiles->currentIndex(), 1);
    EXPECT_FALSE(form.EditSaveName->isEnabled());
    EXPECT_EQ(form.EditSaveName->text(), "");
    // A disabled field still accepts text from code, so this proves that overwriting uses the
    // stored name and ignores the field.
    form.EditSaveName->setText(QStringLiteral("Someone else"));
    QTest::mouseClick(form.ButtonSave, Qt::LeftButton);
  }));
  const std::vector<std::string> lines = Lines();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], Tampered("Cheat"));
  EXPECT_EQ(lines[1], Record(4000, "Anna"));
  // The fee on 20,000 is 2,000, so Bea's record becomes 18,000 while its neighbours stay
  // identical.
  EXPECT_EQ(SaveCodec::MakeSaveListEntry(lines[2]), "Bea [18000]");
  EXPECT_EQ(lines[3], Record(8000, "Cleo"));
  EXPECT_EQ(window_->LoadedSaveIndex(), 2);
  EXPECT_EQ(window_->Credits(), 18'000u);
}

// With no current save the dialog opens for a new one. Switching to overwrite picks the first
// entry, and switching back clears the choice and restores the prompt text.
TEST_F(SaveLoadDialogsTest, TheRadioButtonsSwitchBetweenTheModes) {
  WriteLines({Record(4000, "Anna"), Record(6000, "Bea")});
  window_->SetLoadedSaveIndex(-1);
  window_->Play(20'000);
  ASSERT_TRUE(WithSaveDialog([](TFormSave& form) {
    QTest::mouseClick(form.RButton1, Qt::LeftButton);
    EXPECT_TRUE(form.RButton1->isChecked());
    EXPECT_TRUE(form.CBoxFiles->isEnabled());
    EXPECT_EQ(form.CBoxFiles->currentIndex(), 0) << "the first save when none is current";
    EXPECT_FALSE(form.EditSaveName->isEnabled());

    QTest::mouseClick(form.RButton2, Qt::LeftButton);
    EXPECT_TRUE(form.EditSaveName->isEnabled());
    EXPECT_EQ(form.EditSaveName->text(), "Enter your name here!");
    EXPECT_EQ(form.CBoxFiles->currentIndex(), -1);
    EXPECT_FALSE(form.CBoxFiles->isEnabled());
    QTest::keyClick(&form, Qt::Key_Escape);
    EXPECT_FALSE(form.isVisible());
  }));
  EXPECT_EQ(Lines().size(), 2u) << "cancelling saves nothing";
  EXPECT_EQ(window_->Credits(), 20'000u);
}

TEST_F(SaveLoadDialogsTest, AFileOfInvalidRecordsOffersOnlyNewSaves) {
  WriteLines({Tampered("Cheat")});
  // Points at the tampered record, which has no list entry to select, so the dialog has to fall
  // back to a new save.
  window_->SetLoadedSaveIndex(0);
  window_->Play(20'000);
  ASSERT_TRUE(WithSaveDialog([](TFormSave& form) {
    EXPECT_TRUE(form.RButton1->isEnabled());
    EXPECT_TRUE(form.RButton2->isChecked());
    // The button is enabled because a file exists, but with an empty list the choice jumps back to
    // the new save.
    QTest::mouseClick(form.RButton1, Qt::LeftButton);
    EXPECT_TRUE(form.RButton2->isChecked()) << "nothing listed to overwrite";
    EXPECT_TRUE(form.EditSaveName->isEnabled());
  }));
}

TEST_F(SaveLoadDialogsTest, SavingNeedsARunningGameAnd2000Credits) {
  // No game: nothing happens, nothing is shown.
  ASSERT_TRUE(window_->NoGameRunning());
  // No answer is armed here: the command must return at once, since a window opened now would wait
  // for the player.
  formSave_->SaveCommand();
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EXPECT_FALSE(fs::exists(path_));

  // One credit below the minimum, so the message appears in place of the dialog.
  window_->Play(1999);
  QString message;
  AnswerMessageBox(message);
  formSave_->SaveCommand();
  EXPECT_EQ(message, "You must have at least 2000 credits to be able to save your game.");
  EXPECT_FALSE(formSave_->isVisible());
  EXPECT_EQ(window_->Credits(), 1999u);
}

TEST_F(SaveLoadDialogsTest, AFailedWriteIsReportedAndCostsNothing) {
  window_->Play(10'000);
  ASSERT_TRUE(WithSaveDialog([&](TFormSave& form) {
    // The folder turns into something that cannot take a file.
    fs::remove_all(folder_);
    // With a plain file where the folder was, a path below it can be neither read nor created.
    std::ofstream(folder_) << "not a folder";
    QString message;
    AnswerMessageBox(message);
    // The click returns only after the armed timer has answered the error box, so `message` is
    // filled by the next line.
    QTest::mouseClick(form.ButtonSave, Qt::LeftButton);
    EXPECT_THAT(message.toStdString(), ::testing::HasSubstr("save.dat"));
    EXPECT_TRUE(form.isVisible()) << "the player may still cancel";
    fs::remove(folder_);
    fs::create_directory(folder_);
  }));
  // The fee may be taken only once the record is written; the full credit shows that the failure
  // came first.
  EXPECT_EQ(window_->Credits(), 10'000u);
  EXPECT_EQ(window_->LoadedSaveIndex(), -1);
}

TEST_F(SaveLoadDialogsTest, AnUnreadableFileKeepsBothDialogsClosed) {
  fs::create_directory(path_);
  window_->Play(10'000);
  QString message;
  AnswerMessageBox(message);
  formSave_->SaveCommand();
  EXPECT_THAT(message.toStdString(), ::testing::HasSubstr("save.dat"));
  // Cleared so that the second check cannot pass on the text left by the save dialog.
  message.clear();
  AnswerMessageBox(message);
  formLoad_->LoadCommand();
  EXPECT_THAT(message.toStdString(), ::testing::HasSubstr("save.dat"));
  EXPECT_EQ(window_->Credits(), 10'000u);
}

// The loaded credit replaces the opening credits for this one game. The next new game starts at
// 100 again but stays tied to the loaded record.
TEST_F(SaveLoadDialogsTest, LoadingRestartsWithTheSavedCreditsAndThenNewGamesStartAt100) {
  WriteLines({Tampered("Cheat"), Record(2500, "Anna")});
  ASSERT_TRUE(window_->NoGameRunning()) << "loading works without a game";
  ASSERT_TRUE(WithLoadDialog([](TFormLoad& form) {
    EXPECT_EQ(form.pos(), QPoint(100 + 167, 50 + 108));
    ASSERT_EQ(form.ListBoxLoad->count(), 1);
    EXPECT_EQ(form.ListBoxLoad->item(0)->text(), "Anna [2500]");
    EXPECT_FALSE(form.ButtonLoad->isEnabled());
    // A list receives mouse events through its viewport, and visualItemRect is given in the
    // viewport's coordinates.
    QTest::mouseClick(form.ListBoxLoad->viewport(), Qt::LeftButton, {},
                      form.ListBoxLoad->visualItemRect(form.ListBoxLoad->item(0)).center());
    EXPECT_TRUE(form.ButtonLoad->isEnabled());
    QTest::keyClick(&form, Qt::Key_Return);
    EXPECT_FALSE(form.isVisible());
  }));
  EXPECT_EQ(window_->Credits(), 2500u);
  EXPECT_EQ(window_->BonusCounter(), "0/0");
  EXPECT_FALSE(window_->NoGameRunning());
  EXPECT_EQ(window_->LoadedSaveIndex(), 1) << "the record index, not the list position";
  EXPECT_FALSE(window_->Stopped());
  EXPECT_EQ(Lines().size(), 2u) << "loading leaves the file as it was";

  window_->NewGame();
  EXPECT_EQ(window_->Credits(), 100u);
  EXPECT_EQ(window_->LoadedSaveIndex(), 1) << "a new game keeps its save";
}

// The limit itself is still playable; play stops only from one credit above it. Stopped clears its
// count when asked, so the two rows do not affect each other.
TEST_F(SaveLoadDialogsTest, LoadingASaveAboveTheLimitFreezesPlay) {
  WriteLines({Record(3'000'000'000u, "Limit"), Record(3'000'000'001u, "Above")});
  for (const int row : {0, 1}) {
    ASSERT_TRUE(WithLoadDialog([row](TFormLoad& form) {
      form.ListBoxLoad->setCurrentRow(row);
      QTest::mouseClick(form.ButtonLoad, Qt::LeftButton);
    }));
    EXPECT_EQ(window_->Credits(), row == 0 ? 3'000'000'000u : 3'000'000'001u);
    EXPECT_EQ(window_->Stopped(), row == 1);
  }
}

TEST_F(SaveLoadDialogsTest, LoadStaysDisabledUntilASaveIsSelectedAlsoAfterACancel) {
  WriteLines({Record(2500, "Anna"), Record(3500, "Bea")});
  ASSERT_TRUE(WithLoadDialog([](TFormLoad& form) {
    EXPECT_FALSE(form.ButtonLoad->isEnabled());
    QTest::keyClick(&form, Qt::Key_Return);
    EXPECT_TRUE(form.isVisible()) << "Enter does nothing before a selection";
    form.ListBoxLoad->setCurrentRow(1);
    EXPECT_TRUE(form.ButtonLoad->isEnabled());
    QTest::mouseClick(form.ButtonCancel, Qt::LeftButton);
    EXPECT_FALSE(form.isVisible());
  }));
  // The same dialog object is opened again, so a selection left from the cancelled visit would
  // show up here.
  ASSERT_TRUE(WithLoadDialog([](TFormLoad& form) {
    EXPECT_TRUE(form.ListBoxLoad->selectedItems().isEmpty());
    EXPECT_FALSE(form.ButtonLoad->isEnabled());
  }));
  EXPECT_TRUE(window_->NoGameRunning());
  EXPECT_EQ(window_->LoadedSaveIndex(), -1);
}

// Loading record 1 makes it the current save, which the save dialog then preselects. The fee on
// 30,000 is 3,000, leaving 27,000 in the file and in play.
TEST_F(SaveLoadDialogsTest, ASaveAfterALoadOffersToOverwriteIt) {
  WriteLines({Record(2500, "Anna"), Record(30'000, "Bea")});
  ASSERT_TRUE(WithLoadDialog([](TFormLoad& form) {
    form.ListBoxLoad->setCurrentRow(1);
    QTest::mouseClick(form.ButtonLoad, Qt::LeftButton);
  }));
  ASSERT_TRUE(WithSaveDialog([](TFormSave& form) {
    EXPECT_TRUE(form.RButton1->isChecked());
    EXPECT_EQ(form.CBoxFiles->currentText(), "Bea [30000]");
    QTest::mouseClick(form.ButtonSave, Qt::LeftButton);
  }));
  EXPECT_EQ(SaveCodec::MakeSaveListEntry(Lines()[1]), "Bea [27000]");
  EXPECT_EQ(window_->Credits(), 27'000u);
}

}  // namespace
