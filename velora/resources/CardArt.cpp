/*
 * Paints the card back and the 52 faces from vector shapes. MakeCardPictures splits a picture
 * index into a rank from 2 to 14 and a suit letter; MakeFace then lays down the blank card and the
 * corner indexes and picks spots, ace or court by rank. Suit symbols come from SuitPath by way of
 * PaintSuit. Coordinates are in units of the 73 x 97 card at any pixel ratio. The helpers share
 * one painter: those that move its origin restore it, but a pen or brush set outside such a block
 * stays, so each step sets what it needs.
 */
#include "velora/resources/CardArt.h"

#include <QFont>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>
#include <array>
#include <cmath>

namespace {

constexpr QColor kRed{196, 22, 28};
constexpr QColor kBlack{24, 24, 28};
constexpr QColor kPaper{253, 253, 248};
constexpr QColor kEdge{120, 120, 112};
constexpr qreal kCornerRadius = 5.0;

bool IsRed(char suit) { return suit == 'H' || suit == 'D'; }

// Where the pips of a spot card sit: column 0 to 2 across, row 0 (top) to 1
// (bottom) down the pip area. Pips below the middle are drawn upside down.
struct Pip {
  // Column 1 is the middle one; PaintSpots puts it at x 36.5, half the card's width.
  qreal column;
  qreal row;
};

constexpr std::array<Pip, 2> kTwo{{{1, 0}, {1, 1}}};
constexpr std::array<Pip, 3> kThree{{{1, 0}, {1, 0.5}, {1, 1}}};
constexpr std::array<Pip, 4> kFour{{{0, 0}, {2, 0}, {0, 1}, {2, 1}}};
constexpr std::array<Pip, 5> kFive{{{0, 0}, {2, 0}, {1, 0.5}, {0, 1}, {2, 1}}};
constexpr std::array<Pip, 6> kSix{{{0, 0}, {2, 0}, {0, 0.5}, {2, 0.5}, {0, 1}, {2, 1}}};
// The seventh pip, at row 0.25, lies midway between the first two side rows. It has no partner at
// 0.75, so a seven does not look the same when turned round.
constexpr std::array<Pip, 7> kSeven{{{0, 0}, {2, 0}, {1, 0.25}, {0, 0.5}, {2, 0.5}, {0, 1}, {2, 1}}};
constexpr std::array<Pip, 8> kEight{
    {{0, 0}, {2, 0}, {1, 0.25}, {0, 0.5}, {2, 0.5}, {1, 0.75}, {0, 1}, {2, 1}}};
constexpr std::array<Pip, 9> kNine{{{0, 0},
                                    {2, 0},
                                    {0, 1.0 / 3},
                                    {2, 1.0 / 3},
                                    {1, 0.5},
                                    {0, 2.0 / 3},
                                    {2, 2.0 / 3},
                                    {0, 1},
                                    {2, 1}}};
// The side pips stand in four rows a third apart. The two middle pips go halfway between the outer
// pairs of rows: 1/6 between 0 and 1/3, and 5/6 between 2/3 and 1.
constexpr std::array<Pip, 10> kTen{{{0, 0},
                                    {2, 0},
                                    {1, 1.0 / 6},
                                    {0, 1.0 / 3},
                                    {2, 1.0 / 3},
                                    {0, 2.0 / 3},
                                    {2, 2.0 / 3},
                                    {1, 5.0 / 6},
                                    {0, 1},
                                    {2, 1}}};

// Ranks run from 2 to 14 with the ace high, so 11 to 14 need letters and the rest print as
// numbers.
QString RankText(int rank) {
  switch (rank) {
    case 10: return QStringLiteral("10");
    case 11: return QStringLiteral("J");
    case 12: return QStringLiteral("Q");
    case 13: return QStringLiteral("K");
    case 14: return QStringLiteral("A");
    default: return QString::number(rank);
  }
}

// Fills the suit symbol of height `size` centred on `centre`; upside down
// when `flipped`, as on the lower half of a real card.
void PaintSuit(QPainter& painter, char suit, QPointF centre, qreal size, bool flipped,
               const QColor& colour) {
  painter.save();
  painter.translate(centre);
  // The translation comes first, otherwise the centre would be multiplied by the size as well. The
  // outline is one unit high, so the factor is the height itself. A negative y factor mirrors the
  // symbol top to bottom, which looks like a half turn because the suits are symmetric left to
  // right.
  painter.scale(size, flipped ? -size : size);
  painter.setPen(Qt::NoPen);
  painter.setBrush(colour);
  painter.drawPath(SuitPath(suit));
  painter.restore();
}

QFont IndexFont(int rank) {
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPixelSize(13);
  font.setBold(true);
  // Ten is the one rank with two characters; narrower glyphs set closer help it fit the 16-wide
  // index box that single characters use.
  if (rank == 10) {
    font.setStretch(QFont::Condensed);
    font.setLetterSpacing(QFont::AbsoluteSpacing, -1.0);
  }
  return font;
}

void PaintBlank(QPainter& painter) {
  // Half a unit of inset keeps the 1-wide edge line within the picture instead of cutting it in
  // half at the border.
  const QRectF card(0.5, 0.5, kCardWidth - 1.0, kCardHeight - 1.0);
  painter.setPen(QPen(kEdge, 1.0));
  QLinearGradient paper(0, 0, kCardWidth, kCardHeight);
  paper.setColorAt(0, Qt::white);
  paper.setColorAt(1, kPaper.darker(104));
  painter.setBrush(paper);
  painter.drawRoundedRect(card, kCornerRadius, kCornerRadius);
}

// Rank and small suit in the top-left corner, and the same turned round in
// the bottom-right one.
void PaintIndexes(QPainter& painter, int rank, char suit, const QColor& colour) {
  // Both passes issue the same drawing commands. Before the second, the origin moves to the
  // bottom-right corner and the axes turn by 180 degrees, so the suit centred at (9, 23.5) lands
  // at (64, 73.5), already upside down without the flipped flag.
  for (int turn = 0; turn < 2; ++turn) {
    painter.save();
    if (turn == 1) {
      painter.translate(kCardWidth, kCardHeight);
      painter.rotate(180);
    }
    painter.setFont(IndexFont(rank));
    painter.setPen(colour);
    painter.drawText(QRectF(1, 3, 16, 14), Qt::AlignHCenter | Qt::AlignVCenter, RankText(rank));
    PaintSuit(painter, suit, QPointF(9, 23.5), 9, false, colour);
    painter.restore();
  }
}

void PaintSpots(QPainter& painter, int rank, char suit, const QColor& colour) {
  // A generic lambda, because the pip tables are arrays of different lengths and so of different
  // types.
  const auto paint = [&](const auto& pips) {
    constexpr qreal kLeft = 24, kColumnStep = 12.5, kTop = 17, kBottom = 80;
    for (const Pip& pip : pips) {
      // Column 1, row 0.5 gives x 24 + 12.5 = 36.5 and y 17 + 0.5 * 63 = 48.5, the exact centre of
      // the card. Changing one of these four constants alone would shift the pattern off centre.
      const QPointF centre(kLeft + pip.column * kColumnStep, kTop + pip.row * (kBottom - kTop));
      // The comparison is strict, so pips on the middle row, such as the centre one of a five,
      // stay upright.
      PaintSuit(painter, suit, centre, 13, pip.row > 0.5, colour);
    }
  };
  switch (rank) {
    case 2: paint(kTwo); break;
    case 3: paint(kThree); break;
    case 4: paint(kFour); break;
    case 5: paint(kFive); break;
    case 6: paint(kSix); break;
    case 7: paint(kSeven); break;
    case 8: paint(kEight); break;
    case 9: paint(kNine); break;
    // MakeFace sends ranks 2 to 10 here, so what is left for the default is the ten.
    default: paint(kTen); break;
  }
}

void PaintAce(QPainter& painter, char suit, const QColor& colour) {
  const QPointF centre(kCardWidth / 2.0, kCardHeight / 2.0);
  if (suit == 'S') {
    // The ace of spades traditionally gets an ornament around its pip.
    painter.setPen(QPen(colour, 1.0));
    // Without this the rings would be filled with the brush left over from earlier painting.
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(centre, 19.5, 19.5);
    painter.drawEllipse(centre, 22, 22);
  }
  // The spade is smaller because of its rings: at 28 high it reaches 14 from the centre and leaves
  // 5.5 clear above and below, inside the ring of radius 19.5.
  PaintSuit(painter, suit, centre, suit == 'S' ? 28 : 34, false, colour);
}

// A crown for the king and queen, a plumed cap band for the jack; drawn in a
// box whose bottom centre is the origin, 16 wide and about 10 high.
QPainterPath Headwear(int rank) {
  QPainterPath path;
  if (rank == 13) {
    path.moveTo(-8, 0);
    path.lineTo(-8, -7);
    path.lineTo(-4, -3.5);
    path.lineTo(0, -10);
    path.lineTo(4, -3.5);
    path.lineTo(8, -7);
    path.lineTo(8, 0);
    path.closeSubpath();
  } else if (rank == 12) {
    path.moveTo(-7, 0);
    path.lineTo(-8, -6);
    path.lineTo(-4, -3);
    path.lineTo(-2, -8);
    path.lineTo(0, -4);
    path.lineTo(2, -8);
    path.lineTo(4, -3);
    path.lineTo(8, -6);
    path.lineTo(7, 0);
    path.closeSubpath();
    // Small balls on the four tips of the queen's crown. Each centre is half a unit above its tip:
    // the outer tips end at y -6 and the inner ones at -8.
    for (const qreal x : {-8.0, -2.0, 2.0, 8.0}) path.addEllipse(QPointF(x, x < -5 || x > 5 ? -6.5 : -8.5), 1.3, 1.3);
  } else {
    path.addRoundedRect(QRectF(-7, -4, 14, 4), 1.5, 1.5);
    path.moveTo(3, -4);
    path.cubicTo(4, -9, 9, -11, 10, -10);
    path.cubicTo(8, -8, 6, -6, 6, -4);
    path.closeSubpath();
  }
  // The default odd-even rule would leave holes where the balls overlap the crown; with the
  // winding rule the overlaps stay filled.
  path.setFillRule(Qt::WindingFill);
  return path;
}

// Court cards: a framed panel with the figure's headwear and letter in the
// upper half and the same again, turned round, in the lower half.
void PaintCourt(QPainter& painter, int rank, char suit, const QColor& colour) {
  // The frame is centred on (36.5, 48.5), the middle of the card, so the half turn below maps it
  // onto itself and both halves fit the same panel.
  const QRectF frame(15.5, 11.5, 42, 74);
  QLinearGradient gold(frame.topLeft(), frame.bottomRight());
  gold.setColorAt(0, QColor(255, 246, 214));
  gold.setColorAt(0.5, QColor(244, 222, 160));
  gold.setColorAt(1, QColor(255, 246, 214));
  painter.setPen(QPen(colour, 1.0));
  painter.setBrush(gold);
  painter.drawRect(frame);
  painter.setPen(QPen(colour.lighter(150), 0.8));
  painter.drawLine(QPointF(frame.left() + 3, frame.center().y()),
                   QPointF(frame.right() - 3, frame.center().y()));

  QFont letter(QStringLiteral("DejaVu Serif"));
  letter.setPixelSize(23);
  letter.setBold(true);
  // The letter stands on a fixed baseline between the headwear and the
  // middle rule, so the tails of "J" and "Q" end above the rule, whole.
  const QString rankText = RankText(rank);
  // Drawing text at a point takes the left end of the baseline, so half the advance width is taken
  // off to centre the letter on x 30, the axis of the headwear. A letter 16 wide would start at x
  // 22.
  const qreal letterLeft = 30 - QFontMetricsF(letter).horizontalAdvance(rankText) / 2;
  constexpr qreal kLetterBaseline = 41.5;
  // The headwear contrasts with the suit colour: blue on hearts and diamonds, red on spades and
  // clubs.
  const QColor accent = IsRed(suit) ? QColor(32, 64, 150) : kRed;
  for (int turn = 0; turn < 2; ++turn) {
    painter.save();
    if (turn == 1) {
      painter.translate(kCardWidth, kCardHeight);
      painter.rotate(180);
    }
    // This inner save covers just the shift to the headwear's own origin. Its restore returns to
    // card units but keeps the half turn of the second pass, which the letter and the suit still
    // need.
    painter.save();
    painter.translate(30, 22.5);
    painter.setPen(QPen(colour.darker(130), 0.6));
    painter.setBrush(accent);
    painter.drawPath(Headwear(rank));
    painter.restore();
    painter.setFont(letter);
    painter.setPen(colour);
    painter.drawText(QPointF(letterLeft, kLetterBaseline), rankText);
    PaintSuit(painter, suit, QPointF(48, 21), 10, false, colour);
    painter.restore();
  }
}

QPixmap MakeFace(int rank, char suit, qreal ratio) {
  QPixmap pixmap(QSize(kCardWidth, kCardHeight) * ratio);
  pixmap.setDevicePixelRatio(ratio);
  // A new pixmap has undefined content, and the area outside the rounded corners is never painted,
  // so it must be cleared first.
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
  PaintBlank(painter);
  const QColor colour = IsRed(suit) ? kRed : kBlack;
  PaintIndexes(painter, rank, suit, colour);
  // The ace ranks above the court cards, so it is taken out by its own test before the rest, 11 to
  // 13, go to PaintCourt.
  if (rank <= 10) {
    PaintSpots(painter, rank, suit, colour);
  } else if (rank == 14) {
    PaintAce(painter, suit, colour);
  } else {
    PaintCourt(painter, rank, suit, colour);
  }
  return pixmap;
}

// The back: a navy field with a golden lattice and a medallion, inside a
// white border.
QPixmap MakeBack(qreal ratio) {
  QPixmap pixmap(QSize(kCardWidth, kCardHeight) * ratio);
  pixmap.setDevicePixelRatio(ratio);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  PaintBlank(painter);

  // The card outline runs at 0.5 and the field starts at 4.5, which leaves the strip of paper
  // between them as the white border.
  const QRectF field(4.5, 4.5, kCardWidth - 9.0, kCardHeight - 9.0);
  QPainterPath fieldPath;
  fieldPath.addRoundedRect(field, 3, 3);
  QLinearGradient navy(field.topLeft(), field.bottomRight());
  navy.setColorAt(0, QColor(30, 62, 140));
  navy.setColorAt(1, QColor(16, 34, 92));
  painter.setPen(Qt::NoPen);
  painter.setBrush(navy);
  painter.drawPath(fieldPath);

  painter.save();
  // The lattice lines run from the top edge of the card to the bottom one; the clip cuts them to
  // the rounded field, and the restore after the loop lifts it for the frame and the medallion.
  painter.setClipPath(fieldPath);
  painter.setPen(QPen(QColor(214, 182, 98, 150), 0.8));
  constexpr qreal kStep = 7.0;
  // Starting a card height to the left covers the lower and upper left corners too: at d = -97 the
  // falling line ends at (0, 97) and the rising one at (0, 0). Lines that start beyond x 73 lie
  // wholly outside the clip.
  for (qreal d = -kCardHeight; d < kCardWidth + kCardHeight; d += kStep) {
    painter.drawLine(QPointF(d, 0), QPointF(d + kCardHeight, kCardHeight));
    painter.drawLine(QPointF(d, kCardHeight), QPointF(d + kCardHeight, 0));
  }
  painter.restore();

  painter.setPen(QPen(QColor(214, 182, 98), 1.0));
  painter.setBrush(Qt::NoBrush);
  painter.drawRoundedRect(field.adjusted(2.5, 2.5, -2.5, -2.5), 2, 2);

  const QPointF centre(kCardWidth / 2.0, kCardHeight / 2.0);
  QRadialGradient medal(centre, 15);
  medal.setColorAt(0, QColor(40, 80, 170));
  medal.setColorAt(1, QColor(16, 34, 92));
  painter.setBrush(medal);
  painter.setPen(QPen(QColor(226, 196, 110), 1.5));
  painter.drawEllipse(centre, 14, 17);
  // The two symbols share the centre line without overlapping: the spade lies within y 38 to 49
  // and the overturned heart within 49 to 60.
  PaintSuit(painter, 'S', centre + QPointF(0, -5), 11, false, QColor(236, 210, 130));
  PaintSuit(painter, 'H', centre + QPointF(0, 6), 11, true, QColor(236, 210, 130));
  return pixmap;
}

}  // namespace

// As in all painting here, y grows downwards, so the point of the heart is at +0.5 and the tip of
// the spade at -0.5. Callers scale by the height they want and choose the colour.
QPainterPath SuitPath(char suit) {
  QPainterPath path;
  switch (suit) {
    case 'H':
      path.moveTo(0, 0.5);
      path.cubicTo(-0.12, 0.32, -0.5, 0.1, -0.5, -0.17);
      path.cubicTo(-0.5, -0.43, -0.2, -0.56, 0, -0.3);
      path.cubicTo(0.2, -0.56, 0.5, -0.43, 0.5, -0.17);
      path.cubicTo(0.5, 0.1, 0.12, 0.32, 0, 0.5);
      break;
    case 'D':
      path.moveTo(0, -0.5);
      path.quadTo(0.16, -0.22, 0.38, 0);
      path.quadTo(0.16, 0.22, 0, 0.5);
      path.quadTo(-0.16, 0.22, -0.38, 0);
      path.quadTo(-0.16, -0.22, 0, -0.5);
      break;
    case 'S':
      path.moveTo(0, -0.5);
      path.cubicTo(0.12, -0.3, 0.5, -0.12, 0.5, 0.12);
      path.cubicTo(0.5, 0.36, 0.2, 0.42, 0.05, 0.24);
      path.quadTo(0.08, 0.42, 0.2, 0.5);
      path.lineTo(-0.2, 0.5);
      path.quadTo(-0.08, 0.42, -0.05, 0.24);
      path.cubicTo(-0.2, 0.42, -0.5, 0.36, -0.5, 0.12);
      path.cubicTo(-0.5, -0.12, -0.12, -0.3, 0, -0.5);
      break;
    case 'C':
      path.setFillRule(Qt::WindingFill);
      path.addEllipse(QPointF(0, -0.24), 0.23, 0.23);
      path.addEllipse(QPointF(-0.25, 0.1), 0.23, 0.23);
      path.addEllipse(QPointF(0.25, 0.1), 0.23, 0.23);
      path.addRect(QRectF(-0.1, -0.1, 0.2, 0.25));
      path.moveTo(-0.04, 0.1);
      path.quadTo(-0.04, 0.4, -0.2, 0.5);
      path.lineTo(0.2, 0.5);
      path.quadTo(0.04, 0.4, 0.04, 0.1);
      path.closeSubpath();
      path = path.simplified();
      break;
    default:
      break;
  }
  return path;
}

PictureList MakeCardPictures(qreal devicePixelRatio) {
  return PictureList(QSize(kCardWidth, kCardHeight), kCardPictureCount, [devicePixelRatio](int index) {
    // The back must be handled first: index 0 would otherwise come out of the sums below as rank
    // 1, which no face has.
    if (index == 0) return MakeBack(devicePixelRatio);
    // Thirteen faces to a suit, after the back. Index 50 gives suit 49 / 13 = 3, the 'C' of
    // kDeckSuits, and rank 2 + 49 % 13 = 12, the queen of clubs.
    const int suit = (index - 1) / 13;
    const int rank = 2 + (index - 1) % 13;
    return MakeFace(rank, kDeckSuits[suit], devicePixelRatio);
  });
}
