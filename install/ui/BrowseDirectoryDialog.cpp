/*
 * Lets the user pick the install folder by typing it, by double-clicking down a folder tree or by
 * choosing a drive. OnInitDialog seeds currentFolder_ from the installer state and loads drives_,
 * and BuildPathTree draws the chain of folders from both. Double clicks and drive choices then
 * change the tree, the edit box and currentFolder_ without touching the installer state. Accept
 * alone writes the install path back, from the edit box or, when that is empty, from
 * currentFolder_. The drive box keeps the order of drives_, so a box index is also an index into
 * that vector.
 */
#include "install/ui/BrowseDirectoryDialog.h"

#include "install/state/InstallPath.h"
#include "install/state/InstallerState.h"
#include "install/resources/Icons.h"
#include "install/shell/MessageBox.h"
#include "install/shell/ShellFolders.h"
#include "install/ui/TemplateControls.h"

#include <QComboBox>
#include <QHeaderView>
#include <QAbstractItemView>
#include <QLineEdit>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QTreeWidget>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <system_error>

namespace install {

namespace fs = std::filesystem;

namespace {

int IconOfDrive(DriveType type) {
  switch (type) {
    case DriveType::Removable: return icons::kRemovableDrive;
    case DriveType::Remote: return icons::kNetworkDrive;
    case DriveType::CdRom: return icons::kCdRomDrive;
    default: return icons::kFixedDrive;
  }
}

// The drive box: a long mount point is cut in the middle with "\u2026" on
// its closed face instead of being clipped, and its list is as wide as the
// longest name.
class DriveBox : public QComboBox {
 public:
  using QComboBox::QComboBox;

  // The width is worked out anew at each opening. A name 200 pixels wide with a 16 pixel icon asks
  // for 200 + 16 + 24 = 240, unless the box itself is wider.
  void showPopup() override {
    int widest = width();
    for (int i = 0; i < count(); ++i) {
      widest = std::max(widest, fontMetrics().horizontalAdvance(itemText(i)) + iconSize().width() + 24);
    }
    view()->setMinimumWidth(widest);
    QComboBox::showPopup();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QStylePainter painter(this);
    painter.setPen(palette().color(QPalette::Text));
    QStyleOptionComboBox option;
    initStyleOption(&option);
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    // The shortening has to come after initStyleOption, which fills in the full text, and before
    // the label is drawn. With a 120 pixel field and a 16 pixel icon, 120 - 20 = 100 pixels are
    // left for the text.
    const int iconRoom = option.currentIcon.isNull() ? 0 : option.iconSize.width() + 4;
    option.currentText = fontMetrics().elidedText(option.currentText, Qt::ElideMiddle, field.width() - iconRoom);
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
  }
};

// A folder as the tree's first level shows it: with its trailing separator.
std::string RootText(const fs::path& root) {
  std::string text = root.string();
  if (text.empty() || text.back() != '/') text += '/';
  return text;
}

// The sub-folders of `folder` a user picks from, or nothing when it cannot
// be listed. Hidden folders (a name starting with '.') are left out, as a
// file manager leaves them out; a path typed into one still works.
std::optional<std::vector<std::string>> SubFolders(const std::string& folder) {
  std::error_code error;
  fs::directory_iterator it(folder, error);
  if (error) return std::nullopt;
  std::vector<std::string> names;
  for (fs::directory_iterator end; !error && it != end; it.increment(error)) {
    // The entry has an error code of its own, so that one that cannot be examined is skipped and
    // does not end the loop, which stops on the outer code. Links to folders count as folders,
    // since is_directory follows them.
    std::error_code entryError;
    std::string name = it->path().filename().string();
    if (name.starts_with('.')) continue;
    if (it->is_directory(entryError)) names.push_back(std::move(name));
  }
  // Alphabetical, as the tree's sorted insertion has it: case aside first.
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    const int folded = QString::fromStdString(a).compare(QString::fromStdString(b), Qt::CaseInsensitive);
    // The exact comparison settles names equal but for case, "Games" before "games", so the order
    // does not depend on how the disk lists them.
    return folded != 0 ? folded < 0 : a < b;
  });
  return names;
}

}  // namespace

BrowseDirectoryDialog::BrowseDirectoryDialog(QWidget* owner, DriveSource drives)
    : DialogBase(owner), driveSource_(std::move(drives)) {}

BrowseDirectoryDialog::~BrowseDirectoryDialog() = default;

bool BrowseDirectoryDialog::CreateControls(QDialog& window) {
  SetUpTemplate(window, 170, 141, "Select Install Directory ");
  AddLabel(window, -1, DialogRect(6, 6, 52, 10), "Install Directory:");
  directory_ = new QLineEdit(&window);
  directory_->setObjectName("1013");
  directory_->setGeometry(DialogRect(6, 17, 112, 12));
  tree_ = new QTreeWidget(&window);
  tree_->setObjectName("1024");
  tree_->setGeometry(DialogRect(6, 35, 112, 75));
  tree_->setHeaderHidden(true);
  tree_->setColumnCount(1);
  tree_->setRootIsDecorated(true);
  // A double click narrows the tree in OnDoubleClick, which expands the item itself; Qt's own
  // toggling of the item would interfere.
  tree_->setExpandsOnDoubleClick(false);
  tree_->setDragEnabled(false);
  tree_->setIconSize(QSize(16, 16));
  tree_->setIndentation(12);
  tree_->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
  tree_->header()->setStretchLastSection(false);
  AddLabel(window, -1, DialogRect(7, 114, 67, 9), "Disk Drive:");
  driveBox_ = new DriveBox(&window);
  driveBox_->setObjectName("1021");
  driveBox_->setGeometry(DialogRect(7, 123, 112, 12).adjusted(0, 0, 0, 2));
  driveBox_->setIconSize(QSize(16, 16));
  QPushButton* ok = AddButton(window, 1, DialogRect(123, 7, 40, 14), "OK");
  QPushButton* cancel = AddButton(window, 2, DialogRect(123, 24, 40, 14), "Cancel");
  ok->setDefault(true);

  QObject::connect(ok, &QPushButton::clicked, &window, [this] { Accept(); });
  QObject::connect(cancel, &QPushButton::clicked, &window, [this] { OnCancel(); });
  QObject::connect(tree_, &QTreeWidget::itemDoubleClicked, &window,
                   [this](QTreeWidgetItem* item, int) { OnDoubleClick(item); });
  // The activated signal comes from a user's choice and not from setCurrentIndex, so FillDriveList
  // can select the current drive without rebuilding the tree.
  QObject::connect(driveBox_, &QComboBox::activated, &window, [this](int index) { OnDriveChosen(index); });
  return true;
}

void BrowseDirectoryDialog::OnInitDialog() {
  const std::string& installPath = Installer().installPath;
  if (!installPath.empty()) directory_->setText(QString::fromStdString(installPath));
  currentFolder_ = installPath;
  const std::optional<std::vector<Drive>> drives = driveSource_ ? driveSource_() : std::nullopt;
  if (drives) {
    drives_ = *drives;
  } else {
    ShowMessage(window(), "GetLastError - GetLogicalDriveStrings failed", "Error", MessageIcon::Error);
  }
  // The drives must be known before the tree is built, and the tree before the drive box is
  // filled, because BuildPathTree may move currentFolder_ to the home folder. With no drives, a
  // non-empty install path ends in that fallback.
  BuildPathTree();
  FillDriveList();
}

void BrowseDirectoryDialog::OnCancel() { End(0); }

void BrowseDirectoryDialog::OnDestroy() { tree_->clear(); }

void BrowseDirectoryDialog::FillDriveList() {
  driveBox_->clear();
  for (const Drive& drive : drives_) {
    const QString root = QString::fromStdString(drive.root.string());
    driveBox_->addItem(LoadIcon(IconOfDrive(drive.type)), root, static_cast<int>(drive.type));
    driveBox_->setItemData(driveBox_->count() - 1, root, Qt::ToolTipRole);
  }
  const Drive* current = DriveHolding(fs::path(currentFolder_), drives_);
  // DriveHolding points into drives_, so the distance from its start is the box index: the second
  // drive gives 1. With no match, -1 leaves the box without a selection.
  driveBox_->setCurrentIndex(current ? static_cast<int>(current - drives_.data()) : -1);
}

const Drive* BrowseDirectoryDialog::DriveRootedAt(const std::string& folder) const {
  // Normalizing keeps a trailing separator, and std::filesystem treats "/mnt/cd" and "/mnt/cd/" as
  // different paths, so both spellings of the root are compared. The result points into drives_
  // and holds until that vector changes.
  const fs::path normal = fs::path(folder).lexically_normal();
  const auto found = std::find_if(drives_.begin(), drives_.end(), [&](const Drive& drive) {
    return normal == drive.root || normal == drive.root / "";
  });
  return found == drives_.end() ? nullptr : &*found;
}

void BrowseDirectoryDialog::BuildPathTree() {
  // Expects a tree without items, which is why OnDriveChosen clears it first. With no install path
  // yet, the tree stays empty.
  if (currentFolder_.empty()) return;
  QTreeWidgetItem* deepest = nullptr;
  std::string deepestPath;
  std::error_code error;
  if (const Drive* drive = DriveHolding(fs::path(currentFolder_), drives_); drive && fs::is_directory(drive->root, error)) {
    // The drive first, then one item per existing level below it.
    deepestPath = RootText(drive->root);
    deepest = new QTreeWidgetItem(tree_, QStringList(QString::fromStdString(deepestPath)));
    deepest->setIcon(0, LoadIcon(icons::kOpenFolder));
    const fs::path below = fs::path(currentFolder_).lexically_normal().lexically_relative(drive->root);
    // Take a drive at "/home/u" and the folder "/home/u/Games/Coralbay", where Coralbay does not
    // exist: Games gets an item below "/home/u/", then the loop stops and Games is the deepest
    // level. currentFolder_ still ends in Coralbay, so a folder yet to be made can be accepted.
    for (const fs::path& level : below) {
      const std::string name = level.string();
      // A trailing separator yields an empty last element and the drive's root itself yields ".";
      // neither is a level.
      if (name.empty() || name == ".") continue;
      const std::string next = deepestPath + name + '/';
      if (!fs::is_directory(next, error)) break;
      auto* item = new QTreeWidgetItem(deepest, QStringList(QString::fromStdString(name)));
      item->setIcon(0, LoadIcon(icons::kOpenFolder));
      deepest->setExpanded(true);
      deepest = item;
      deepestPath = next;
    }
  }
  if (deepest) {
    ListSubFolders(deepestPath, deepest);
    tree_->setCurrentItem(deepest);
    tree_->scrollToItem(deepest);
    return;
  }
  // No level of the path exists: the home folder stands in for "C:\".
  const std::string home = RootText(HomeFolder());
  // currentFolder_ follows the tree here, so OK with an empty edit box takes the home folder that
  // is shown.
  currentFolder_ = home;
  auto* root = new QTreeWidgetItem(tree_, QStringList(QString::fromStdString(home)));
  ListSubFolders(home, root);
}

void BrowseDirectoryDialog::ListSubFolders(const std::string& folder, QTreeWidgetItem* item) {
  item->setIcon(0, LoadIcon(icons::kOpenFolder));
  std::optional<std::vector<std::string>> names = SubFolders(folder);
  const Drive* root = names ? nullptr : DriveRootedAt(folder);
  if (root) {
    // An empty disc drive: the user may insert a disc and try again.
    const std::string drive = root->root.string();
    // Each Retry lists the folder again, until that succeeds or the user cancels. After a cancel
    // the item stays without children.
    while (!names && ShowMessage(window(), "Cannot read from drive " + drive, "Error Reading Drive " + drive,
                                 MessageIcon::None, MessageButtons::RetryCancel) == MessageAnswer::Retry) {
      names = SubFolders(folder);
    }
  } else if (!names) {
    ShowMessage(window(), "Could not find directory.", "Error", MessageIcon::None, MessageButtons::RetryCancel);
  }
  if (!names) return;
  for (const std::string& name : *names) {
    auto* child = new QTreeWidgetItem(item, QStringList(QString::fromStdString(name)));
    child->setIcon(0, LoadIcon(icons::kClosedFolder));
  }
  item->setExpanded(true);
}

void BrowseDirectoryDialog::OnDoubleClick(QTreeWidgetItem* item) {
  if (!item) return;
  // Only the chain from the drive down to this folder stays.
  qDeleteAll(item->takeChildren());
  if (QTreeWidgetItem* parent = item->parent()) {
    // The loop runs backwards because taking a child shifts the indexes after it. The levels above
    // need no such pruning: the tree has siblings at its lowest level alone.
    for (int i = parent->childCount() - 1; i >= 0; --i) {
      if (parent->child(i) != item) delete parent->takeChild(i);
    }
  } else {
    for (int i = tree_->topLevelItemCount() - 1; i >= 0; --i) {
      if (tree_->topLevelItem(i) != item) delete tree_->takeTopLevelItem(i);
    }
  }
  // Its path: each level's text, the drive's already ending in a separator.
  std::string path;
  for (QTreeWidgetItem* level = item; level; level = level->parent()) {
    path.insert(0, level->text(0).toStdString() + (level->parent() ? "/" : ""));
  }
  if (path.empty()) return;
  directory_->setText(QString::fromStdString(path + Installer().defaultDirectoryName));
  // A double click on beta below Games gives the path "/home/u/Games/beta/"; the edit box gets
  // that plus the default name, while currentFolder_ becomes "/home/u/Games/beta". A first-level
  // item keeps its separator, as "/" would otherwise end up empty.
  currentFolder_ = item->parent() ? path.substr(0, path.size() - 1) : path;
  ListSubFolders(currentFolder_, item);
  tree_->setCurrentItem(item);
  tree_->scrollToItem(item);
}

void BrowseDirectoryDialog::OnDriveChosen(int index) {
  if (index < 0 || index >= static_cast<int>(drives_.size())) return;
  currentFolder_ = RootText(drives_[static_cast<std::size_t>(index)].root) + Installer().defaultDirectoryName;
  directory_->setText(QString::fromStdString(currentFolder_));
  tree_->clear();
  BuildPathTree();
}

void BrowseDirectoryDialog::Accept() {
  // The whole text: a path too long is refused with a message, never cut.
  const std::string typed = directory_->text().toStdString();
  // The folder as every later run finds it, whatever its working folder.
  const std::optional<std::string> absolute = AbsoluteInstallPath(typed.empty() ? currentFolder_ : typed, HomeFolder());
  // An unusable path leaves the dialog open and the installer state as it was, so the user can
  // correct the text.
  if (!absolute) {
    ShowMessage(window(), UnusableDirectoryText(typed, HomeFolder()), "Error", MessageIcon::Warning);
    return;
  }
  directory_->setText(QString::fromStdString(*absolute));
  Installer().installPath = *absolute;
  // This is the same result as Cancel gives; a caller that needs to know whether a folder was
  // picked has to look at installPath.
  End(0);
}

}  // namespace install
