#pragma once

// The two small questions the download dialog asks when the user presses
// Cancel, each shown modally over it while the download goes on. Both
// answer 0 (continue), 1 (cancel install) or 2 (resume later). Their Cancel
// Install button (and Escape) first asks "Are you sure you want to cancel
// installing?"; No leaves the question open.
//
// Controls carry their template ids as object names ("1064", "1063", "2",
// "1065"), so tests find them.

#include <string>

class QWidget;

namespace install {

// Template 132, "Cancel Install?": the question, `text` centred below it
// (the remaining time), and the buttons Continue Install (the default),
// Resume Later and Cancel Install.
int CancelInstallDialog(QWidget* owner, const std::string& text);

// Template 133, "Install Error": the download failed for good; the buttons
// Resume Later (the default) and Cancel Install.
int InstallErrorDialog(QWidget* owner);

// The answers.
namespace answers {
constexpr int kContinue = 0;
constexpr int kCancelInstall = 1;
constexpr int kResumeLater = 2;
}  // namespace answers

}  // namespace install
