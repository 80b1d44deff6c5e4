/*
 * Tests saving and loading from the click on the main window to the bytes in the save file.
 * GameWindow holds the real window and dialogs with a fixed clock and hand-fired timers; the
 * fixture gives it a temporary folder and reads and writes records there directly. Since a modal
 * dialog blocks the click that opens it, the steps to take inside are registered first and run
 * while the click is still waiting. Most tests then compare the file, the credits and the index of
 * the loaded save.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QMessageBox>
#include <QTimer>
#include <QtTest/QTest>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "velora/engine/EngineTestFakes.h"
#include "velora/saves/LoadPas.h"
#include "velora/saves/SaveCreditCodePas.h"
#include "velora/app/SaveLoadDialogs.h"
#include "velora/saves/SavePas.h"
#include "velora/widgets/WidgetTestSupport.h"
#include "velora/window/Velora1Pas.h"

namespace {

namespace fs = std::filesystem;

// Closes the next message box and keeps its text in `text`.
void AnswerMessageBox(QString& text) {
  // Call it before the action that brings up the box; `text` is held by reference and must live
  // until the box has been answered. Accepting the box lets the blocked action return.
  WhenModal([&text](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    ASSERT_NE(box, nullptr) << "a message box was expected";
    text = box->text();
    box->accept();
  });
}

// The game's real main window with its save and load dialogs, wired as at
// program start; its timers are fired by hand and its saves live in a folder
// of their own.
class GameWindow {
 public:
  // The window is built from MakeTiming, which already uses the clock and the timer pointer, so
  // those members have to be declared before the window.
  explicit GameWindow(const fs::path& saveFile) : form_(MakeTiming()), dialogs_(form_) {
    form_.SaveCreditToFile.SetSaveFile(saveFile);
    form_.move(100, 50);
    form_.show();
  }

  // Starts a game with NEW and gives it `credit` credits, as a long run of
  // wins would.
  void Play(std::uint32_t credit) {
    // The same button deals once a game runs, so it is clicked only to start one. A later call
    // just sets the credits.
    if (form_.NoGameRunning) QTest::mouseClick(form_.ImageDeal, Qt::LeftButton);
    // Sets the credits to this value; it does not add to them.
    form_.PokerEngineCredits.ChangeCredits(credit);
  }
  // The "New" command, confirmed when a game runs.
  void NewGame() {
    // The question comes up only during a game. Without one there is no box to wait for, so no
    // answer is registered.
    if (!form_.NoGameRunning) {
      WhenModal([](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr);
        box->button(QMessageBox::Ok)->click();
      });
    }
    QTest::mouseClick(form_.LabelNew, Qt::LeftButton);
  }
  void ClickSave() { QTest::mouseClick(form_.LabelSave, Qt::LeftButton); }
  void ClickLoad() { QTest::mouseClick(form_.LabelLoad, Qt::LeftButton); }

  std::uint32_t Credits() const { return form_.PokerEngineCredits.Credits(); }
  QString CreditLabel() const { return form_.LabelCreditValue->text(); }
  bool NoGameRunning() const { return form_.NoGameRunning; }
  std::int32_t LoadedSaveIndex() const { return form_.LoadedSaveIndex; }
  // Lets a test choose the save the game belongs to without loading it; -1 stands for none.
  void SetLoadedSaveIndex(std::int32_t index) { form_.LoadedSaveIndex = index; }
  QString BonusCounter() const { return form_.LabelBonusValue->text(); }
  void SetBonusCounter(const QString& text) { form_.LabelBonusValue->setText(text); }
  QPoint FramePosition() const { return form_.frameGeometry().topLeft(); }
  // Play is frozen: the deal button takes no click and the stop timer runs.
  bool Frozen() const { return !form_.ImageDeal->isEnabled() && stopGame_->IsActive(); }
  FakeEngineTimer& TimerStopGame() { return *stopGame_; }
  TFormSave& FormSave() { return dialogs_.FormSave; }
  TFormLoad& FormLoad() { return dialogs_.FormLoad; }

 private:
  TForm1::Timing MakeTiming() {
    TForm1::Timing timing;
    // Set before the window gets the clock, so the window sees this time from its start.
    clock_.now = 12'345'678;
    timing.clock = &clock_;
    timing.animateTimer = std::make_unique<FakeEngineTimer>();
    timing.gameOver = std::make_unique<FakeEngineTimer>();
    timing.info = std::make_unique<FakeEngineTimer>();
    auto stopGame = std::make_unique<FakeEngineTimer>();
    // Keeps a plain pointer before ownership moves on, so tests can fire the timer and inspect it;
    // it is valid as long as the window lives.
    stopGame_ = stopGame.get();
    timing.stopGame = std::move(stopGame);
    return timing;
  }

  FakeEngineClock clock_;                // fixed, so every deal is the same
  // Declared before the window on purpose: placed after it, this initializer would run later and
  // wipe the pointer MakeTiming has stored.
  FakeEngineTimer* stopGame_ = nullptr;  // the window's TimerStopGame
  TForm1 form_;
  SaveLoadDialogs dialogs_;
};

// Gives each test an empty temporary folder and a window whose save file lies in it. The file does
// not exist until a test or a save writes it.
class SaveLoadDialogsTest : public ::testing::Test {
 protected:
  SaveLoadDialogsTest() {
    std::string pattern = (fs::temp_directory_path() / "velora-dialogs-XXXXXX").string();
    // mkdtemp replaces the X's in the buffer itself, so `pattern` holds the real folder name
    // afterwards. A constructor cannot use the ASSERT macros, hence ADD_FAILURE.
    if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "no temporary folder";
    folder_ = pattern;
    path_ = folder_ / "save.dat";
    window_ = std::make_unique<GameWindow>(path_);
  }
  ~SaveLoadDialogsTest() override {
    // The window goes before the folder that holds its save file.
    window_.reset();
    fs::remove_all(folder_);
  }

  // Date and time are fixed, so the same credit and name give the same line and tests can compare
  // whole records.
  static std::string Record(std::uint32_t credit, const std::string& name) {
    return SaveCodec::MakeSaveRecord(credit, name, "1.2.2003", "04:05:06");
  }
  static std::string Tampered(const std::string& name) {
    std::string line = Record(2000, name);
    // Changes the credit from 2000 to 9000 and leaves the rest of the record as made for 2000, so
    // it no longer fits together and the dialogs do not list it. Were the marker text not found,
    // replace would throw.
    line.replace(line.find("$2000$"), 6, "$9000$");
    return line;
  }
  void WriteLines(const std::vector<std::string>& lines) const {
    // Binary mode keeps the line ends as the two bytes written here on every platform.
    std::ofstream out(path_, std::ios::binary);
    for (const std::string& line : lines) out << line << "\r\n";
  }
  std::vector<std::string> Lines() const {
    std::ifstream in(path_, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
      // getline cuts at the line feed and leaves the carriage return, so this also checks that the
      // game ends its lines with both.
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

  // Clicks "Save" on the main window and runs `act` on the save dialog while
  // it is up; the dialog is cancelled afterwards if `act` left it open. False
  // when no dialog opened.
  bool WithSaveDialog(std::function<void(TFormSave&)> act) {
    // The action gets the form by its own type, while WithDialog compares and closes it as a plain
    // QDialog.
    return WithDialog(window_->FormSave(), [this] { window_->ClickSave(); },
                      [&](QDialog&) { act(window_->FormSave()); });
  }
  bool WithLoadDialog(std::function<void(TFormLoad&)> act) {
    return WithDialog(window_->FormLoad(), [this] { window_->ClickLoad(); },
                      [&](QDialog&) { act(window_->FormLoad()); });
  }
  static bool WithDialog(QDialog& dialog, const std::function<void()>& open,
                         const std::function<void(QDialog&)>& act) {
    bool opened = false;
    WhenModal([&](QWidget* modal) {
      // Some other window, such as a message box, is closed so that the blocked click can return;
      // the caller then gets false.
      if (modal != &dialog) {
        if (modal) modal->close();
        return;
      }
      opened = true;
      act(dialog);
      // A dialog left open would keep `open` from returning.
      if (dialog.isVisible()) dialog.reject();
    });
    // Blocks until the dialog closes, so `opened` is settled when it is returned.
    open();
    return opened;
  }

  fs::path folder_;
  fs::path path_;
  std::unique_ptr<GameWindow> window_;
};

TEST(SaveFeeTest, TakesATenthUpTo5000AndNothingFromTheLimit) {
  // Both edges are covered: 49'999 gives 4'999 because the tenth is rounded down, 50'000 is the
  // first credit to reach the top fee of 5000, and the fee falls to 0 at exactly 3'000'000'000.
  // The last value is the largest a 32-bit credit can hold.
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
  // The remainder is credit less fee: 49'999 - 4'999 = 45'000. The larger credits do not fit a
  // signed 32-bit number, so they also show that the labels treat them as unsigned.
  const Case cases[] = {{2000, "200", "1800"},
                        {49'999, "4999", "45000"},
                        {60'000, "5000", "55000"},
                        {2'999'999'999u, "5000", "2999994999"},
                        {3'000'000'000u, "0", "3000000000"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.credit);
    // The first round starts the game, the later ones only change its credits. WithSaveDialog
    // cancels the dialog each time, so no fee is taken between cases.
    window_->Play(c.credit);
    EXPECT_FALSE(window_->Frozen()) << "the limit itself does not stop play";
    ASSERT_TRUE(WithSaveDialog([&](TFormSave& form) {
      EXPECT_EQ(form.LabelCreditValue->text(), QString::number(c.credit));
      EXPECT_EQ(form.LabelFeeValue->text(), c.fee);
      EXPECT_EQ(form.LabelRemainingValue->text(), c.remaining);
      const QRect credit = form.LabelCreditValue->geometry();
      EXPECT_EQ(credit.left(), 112);
      // The right edges must meet although the labels differ in width, which the last check of
      // this block makes sure of.
      EXPECT_EQ(form.LabelFeeValue->geometry().right(), credit.right());
      EXPECT_EQ(form.LabelRemainingValue->geometry().right(), credit.right());
      EXPECT_LT(form.LabelFeeValue->width(), form.LabelRemainingValue->width());
    }));
  }
}

TEST_F(SaveLoadDialogsTest, ANewSaveAt2000Leaves1800InTheFileAndTheCredits) {
  window_->Play(2000);
  const QPoint frame = window_->FramePosition();
  ASSERT_TRUE(WithSaveDialog([frame](TFormSave& form) {
    EXPECT_EQ(form.pos(), frame + QPoint(167, 101)) << "placed against the main window";
    EXPECT_FALSE(form.RButton1->isEnabled()) << "nothing to overwrite without a file";
    EXPECT_TRUE(form.RButton2->isChecked());
    EXPECT_FALSE(form.CBoxFiles->isEnabled());
    EXPECT_EQ(form.EditSaveName->text(), "Enter your name here!");
    form.EditSaveName->setText(QStringLiteral("Anna"));
    QTest::mouseClick(form.ButtonSave, Qt::LeftButton);
    EXPECT_FALSE(form.isVisible());
  }));
  // The fee is a tenth, 200 of 2000. The file and the running game must both hold the 1800 that
  // are left.
  EXPECT_EQ(window_->Credits(), 1800u);
  EXPECT_EQ(window_->CreditLabel(), "1800");
  // The game now belongs to the record just written, the first in the file.
  EXPECT_EQ(window_->LoadedSaveIndex(), 0);
  ASSERT_EQ(Lines().size(), 1u);
  EXPECT_EQ(SaveCodec::MakeSaveListEntry(Lines()[0]), "Anna [1800]");
  EXPECT_EQ(SaveCodec::ReadSaveCredit(Lines()[0]), 1800u);
}

TEST_F(SaveLoadDialogsTest, NewSaveNamesLoseRecordMarkersAndCharactersTheFileCannotHold) {
  WriteLines({Record(5000, "Old")});
  // With -1 the dialog starts in new-save mode although the file has a save to overwrite.
  window_->SetLoadedSaveIndex(-1);
  window_->Play(10'000);
  ASSERT_TRUE(WithSaveDialog([](TFormSave& form) {
    EXPECT_TRUE(form.RButton2->isChecked()) << "no save belongs to this game";
    EXPECT_TRUE(form.RButton1->isEnabled());
    // Stripping '#' and '$' leaves three letters, a space and the omega. The e with diaeresis is
    // kept as the single byte EB, and the omega, which has no such byte, becomes '?'.
    form.EditSaveName->setText(QString::fromUtf8("#Zo\u00EB$ \u03A9$#"));
    QTest::keyClick(&form, Qt::Key_Return);
  }));
  ASSERT_EQ(Lines().size(), 2u);
  EXPECT_EQ(SaveCodec::ReadSaveName(Lines()[1]), "Zo\xEB ?");
  EXPECT_EQ(window_->LoadedSaveIndex(), 1);
  EXPECT_EQ(TFormSave::StripRecordMarkers("a#b$c$$##"), "abc");
}

TEST_F(SaveLoadDialogsTest, APastedLineBreakNeverSplitsTheRecord) {
  WriteLines({Record(5000, "Old")});
  window_->SetLoadedSaveIndex(-1);
  window_->Play(10'000);
  ASSERT_TRUE(WithSaveDialog([](TFormSave& form) {
    form.EditSaveName->clear();
    // Holds all three kinds of line break. Records are lines of the file, so a break that got into
    // the name would cut the record in two.
    QApplication::clipboard()->setText(QStringLiteral("Anna\r\nBea\nCleo\rDora"));
    form.EditSaveName->setFocus();
    form.EditSaveName->paste();
    QTest::mouseClick(form.ButtonSave, Qt::LeftButton);
  }));
  const std::vector<std::string> lines = Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], Record(5000, "Old"));
  // 10'000 less the fee of 1'000.
  EXPECT_EQ(SaveCodec::ReadSaveCredit(lines[1]), 9000u);
  // Each break turns into one space, and the carriage return with line feed counts as one break.
  EXPECT_EQ(SaveCodec::ReadSaveName(lines[1]), "Anna Bea Cleo Dora");
  EXPECT_EQ(window_->LoadedSaveIndex(), 1);
}

TEST_F(SaveLoadDialogsTest, OverwritingKeepsThePlaceAndTheStoredName) {
  // Record indexes and list positions differ: the first record is invalid.
  WriteLines({Tampered("Cheat"), Record(4000, "Anna"), Record(6000, "Bea"), Record(8000, "Cleo")});
  // Index 2 is Bea's record in the file. The tampered record 0 is not listed, so the list shows
  // her at position 1.
  window_->SetLoadedSaveIndex(2);
  window_->Play(20'000);
  ASSERT_TRUE(WithSaveDialog([](TFormSave& form) {
    EXPECT_EQ(ComboTexts(*form.CBoxFiles), QStringList({"Anna [4000]", "Bea [6000]", "Cleo [8000]"}));
    EXPECT_TRUE(form.RButton1->isChecked());
    EXPECT_EQ(form.CBoxFiles->currentIndex(), 1);
    EXPECT_FALSE(form.EditSaveName->isEnabled());
    EXPECT_EQ(form.EditSaveName->text(), "");
    // setText works on a disabled field too; the record must still keep the stored name Bea.
    form.EditSaveName->setText(QStringLiteral("Someone else"));
    QTest::mouseClick(form.ButtonSave, Qt::LeftButton);
  }));
  const std::vector<std::string> lines = Lines();
  ASSERT_EQ(lines.size(), 4u);
  // Overwriting must leave the other records byte for byte as they were, the invalid one included.
  EXPECT_EQ(lines[0], Tampered("Cheat"));
  EXPECT_EQ(lines[1], Record(4000, "Anna"));
  // 20'000 less the fee of 2'000.
  EXPECT_EQ(SaveCodec::MakeSaveListEntry(lines[2]), "Bea [18000]");
  EXPECT_EQ(lines[3], Record(8000, "Cleo"));
  EXPECT_EQ(window_->LoadedSaveIndex(), 2);
  EXPECT_EQ(window_->Credits(), 18'000u);
}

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
    // Going back to new-save mode clears the choice, so no save looks selected for overwriting.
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
  // Points at a record that exists but is invalid, so it cannot be offered for overwriting.
  window_->SetLoadedSaveIndex(0);
  window_->Play(20'000);
  ASSERT_TRUE(WithSaveDialog([](TFormSave& form) {
    // The button is enabled because there is a file, but with an empty list a click on it falls
    // back to new-save mode.
    EXPECT_TRUE(form.RButton1->isEnabled());
    EXPECT_TRUE(form.RButton2->isChecked());
    QTest::mouseClick(form.RButton1, Qt::LeftButton);
    EXPECT_TRUE(form.RButton2->isChecked()) << "nothing listed to overwrite";
    EXPECT_TRUE(form.EditSaveName->isEnabled());
  }));
}

TEST_F(SaveLoadDialogsTest, SavingNeedsARunningGameAnd2000Credits) {
  // No game: nothing happens, nothing is shown.
  ASSERT_TRUE(window_->NoGameRunning());
  // No answer is registered here; a dialog opened by mistake would hold up this click.
  window_->ClickSave();
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EXPECT_FALSE(fs::exists(path_));

  // One credit short of the 2000 that saving needs.
  window_->Play(1999);
  QString message;
  AnswerMessageBox(message);
  window_->ClickSave();
  EXPECT_EQ(message, "You must have at least 2000 credits to be able to save your game.");
  EXPECT_FALSE(window_->FormSave().isVisible());
  EXPECT_EQ(window_->Credits(), 1999u);
}

TEST_F(SaveLoadDialogsTest, AFailedWriteIsReportedAndCostsNothing) {
  window_->Play(10'000);
  ASSERT_TRUE(WithSaveDialog([&](TFormSave& form) {
    // The folder turns into something that cannot take a file.
    fs::remove_all(folder_);
    // A plain file now has the folder's name, so no save file can be created beneath it.
    std::ofstream(folder_) << "not a folder";
    QString message;
    AnswerMessageBox(message);
    QTest::mouseClick(form.ButtonSave, Qt::LeftButton);
    EXPECT_THAT(message.toStdString(), ::testing::HasSubstr("save.dat"));
    EXPECT_TRUE(form.isVisible()) << "the player may still cancel";
    // Restores the folder while the dialog is still open; WithDialog cancels it afterwards.
    fs::remove(folder_);
    fs::create_directory(folder_);
  }));
  // The fee is taken and the index set only after a successful write, so both are unchanged.
  EXPECT_EQ(window_->Credits(), 10'000u);
  EXPECT_EQ(window_->LoadedSaveIndex(), -1);
}

TEST_F(SaveLoadDialogsTest, AnUnreadableFileKeepsBothDialogsClosed) {
  // A folder in the place of the save file exists but cannot be read as one.
  fs::create_directory(path_);
  window_->Play(10'000);
  QString message;
  AnswerMessageBox(message);
  window_->ClickSave();
  EXPECT_THAT(message.toStdString(), ::testing::HasSubstr("save.dat"));
  // Without this the second check could pass on the text of the first message.
  message.clear();
  AnswerMessageBox(message);
  window_->ClickLoad();
  EXPECT_THAT(message.toStdString(), ::testing::HasSubstr("save.dat"));
  EXPECT_EQ(window_->Credits(), 10'000u);
}

TEST_F(SaveLoadDialogsTest, LoadingRestartsWithTheSavedCreditsAndThenNewGamesStartAt100) {
  WriteLines({Tampered("Cheat"), Record(2500, "Anna")});
  ASSERT_TRUE(window_->NoGameRunning()) << "loading works without a game";
  const QPoint frame = window_->FramePosition();
  // A value other than "0/0", so that the reset by loading can be seen.
  window_->SetBonusCounter(QStringLiteral("1/4"));
  ASSERT_TRUE(WithLoadDialog([frame](TFormLoad& form) {
    EXPECT_EQ(form.pos(), frame + QPoint(167, 108));
    ASSERT_EQ(form.ListBoxLoad->count(), 1);
    EXPECT_EQ(form.ListBoxLoad->item(0)->text(), "Anna [2500]");
    EXPECT_FALSE(form.ButtonLoad->isEnabled());
    // A list takes its mouse clicks on the viewport, and visualItemRect gives positions in the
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
  // Anna is at list position 0, but her record is the second in the file, after the invalid one.
  EXPECT_EQ(window_->LoadedSaveIndex(), 1) << "the record index, not the list position";
  EXPECT_FALSE(window_->Frozen());
  EXPECT_EQ(Lines().size(), 2u) << "loading leaves the file as it was";

  // Loading has started a game, so NewGame also answers the question whether to give it up.
  window_->NewGame();
  EXPECT_EQ(window_->Credits(), 100u);
  EXPECT_EQ(window_->LoadedSaveIndex(), 1) << "a new game keeps its save";
}

TEST_F(SaveLoadDialogsTest, LoadingASaveAboveTheLimitFreezesPlayAndCongratulates) {
  WriteLines({Record(3'000'000'000u, "Limit"), Record(3'000'000'001u, "Above")});
  ASSERT_TRUE(WithLoadDialog([](TFormLoad& form) {
    // The two records lie on either side of the rule: play stops above 3'000'000'000, not at it.
    form.ListBoxLoad->setCurrentRow(0);
    QTest::mouseClick(form.ButtonLoad, Qt::LeftButton);
  }));
  EXPECT_EQ(window_->Credits(), 3'000'000'000u);
  EXPECT_FALSE(window_->Frozen()) << "exactly at the limit play goes on";

  ASSERT_TRUE(WithLoadDialog([](TFormLoad& form) {
    form.ListBoxLoad->setCurrentRow(1);
    QTest::mouseClick(form.ButtonLoad, Qt::LeftButton);
  }));
  EXPECT_EQ(window_->Credits(), 3'000'000'001u);
  EXPECT_TRUE(window_->Frozen());
  EXPECT_EQ(window_->TimerStopGame().Interval(), 250);

  QString message;
  // Registered before the timer is fired, because Fire runs the window's handler, which shows the
  // box and waits for it.
  AnswerMessageBox(message);
  ASSERT_TRUE(window_->TimerStopGame().Fire());
  EXPECT_EQ(message,
            "Congratulations!\n\nYou have reached the credit limit.\nYou can save your game for free.\n"
            "Send your progress to the highscore database and\nwe will add you to our Hall of Fame.\n"
            "Thank you for playing Vodiv ir Uzodod - Uriz Ize!");
  EXPECT_FALSE(window_->TimerStopGame().IsActive()) << "one message per stop";

  // Saving is free from the limit on.
  ASSERT_TRUE(WithSaveDialog([](TFormSave& form) {
    EXPECT_EQ(form.LabelFeeValue->text(), "0");
    QTest::mouseClick(form.ButtonSave, Qt::LeftButton);
  }));
  // The game belongs to record 1 since the load, so saving overwrites it, and with a fee of 0 the
  // credit stays the same.
  EXPECT_EQ(SaveCodec::ReadSaveCredit(Lines()[1]), 3'000'000'001u);
}

TEST_F(SaveLoadDialogsTest, LoadStaysDisabledUntilASaveIsSelectedAlsoAfterACancel) {
  WriteLines({Record(2500, "Anna"), Record(3500, "Bea")});
  ASSERT_TRUE(WithLoadDialog([](TFormLoad& form) {
    EXPECT_FALSE(form.ButtonLoad->isEnabled());
    QTest::keyClick(&form, Qt::Key_Return);
    EXPECT_TRUE(form.isVisible()) << "Enter does nothing before a selection";
    form.ListBoxLoad->setCurrentRow(1);
    EXPECT_TRUE(form.ButtonLoad->isEnabled());
    // Cancels with a save selected. The same dialog object opens again below and must not keep
    // that selection.
    QTest::mouseClick(form.ButtonCancel, Qt::LeftButton);
    EXPECT_FALSE(form.isVisible());
  }));
  ASSERT_TRUE(WithLoadDialog([](TFormLoad& form) {
    EXPECT_TRUE(form.ListBoxLoad->selectedItems().isEmpty());
    EXPECT_FALSE(form.ButtonLoad->isEnabled());
  }));
  // Neither selecting a save nor cancelling may touch the game.
  EXPECT_TRUE(window_->NoGameRunning());
  EXPECT_EQ(window_->LoadedSaveIndex(), -1);
}

TEST_F(SaveLoadDialogsTest, ASaveAfterALoadOffersToOverwriteIt) {
  WriteLines({Record(2500, "Anna"), Record(30'000, "Bea")});
  ASSERT_TRUE(WithLoadDialog([](TFormLoad& form) {
    form.ListBoxLoad->setCurrentRow(1);
    QTest::mouseClick(form.ButtonLoad, Qt::LeftButton);
  }));
  // Loading has started a game with 30'000 credits, so the save dialog opens without a call to
  // Play.
  ASSERT_TRUE(WithSaveDialog([](TFormSave& form) {
    EXPECT_TRUE(form.RButton1->isChecked());
    EXPECT_EQ(form.CBoxFiles->currentText(), "Bea [30000]");
    QTest::mouseClick(form.ButtonSave, Qt::LeftButton);
  }));
  // 30'000 less the fee of 3'000, written over the loaded record.
  EXPECT_EQ(SaveCodec::MakeSaveListEntry(Lines()[1]), "Bea [27000]");
  EXPECT_EQ(window_->Credits(), 27'000u);
}

}  // namespace
