#pragma once

// The files a download hands over: each package's own file under
// "installed", and the
// package list "installed/packages" that the casino client reads. Plain
// C++; nothing here throws.

#include <array>
#include <filesystem>
#include <string_view>
#include <vector>

#include "install/packages/Package.h"
#include "install/platform/InstallRoot.h"

namespace install {

// The packages a download installs, in list order.
inline constexpr std::array<std::string_view, 3> kDownloadPackageNames = {"Lobby", "Cashier",
                                                                         "Blackjack"};

// The packages a CD install lists, in list order.
inline constexpr std::array<std::string_view, 15> kCdPackageNames = {
    "Lobby", "Cashier", "Blackjack", "Video Poker", "Slots", "Caribbean Poker", "Let Em Ride",
    "Tri-Card Poker", "Roulette", "Craps", "Baccarat", "War", "RedDog", "PaiGow Poker", "Keno"};

// Reads the first record of the package's own file "installed/<name>" and,
// when the whole record was read, moves its content into `package` (the
// list links stay). False, with `package` unchanged, when the file is
// missing or damaged; callers go on without it.
bool LoadInstalledPackage(const InstallRoot& root, Package& package);

// Links `packages` in their order (previous and next) and marks each one
// installed.
void LinkInstalled(const std::vector<Package*>& packages);

// Writes the package list "installed/packages": the header for as many
// packages as given, then their records in order. The list is written to a
// hidden temporary of a unique name beside it, flushed to the disk and
// renamed over the old one, so a crash never leaves a half-written list;
// the temporary a killed run left there goes first.
// The "installed" folder is made when it is missing; a link there or at the
// list's name is never written through. True when the list is in place.
bool WritePackageList(const InstallRoot& root, const std::vector<const Package*>& packages);

}  // namespace install
