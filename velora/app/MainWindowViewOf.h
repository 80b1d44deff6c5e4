#pragma once

#include "velora/saves/MainWindowView.h"

class TForm1;

// The narrow view of the main window that the save, load and high-score
// dialogs work on. The window must outlive every copy of the view.
MainWindowView MainWindowViewOf(TForm1& form);
