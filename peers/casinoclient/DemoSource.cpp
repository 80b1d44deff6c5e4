/*
 * Builds a demo server root on disk: a copied client program, a drawn icon, short texts and a
 * block of noise. The root writer copies the program first, then prepares the other contents in
 * memory and hands them one by one to the file helper, which makes missing folders itself. A
 * failed copy or write ends the run and leaves what was already written in place. The icon is
 * painted, saved as PNG and wrapped by hand in a 22-byte .ico header.
 */
#include "peers/casinoclient/DemoSource.h"

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>

#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

namespace coralbay {

namespace fs = std::filesystem;

namespace {

// The stream is closed before its state is read, because a full disk may show only when the buffer
// is flushed. Empty content still makes an empty file.
bool WriteFile(const fs::path& file, std::string_view content) {
  std::error_code error;
  fs::create_directories(file.parent_path(), error);
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  out.close();
  return !error && out.good();
}

// Bytes from a fixed-seed generator: the same on every run, and nothing a
// compressor can shrink.
std::string NoiseBytes(std::uint64_t count) {
  std::string bytes(count, '\0');
  // The state must not start at zero: shifts and xors would keep it there and every byte would be
  // 0.
  std::uint64_t state = 0x9E3779B97F4A7C15ull;
  for (char& byte : bytes) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    byte = static_cast<char>(state >> 56);
  }
  return bytes;
}

// Lowest byte first. `bytes` may be at most 4, as a 32-bit value cannot be shifted by 32; the
// value 22 in 4 bytes becomes 16 00 00 00 in hex.
void PutLittleEndian(std::string& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

}  // namespace

std::string CasinoIconFile() {
  constexpr int kSize = 48;
  QImage image(kSize, kSize, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  {
    // The inner block ends the painter before the image is saved below.
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // A red casino chip: white edge notches, an inner ring, a "C".
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(190, 20, 30));
    painter.drawEllipse(QRectF(2, 2, kSize - 4, kSize - 4));
    painter.setBrush(Qt::white);
    for (int i = 0; i < 8; ++i) {
      painter.save();
      painter.translate(kSize / 2.0, kSize / 2.0);
      painter.rotate(45.0 * i);
      // With the origin at the centre, each notch runs from 22 to 15 pixels out: from the rim to
      // just short of the inner disc of radius 12.
      painter.drawRect(QRectF(-3, -(kSize / 2.0 - 2), 6, 7));
      painter.restore();
    }
    painter.setPen(QPen(Qt::white, 2));
    painter.setBrush(QColor(150, 10, 20));
    painter.drawEllipse(QRectF(12, 12, kSize - 24, kSize - 24));
    QFont font;
    font.setBold(true);
    font.setPixelSize(18);
    painter.setFont(font);
    painter.drawText(QRectF(0, 0, kSize, kSize), Qt::AlignCenter, QStringLiteral("C"));
  }
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");

  // ICONDIR, one ICONDIRENTRY, then the PNG image.
  std::string ico;
  PutLittleEndian(ico, 0, 2);  // reserved
  PutLittleEndian(ico, 1, 2);  // type: icon
  PutLittleEndian(ico, 1, 2);  // one image
  ico.push_back(static_cast<char>(kSize));
  ico.push_back(static_cast<char>(kSize));
  ico.push_back(0);            // no palette
  ico.push_back(0);            // reserved
  PutLittleEndian(ico, 1, 2);  // colour planes
  PutLittleEndian(ico, 32, 2); // bits per pixel
  PutLittleEndian(ico, static_cast<std::uint32_t>(png.size()), 4);
  PutLittleEndian(ico, 6 + 16, 4);  // offset of the image
  ico.append(png.constData(), static_cast<std::size_t>(png.size()));
  return ico;
}

bool WriteDemoSource(const fs::path& folder, const fs::path& client, std::uint64_t tableBytes) {
  std::error_code error;
  fs::create_directories(folder / "Lobby", error);
  if (error) return false;
  fs::copy_file(client, folder / "Lobby" / "casino.exe", fs::copy_options::overwrite_existing, error);
  if (error) return false;
  fs::permissions(folder / "Lobby" / "casino.exe", fs::perms::owner_all | fs::perms::group_read |
                      fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec, error);

  // All contents, the `tableBytes` of noise included, are held in memory before the first is
  // written.
  const struct {
    const char* name;
    std::string content;
  } files[] = {
      {"Lobby/casino.ico", CasinoIconFile()},
      {"Lobby/lobby.txt", "Welcome to the Coralbay lobby.\nPick a table and have fun.\n"},
      {"Cashier/cashier.cfg", "[cashier]\ncurrency=USD\nminimum_deposit=10\nmaximum_deposit=5000\n"},
      {"Cashier/history.log", ""},
      {"Cashier/rates/chips.txt", "white 1\nred 5\ngreen 25\nblack 100\npurple 500\n"},
      {"Blackjack/rules.txt",
       "Blackjack pays 3 to 2. Dealer stands on all 17s.\nDouble on any two cards. Split up to three times.\n"},
      {"Blackjack/tables.dat", NoiseBytes(tableBytes)},
  };
  for (const auto& file : files) {
    if (!WriteFile(folder / file.name, file.content)) return false;
  }
  return true;
}

}  // namespace coralbay
