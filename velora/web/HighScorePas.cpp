/*
 * Runs the high-score dialog from the command that opens it to the end of the game whose credits
 * were sent. LabelHighSendClick checks that sending is allowed and opens the one dialog object
 * again; ButtonSendClick builds the address, waits for the request and passes a reply to
 * HandleHighScoreReply, which applies the verdict. The state in window_ is the main window's own,
 * so forgetting the loaded save or starting a new game takes effect there. Events are still
 * handled during the wait; sending_ and the disabled buttons keep the dialog open and the request
 * single.
 */
#include "velora/web/HighScorePas.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "velora/engine/PokerEngineIII.h"
#include "velora/saves/SaveCreditToFile.h"
#include "velora/saves/SaveDialogLook.h"
#include "velora/saves/Windows1252.h"
#include "velora/web/CountryList.h"
#include "velora/web/HighScoreRequest.h"
#include "velora/web/OpenWebPage.h"
#include "velora/web/SendHighScore.h"

namespace {

// Below this many credits a score is not worth sending.
constexpr std::uint32_t kLeastCreditToSend = 1000;

QString ToQString(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

TFormHighScore::TFormHighScore(MainWindowView window, const EngineClock& clock, QWidget* parent)
    : QDialog(parent),
      window_(std::move(window)),
      clock_(clock),
      open_page_(velora::DesktopBrowser()),
      time_out_(velora::kHighScoreTimeOut) {
  ApplyDialogLook(*this, 315, 158);

  LabelCredit = MakeLabel(*this, "LabelCredit", QStringLiteral("Credit:"), 4, 4);
  LabelCreditValue = MakeLabel(*this, "LabelCreditValue", QString(), 61, 4);
  LabelName = MakeLabel(*this, "LabelName", QStringLiteral("Name:"), 4, 28);
  EditName = new QLineEdit(this);
  EditName->setObjectName(QStringLiteral("EditName"));
  EditName->setGeometry(61, 24, 249, 21);
  ApplyFieldLook(*EditName);
  LabelCountry = MakeLabel(*this, "LabelCountry", QStringLiteral("Country:"), 4, 52);
  CBoxCountry = new QComboBox(this);
  CBoxCountry->setObjectName(QStringLiteral("CBoxCountry"));
  CBoxCountry->setGeometry(61, 48, 249, 21);
  for (const std::string_view country : velora::CountryList) CBoxCountry->addItem(ToQString(country));
  CBoxCountry->setCurrentIndex(static_cast<int>(velora::kDefaultCountry));
  ApplyFieldLook(*CBoxCountry);

  Bevel1 = new QFrame(this);
  Bevel1->setObjectName(QStringLiteral("Bevel1"));
  Bevel1->setFrameShape(QFrame::HLine);
  Bevel1->setFrameShadow(QFrame::Sunken);
  Bevel1->setGeometry(4, 80, 306, 2);
  LabelInfo1 = MakeLabel(*this, "LabelInfo1", QStringLiteral("Please type in your name and select your country."), 4, 88);
  LabelInfo2 = MakeLabel(*this, "LabelInfo2", QStringLiteral("Note! When your credit has been sent to the"), 4, 100);
  LabelInfo3 =
      MakeLabel(*this, "LabelInfo3", QStringLiteral("highscore database, your savegame will be deleted."), 4, 112);
  LabelNetInfo = MakeLabel(*this, "LabelNetInfo", QString(), 4, 134);
  QFont net_font = font();
  net_font.setPixelSize(13);
  LabelNetInfo->setFont(net_font);
  // From x = 4 the 150 pixels end just short of the Send button at 155; the size is fixed because
  // the text changes later.
  LabelNetInfo->setFixedSize(150, 16);

  ButtonSend = new QPushButton(QStringLiteral("&Send"), this);
  ButtonSend->setObjectName(QStringLiteral("ButtonSend"));
  ButtonSend->setGeometry(155, 128, 75, 25);
  // With autoDefault left on, Send would take the Enter key while it has the focus. Turned off,
  // Enter goes to the default button, Cancel, and cannot start a request that may cost the player
  // his save.
  ButtonSend->setAutoDefault(false);
  ButtonCancel = new QPushButton(QStringLiteral("&Cancel"), this);
  ButtonCancel->setObjectName(QStringLiteral("ButtonCancel"));
  ButtonCancel->setGeometry(235, 128, 75, 25);
  ButtonCancel->setDefault(true);
  setTabOrder(EditName, CBoxCountry);
  setTabOrder(CBoxCountry, ButtonCancel);
  setTabOrder(ButtonCancel, ButtonSend);

  connect(ButtonSend, &QPushButton::clicked, this, [this] { ButtonSendClick(); });
  connect(ButtonCancel, &QPushButton::clicked, this, &TFormHighScore::reject);
}

void TFormHighScore::LabelHighSendClick() {
  if (window_.noGameRunning) return;
  const std::uint32_t credits = window_.pokerEngine.Credits()->Credits();
  if (credits < kLeastCreditToSend) {
    ShowInformation(&window_.frame,
                    QStringLiteral("You must have at least 1000 credits to be able to send it to the highscore database."));
    return;
  }
  LabelCreditValue->setText(QString::number(credits));
  LabelCreditValue->adjustSize();
  move(window_.frame.frameGeometry().topLeft() + QPoint(178, 104));
  // The same dialog is used again, so the "&OK" and the disabled Send of an earlier stored score
  // are undone here.
  ButtonCancel->setText(QStringLiteral("&Cancel"));
  ButtonSend->setEnabled(true);
  EditName->setFocus();
  exec();
}

void TFormHighScore::LabelHighViewClick() {
  velora::OpenWebPage(&window_.frame, open_page_, velora::WebPageAddress(ToQString(velora::kListPath)));
}

void TFormHighScore::ButtonSendClick() {
  ButtonSend->setEnabled(false);
  ButtonCancel->setEnabled(false);
  SetNetInfo(velora::kNetConnecting);

  const std::uint32_t r = velora::DrawRequestNumber(clock_);
  const std::uint32_t credits = window_.pokerEngine.Credits()->Credits();
  // Encoding comes before the query is built, so the escapes stand for Windows-1252 bytes: ë is
  // sent as %EB, not as the two UTF-8 bytes %C3%AB.
  const std::string name = Utf8ToWindows1252(EditName->text().toStdString());
  const std::string country = Utf8ToWindows1252(CBoxCountry->currentText().toStdString());
  const std::string address = velora::HighScoreAddress(velora::WebBase().toStdString(),
                                                       velora::HighScoreQuery(name, credits, country, r));

  // While this is true, reject and closeEvent refuse to close; it must be cleared after the call,
  // or the dialog could not be closed again.
  sending_ = true;
  const velora::HttpGetResult result = velora::SendHighScore(address, time_out_, [this] { NMHTTPConnect(); });
  sending_ = false;
  ButtonCancel->setEnabled(true);

  switch (result.failure) {
    case velora::HttpGetResult::Failure::kNone:
      HandleHighScoreReply(result.header, result.body);
      break;
    // A failed connection or a time-out lets the player try again at once, while after kOther Send
    // stays disabled until the dialog is opened anew.
    case velora::HttpGetResult::Failure::kSocket:
      SetNetInfo(velora::kNetTimedOut);
      ButtonSend->setEnabled(true);
      break;
    case velora::HttpGetResult::Failure::kOther:
      // Not the network's doing (a bad address, a TLS failure): the plain error
      // box, which never reads the server's words as markup.
      ShowError(this, result.error);
      break;
  }
}

void TFormHighScore::NMHTTPConnect() { SetNetInfo(velora::kNetConnected); }

void TFormHighScore::HandleHighScoreReply(const std::string& header, const std::string& body) {
  const velora::HighScoreVerdict verdict = velora::JudgeHighScoreReply(header, body);
  if (!verdict.net_info.empty()) SetNetInfo(verdict.net_info);
  if (verdict.enable_send) ButtonSend->setEnabled(true);
  if (!verdict.saved) return;

  // The score is stored: the game that earned it ends and its save goes.
  ButtonCancel->setText(QStringLiteral("&OK"));
  // A negative index means that no save was loaded. The deletion comes before the new game: if it
  // fails, the index, the credits and the running game are left as they were, though the network
  // line already shows the verdict.
  if (window_.loadedSaveIndex >= 0) {
    const SaveResult<int> deleted = window_.saveCreditToFile.DeleteSave(window_.loadedSaveIndex);
    if (!deleted.ok()) {
      ShowError(this, deleted.error());
      return;
    }
    // The saves behind the deleted one move down by one index, so the old number could now name
    // another save.
    window_.loadedSaveIndex = -1;
  }
  window_.labelInfo.clear();
  window_.noGameRunning = false;
  window_.pokerEngine.NewGame();
}

void TFormHighScore::SetNetInfo(std::string_view text) { LabelNetInfo->setText(ToQString(text)); }

void TFormHighScore::reject() {
  // The check comes before the clearing, so a refused Esc leaves the progress text standing.
  if (sending_) return;
  LabelNetInfo->clear();
  QDialog::reject();
}

void TFormHighScore::closeEvent(QCloseEvent* event) {
  if (sending_) {
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);  // which rejects, emptying the network line
}
