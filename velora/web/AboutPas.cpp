/*
 * Builds the about box in code: the constructor creates the controls at fixed pixel positions,
 * paints the card picture once and connects the link and the Close button. The opener held by the
 * box starts as the desktop browser and can be replaced before a click, since the click hands over
 * whichever opener is stored at that moment. Three free functions serve the hidden credits: one
 * judges the mouse press, one builds the text and one shows it, and they need no about box.
 */
#include "velora/web/AboutPas.h"

#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPushButton>

#include <utility>

#include "velora/saves/SaveDialogLook.h"
#include "velora/web/HighScoreRequest.h"
#include "velora/web/OpenWebPage.h"
#include "velora/widgets/ClickLabel.h"

namespace {

// Who made the game. Credits go to the team, not to invented persons.
constexpr const char* kMakerLine = "Made by the Velora Team";
constexpr const char* kDeveloper = "Velora Team";
constexpr const char* kDocumentation = "Velora Docs";

const QColor kNavy(0, 0, 128);
const QColor kLime(0, 255, 0);

QFont VerdanaPixels(int pixels, bool bold = false) {
  QFont font(QStringLiteral("Verdana"));
  font.setPixelSize(pixels);
  font.setBold(bold);
  return font;
}

// The label's font must be set before this call, because adjustSize measures the text with it. The
// measured height is kept; a width of 0 or less keeps the measured width too, while one such as
// 241 overrides it and gives centred text a span to be centred in.
QLabel* PlaceLabel(QLabel* label, const QString& text, int left, int top, int width,
                   Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignTop) {
  label->setText(text);
  label->setAlignment(alignment);
  label->adjustSize();
  label->setGeometry(left, top, width > 0 ? width : label->width(), label->height());
  return label;
}

// The card of the about box, 73 x 97 like the game's cards: suit symbols in
// the corners, the name down both long sides, a spade in a gold lozenge in
// the middle.
QPixmap DrawAboutCard() {
  QPixmap card(73, 97);
  card.fill(Qt::transparent);
  QPainter painter(&card);
  painter.setRenderHint(QPainter::Antialiasing);

  painter.setPen(QPen(Qt::black, 1));
  painter.setBrush(Qt::white);
  // The half-pixel inset puts the 1-pixel line exactly on the outermost pixels: it runs from 0.5
  // to 72.5 across, so it covers columns 0 and 72 of the 73.
  painter.drawRoundedRect(QRectF(0.5, 0.5, 72, 96), 5, 5);
  painter.setPen(QPen(kNavy, 1.5));
  painter.setBrush(Qt::NoBrush);
  painter.drawRoundedRect(QRectF(14.5, 14.5, 44, 68), 3, 3);

  // Corner suits, the lower ones upside down as on a real card.
  painter.setFont(VerdanaPixels(11, true));
  // Draws in a box at the upper left and leaves it to transforms to reach the other corners.
  // Turned by 180 degrees, x 2 to 14 becomes 59 to 71 and y 2 to 16 becomes 81 to 95, the lower
  // right.
  const auto corner = [&](const QString& suit, const QColor& colour, bool upside_down) {
    painter.save();
    if (upside_down) {
      painter.translate(73, 97);
      painter.rotate(180);
    }
    painter.setPen(colour);
    painter.drawText(QRectF(2, 2, 12, 14), Qt::AlignCenter, suit);
    painter.restore();
  };
  corner(QStringLiteral("\u2660"), Qt::black, false);
  corner(QStringLiteral("\u2665"), Qt::red, true);
  // Mirroring left to right moves the box to the upper right; the diamond is mirrored too, which
  // does not show because it is symmetrical. The club below is flipped top to bottom, so it lands
  // lower left and upside down.
  painter.save();
  painter.translate(73, 0);
  painter.scale(-1, 1);
  corner(QStringLiteral("\u2666"), Qt::red, false);
  painter.restore();
  painter.save();
  painter.translate(0, 97);
  painter.scale(1, -1);
  corner(QStringLiteral("\u2663"), Qt::black, false);
  painter.restore();

  // The name down both long sides.
  painter.setFont(VerdanaPixels(8, true));
  painter.setPen(kNavy);
  const QString name = QStringLiteral("V E L O R A");
  painter.save();
  // The origin moves to the middle of the strip before the turn, so a text box centred on 0,0
  // stays centred there. This side reads upwards; the other, at 62 = 73 - 11, reads downwards.
  painter.translate(11, 48.5);
  painter.rotate(-90);
  painter.drawText(QRectF(-30, -5, 60, 10), Qt::AlignCenter, name);
  painter.restore();
  painter.save();
  painter.translate(62, 48.5);
  painter.rotate(90);
  painter.drawText(QRectF(-30, -5, 60, 10), Qt::AlignCenter, name);
  painter.restore();

  // The artwork: a gold lozenge holding a spade.
  QPainterPath lozenge;
  lozenge.moveTo(36.5, 22);
  lozenge.lineTo(54, 48.5);
  lozenge.lineTo(36.5, 75);
  lozenge.lineTo(19, 48.5);
  lozenge.closeSubpath();
  painter.setPen(QPen(QColor(150, 110, 0), 1));
  painter.setBrush(QColor(240, 190, 40));
  painter.drawPath(lozenge);
  painter.setPen(Qt::NoPen);
  painter.setBrush(Qt::black);
  QPainterPath spade;
  spade.moveTo(36.5, 36);
  spade.cubicTo(30, 44, 26, 48, 28, 53);
  spade.cubicTo(30, 57, 34, 56, 35.5, 53);
  spade.lineTo(33, 61);
  spade.lineTo(40, 61);
  spade.lineTo(37.5, 53);
  spade.cubicTo(39, 56, 43, 57, 45, 53);
  spade.cubicTo(47, 48, 43, 44, 36.5, 36);
  spade.closeSubpath();
  painter.drawPath(spade);
  return card;
}

}  // namespace

TFormAbout::TFormAbout(QWidget* parent)
    : QDialog(parent), open_page_(velora::DesktopBrowser()) {
  ApplyDialogLook(*this, 337, 150);

  ImageCard = new QLabel(this);
  ImageCard->setGeometry(8, 8, 73, 97);
  ImageCard->setPixmap(DrawAboutCard());

  LabelName = new QLabel(this);
  LabelName->setFont(VerdanaPixels(16, true));
  PlaceLabel(LabelName, QStringLiteral("Velora 1.0"), 88, 8, 241, Qt::AlignCenter);
  LabelName->setFixedHeight(25);

  LabelCopy = PlaceLabel(new QLabel(this), kMakerLine, 88, 28, 241, Qt::AlignHCenter | Qt::AlignTop);

  // LabelInfo3 is declared as a plain QLabel, which has no clicked signal, so the connection is
  // made through the ClickLabel pointer.
  auto* link = new ClickLabel(QString(), this);  // with the hand cursor
  connect(link, &ClickLabel::clicked, this, [this] { LabelInfo3Click(); });
  LabelInfo3 = link;
  QFont link_font = VerdanaPixels(11);
  link_font.setUnderline(true);
  LabelInfo3->setFont(link_font);
  QPalette link_colours = LabelInfo3->palette();
  link_colours.setColor(QPalette::WindowText, kLime);
  LabelInfo3->setPalette(link_colours);
  // The text is fixed when the box is built; a base address stored later does not by itself change
  // what is shown here.
  PlaceLabel(LabelInfo3, velora::WebBase() + QStringLiteral("/velora/"), 88, 52, 239);

  LabelThanks1 = PlaceLabel(new QLabel(this),
                            QStringLiteral("Special thanks goes to %1").arg(kDocumentation), 88, 80,
                            241, Qt::AlignHCenter | Qt::AlignTop);
  LabelThanks2 = PlaceLabel(new QLabel(this), QStringLiteral("for his work on the documentation."),
                            88, 92, 241, Qt::AlignHCenter | Qt::AlignTop);

  Bevel1 = new QFrame(this);
  Bevel1->setFrameShape(QFrame::HLine);
  Bevel1->setFrameShadow(QFrame::Sunken);
  Bevel1->setGeometry(8, 112, 320, 2);

  ButtonClose = new QPushButton(QStringLiteral("&Close"), this);
  ButtonClose->setGeometry(253, 120, 75, 25);
  ButtonClose->setDefault(true);
  connect(ButtonClose, &QPushButton::clicked, this, &QDialog::accept);

  // Each control carries its name, as on the other windows of the game.
  const std::pair<QWidget*, const char*> names[] = {
      {ImageCard, "ImageCard"},       {LabelName, "LabelName"},       {LabelCopy, "LabelCopy"},
      {LabelInfo3, "LabelInfo3"},     {LabelThanks1, "LabelThanks1"}, {LabelThanks2, "LabelThanks2"},
      {Bevel1, "Bevel1"},             {ButtonClose, "ButtonClose"}};
  for (const auto& [widget, name] : names) widget->setObjectName(QString::fromLatin1(name));
}

void TFormAbout::ShowFor(const QWidget& main_window) {
  // frameGeometry counts the title bar and borders, so the offset starts at the window's outer
  // corner. The move comes before exec, which does not return until the box is closed.
  move(main_window.frameGeometry().topLeft() + QPoint(167, 108));
  exec();
}

void TFormAbout::LabelInfo3Click() {
  velora::OpenWebPage(this, open_page_,
                      velora::WebPageAddress(QString::fromLatin1(velora::kIndexPath.data(),
                                                                 velora::kIndexPath.size())));
}

bool IsCreditsGesture(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers) {
  return buttons.testFlag(Qt::RightButton) && modifiers.testFlag(Qt::ShiftModifier) &&
         modifiers.testFlag(Qt::ControlModifier);
}

// Two line breaks in a row make the blank third line, which gives five: heading, developer, blank,
// heading, documentation.
QString CreditsText() {
  return QStringLiteral("Design and Development\n%1\n\nDocumentation\n%2").arg(kDeveloper, kDocumentation);
}

void ShowCredits(QWidget* parent) { ShowInformation(parent, CreditsText()); }
