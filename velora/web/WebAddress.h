#pragma once

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

// The base address (scheme and host, maybe a port and a path) of the game's
// web service: the high-score request, the list page and the game's page all
// live under it. It is a setting in the program's settings file,
// $XDG_CONFIG_HOME/velora/velora.conf, key "web/base", and the command line
// option --web-base changes it.

namespace velora {

// The base address the build was configured with.
QString DefaultWebBase();

// The program's settings file.
QString SettingsFilePath();

// An http or https address with a host, without user or password, query or
// fragment, and without a trailing "/"; nothing when text is none of that.
std::optional<QString> NormalizeWebBase(const QString& text);

// The base address from the settings file, or the default when it holds none
// or one that is not a usable address.
QString WebBase();

// Keeps base (already normalized) in the settings file. False when the file
// cannot be written.
bool StoreWebBase(const QString& base);

// The program's command line option "--web-base <address>".
QCommandLineOption WebBaseOption();

// For the program's main(), after parser.process(): keeps the address given
// with --web-base, so this and later runs use it. Returns a message for the
// user when the address is unusable or cannot be kept.
std::optional<QString> ApplyWebBaseOption(const QCommandLineParser& parser);

// The address of a page under the base address, e.g. "/velora/highscore.php".
QUrl WebPageAddress(const QString& path);

// Opens a page in the desktop's browser; false when no browser could be
// started. The dialogs take one so that tests can see what would be opened.
using WebPageOpener = std::function<bool(const QUrl&)>;

// The desktop's own browser.
WebPageOpener DesktopBrowser();

}  // namespace velora
