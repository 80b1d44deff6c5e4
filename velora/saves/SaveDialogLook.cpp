/*
 * Applies one set of colours and fonts to the save and load dialogs through Qt palettes, builds
 * their labels, shows their message boxes and converts text between the file's encoding and Qt's.
 * ApplyDialogLook comes first, since child widgets take over its font.
 */
#include "velora/saves/SaveDialogLook.h"

#include <QApplication>
#include <QMessageBox>
#include <QPalette>

#include "velora/saves/Windows1252.h"

namespace {

constexpr QColor kNavy(0, 0, 128);
constexpr QColor kTeal(0, 128, 128);

// Message boxes carry the application's title, as every box of the game.
QString BoxTitle() { return QApplication::applicationDisplayName(); }

}  // namespace

void ApplyDialogLook(QDialog& dialog, int width, int height) {
  // Replaces all window flags, and Qt hides a visible widget when they change, so call this before
  // the dialog is shown.
  dialog.setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
  dialog.setFixedSize(width, height);
  QFont font(QStringLiteral("Verdana"));
  font.setPixelSize(11);
  dialog.setFont(font);
  QPalette palette = dialog.palette();
  palette.setColor(QPalette::Window, kNavy);
  palette.setColor(QPalette::WindowText, Qt::white);
  dialog.setPalette(palette);
  dialog.setAutoFillBackground(true);
}

void ApplyFieldLook(QWidget& field) {
  QPalette palette = field.palette();
  palette.setColor(QPalette::Base, kTeal);
  // Lists and text fields draw with Base and Text, button-like controls with Button and
  // ButtonText; setting both pairs serves either kind.
  palette.setColor(QPalette::Button, kTeal);
  palette.setColor(QPalette::Text, Qt::black);
  palette.setColor(QPalette::ButtonText, Qt::black);
  palette.setColor(QPalette::WindowText, Qt::black);
  field.setPalette(palette);
}

QLabel* MakeLabel(QWidget& parent, const char* name, const QString& text, int left, int top,
                  const QColor& colour) {
  auto* label = new QLabel(text, &parent);
  label->setObjectName(QString::fromLatin1(name));
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, colour);
  label->setPalette(palette);
  label->move(left, top);
  // Measures with the current font, so a later font change would leave the size stale.
  label->adjustSize();
  return label;
}

void ShowInformation(QWidget* parent, const QString& text) {
  QMessageBox::information(parent, BoxTitle(), text, QMessageBox::Ok);
}

void ShowError(QWidget* parent, const std::string& message) {
  QMessageBox box(QMessageBox::Critical, BoxTitle(), QString::fromStdString(message), QMessageBox::Ok, parent);
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

QString FromSaveText(const std::string& ansi) {
  return QString::fromStdString(Windows1252ToUtf8(ansi));
}

std::string ToSaveText(const QString& text) { return Utf8ToWindows1252(text.toStdString()); }
