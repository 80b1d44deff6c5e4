#pragma once

#include <QString>
#include <QUrl>

#include "velora/web/WebAddress.h"

class QWidget;

namespace velora {

// The text of the box shown when no browser could be started; the address
// follows it on a line of its own.
inline const QString kNoBrowserText =
    QStringLiteral("No web browser could be started. Open this address yourself:");

// Opens `page` with `open`. When no browser could be started, an information
// box over `parent` titled "Velora 1.0" says so and shows the address as text
// the player can select and copy.
void OpenWebPage(QWidget* parent, const WebPageOpener& open, const QUrl& page);

}  // namespace velora
