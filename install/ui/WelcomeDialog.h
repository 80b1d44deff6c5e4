#pragma once

#include "install/platform/DiskSpace.h"
#include "install/ui/DialogBase.h"
#include "install/ui/FreeSpace.h"

#include <QString>

#include <string>
#include <string_view>

class QFontMetrics;
class QLabel;
class QPushButton;

namespace install {

// The welcome dialog ("Download", template 101), shown after the terms with
// no owner. It shows the install path and offers Customize, Install and
// Cancel. Run() returns 0 when the install folder exists now and 1 to end
// the installer.
//
// Install checks the free space of the install path's drive (the figure
// must be strictly above string-table entry 19, else "Not enough free
// space ..." and the dialog stays), appends the separator to the install
// path, and creates the folder when it is missing: only its last level can
// be new. On success the state's installDirCreated is set; on failure
// "Could not create directory %s." is shown and Run returns 1.
class WelcomeDialog : public DialogBase {
 public:
  // `probe` tells the free bytes of a path's drive (FreeDiskSpace unless a
  // test fixes the figure); the customize dialog uses it too.
  explicit WelcomeDialog(QWidget* owner = nullptr, FreeSpaceProbe probe = FreeDiskSpace);
  ~WelcomeDialog() override;

 protected:
  bool CreateControls(QDialog& window) override;
  void OnInitDialog() override;
  void OnCancel() override;

 private:
  void ShowDirectory();
  bool CheckFreeSpace();
  void Install();
  void Customize();

  FreeSpaceProbe probe_;             // free bytes of a drive
  QLabel* directory_ = nullptr;      // control 1054, the install path
  QLabel* welcome_ = nullptr;        // control 1051
  QPushButton* customize_ = nullptr; // control 1050
  QPushButton* install_ = nullptr;   // control 1, the default button
};

// `text` shortened in its middle to fit `width` pixels in `metrics`, with
// "\u2026" where it is cut; the text itself when it fits.
QString ElidedInTheMiddle(const QString& text, const QFontMetrics& metrics, int width);

}  // namespace install
