#pragma once

#include <QPixmap>
#include <QSize>
#include <QtGlobal>

// The rounded teal panels behind the pay table, the menu, the message area
// and the credit display. Outside the rounded corners the picture is
// transparent, so the green of the window shows through.
QPixmap MakePanelPicture(QSize size, qreal devicePixelRatio);

// The panel behind the game's messages, with the game's name and the suits
// in its upper part; the message itself shows below them.
QPixmap MakeTitlePanelPicture(QSize size, qreal devicePixelRatio);
