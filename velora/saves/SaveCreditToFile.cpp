/*
 * Keeps the saves as lines of one text file, where a line's position is the index of its save.
 * Reading and changing records starts from a fresh read of the whole file, so no contents are
 * cached between calls. WriteSave and DeleteSave edit the lines in memory and then replace the
 * file in one step. Lines that fail validation are hidden from the list, yet they keep their
 * position and are written back with the rest.
 */
#include "velora/saves/SaveCreditToFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <random>
#include <system_error>

#include "velora/saves/ReplaceFileAtomically.h"
#include "velora/saves/SaveCreditCodePas.h"
#include "velora/saves/Windows1252.h"

namespace {

namespace fs = std::filesystem;

std::string ReasonOf(int error) { return std::generic_category().message(error); }

std::string CannotOpen(const fs::path& path, int error) {
  return "Cannot open file \"" + path.string() + "\". " + ReasonOf(error);
}

// The records of the file; `exists` false (and no lines) when there is none.
struct FileLines {
  // Tells a missing file from an empty one, as both give no lines.
  bool exists = false;
  std::vector<std::string> lines;
};

// Splits text into lines the way text files are read everywhere: CR LF, a lone
// CR or a lone LF ends a line; a last line without an end still counts.
std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') continue;
    lines.emplace_back(text.substr(start, i - start));
    // CR LF counts as one end; taking the LF separately would insert an empty line and shift the
    // index of every later save.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < text.size()) lines.emplace_back(text.substr(start));
  return lines;
}

SaveResult<FileLines> ReadLines(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // A file that does not exist yet is no error but an empty list, which lets the first WriteSave
    // create it.
    if (errno == ENOENT) return FileLines{};
    return SaveResult<FileLines>::Failure(CannotOpen(path, errno));
  }
  UniqueFd file(fd);
  std::string text;
  char buffer[8192];
  for (;;) {
    const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
    if (got == 0) break;
    if (got < 0) {
      // A signal interrupted the call before any data arrived, so the read is simply repeated.
      if (errno == EINTR) continue;
      return SaveResult<FileLines>::Failure(CannotOpen(path, errno));
    }
    text.append(buffer, static_cast<std::size_t>(got));
  }
  return FileLines{true, SplitLines(text)};
}

// Replaces the save file with `lines`, each ended by CR LF, atomically.
std::optional<std::string> ReplaceFile(const fs::path& path, const std::vector<std::string>& lines) {
  // Every line gets the same ending here, so a file read with lone LF or CR ends comes out with CR
  // LF throughout.
  std::string text;
  for (const std::string& line : lines) {
    text += line;
    text += "\r\n";
  }
  return ReplaceFileAtomically(path, text);
}

// Date and time as the user's locale writes them, made fit for a record.
std::string RecordText(const char* format, const std::tm& now) {
  char buffer[128];
  const std::size_t length = std::strftime(buffer, sizeof buffer, format, &now);
  // std::strftime returns 0 when the text does not fit, leaving the buffer's contents unspecified;
  // using the returned length then gives an empty text.
  std::string text = Utf8ToWindows1252(std::string_view(buffer, length));
  // Either character would upset the counting in ReadSaveField and shift the fields that follow.
  std::erase_if(text, [](char c) { return c == '#' || c == '$'; });
  return text;
}

bool InRange(int index, const std::vector<std::string>& lines) {
  return index >= 0 && static_cast<std::size_t>(index) < lines.size();
}

}  // namespace

bool TSaveCreditToFile::SaveFileExists() const {
  std::error_code error;
  // With the error code passed in, a failing check returns false instead of throwing.
  return fs::exists(save_file_, error);
}

SaveResult<std::vector<SaveListEntry>> TSaveCreditToFile::GetSaveList() const {
  const SaveResult<FileLines> file = ReadLines(save_file_);
  if (!file.ok()) return SaveResult<std::vector<SaveListEntry>>::Failure(file.error());
  std::vector<SaveListEntry> entries;
  const std::vector<std::string>& lines = file.value().lines;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Zero means a failed check or a real credit of 0, and both stay unlisted. The entry stores
    // the line number rather than its place in the list, so it still fits the other methods after
    // a gap.
    if (SaveCodec::ReadSaveCredit(lines[i]) == 0) continue;
    entries.push_back({SaveCodec::MakeSaveListEntry(lines[i]), static_cast<int>(i)});
  }
  return entries;
}

SaveResult<std::string> TSaveCreditToFile::GetSaveName(int index) const {
  const SaveResult<FileLines> file = ReadLines(save_file_);
  if (!file.ok()) return SaveResult<std::string>::Failure(file.error());
  // An index outside the file is not a failure here: the name is just empty, as the credit is 0 in
  // GetSaveCredit.
  if (!InRange(index, file.value().lines)) return std::string();
  return SaveCodec::ReadSaveName(file.value().lines[static_cast<std::size_t>(index)]);
}

SaveResult<std::uint32_t> TSaveCreditToFile::GetSaveCredit(int index) const {
  const SaveResult<FileLines> file = ReadLines(save_file_);
  if (!file.ok()) return SaveResult<std::uint32_t>::Failure(file.error());
  if (!InRange(index, file.value().lines)) return std::uint32_t{0};
  return SaveCodec::ReadSaveCredit(file.value().lines[static_cast<std::size_t>(index)]);
}

SaveResult<int> TSaveCreditToFile::WriteSave(std::uint32_t credit, std::string_view name, int index) {
  const SaveResult<FileLines> file = ReadLines(save_file_);
  if (!file.ok()) return SaveResult<int>::Failure(file.error());
  std::vector<std::string> lines = file.value().lines;

  const std::time_t seconds = std::time(nullptr);
  std::tm now{};
  ::localtime_r(&seconds, &now);
  std::string record =
      SaveCodec::MakeSaveRecord(credit, name, RecordText("%x", now), RecordText("%X", now));

  if (index < 0) {
    index = static_cast<int>(lines.size());
    lines.push_back(std::move(record));
  } else if (InRange(index, lines)) {
    lines[static_cast<std::size_t>(index)] = std::move(record);
  } else {
    // The file lost records since the dialog listed it; appending instead
    // would leave the player with a save other than the one chosen.
    return SaveResult<int>::Failure("The save file \"" + save_file_.string() +
                                    "\" no longer holds save number " +
                                    std::to_string(index + 1) + ".");
  }
  if (const auto error = ReplaceFile(save_file_, lines)) return SaveResult<int>::Failure(*error);
  return index;
}

SaveResult<int> TSaveCreditToFile::DeleteSave(int index) {
  const SaveResult<FileLines> file = ReadLines(save_file_);
  if (!file.ok()) return SaveResult<int>::Failure(file.error());
  std::vector<std::string> lines = file.value().lines;
  // Nothing to delete is reported as -1, apart from a real failure, and the file is not rewritten.
  if (!file.value().exists || !InRange(index, lines)) return -1;
  // Later records move up by one: after deleting index 1, the former index 2 is 1, so indexes and
  // lists obtained earlier no longer fit.
  lines.erase(lines.begin() + index);
  if (const auto error = ReplaceFile(save_file_, lines)) return SaveResult<int>::Failure(*error);
  return index;
}
