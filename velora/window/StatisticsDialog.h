#pragma once

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <functional>

#include "velora/engine/OneBasedArray.h"
#include "velora/engine/PokerEngineStatistics.h"

// The player's statistics: hands played, credits bet and won by hands and by
// bonus rounds, the return, each winning hand's count and share, the hands
// played with the best hold and the expected value other holds gave up. A
// Reset button clears them after asking. Shown modally, made on first use.
class TFormStatistics : public QDialog {
  Q_OBJECT

 public:
  // `statistics` gives the figures to show; `reset` clears them (and keeps
  // the cleared ones). Both must outlive the dialog.
  TFormStatistics(std::function<const TGameStatistics&()> statistics, std::function<void()> reset,
                  QWidget* parent);

  // Shows the current figures.
  void Refresh();

  QLabel* LabelHandsValue = nullptr;
  QLabel* LabelBetValue = nullptr;
  QLabel* LabelWonByHandsValue = nullptr;
  QLabel* LabelWonByBonusValue = nullptr;
  QLabel* LabelReturnValue = nullptr;
  QLabel* LabelBestHoldsValue = nullptr;
  QLabel* LabelEvGivenUpValue = nullptr;
  OneBasedArray<QLabel*, 9> LabelHandCount{};  // by WinIndex
  OneBasedArray<QLabel*, 9> LabelHandShare{};  // by WinIndex, percent of hands played
  QPushButton* ButtonReset = nullptr;
  QPushButton* ButtonClose = nullptr;

 private:
  void ButtonResetClick();

  std::function<const TGameStatistics&()> statistics_;
  std::function<void()> reset_;
};
