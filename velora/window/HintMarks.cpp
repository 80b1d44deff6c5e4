#include "velora/window/HintMarks.h"

#include <QPainter>

namespace {

constexpr QColor kGold{255, 204, 0};
constexpr int kFrameOutset = 3;  // the frame lies in the gap between cards

// A gold frame drawn around a card; clicks go through to the card.
class HintFrame final : public QWidget {
 public:
  explicit HintFrame(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(kGold, 3));
    painter.drawRoundedRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5), 5, 5);
  }
};

}  // namespace

HintMarks::HintMarks(QWidget& window, const OneBasedArray<QRect, 5>& cardRects) {
  for (std::size_t slot = 1; slot <= 5; ++slot) {
    auto* frame = new HintFrame(&window);
    frame->setObjectName(QStringLiteral("ImageHintFrame%1").arg(slot));
    frame->setGeometry(cardRects[slot].adjusted(-kFrameOutset, -kFrameOutset, kFrameOutset, kFrameOutset));
    frame->hide();
    ImageHintFrame[slot] = frame;
  }
  // The foot of the message panel, below the game's messages.
  LabelHint = new QLabel(&window);
  LabelHint->setObjectName(QStringLiteral("LabelHint"));
  LabelHint->setGeometry(424, 158, 233, 15);
  LabelHint->setAlignment(Qt::AlignCenter);
  LabelHint->setToolTip(QObject::tr("Expected value in credits, over every possible draw"));
  LabelHint->hide();
}

void HintMarks::ShowHold(THoldMask hold, const QString& text) {
  for (std::size_t slot = 1; slot <= 5; ++slot) {
    const bool held = (hold >> (slot - 1) & 1) != 0;
    ImageHintFrame[slot]->setVisible(held);
    if (held) ImageHintFrame[slot]->raise();
  }
  LabelHint->setText(text);
  LabelHint->show();
}

void HintMarks::ShowText(const QString& text) {
  for (QWidget* frame : ImageHintFrame) frame->hide();
  LabelHint->setText(text);
  LabelHint->show();
}

void HintMarks::Clear() {
  for (QWidget* frame : ImageHintFrame) frame->hide();
  LabelHint->clear();
  LabelHint->hide();
}
