#pragma once

#include "install/platform/DiskSpace.h"
#include "install/ui/DialogBase.h"
#include "install/ui/FreeSpace.h"

#include <cstdint>
#include <string>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;

namespace install {

// The customize dialog ("Customize Installation", template 128), run over
// the welcome dialog. It edits the install path (typed, or chosen with
// "Browse..."), the two shortcut options and the menu name, and shows the
// required and the free megabytes of the path's drive. Run() always
// returns 0.
//
// OK writes the path and the options to the installer state (the menu name
// only when the Start-menu option is on) after these checks: an empty
// directory ("You must enter an install directory."), a directory that
// cannot be made absolute or is longer than the system takes (the text
// says which), the Start-menu option without a menu name ("You must enter a
// menu name to create a shortcut in the applications menu") or with a '/'
// (MenuNameError), and a missing directory, which the user must agree to
// ("Directory %s does not exist. Would you like to create it?"; the welcome
// dialog creates it). Cancel, Escape and the close box put the install path
// back as it was when the dialog opened, undoing "Browse...". The menu list
// offers the submenus this installer made before.
class CustomizeDialog : public DialogBase {
 public:
  // Copies the shortcut options and the menu name from the installer state.
  // `probe` tells the free bytes of a path's drive.
  explicit CustomizeDialog(QWidget* owner, FreeSpaceProbe probe = FreeDiskSpace);
  ~CustomizeDialog() override;

 protected:
  bool CreateControls(QDialog& window) override;
  void OnInitDialog() override;
  void OnCancel() override;

 private:
  void FillFolderList();
  void ShowFreeSpace();
  void Browse();
  void Accept();

  FreeSpaceProbe probe_;                 // free bytes of a drive
  std::uint8_t desktopOption_;           // the dialog's copy of the desktop option
  std::uint8_t startMenuOption_;         // ... of the Start-menu option
  std::string menuName_;                 // ... of the menu name
  std::string pathAtOpening_;            // the install path to put back on Cancel

  QLineEdit* directory_ = nullptr;       // control 1010
  QLabel* required_ = nullptr;           // control 1013
  QLabel* free_ = nullptr;               // control 1012
  QCheckBox* desktop_ = nullptr;         // control 1048
  QCheckBox* startMenu_ = nullptr;       // control 1049
  QComboBox* menu_ = nullptr;            // control 1042
};

}  // namespace install
