#ifndef VELORA_SAVES_SAVEDIALOGLOOK_H_
#define VELORA_SAVES_SAVEDIALOGLOOK_H_

#include <QColor>
#include <QDialog>
#include <QLabel>
#include <QString>
#include <string>

// The look the save and load dialogs share, and their message boxes.

// Borderless, navy, white Verdana text of 11 pixels, fixed client size.
void ApplyDialogLook(QDialog& dialog, int width, int height);

// Teal background and black text, for the lists and the text field.
void ApplyFieldLook(QWidget& field);

// A label named `name` at (left, top), sized to its text.
QLabel* MakeLabel(QWidget& parent, const char* name, const QString& text, int left, int top,
                  const QColor& colour = Qt::white);

// An information box with an OK button.
void ShowInformation(QWidget* parent, const QString& text);

// An error box with an OK button; `message` is UTF-8. The text is shown as it
// is, never read as markup: it may quote a file path or a server.
void ShowError(QWidget* parent, const std::string& message);

// Save texts are stored in Windows-1252; the dialogs show and take Unicode.
QString FromSaveText(const std::string& ansi);
std::string ToSaveText(const QString& text);

#endif  // VELORA_SAVES_SAVEDIALOGLOOK_H_
