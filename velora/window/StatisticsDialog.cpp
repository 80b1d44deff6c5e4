/*
 * Builds a fixed-size dialog whose rows pair a caption with an empty label, then fills the labels
 * from figures fetched through a callback. The constructor must create all the labels before its
 * closing call to Refresh, which writes to them without a null test. The dialog keeps no figures
 * of its own, so a reset made through the second callback becomes visible at the next Refresh.
 */
#include "velora/window/StatisticsDialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QVBoxLayout>
#include <array>
#include <utility>

namespace {

constexpr QColor kNavy(0, 0, 128);
constexpr QColor kTeal(0, 128, 128);

// Entry 0 is a filler, so that win indexes 1 to 9 pick their names without an offset.
constexpr std::array<const char*, 10> kHandNames{
    "", "Jacks or Better", "Two Pairs", "Three of a Kind", "Straight", "Flush",
    "Full House", "Four of a Kind", "Straight Flush", "Royal Flush"};

// Expects a value that is already in percent: 12.5 becomes "12.50 %".
QString Percent(double value) { return QStringLiteral("%1 %").arg(value, 0, 'f', 2); }

// The result is in percent, so 3 of 8 gives 37.5. A whole of zero, as before the first hand, gives
// 0 and avoids the division.
double Share(std::uint64_t part, std::uint64_t whole) {
  return whole == 0 ? 0.0 : 100.0 * static_cast<double>(part) / static_cast<double>(whole);
}

}  // namespace

TFormStatistics::TFormStatistics(std::function<const TGameStatistics&()> statistics, std::function<void()> reset,
                                 QWidget* parent)
    : QDialog(parent), statistics_(std::move(statistics)), reset_(std::move(reset)) {
  setObjectName(QStringLiteral("FormStatistics"));
  setWindowTitle(tr("Statistics"));
  // The game's dialog look: navy, white Verdana of 11 pixels, teal buttons.
  QFont font;
  font.setFamilies({QStringLiteral("Verdana"), QStringLiteral("DejaVu Sans")});
  font.setPixelSize(11);
  setFont(font);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, kNavy);
  palette.setColor(QPalette::WindowText, Qt::white);
  palette.setColor(QPalette::Button, kTeal);
  palette.setColor(QPalette::ButtonText, Qt::black);
  setPalette(palette);
  setAutoFillBackground(true);

  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(16);
  grid->setVerticalSpacing(2);
  int row = 0;
  // Each call takes the next free row through the captured `row`, so the order of the calls is the
  // order on screen. The value label spans columns 1 and 2, which the winning hands below use
  // separately for count and share.
  const auto value = [&](const char* name, const QString& caption) {
    grid->addWidget(new QLabel(caption, this), row, 0);
    auto* label = new QLabel(this);
    label->setObjectName(QLatin1String(name));
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    grid->addWidget(label, row, 1, 1, 2);
    ++row;
    return label;
  };
  LabelHandsValue = value("LabelHandsValue", tr("Hands played"));
  LabelBetValue = value("LabelBetValue", tr("Credits bet"));
  LabelWonByHandsValue = value("LabelWonByHandsValue", tr("Credits won by hands"));
  LabelWonByBonusValue = value("LabelWonByBonusValue", tr("Credits won by bonus rounds"));
  LabelReturnValue = value("LabelReturnValue", tr("Return"));
  LabelBestHoldsValue = value("LabelBestHoldsValue", tr("Hands played with the best hold"));
  LabelEvGivenUpValue = value("LabelEvGivenUpValue", tr("Expected value given up by other holds"));

  auto* heading = new QLabel(tr("Winning hands"), this);
  QFont bold = font;
  bold.setBold(true);
  heading->setFont(bold);
  grid->addWidget(heading, row++, 0);
  // Counts down to put the royal flush on top. The index is unsigned, but the loop ends as soon as
  // it reaches 0, so it does not wrap.
  for (std::size_t winIndex = 9; winIndex >= 1; --winIndex) {
    grid->addWidget(new QLabel(QLatin1String(kHandNames[winIndex]), this), row, 0);
    LabelHandCount[winIndex] = new QLabel(this);
    LabelHandCount[winIndex]->setObjectName(QStringLiteral("LabelHandCount%1").arg(winIndex));
    LabelHandCount[winIndex]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    LabelHandShare[winIndex] = new QLabel(this);
    LabelHandShare[winIndex]->setObjectName(QStringLiteral("LabelHandShare%1").arg(winIndex));
    LabelHandShare[winIndex]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    grid->addWidget(LabelHandCount[winIndex], row, 1);
    grid->addWidget(LabelHandShare[winIndex], row, 2);
    ++row;
  }

  ButtonReset = new QPushButton(tr("&Reset"), this);
  ButtonReset->setObjectName(QStringLiteral("ButtonReset"));
  ButtonClose = new QPushButton(tr("&Close"), this);
  ButtonClose->setObjectName(QStringLiteral("ButtonClose"));
  ButtonClose->setDefault(true);
  connect(ButtonReset, &QPushButton::clicked, this, &TFormStatistics::ButtonResetClick);
  connect(ButtonClose, &QPushButton::clicked, this, &QDialog::accept);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(ButtonReset);
  buttons->addStretch();
  buttons->addWidget(ButtonClose);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(12, 12, 12, 12);
  layout->addLayout(grid);
  layout->addSpacing(8);
  layout->addLayout(buttons);
  // Ties the window to the layout's size hint: the user cannot resize it, yet it grows when a
  // figure needs more room.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  // This already calls the statistics callback, so the callback must work while the dialog is
  // being constructed.
  Refresh();
}

void TFormStatistics::Refresh() {
  // The reference is used only within this call, so the owner may change the figures between two
  // refreshes.
  const TGameStatistics& s = statistics_();
  LabelHandsValue->setText(QString::number(s.handsPlayed));
  LabelBetValue->setText(QString::number(s.creditsBet));
  LabelWonByHandsValue->setText(QString::number(s.creditsWonByHands));
  LabelWonByBonusValue->setText(QString::number(s.BonusNet()));
  LabelReturnValue->setText(Percent(s.ReturnPercent()));
  // The number is filled in first; it holds no place marker, so the second arg meets only %2. With
  // 30 best holds in 40 hands the text is "30 (75.00 %)".
  LabelBestHoldsValue->setText(
      QStringLiteral("%1 (%2)").arg(s.bestHolds).arg(Percent(Share(s.bestHolds, s.handsPlayed))));
  LabelEvGivenUpValue->setText(tr("%1 credits").arg(s.EvGivenUp(), 0, 'f', 3));
  for (std::size_t winIndex = 1; winIndex <= 9; ++winIndex) {
    LabelHandCount[winIndex]->setText(QString::number(s.finalHands[winIndex]));
    // The share is taken of all hands played, not of the winning ones alone.
    LabelHandShare[winIndex]->setText(Percent(Share(s.finalHands[winIndex], s.handsPlayed)));
  }
}

void TFormStatistics::ButtonResetClick() {
  QMessageBox box(QMessageBox::Question, windowTitle(), tr("Reset all statistics? They cannot be brought back."),
                  QMessageBox::Yes | QMessageBox::No, this);
  // With No as the default, a stray Enter keeps the figures.
  box.setDefaultButton(QMessageBox::No);
  if (box.exec() != QMessageBox::Yes) return;
  // The reset has to come before Refresh, which would otherwise show the old figures again.
  reset_();
  Refresh();
}
