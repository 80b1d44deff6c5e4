#pragma once

#include "install/platform/InstallRoot.h"

namespace install {

// The staging folder inside the install folder: a download writes its files
// there, and only a complete, verified download is merged over the install
// folder, so a broken download never leaves half a client.
inline constexpr const char* kPatchFolderName = "_patch";

// Moves every file below the staging folder to the same name below the
// install folder, each renamed into place (a file there is replaced at once
// and whole), then deletes the staging folder. Links in the staging folder
// are not moved, and a link in the install folder where a file or a folder
// of the staging folder belongs is replaced, never entered; what cannot be
// moved goes with the staging folder. The one merge of the download dialog
// and the headless download.
void MergeStagingFolder(const InstallRoot& root);

}  // namespace install
