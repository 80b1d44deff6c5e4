/*
 * Shows where the program will be installed and creates that folder on request. The path lives in
 * the shared Installer() state, not in the dialog: Customize may change it there, ShowDirectory
 * copies it to the label, and Install checks and creates whatever it then holds. CreateControls
 * must run before OnInitDialog, which writes through the label pointers. End(0) is reached only
 * after the folder step succeeded.
 */
#include "install/ui/WelcomeDialog.h"

#include "install/state/InstallerState.h"
#include "install/resources/StringTable.h"
#include "install/resources/WelcomeBitmap.h"
#include "install/shell/MessageBox.h"
#include "install/ui/CustomizeDialog.h"
#include "install/ui/SetupRules.h"
#include "install/ui/TemplateControls.h"

#include <QFontMetrics>


namespace install {

QString ElidedInTheMiddle(const QString& text, const QFontMetrics& metrics, int width) {
  return metrics.elidedText(text, Qt::ElideMiddle, width);
}

WelcomeDialog::WelcomeDialog(QWidget* owner, FreeSpaceProbe probe) : DialogBase(owner), probe_(std::move(probe)) {}

WelcomeDialog::~WelcomeDialog() = default;

bool WelcomeDialog::CreateControls(QDialog& window) {
  SetUpTemplate(window, 205, 160, "Download");
  // Changing a window flag hides a window that is already visible, so it is done here, while the
  // window is being built.
  window.setWindowFlag(Qt::WindowMinimizeButtonHint, true);

  QLabel* picture = AddLabel(window, 1027, DialogRect(6, 6, 68, 53), "", Qt::AlignCenter);
  picture->setPixmap(WelcomeBitmap());
  welcome_ = AddLabel(window, 1051, DialogRect(77, 15, 122, 34));
  AddLabel(window, -1, DialogRect(6, 62, 193, 17),
           "It is recommended that you exit all other programs before continuing.");
  AddLabel(window, -1, DialogRect(6, 80, 193, 32),
           "The casino software will be installed to the following directory.  If you wish to select another "
           "directory or change the default installation options, select the Customize button.  Otherwise, "
           "select the Install button to continue.");
  AddLabel(window, -1, DialogRect(6, 120, 32, 9), "Directory:");
  directory_ = AddLabel(window, 1054, DialogRect(41, 120, 112, 10), "", Qt::AlignLeft | Qt::AlignVCenter);
  // AddLabel decides on wrapping from the height; a path must stay on one line whatever the font.
  directory_->setWordWrap(false);
  directory_->setFrameStyle(QFrame::Panel | QFrame::Sunken);

  customize_ = AddButton(window, 1050, DialogRect(160, 117, 39, 14), "Customize");
  install_ = AddButton(window, 1, DialogRect(44, 139, 50, 14), "Install");
  QPushButton* cancel = AddButton(window, 2, DialogRect(110, 139, 50, 14), "Cancel");
  install_->setDefault(true);
  // The first button in the tab order is Customize; the focus starts on
  // Install so that Enter installs.
  install_->setFocus();
  QObject::connect(customize_, &QPushButton::clicked, &window, [this] { Customize(); });
  QObject::connect(install_, &QPushButton::clicked, &window, [this] { Install(); });
  QObject::connect(cancel, &QPushButton::clicked, &window, [this] { End(1); });
  return true;
}

void WelcomeDialog::OnInitDialog() {
  SetIcons();
  PrefixCaption();
  const std::string_view welcome = LoadString(strings::kWelcome).value_or("");
  // The brand is put in before the cut, so 510 limits the finished text.
  welcome_->setText(ToDisplay(FormatWithBrand(welcome, Installer().brandName, 510)));
  ShowDirectory();
}

void WelcomeDialog::OnCancel() { End(1); }

void WelcomeDialog::ShowDirectory() {
  // Cut to the control's own width in its own font, so the path never runs
  // past the sunken frame: in the middle, so that both the folder's place
  // and its own name (the part the user chose) stay in view. The tooltip
  // shows the whole path.
  const QString path = QString::fromStdString(Installer().installPath);
  directory_->setText(ElidedInTheMiddle(path, directory_->fontMetrics(), directory_->contentsRect().width()));
  directory_->setToolTip(path);
}

bool WelcomeDialog::CheckFreeSpace() {
  const std::optional<std::string> error = NotEnoughSpaceError(Installer().installPath, probe_);
  if (!error) return true;
  ShowMessage(nullptr, *error, "Not Enough Space", MessageIcon::Error);
  // Nothing has called End, so the dialog stays open and the user can choose another directory.
  return false;
}

void WelcomeDialog::Install() {
  if (!CheckFreeSpace()) return;
  // Runs only after the space check, so a full drive leaves no folder behind. An error text means
  // failure and ends the dialog with 1; unlike a lack of space, it cannot be corrected here.
  if (const std::optional<std::string> error = CreateInstallFolder(Installer())) {
    ShowMessage(nullptr, *error, "Error", MessageIcon::Error);
    End(1);
    return;
  }
  End(0);
}

void WelcomeDialog::Customize() {
  // Passing on the same probe makes both dialogs judge a drive by the same figure.
  CustomizeDialog customize(window(), probe_);
  customize.Run();
  // Run returns only when the customize dialog has closed, so the label is refreshed from the
  // state whatever the outcome.
  ShowDirectory();
  // The click made Customize the default button; without this, Enter would open it again instead
  // of installing.
  MoveDefaultButton(customize_, install_);
}

}  // namespace install
