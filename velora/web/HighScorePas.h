#pragma once

#include <QDialog>

#include <chrono>
#include <cstdint>
#include <string>

#include "velora/saves/MainWindowView.h"
#include "velora/web/WebAddress.h"

class EngineClock;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;

// The high-score dialog: the player names himself, picks a country and sends
// the current credits to the game's high-score service. When the service
// stores them, the game's save is deleted and a new game starts, so a total
// is sent only once. Created once at program start; name and country stay
// between openings.
class TFormHighScore : public QDialog {
  Q_OBJECT

 public:
  // `clock` seeds the request's random number and must outlive the dialog.
  TFormHighScore(MainWindowView window, const EngineClock& clock, QWidget* parent = nullptr);

  // The "send" command: nothing while no game runs; below 1000 credits a
  // message; otherwise the dialog opens modally with the credits.
  void LabelHighSendClick();

  // The "view" command: the service's list page in the browser.
  void LabelHighViewClick();

  // Replaces the browser that opens the list page (tests watch it).
  void SetWebPageOpener(velora::WebPageOpener opener) { open_page_ = std::move(opener); }

  // How long a request may take; 10 s unless a test needs less.
  void SetTimeOut(std::chrono::milliseconds time_out) { time_out_ = time_out; }

  QLabel* LabelCredit;
  QLabel* LabelCreditValue;  // the credits being sent
  QLabel* LabelName;
  QLineEdit* EditName;       // the player's name as typed
  QLabel* LabelCountry;
  QComboBox* CBoxCountry;    // CountryList, "United States" at first
  QFrame* Bevel1;
  QLabel* LabelInfo1;
  QLabel* LabelInfo2;
  QLabel* LabelInfo3;
  QLabel* LabelNetInfo;      // progress and result of the request
  QPushButton* ButtonSend;
  QPushButton* ButtonCancel;  // "&Cancel", "&OK" after a stored score

 public slots:
  // Esc and the cancel button: empties the network line and closes. Refused
  // while a request runs, so that the dialog stays modal until it ends.
  void reject() override;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void ButtonSendClick();
  // The connection to the service is made.
  void NMHTTPConnect();
  // Shows what the service answered and, for a stored score, ends the game.
  void HandleHighScoreReply(const std::string& header, const std::string& body);
  void SetNetInfo(std::string_view text);

  MainWindowView window_;  // the main window's state and engine
  const EngineClock& clock_;
  velora::WebPageOpener open_page_;
  std::chrono::milliseconds time_out_;
  bool sending_ = false;  // a request is in flight
};
