/*
 * Lets the user change the install path, the two shortcut options and the menu name. The
 * constructor copies the options and the name from the installer state, CreateControls builds the
 * widgets and OnInitDialog fills them. Toggling a check box changes only the dialog's copy, and
 * Accept writes the copies to the state once its checks pass. Browse writes the path straight to
 * the state, so OnInitDialog keeps the opening value for OnCancel.
 */
#include "install/ui/CustomizeDialog.h"

#include "install/state/InstallerState.h"
#include "install/resources/StringTable.h"
#include "install/shell/DesktopMenu.h"
#include "install/shell/MessageBox.h"
#include "install/shell/ShellFolders.h"
#include "install/ui/BrowseDirectoryDialog.h"
#include "install/ui/SetupRules.h"
#include "install/ui/TemplateControls.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

#include <filesystem>
#include <optional>
#include <system_error>

namespace install {

namespace fs = std::filesystem;

// The options and the name are read now, but the path only in OnInitDialog, so a state change
// between construction and Run shows in the path alone.
CustomizeDialog::CustomizeDialog(QWidget* owner, FreeSpaceProbe probe)
    : DialogBase(owner),
      probe_(std::move(probe)),
      desktopOption_(Installer().createDesktopShortcut),
      startMenuOption_(Installer().createStartMenuShortcut),
      menuName_(Installer().menuName) {}

CustomizeDialog::~CustomizeDialog() = default;

bool CustomizeDialog::CreateControls(QDialog& window) {
  SetUpTemplate(window, 170, 141, "Customize Installation");
  AddLabel(window, -1, DialogRect(6, 6, 50, 9), "Install Directory:");
  // A child of the window, which deletes it, so the member pointer is usable only while the window
  // exists.
  directory_ = new QLineEdit(&window);
  directory_->setObjectName("1010");
  directory_->setGeometry(DialogRect(6, 17, 112, 12));
  QPushButton* browse = AddButton(window, 1011, DialogRect(123, 16, 40, 14), "Browse...");
  AddLabel(window, -1, DialogRect(6, 34, 76, 9), "Approx. Required Space:");
  required_ = AddLabel(window, 1013, DialogRect(71, 34, 32, 8), "", Qt::AlignRight | Qt::AlignTop);
  AddLabel(window, -1, DialogRect(108, 34, 10, 8), "MB");
  AddLabel(window, -1, DialogRect(6, 45, 52, 8), "Free Space:");
  // Grown to the left of the template's 62,45; 42 by 8, so that any
  // figure a 64-bit byte count gives fits beside "MB".
  free_ = AddLabel(window, 1012, DialogRect(55, 45, 49, 8), "", Qt::AlignRight | Qt::AlignTop);
  AddLabel(window, -1, DialogRect(108, 45, 10, 8), "MB");
  desktop_ = new QCheckBox("Create Shortcut on Desktop", &window);
  desktop_->setObjectName("1048");
  desktop_->setGeometry(DialogRect(6, 58, 158, 11));
  startMenu_ = new QCheckBox("Create Menu Shortcut in Folder:", &window);
  startMenu_->setObjectName("1049");
  startMenu_->setGeometry(DialogRect(6, 73, 158, 10));
  menu_ = new QComboBox(&window);
  menu_->setObjectName("1042");
  menu_->setEditable(true);
  // Otherwise Enter in the edit line would add the typed name to the list of existing submenus.
  menu_->setInsertPolicy(QComboBox::NoInsert);
  // The template's 57 units include the drop-down list; the closed box is
  // one edit line high.
  menu_->setGeometry(DialogRect(6, 89, 112, 12).adjusted(0, 0, 0, 2));
  QPushButton* ok = AddButton(window, 1, DialogRect(27, 120, 50, 14), "OK");
  QPushButton* cancel = AddButton(window, 2, DialogRect(93, 120, 50, 14), "Cancel");
  ok->setDefault(true);

  QObject::connect(browse, &QPushButton::clicked, &window, [this] { Browse(); });
  QObject::connect(ok, &QPushButton::clicked, &window, [this] { Accept(); });
  QObject::connect(cancel, &QPushButton::clicked, &window, [this] { OnCancel(); });
  // OnInitDialog fires this too when it checks the box, which turns any nonzero option into 1.
  QObject::connect(desktop_, &QCheckBox::toggled, &window, [this](bool on) { desktopOption_ = on ? 1 : 0; });
  QObject::connect(startMenu_, &QCheckBox::toggled, &window, [this](bool on) {
    startMenuOption_ = on ? 1 : 0;
    menu_->setEnabled(on);
  });
  return true;
}

void CustomizeDialog::OnInitDialog() {
  pathAtOpening_ = Installer().installPath;
  directory_->setText(QString::fromStdString(pathAtOpening_));
  required_->setText(QString::fromStdString(std::string(LoadString(strings::kRequiredSpace).value_or("").substr(0, 14))));
  desktop_->setChecked(desktopOption_ != 0);
  startMenu_->setChecked(startMenuOption_ != 0);
  // A new box is already unchecked, so setChecked(false) sends no signal and the toggled handler
  // would leave the list enabled.
  menu_->setEnabled(startMenuOption_ != 0);
  FillFolderList();
  ShowFreeSpace();
}

void CustomizeDialog::FillFolderList() {
  // The submenus installs of this installer made, so another brand can
  // join one.
  for (const std::string& name : InstalledMenuNames()) menu_->addItem(QString::fromStdString(name));
  // After the list: adding the first item would otherwise replace the text.
  menu_->setCurrentIndex(-1);
  menu_->setEditText(QString::fromStdString(menuName_));
}

// Measures the path in the installer state, not the field's text, so typing alone does not change
// the figure.
void CustomizeDialog::ShowFreeSpace() {
  free_->setText(QString::fromStdString(WholeMegabytesText(FreeMegabytes(Installer().installPath, probe_))));
}

// The state's install path carries the folder both ways: the field's text goes in before Run, and
// what the state holds afterwards comes back.
void CustomizeDialog::Browse() {
  Installer().installPath = directory_->text().toStdString();  // whole: OK refuses one too long
  BrowseDirectoryDialog browse(window());
  browse.Run();
  directory_->setText(QString::fromStdString(Installer().installPath));
  ShowFreeSpace();
}

// Each early return leaves the dialog open and comes before the first write to the state, so a
// refused OK changes no setting.
void CustomizeDialog::Accept() {
  const std::string menuName = FromControl(menu_->currentText(), 255);
  // The whole text: a path too long is refused with a message, never cut.
  const std::string typed = directory_->text().toStdString();
  const CustomizeChoice choice = CheckCustomizeChoice(typed, startMenuOption_ != 0, menuName, HomeFolder());
  // The folder as every later run finds it, whatever its working folder.
  if (!choice.directory.empty()) directory_->setText(QString::fromStdString(choice.directory));
  if (choice.error) {
    ShowMessage(window(), *choice.error, "Error", MessageIcon::Warning);
    return;
  }
  const std::string& directory = choice.directory;
  // With an error_code, exists does not throw but returns false on failure, so a folder that
  // cannot be examined brings up the same question as a missing one.
  std::error_code error;
  if (!fs::exists(directory, error) &&
      ShowMessage(window(), FormatWithBrand("Directory %s does not exist. Would you like to create it?", directory),
                  "Create Directory", MessageIcon::Question, MessageButtons::YesNo) != MessageAnswer::Yes) {
    return;
  }
  InstallerState& state = Installer();
  state.installPath = directory;
  state.createDesktopShortcut = desktopOption_;
  state.createStartMenuShortcut = startMenuOption_;
  // With the option off the edit line may be empty, so the old name stays.
  if (startMenuOption_) state.menuName = menuName;
  End(0);
}

// Escape and the close box arrive here through Window::reject, which does not close the window
// itself; without End the dialog would stay open.
void CustomizeDialog::OnCancel() {
  Installer().installPath = pathAtOpening_;
  End(0);
}

}  // namespace install
