/*
 * Builds the text of a desktop entry and saves it as an executable file. An Exec value passes
 * through two layers: QuotedExecArgument quotes each argument, then EscapedValue escapes the whole
 * line's value. The order matters, because a reader undoes the string escapes first and the
 * quoting second.
 */
#include "install/shell/ShellLink.h"

#include "install/platform/AtomicFile.h"

namespace install {

namespace fs = std::filesystem;

namespace {

// A value of type string or localestring: backslash, line ends and tab
// escaped, and a leading blank kept as "\s" (key files strip it otherwise).
std::string EscapedValue(std::string_view value) {
  std::string escaped;
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    switch (c) {
      case '\\': escaped += "\\\\"; break;
      case '\n': escaped += "\\n"; break;
      case '\r': escaped += "\\r"; break;
      case '\t': escaped += "\\t"; break;
      // Only the first blank needs this; after "\s" a second one is no longer leading.
      case ' ': escaped += i == 0 ? "\\s" : " "; break;
      default: escaped += c;
    }
  }
  return escaped;
}

}  // namespace

std::string QuotedExecArgument(std::string_view argument) {
  std::string quoted = "\"";
  for (char c : argument) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    // A single '%' would start a field code in Exec, so "/100%/x" is written "/100%%/x".
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

std::string DesktopEntryText(std::string_view name, std::string_view description, std::string_view program,
                             std::optional<std::string_view> arguments, std::string_view icon,
                             std::string_view categories) {
  std::string exec = QuotedExecArgument(program);
  // The text stays one argument even with blanks: "-a b" becomes "\"-a b\"".
  if (arguments && !arguments->empty()) exec += ' ' + QuotedExecArgument(*arguments);
  std::string text = "[Desktop Entry]\nType=Application\nVersion=1.0\n";
  text += "Name=" + EscapedValue(name) + '\n';
  if (!description.empty() && description != name) text += "Comment=" + EscapedValue(description) + '\n';
  // A '$' in the path is "\$" after quoting and "\\$" in the file.
  text += "Exec=" + EscapedValue(exec) + '\n';
  text += "Icon=" + EscapedValue(icon) + '\n';
  text += "Terminal=false\n";
  if (!categories.empty()) text += "Categories=" + EscapedValue(categories) + '\n';
  return text;
}

bool CreateShellLink(std::string_view directory, std::string_view target, std::string_view icon,
                     std::optional<std::string_view> arguments, const fs::path& linkPath,
                     std::string_view description, std::string_view categories) {
  // Joined without a separator, so `directory` has to end in one.
  const std::string program = std::string(directory) + std::string(target);
  // stem() drops only the last extension: "Game 1.2.desktop" gives "Game 1.2".
  const std::string name = linkPath.stem().string();
  return WriteFileAtomically(linkPath, DesktopEntryText(name, description, program, arguments, icon, categories),
                             fs::perms(0755));
}

}  // namespace install
