#pragma once

// The files a download hands over: the staging folder merged into the
// install folder, each package's own file under "installed", and the
// package list "installed/packages" that the casino client reads. Plain
// C++; nothing here throws.

#include <array>
#include <filesystem>
#include <string_view>
#include <vector>

#include "install/packages/Package.h"

namespace install {

// The packages a download installs, in list order.
inline constexpr std::array<std::string_view, 3> kDownloadPackageNames = {"Lobby", "Cashier",
                                                                         "Blackjack"};

// The packages a CD install lists, in list order.
inline constexpr std::array<std::string_view, 15> kCdPackageNames = {
    "Lobby", "Cashier", "Blackjack", "Video Poker", "Slots", "Caribbean Poker", "Let Em Ride",
    "Tri-Card Poker", "Roulette", "Craps", "Baccarat", "War", "RedDog", "PaiGow Poker", "Keno"};

// Moves everything in the staging folder the package client writes to
// (PatchFolderOf) over the install folder, each file replacing its old copy
// whole, then deletes the staging folder. Links are neither followed nor
// moved (MoveTree and DeleteTree).
void MergePatchDirectory(const std::filesystem::path& installPath);

// Reads the first record of the package's own file "installed/<name>" and,
// when the whole record was read, moves its content into `package` (the
// list links stay). False, with `package` unchanged, when the file is
// missing or damaged; callers go on without it.
bool LoadInstalledPackage(const std::filesystem::path& installPath, Package& package);

// Links `packages` in their order (previous and next) and marks each one
// installed.
void LinkInstalled(const std::vector<Package*>& packages);

// Writes the package list "installed/packages": the header for as many
// packages as given, then their records in order. The list is written to a
// hidden temporary beside it, flushed to the disk and renamed over the old
// one, so a crash never leaves a half-written list. The "installed" folder
// is made when it is missing. True when the list is in place.
bool WritePackageList(const std::filesystem::path& installPath,
                      const std::vector<const Package*>& packages);

}  // namespace install
