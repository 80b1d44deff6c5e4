#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace install {

// A shell link is a freedesktop desktop entry (a ".desktop" file) that
// starts a program: Type=Application, Name (the link file's name without
// ".desktop", as Windows shows a link by its file name), Comment (the
// description; left out when it only repeats the name), Exec (the program
// and its arguments, quoted), Icon (a theme icon's name, or an absolute icon
// file) and Categories when given ("Game;").

// Writes the link `linkPath` to `directory` followed by `target`, with the
// icon `icon` and `arguments` (none when empty). The file is replaced
// atomically and made executable, which desktops ask of a launcher they
// trust. True when the link was saved.
bool CreateShellLink(std::string_view directory, std::string_view target, std::string_view icon,
                     std::optional<std::string_view> arguments, const std::filesystem::path& linkPath,
                     std::string_view description, std::string_view categories = {});

// The text of the desktop entry CreateShellLink writes: `name` and
// `description` as above, `program` the target's full path, `arguments`
// one argument (none when empty), `categories` the Categories value (the
// line is left out when empty).
std::string DesktopEntryText(std::string_view name, std::string_view description, std::string_view program,
                             std::optional<std::string_view> arguments, std::string_view icon,
                             std::string_view categories = {});

// One argument of an Exec line, quoted as the desktop-entry rules ask:
// inside double quotes, with '"', '`', '$' and '\' escaped by a backslash,
// and '%' doubled. The Exec value is escaped as a string after that.
std::string QuotedExecArgument(std::string_view argument);

}  // namespace install
