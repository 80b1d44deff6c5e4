#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "velora/engine/PokerEngineStatistics.h"

// The file that keeps the player's statistics across runs.

// $XDG_STATE_HOME/velora/statistics; ~/.local/state/velora/statistics when
// XDG_STATE_HOME is unset or not an absolute path. Empty when there is no
// home folder either.
std::filesystem::path StatisticsFilePath();

// The statistics kept at `path`; fresh ones when there is no file, or when
// it cannot be read or is damaged (the next store replaces it).
TGameStatistics LoadStatistics(const std::filesystem::path& path);

// Replaces the file at `path` with `statistics` atomically, making its
// folder first. Returns the reason on failure; the old file is then intact.
std::optional<std::string> StoreStatistics(const std::filesystem::path& path, const TGameStatistics& statistics);
