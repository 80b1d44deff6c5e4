#ifndef VELORA_SAVES_SAVECREDITTOFILE_H_
#define VELORA_SAVES_SAVECREDITTOFILE_H_

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// One save as the dialogs list it: the text to show and the index of the
// record (its line in the file) that the text stands for. The two positions
// differ as soon as an invalid record precedes a valid one, so the dialogs
// always address the file through `index`.
struct SaveListEntry {
  std::string text;  // Windows-1252, e.g. "Anna [1800]"
  int index = -1;    // zero-based line of the record in the save file
};

// The outcome of a file operation: its value, or the message that tells the
// player why the save file could not be read or written. A failed operation
// has changed nothing.
template <typename T>
class SaveResult {
 public:
  SaveResult(T value) : value_(std::move(value)) {}  // NOLINT: implicit by design
  static SaveResult Failure(std::string message) {
    SaveResult result{T{}};
    result.error_ = std::move(message);
    return result;
  }

  bool ok() const { return error_.empty(); }
  // The value; only meaningful when ok().
  const T& value() const { return value_; }
  // The message for the player (UTF-8); empty when ok().
  const std::string& error() const { return error_; }

 private:
  T value_;            // the operation's result
  std::string error_;  // why it failed, empty on success
};

// The saved-credit file: any number of named saves of a credit total, one
// record per line (see SaveCreditCodePas.h), CR LF line ends, Windows-1252
// text. Every operation reads the whole file anew and every change writes it
// whole, so nothing is cached and a change made by another program is seen by
// the next call. A change replaces the file atomically: a crash or a full
// disk leaves either the old file or the new one, never a part of either.
//
// Names passed in and handed out are Windows-1252 text, as stored.
class TSaveCreditToFile {
 public:
  TSaveCreditToFile() = default;
  TSaveCreditToFile(const TSaveCreditToFile&) = delete;
  TSaveCreditToFile& operator=(const TSaveCreditToFile&) = delete;

  // Path of the save file; a relative path is resolved against the current
  // directory at each operation.
  const std::filesystem::path& SaveFile() const { return save_file_; }
  void SetSaveFile(std::filesystem::path path) { save_file_ = std::move(path); }

  std::string_view Version() const { return "0.1.1"; }
  std::string_view VersionDate() const { return "September 10, 2002"; }

  // True when something exists at SaveFile.
  bool SaveFileExists() const;

  // One entry per record whose credit reads as more than 0, in file order.
  // Empty when there is no file.
  SaveResult<std::vector<SaveListEntry>> GetSaveList() const;

  // The stored name of record `index`; empty when there is no file or no
  // such record.
  SaveResult<std::string> GetSaveName(int index) const;

  // The credit of record `index` when its check numbers hold; 0 when they do
  // not, when there is no file or no such record.
  SaveResult<std::uint32_t> GetSaveCredit(int index) const;

  // Writes a record of `credit` under `name` (Windows-1252; '#' and '$' must
  // already be stripped) with today's date and the current time. A negative
  // index appends it; index 0 or more replaces that record in place. Returns
  // the index of the written record. Creates the file when there is none;
  // replacing a record that no longer exists is an error.
  SaveResult<int> WriteSave(std::uint32_t credit, std::string_view name, int index);

  // Removes record `index` and returns the index; returns -1 and changes
  // nothing when there is no file or no such record. Deleting the last record
  // leaves an empty file.
  SaveResult<int> DeleteSave(int index);

 private:
  std::filesystem::path save_file_ = "save.dat";  // where the saves live
};

#endif  // VELORA_SAVES_SAVECREDITTOFILE_H_
