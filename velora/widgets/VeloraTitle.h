#pragma once

#include <QString>

// The caption of the main window, the title of the application and of the
// game's own message boxes.
inline QString VeloraTitle() { return QStringLiteral("Velora 1.0"); }
