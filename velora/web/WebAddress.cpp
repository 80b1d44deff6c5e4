#include "velora/web/WebAddress.h"

#include <QDesktopServices>
#include <QDir>
#include <QSettings>
#include <QStandardPaths>

namespace velora {
namespace {

constexpr const char* kBaseKey = "web/base";
const QString kOption = QStringLiteral("web-base");

}  // namespace

QString DefaultWebBase() { return QStringLiteral(VELORA_WEB_BASE_DEFAULT); }

QString SettingsFilePath() {
  const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
  return QDir(config).filePath(QStringLiteral("velora/velora.conf"));
}

std::optional<QString> NormalizeWebBase(const QString& text) {
  const QUrl url(text.trimmed(), QUrl::StrictMode);
  const QString scheme = url.scheme().toLower();
  if (!url.isValid() || (scheme != "http" && scheme != "https") || url.host().isEmpty() ||
      !url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment()) {
    return std::nullopt;
  }
  QString base = url.toString(QUrl::FullyEncoded);
  while (base.endsWith('/')) base.chop(1);
  return base;
}

QString WebBase() {
  const QSettings settings(SettingsFilePath(), QSettings::IniFormat);
  const QString stored = settings.value(kBaseKey).toString();
  if (stored.isEmpty()) return DefaultWebBase();
  return NormalizeWebBase(stored).value_or(DefaultWebBase());
}

bool StoreWebBase(const QString& base) {
  QSettings settings(SettingsFilePath(), QSettings::IniFormat);
  settings.setValue(kBaseKey, base);
  settings.sync();
  return settings.status() == QSettings::NoError;
}

QCommandLineOption WebBaseOption() {
  return QCommandLineOption(kOption,
                            QStringLiteral("Use the game's web service (high scores, web page) at <address> "
                                           "from now on, e.g. %1.").arg(DefaultWebBase()),
                            QStringLiteral("address"));
}

std::optional<QString> ApplyWebBaseOption(const QCommandLineParser& parser) {
  if (!parser.isSet(kOption)) return std::nullopt;
  const QString given = parser.value(kOption);
  const std::optional<QString> base = NormalizeWebBase(given);
  if (!base) {
    return QStringLiteral("--%1: \"%2\" is not an http:// or https:// address with a host").arg(kOption, given);
  }
  if (!StoreWebBase(*base)) {
    return QStringLiteral("--%1: cannot write the settings file %2").arg(kOption, SettingsFilePath());
  }
  return std::nullopt;
}

QUrl WebPageAddress(const QString& path) { return QUrl(WebBase() + path); }

WebPageOpener DesktopBrowser() {
  return [](const QUrl& url) { return QDesktopServices::openUrl(url); };
}

}  // namespace velora
