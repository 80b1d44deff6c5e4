#pragma once

// The applications menu the freedesktop way: a menu folder is a submenu
// named by a ".directory" file, listed in a merge file under
// $XDG_CONFIG_HOME/menus/applications-merged/, its entries in
// $XDG_DATA_HOME/applications/ and their icon as PNG files in the hicolor
// theme. The desktop's own tools (xdg-desktop-menu, xdg-icon-resource of
// xdg-utils) install and remove them, so the files are where and what every
// desktop expects, and the desktop hears of the change.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QImage;

namespace install {

// The file names (desktop-file ids) of one install's menu, all prefixed
// with the company as the tools ask of a vendor.
struct MenuFiles {
  std::string directory;  // "tidewell-<menu>.directory": the submenu; empty for no menu name
  std::string client;     // "tidewell-<brand>.desktop": starts the client
  std::string uninstall;  // "tidewell-uninstall-<brand>.desktop": the uninstaller
  std::string icon;       // "tidewell-<brand>": the theme icon of every link
};

// The names for `brand` and `menuName`. The same two texts always give the
// same names, so the uninstaller finds what the install made from the
// settings alone. Each name part is the text's ASCII letters and digits in
// lower case with '-' for the rest; a text with other characters (or none
// left) gets a short hash of itself, so that different names stay apart.
MenuFiles MenuFilesFor(std::string_view brand, std::string_view menuName);

// The reason a menu name cannot name a submenu, or none: a '/' would read
// as a level the menu cannot have.
std::optional<std::string> MenuNameError(std::string_view menuName);

// The text of the ".directory" file that names the submenu `menuName`.
std::string DirectoryEntryText(std::string_view menuName);

// What a tool run came to: ok, or the reason it failed (the tool's own last
// line of complaint, or how it ended).
struct ToolResult {
  bool ok = false;
  std::string reason;
};

// Installs the submenu (files.directory, named menuName) with the two
// entries whose texts are given, for this user (--mode user), through
// xdg-desktop-menu. The files are written to a temporary folder first and
// copied by the tool.
ToolResult InstallMenu(const MenuFiles& files, std::string_view menuName, std::string_view clientEntry,
                       std::string_view uninstallEntry);

// Removes the two entries and the submenu through xdg-desktop-menu; the
// tool keeps the ".directory" file while another merge file still names it
// (another brand in the same submenu).
ToolResult UninstallMenu(const MenuFiles& files);

// Installs `image` as the theme icon `name` in the sizes desktops look for,
// through xdg-icon-resource.
ToolResult InstallMenuIcon(const QImage& image, std::string_view name);
// Removes the theme icon `name` in every size InstallMenuIcon makes.
void UninstallMenuIcon(std::string_view name);

// Where the tools put this user's files (XDG_DATA_HOME/XDG_CONFIG_HOME, or
// their defaults below the home folder).
std::filesystem::path DesktopEntryFile(std::string_view id);      // .../applications/<id>
std::filesystem::path DirectoryEntryFile(std::string_view id);    // .../desktop-directories/<id>
std::filesystem::path MenuMergeFile(const MenuFiles& files);      // .../applications-merged/user-<menu>.menu, or empty

// The menu names of the submenus installed by this installer (any brand),
// read from their ".directory" files, for the customize dialog's list.
std::vector<std::string> InstalledMenuNames();

}  // namespace install
