#pragma once

#include <cstdint>
#include <filesystem>

namespace coralbay {

// Writes the source of a demo package server root into `folder`, one folder
// per package, ready for coralbay-publish:
//   Lobby/casino.exe       a copy of `client` (the casino client stand-in)
//   Lobby/casino.ico       the client's icon, drawn by code
//   Lobby/lobby.txt
//   Cashier/cashier.cfg, Cashier/history.log (empty), Cashier/rates/chips.txt
//   Blackjack/rules.txt, Blackjack/tables.dat (`tableBytes` bytes that do
//   not compress, so a download of it takes a visible moment)
// Every byte is the same on every run. Needs a QGuiApplication for the icon.
// False when a file cannot be written.
bool WriteDemoSource(const std::filesystem::path& folder, const std::filesystem::path& client,
                     std::uint64_t tableBytes);

// The casino client's icon as the bytes of an .ico file (one 48-pixel PNG
// image). Needs a QGuiApplication.
std::string CasinoIconFile();

}  // namespace coralbay
