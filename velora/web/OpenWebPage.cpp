#include "velora/web/OpenWebPage.h"

#include <QMessageBox>

#include "velora/widgets/VeloraTitle.h"

namespace velora {

void OpenWebPage(QWidget* parent, const WebPageOpener& open, const QUrl& page) {
  if (open(page)) return;
  QMessageBox box(QMessageBox::Information, VeloraTitle(),
                  kNoBrowserText + QLatin1Char('\n') + page.toString(QUrl::FullyEncoded), QMessageBox::Ok,
                  parent);
  // The address comes from a setting: shown as it is, never read as markup.
  box.setTextFormat(Qt::PlainText);
  box.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  box.exec();
}

}  // namespace velora
