/*
 * Drives the high-score dialog with a real engine, a save file on disk and HTTP requests to a
 * local peer, and checks the texts shown together with what became of the game and its saves. The
 * main window's state lives in the fixture and the dialog works on those same variables, so a test
 * sets them, acts and reads them back. Play sets up a running game; Send shows the dialog without
 * a modal loop and returns when the request is over. Where a call does block in a modal window,
 * WhenModal is given its handler beforehand.
 */
#include "velora/web/HighScorePas.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>
#include <thread>

#include "velora/engine/EngineTestFakes.h"
#include "velora/engine/PokerEngineButtonsAndLights.h"
#include "velora/engine/PokerEngineCards.h"
#include "velora/engine/PokerEngineCredits.h"
#include "velora/engine/PokerEngineIII.h"
#include "velora/saves/SaveCreditToFile.h"
#include "velora/web/CountryList.h"
#include "velora/web/HighScorePeerTest.h"
#include "velora/web/HighScoreRequest.h"
#include "velora/widgets/WidgetTestSupport.h"

namespace {

using highscore_peer::Behaviour;
using highscore_peer::SendPlan;
using namespace std::chrono_literals;

// The dialog with a real engine, a save file in a folder of its own and the
// real high-score service peer as the base address.
class HighScoreDialogTest : public HighScorePeerTest {
 protected:
  // The dialog is handed the fixture's own members, so it sees the changes a test makes to them.
  // It is declared last, and is therefore built after all it refers to and destroyed before them.
  HighScoreDialogTest()
      : engine_(std::make_unique<FakeEngineTimer>()),
        labelInfo_(QStringLiteral("YOU WIN"), &frame_),
        labelBonusValue_(QStringLiteral("0/0"), &frame_),
        dialog_(MainWindowView{frame_, saves_, engine_, noGameRunning_, loadedSaveIndex_, labelInfo_,
                               labelBonusValue_, [] {}},
                clock_) {
    engine_.SetCards(&cards_);
    engine_.SetCredits(&credits_);
    engine_.SetButtonsAndLights(&lights_);
    engine_.ResetAll();
    frame_.setGeometry(100, 50, 665, 322);
    saves_.SetSaveFile(std::filesystem::path(folder_.path().toStdString()) / "save.dat");
    // 12 h, 34 min and 56 s are 43,200,000 + 2,040,000 + 56,000 ms; with 789 more that is
    // 45,296,789. A clock set by hand lets a test draw the same request number again after
    // sending.
    clock_.now = 45'296'789;  // 12:34:56.789
  }

  // A game running with `credit` credits.
  void Play(std::uint32_t credit) {
    noGameRunning_ = false;
    // NewGame sets the credits to 100, so the wanted total must be set after it.
    engine_.NewGame();
    credits_.ChangeCredits(credit);
  }

  // Presses Send in the open dialog; returns once the request has ended.
  void Send() {
    // show, unlike exec, returns at once; the click then runs ButtonSendClick to its end, so the
    // result can be checked straight after it.
    dialog_.show();
    ASSERT_TRUE(dialog_.ButtonSend->isEnabled());
    QTest::mouseClick(dialog_.ButtonSend, Qt::LeftButton);
  }

  // Five saves, "S0" to "S4".
  void WriteFiveSaves() {
    for (int i = 0; i < 5; ++i) {
      // Each call with -1 adds a further save, and each save has credits of its own, 2000 to 2004.
      ASSERT_TRUE(saves_.WriteSave(2000 + i, "S" + std::to_string(i), -1).ok());
    }
  }

  std::vector<std::string> SaveNames() {
    std::vector<std::string> names;
    const SaveResult<std::vector<SaveListEntry>> list = saves_.GetSaveList();
    for (const SaveListEntry& entry : list.value()) {
      // Name and index are joined, as in "S3@2", so one check sees both which saves are left and
      // how they are numbered now.
      names.push_back(saves_.GetSaveName(entry.index).value() + "@" + std::to_string(entry.index));
    }
    return names;
  }

  FakeEngineClock clock_;
  QWidget frame_;
  TSaveCreditToFile saves_;
  TPokerEngineCards cards_;
  TPokerEngineCredits credits_;
  TPokerEngineButtonsAndLights lights_;
  TPokerEngineIII engine_;
  bool noGameRunning_ = true;
  std::int32_t loadedSaveIndex_ = -1;
  QLabel labelInfo_;
  QLabel labelBonusValue_;
  TFormHighScore dialog_;
};

TEST_F(HighScoreDialogTest, StartsWithEveryCountryAndTheUnitedStates) {
  ASSERT_EQ(dialog_.CBoxCountry->count(), 237);
  EXPECT_EQ(dialog_.CBoxCountry->currentText(), "United States");
  EXPECT_EQ(dialog_.CBoxCountry->itemText(0), "Afghanistan");
  EXPECT_EQ(dialog_.CBoxCountry->itemText(236), "Zimbabwe");
  EXPECT_FALSE(dialog_.CBoxCountry->isEditable());
  EXPECT_EQ(dialog_.size(), QSize(315, 158));
  EXPECT_TRUE(dialog_.LabelNetInfo->text().isEmpty());
}

TEST_F(HighScoreDialogTest, SendDoesNothingWhileNoGameRuns) {
  // Credits well over the limit, so only the missing game can be what stops the command.
  credits_.ChangeCredits(5000);
  // A watcher of this test alone: should a window come up, it closes it. It
  // ends with the test, so it cannot touch a window of a later one.
  bool shown = false;
  QTimer watcher;
  QObject::connect(&watcher, &QTimer::timeout, [&] {
    if (QWidget* modal = QApplication::activeModalWidget()) {
      shown = true;
      modal->close();
    }
  });
  watcher.start(5);
  dialog_.LabelHighSendClick();
  EXPECT_FALSE(shown);
  EXPECT_FALSE(dialog_.isVisible());
  EXPECT_TRUE(peer_.Queries().empty());
}

TEST_F(HighScoreDialogTest, BelowAThousandCreditsOnlyAMessage) {
  Play(999);
  QString text;
  WhenModal([&](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    ASSERT_NE(box, nullptr);
    text = box->text();
    box->accept();
  });
  dialog_.LabelHighSendClick();
  EXPECT_EQ(text, "You must have at least 1000 credits to be able to send it to the highscore database.");
  EXPECT_FALSE(dialog_.isVisible());
}

TEST_F(HighScoreDialogTest, AThousandCreditsOpenTheDialogWhichKeepsNameAndCountry) {
  Play(1000);
  // Left as if a score had been stored earlier; opening the dialog must bring back "&Cancel".
  dialog_.ButtonCancel->setText("&OK");
  QString credit;
  QPoint place;
  bool send_enabled = false;
  QString cancel;
  // exec blocks, so the open dialog is examined from inside this handler, and the values are kept
  // in locals because they are compared after it has closed. The click on Cancel is what ends
  // exec.
  WhenModal([&](QWidget* modal) {
    ASSERT_EQ(modal, &dialog_);
    credit = dialog_.LabelCreditValue->text();
    place = dialog_.pos();
    send_enabled = dialog_.ButtonSend->isEnabled();
    cancel = dialog_.ButtonCancel->text();
    dialog_.EditName->setText("Jo Ann");
    dialog_.CBoxCountry->setCurrentText("Chad");
    QTest::mouseClick(dialog_.ButtonCancel, Qt::LeftButton);
  });
  dialog_.LabelHighSendClick();

  EXPECT_EQ(credit, "1000");
  EXPECT_EQ(place, frame_.frameGeometry().topLeft() + QPoint(178, 104));
  EXPECT_TRUE(send_enabled);
  EXPECT_EQ(cancel, "&Cancel");
  EXPECT_FALSE(dialog_.isVisible());

  WhenModal([&](QWidget*) { QTest::keyClick(&dialog_, Qt::Key_Escape); });
  dialog_.LabelHighSendClick();
  EXPECT_EQ(dialog_.EditName->text(), "Jo Ann");
  EXPECT_EQ(dialog_.CBoxCountry->currentText(), "Chad");
}

TEST_F(HighScoreDialogTest, StoredScoreEndsTheGameAndDeletesItsSave) {
  WriteFiveSaves();
  Play(5000);
  loadedSaveIndex_ = 2;
  dialog_.EditName->setText("Jo Ann");

  Send();

  const std::uint32_t r = velora::DrawRequestNumber(clock_);
  ASSERT_EQ(peer_.Queries().size(), 1u);
  EXPECT_EQ(peer_.Queries()[0], velora::HighScoreQuery("Jo Ann", 5000, "United States", r));
  EXPECT_EQ(dialog_.LabelNetInfo->text(), "Highscore saved!");
  EXPECT_EQ(dialog_.ButtonCancel->text(), "&OK");
  EXPECT_FALSE(dialog_.ButtonSend->isEnabled());
  // S2 at index 2 is gone, and S3 and S4 have moved from 3 and 4 to 2 and 3. Hence the -1 below:
  // index 2 would now mean S3.
  EXPECT_EQ(SaveNames(), (std::vector<std::string>{"S0@0", "S1@1", "S3@2", "S4@3"}));
  EXPECT_EQ(loadedSaveIndex_, -1);
  EXPECT_EQ(credits_.Credits(), 100u);
  EXPECT_FALSE(noGameRunning_);
  EXPECT_TRUE(labelInfo_.text().isEmpty());

  // A second stored score without a save in between deletes nothing more.
  credits_.ChangeCredits(7000);
  // Send stays disabled after a stored score, and a click on a disabled button does nothing, so it
  // is enabled by hand.
  dialog_.ButtonSend->setEnabled(true);
  Send();
  EXPECT_EQ(dialog_.LabelNetInfo->text(), "Highscore saved!");
  EXPECT_EQ(SaveNames().size(), 4u);
  EXPECT_EQ(peer_.Scores().size(), 2u);
}

TEST_F(HighScoreDialogTest, StoredScoreWithoutASaveDeletesNothing) {
  // Saves exist, but loadedSaveIndex_ is still -1, so none of them belongs to this game.
  WriteFiveSaves();
  Play(1500);
  Send();
  EXPECT_EQ(dialog_.LabelNetInfo->text(), "Highscore saved!");
  EXPECT_EQ(SaveNames().size(), 5u);
  EXPECT_EQ(credits_.Credits(), 100u);
}

TEST_F(HighScoreDialogTest, AccentedNameAndCountryAreSentInWindows1252) {
  Play(2000);
  dialog_.EditName->setText(QString::fromUtf8("Zoë"));
  dialog_.CBoxCountry->setCurrentText(QString::fromUtf8("Côte d'Ivoire"));
  Send();
  const std::uint32_t r = velora::DrawRequestNumber(clock_);
  // Each accented letter is one byte, ë as EB and ô as F4; the space and the apostrophe are
  // escaped too. The last field is a sum: for 2000 credits it is 2436 + r.
  EXPECT_EQ(peer_.Queries().at(0), "name=Zo%EB&credit=2000&country=C%F4te%20d%27Ivoire&r=" + std::to_string(r) +
                                       "&c=" + std::to_string(2000 + 436 + r));
  EXPECT_EQ(dialog_.LabelNetInfo->text(), "Highscore saved!");
}

// One reply of each kind the dialog handles (the texts of every reply are
// JudgeHighScoreReply's table): none of them touches the game or the saves.
TEST_F(HighScoreDialogTest, RefusalsAndErrorsLeaveTheGameAndTheSavesAlone) {
  const struct {
    SendPlan plan;
    const char* net_info;
    bool send_enabled;
  } cases[] = {
      {{Behaviour::kAnswer, "HTTP/1.1 200 OK", "ER exist\r\n", 0ms}, "Error: Already used", true},
      {{Behaviour::kAnswer, "HTTP/1.1 200 OK", "ok database\r\n", 0ms}, "Connected...", false},
      {{Behaviour::kAnswer, "HTTP/1.0 200 OK", "OK database\r\n", 0ms}, "Error. Try again later.", true},
      {{Behaviour::kCloseAtOnce, "", std::nullopt, 0ms}, "Error. Try again later.", true},
      {{Behaviour::kNeverAnswer, "", std::nullopt, 0ms}, "Connection Timed out", true},
  };
  WriteFiveSaves();
  Play(5000);
  loadedSaveIndex_ = 2;
  dialog_.SetTimeOut(300ms);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.net_info);
    peer_.SetSendPlan(c.plan);
    // The "ok database" reply leaves Send disabled, and the cases share one dialog, so each round
    // starts by enabling it.
    dialog_.ButtonSend->setEnabled(true);
    Send();
    EXPECT_EQ(dialog_.LabelNetInfo->text(), c.net_info);
    EXPECT_EQ(dialog_.ButtonSend->isEnabled(), c.send_enabled);
    EXPECT_EQ(dialog_.ButtonCancel->text(), "&Cancel");
    EXPECT_TRUE(dialog_.ButtonCancel->isEnabled());
    EXPECT_EQ(credits_.Credits(), 5000u);
    EXPECT_EQ(loadedSaveIndex_, 2);
    EXPECT_EQ(SaveNames().size(), 5u);
    EXPECT_EQ(labelInfo_.text(), "YOU WIN");
  }
}

TEST_F(HighScoreDialogTest, RefusedPortTimesOut) {
  Play(5000);
  // With the peer gone, nothing listens on its port; the refusal is a socket failure, shown with
  // the same text as a time-out.
  peer_.Stop();
  Send();
  EXPECT_EQ(dialog_.LabelNetInfo->text(), "Connection Timed out");
  EXPECT_TRUE(dialog_.ButtonSend->isEnabled());
  EXPECT_EQ(credits_.Credits(), 5000u);
}

TEST_F(HighScoreDialogTest, OtherFailureShowsTheErrorBoxAndLeavesTheGameAlone) {
  // An https address at a server that answers in plain text at once: the
  // secure connection fails, which is not the network's doing.
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The port is still 0 here, so the system picks a free one; getsockname reads it back for the
  // address stored below.
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  ASSERT_TRUE(velora::StoreWebBase("https://127.0.0.1:" + QString::number(ntohs(address.sin_port))));
  // accept blocks, so the server needs a thread of its own while Send waits on this one. It serves
  // a single connection and ends.
  std::thread server([listener] {
    const int client = ::accept(listener, nullptr, nullptr);
    if (client < 0) return;
    constexpr std::string_view kPlain = "HTTP/1.1 200 OK\r\n\r\nOK database\r\n";
    (void)::send(client, kPlain.data(), kPlain.size(), MSG_NOSIGNAL);
    ::close(client);
  });
  WriteFiveSaves();
  Play(5000);
  loadedSaveIndex_ = 2;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  Qt::TextFormat format = Qt::AutoText;
  QString error;
  WhenModal([&](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    ASSERT_NE(box, nullptr);
    icon = box->icon();
    format = box->textFormat();  // the text comes from outside: never read as markup
    error = box->text();
    box->accept();
  });
  Send();
  // Joined before the listener is closed, so accept never works on a closed descriptor.
  server.join();
  ::close(listener);
  EXPECT_EQ(icon, QMessageBox::Critical);
  EXPECT_EQ(format, Qt::PlainText);
  EXPECT_FALSE(error.isEmpty());
  EXPECT_FALSE(dialog_.ButtonSend->isEnabled());
  EXPECT_TRUE(dialog_.ButtonCancel->isEnabled());
  EXPECT_EQ(credits_.Credits(), 5000u);
  EXPECT_EQ(loadedSaveIndex_, 2);
  EXPECT_EQ(SaveNames().size(), 5u);
}

TEST_F(HighScoreDialogTest, WhileSendingTheDialogShowsProgressAndStaysOpen) {
  Play(5000);
  // The delayed reply gives the watcher, which ticks every 10 ms, many chances to look and to
  // press Esc while the request runs.
  peer_.SetSendPlan({Behaviour::kAnswer, "HTTP/1.1 200 OK", std::nullopt, 300ms});
  QStringList seen;
  bool cancel_enabled = false;
  QTimer watcher;
  QObject::connect(&watcher, &QTimer::timeout, [&] {
    if (seen.isEmpty() || seen.back() != dialog_.LabelNetInfo->text()) seen << dialog_.LabelNetInfo->text();
    cancel_enabled |= dialog_.ButtonCancel->isEnabled();
    QTest::keyClick(&dialog_, Qt::Key_Escape);  // refused until the request ends
  });
  watcher.start(10);
  Send();
  watcher.stop();

  EXPECT_TRUE(seen.contains("Connected...")) << seen.join('|').toStdString();
  // The result is set after the request's event handling has ended, so the watcher never saw it.
  EXPECT_EQ(seen.back(), "Connected...");
  EXPECT_FALSE(cancel_enabled);
  EXPECT_TRUE(dialog_.isVisible());
  EXPECT_EQ(dialog_.LabelNetInfo->text(), "Highscore saved!");
}

TEST_F(HighScoreDialogTest, SaveFileErrorIsShownAndTheGameGoesOn) {
  // A folder where the save file should be: it can be neither read nor written.
  std::filesystem::create_directory(saves_.SaveFile());
  Play(5000);
  // A loaded save makes the dialog try a deletion; with -1 it would skip the file and no error
  // could arise.
  loadedSaveIndex_ = 0;
  QString error;
  WhenModal([&](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    ASSERT_NE(box, nullptr);
    error = box->text();
    box->accept();
  });
  Send();
  EXPECT_FALSE(error.isEmpty());
  // The verdict is shown before the deletion is tried, so this text and the error both appear. The
  // failed deletion then stops the reset, and the game keeps its 5000 credits.
  EXPECT_EQ(dialog_.LabelNetInfo->text(), "Highscore saved!");
  EXPECT_EQ(loadedSaveIndex_, 0);
  EXPECT_EQ(credits_.Credits(), 5000u);
  EXPECT_EQ(labelInfo_.text(), "YOU WIN");
}

TEST_F(HighScoreDialogTest, ViewOpensTheListPage) {
  std::vector<QUrl> opened;
  dialog_.SetWebPageOpener([&](const QUrl& url) {
    opened.push_back(url);
    return true;
  });
  dialog_.LabelHighViewClick();  // also while no game runs
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], ListPage());
}

}  // namespace
