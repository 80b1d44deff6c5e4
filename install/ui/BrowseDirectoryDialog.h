#pragma once

#include "install/ui/DialogBase.h"
#include "install/ui/DriveList.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QComboBox;
class QLineEdit;
class QTreeWidget;
class QTreeWidgetItem;

namespace install {

// The directory browser ("Select Install Directory ", template 102), run
// over the customize dialog. Run() always returns 0; OK sets the install
// path to the edit box's text (or the current folder when it is empty),
// Cancel leaves it.
//
// The drive box lists the drives (mount points and the home folder) with
// an icon by kind; the tree shows the chain of folders from the current
// folder's drive down to its deepest existing level, with that level's
// sub-folders sorted below it. Double-clicking a folder narrows the tree to
// the chain down to it and proposes "<folder>/<default directory name>";
// choosing another drive proposes "<drive>/<default directory name>".
class BrowseDirectoryDialog : public DialogBase {
 public:
  // Lists the drives of this process: ReadDrives(), nothing when the mount
  // table cannot be read. Tests hand in drives of their own.
  using DriveSource = std::function<std::optional<std::vector<Drive>>()>;

  explicit BrowseDirectoryDialog(QWidget* owner, DriveSource drives = ReadDrives);
  ~BrowseDirectoryDialog() override;

 protected:
  bool CreateControls(QDialog& window) override;
  void OnInitDialog() override;
  void OnCancel() override;
  void OnDestroy() override;

 private:
  void FillDriveList();
  void BuildPathTree();
  void ListSubFolders(const std::string& folder, QTreeWidgetItem* item);
  void OnDoubleClick(QTreeWidgetItem* item);
  void OnDriveChosen(int index);
  void Accept();
  // The drive whose root `folder` is, or nullptr.
  const Drive* DriveRootedAt(const std::string& folder) const;

  DriveSource driveSource_;          // where the drive list comes from
  std::vector<Drive> drives_;        // the drive box's items, in order
  std::string currentFolder_;        // the folder the tree was built for

  QLineEdit* directory_ = nullptr;   // control 1013
  QTreeWidget* tree_ = nullptr;      // control 1024
  QComboBox* driveBox_ = nullptr;    // control 1021
};

}  // namespace install
