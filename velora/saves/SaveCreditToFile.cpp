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

#include "velora/saves/SaveCreditCodePas.h"
#include "velora/saves/Windows1252.h"

namespace {

namespace fs = std::filesystem;

// A file descriptor closed when it goes out of scope.
class UniqueFd {
 public:
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes now, so that a failing close can be reported; false on failure.
  bool Close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;  // owned descriptor, -1 when none
};

std::string ReasonOf(int error) { return std::generic_category().message(error); }

std::string CannotOpen(const fs::path& path, int error) {
  return "Cannot open file \"" + path.string() + "\". " + ReasonOf(error);
}

std::string CannotWrite(const fs::path& path, int error) {
  return "Cannot write file \"" + path.string() + "\". " + ReasonOf(error);
}

// The records of the file; `exists` false (and no lines) when there is none.
struct FileLines {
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
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < text.size()) lines.emplace_back(text.substr(start));
  return lines;
}

SaveResult<FileLines> ReadLines(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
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
      if (errno == EINTR) continue;
      return SaveResult<FileLines>::Failure(CannotOpen(path, errno));
    }
    text.append(buffer, static_cast<std::size_t>(got));
  }
  return FileLines{true, SplitLines(text)};
}

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t put = ::write(fd, data.data(), data.size());
    if (put < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(put));
  }
  return true;
}

// Creates a new, empty temporary file beside `target` and opens it for
// writing; returns the descriptor and sets `temporary` to its name, or returns
// -1 with errno set. The file is always a new one: whatever already lies at
// the chosen name is never opened, so a link planted there cannot send the
// saves elsewhere. The name is first "<target>.<pid>.tmp"; a regular file of
// ours found there is left over from an earlier run of this program under the
// same process number that did not finish, and is cleared. Anything else
// there (a link, another user's file) stays untouched and a name nobody can
// guess is used instead.
int CreateTemporary(const fs::path& target, fs::path& temporary) {
  constexpr int kFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  const std::string stem = target.string() + "." + std::to_string(::getpid());
  temporary = stem + ".tmp";
  int fd = ::open(temporary.c_str(), kFlags, 0666);
  if (fd >= 0 || errno != EEXIST) return fd;

  struct stat occupant {};
  if (::lstat(temporary.c_str(), &occupant) == 0 && S_ISREG(occupant.st_mode) && occupant.st_uid == ::geteuid() &&
      ::unlink(temporary.c_str()) == 0) {
    fd = ::open(temporary.c_str(), kFlags, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  std::random_device random;
  for (int attempt = 0; attempt < 8; ++attempt) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, ".%08x.tmp", static_cast<unsigned>(random()));
    temporary = stem + suffix;
    fd = ::open(temporary.c_str(), kFlags, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;  // errno is still EEXIST
}

// Replaces the file at `path` with `lines`, each ended by CR LF. The new text
// goes to a temporary file beside it, is flushed to the disk and then renamed
// over the old file, so the file is always either wholly old or wholly new.
std::optional<std::string> ReplaceFile(const fs::path& path, const std::vector<std::string>& lines) {
  // A link keeps pointing at the saves: the file it names is replaced.
  fs::path target = path;
  std::error_code error;
  if (fs::is_symlink(path, error)) {
    fs::path resolved = fs::weakly_canonical(path, error);
    if (!error) target = std::move(resolved);
  }

  struct stat old_file {};
  const bool exists = ::stat(target.c_str(), &old_file) == 0;
  // Renaming would get past a write-protected file; writing in place would not.
  if (exists && ::access(target.c_str(), W_OK) != 0) return CannotWrite(target, errno);

  std::string text;
  for (const std::string& line : lines) {
    text += line;
    text += "\r\n";
  }

  fs::path temporary;
  const int fd = CreateTemporary(target, temporary);
  if (fd < 0) return CannotWrite(target, errno);
  UniqueFd file(fd);
  const auto fail = [&](int error) -> std::optional<std::string> {
    ::unlink(temporary.c_str());
    return CannotWrite(target, error);
  };
  if (exists && ::fchmod(file.get(), old_file.st_mode & 07777) != 0) return fail(errno);
  if (!WriteAll(file.get(), text)) return fail(errno);
  if (::fsync(file.get()) != 0) return fail(errno);
  if (!file.Close()) return fail(errno);
  if (::rename(temporary.c_str(), target.c_str()) != 0) return fail(errno);

  // Make the rename itself durable; the data is safe either way.
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  const int folder_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder_fd >= 0) {
    ::fsync(folder_fd);
    ::close(folder_fd);
  }
  return std::nullopt;
}

// Date and time as the user's locale writes them, made fit for a record.
std::string RecordText(const char* format, const std::tm& now) {
  char buffer[128];
  const std::size_t length = std::strftime(buffer, sizeof buffer, format, &now);
  std::string text = Utf8ToWindows1252(std::string_view(buffer, length));
  std::erase_if(text, [](char c) { return c == '#' || c == '$'; });
  return text;
}

bool InRange(int index, const std::vector<std::string>& lines) {
  return index >= 0 && static_cast<std::size_t>(index) < lines.size();
}

}  // namespace

bool TSaveCreditToFile::SaveFileExists() const {
  std::error_code error;
  return fs::exists(save_file_, error);
}

SaveResult<std::vector<SaveListEntry>> TSaveCreditToFile::GetSaveList() const {
  const SaveResult<FileLines> file = ReadLines(save_file_);
  if (!file.ok()) return SaveResult<std::vector<SaveListEntry>>::Failure(file.error());
  std::vector<SaveListEntry> entries;
  const std::vector<std::string>& lines = file.value().lines;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (SaveCodec::ReadSaveCredit(lines[i]) == 0) continue;
    entries.push_back({SaveCodec::MakeSaveListEntry(lines[i]), static_cast<int>(i)});
  }
  return entries;
}

SaveResult<std::string> TSaveCreditToFile::GetSaveName(int index) const {
  const SaveResult<FileLines> file = ReadLines(save_file_);
  if (!file.ok()) return SaveResult<std::string>::Failure(file.error());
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
  if (!file.value().exists || !InRange(index, lines)) return -1;
  lines.erase(lines.begin() + index);
  if (const auto error = ReplaceFile(save_file_, lines)) return SaveResult<int>::Failure(*error);
  return index;
}
