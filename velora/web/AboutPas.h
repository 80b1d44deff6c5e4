#pragma once

#include <QDialog>

#include "velora/web/WebAddress.h"

class QFrame;
class QLabel;
class QPushButton;
class QWidget;

// The about box: product name and version, the maker, a link to the game's
// web page, the acknowledgement and a Close button. Created once at program
// start and shown modally on the "About" command.
class TFormAbout : public QDialog {
  Q_OBJECT

 public:
  explicit TFormAbout(QWidget* parent = nullptr);

  // Places the box at the main window's left + 167, top + 108 and shows it
  // modally until Close.
  void ShowFor(const QWidget& main_window);

  // Replaces the browser that opens the game's page (tests watch it).
  void SetWebPageOpener(velora::WebPageOpener opener) { open_page_ = std::move(opener); }

  QLabel* ImageCard;     // the card picture, drawn by code
  QLabel* LabelName;     // "Velora 1.0"
  QLabel* LabelCopy;     // the maker's line
  QLabel* LabelInfo3;    // the game's web address, a link to its page
  QLabel* LabelThanks1;  // acknowledgement, first line
  QLabel* LabelThanks2;  // acknowledgement, second line
  QFrame* Bevel1;        // the line above the button
  QPushButton* ButtonClose;

 private:
  // Opens base + "/velora/index.php"; the box stays open.
  void LabelInfo3Click();

  velora::WebPageOpener open_page_;
};

// True when a mouse press on the "About" label asks for the hidden credits:
// the state at that moment holds Shift, Ctrl and the right button (other
// keys and buttons may be down too).
bool IsCreditsGesture(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers);

// The hidden credits: an information box naming who designed, built and
// documented the game.
void ShowCredits(QWidget* parent);

// The text of the credits box, five lines.
QString CreditsText();
