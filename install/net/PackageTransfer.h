#pragma once

// The package client's conversation with a package server, free of sockets
// and windows: it takes the server's bytes, sends its own through a link,
// writes the files below the staging folder and reports to the download
// report. PackageClient runs it on a real connection; tests and the fuzz
// target drive it directly.
//
// A download runs two passes over the packages. The game information pass
// asks for each package's file list (sizes and digests, nothing written).
// The package pass asks for each list again and then for every file as a
// delta against the installed copy: the block checksums of that copy go up,
// literal bytes (raw or compressed) and references to installed blocks come
// down, and the new file is appended below the staging folder inside the
// install folder (<install>/_patch). A partial file
// found there is resumed from its length.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "install/net/BlockDecoder.h"
#include "install/net/ProtocolMessages.h"
#include "install/packages/ChecksumsAhead.h"
#include "install/packages/FileHandle.h"
#include "install/packages/Md4.h"
#include "install/packages/StagingMerge.h"
#include "install/platform/InstallRoot.h"

namespace install {

class DownloadReport;
class Package;

// What the transfer needs of the connection it runs on.
class PackageLink {
 public:
  virtual ~PackageLink() = default;

  // Sends all of bytes. False when the send failed; the connection is then
  // closed.
  virtual bool Send(std::span<const std::uint8_t> bytes) = 0;

  // Closes the connection and starts a new one for the next package (the
  // server-list walk from the current position; Restart runs first).
  virtual void Reconnect() = 0;

  // Moves the server-list position on, so that the next attempt starts with
  // the next server. Called before every retried report.
  virtual void AdvanceServer() = 0;
};

// True when a file name from the server may become a path below the install
// and staging folders: not empty, no NUL byte, not absolute, no drive ("C:"),
// and no ".." component, '/' and '\' both counting as separators.
bool IsSafeServerFileName(std::string_view name);

// The server's name of a file as a relative native path: '/' and '\' both
// become the native separator.
std::filesystem::path NativeFileName(std::string_view name);

class PackageTransfer {
 public:
  // Where the conversation stands.
  enum class State {
    Idle,              // not connected yet
    WaitPackageReply,  // the package request is sent
    ReceiveFileList,   // file entries until the list end
    WaitFileSize,      // a file request is sent
    ReceiveData,       // data blocks of the current file
  };

  // The last error reported; while it is not None, data and later failures
  // of the connection are ignored until the next Restart.
  enum class ErrorState { None, Retried, Final };

  // At most this many packages are fetched; more are ignored.
  static constexpr std::size_t kMaxPackages = 3;

  // A transfer of packages (the dialog's records, which it keeps and which
  // get their sizes from the package replies) into the install folder root,
  // through its staging folder. link and report must outlive the transfer.
  PackageTransfer(PackageLink& link, DownloadReport& report, InstallRoot root,
                  std::span<Package> packages);

  PackageTransfer(const PackageTransfer&) = delete;
  PackageTransfer& operator=(const PackageTransfer&) = delete;
  ~PackageTransfer();

  // Prepares a new attempt on a new connection: the received count and the
  // error state start again. The current package and pass stay.
  void Restart();

  // The connection is open: sends the request for the current package.
  void OnConnected();

  // Takes the bytes at hand, as many whole messages as they hold, and
  // returns how many it consumed (0: the first message is still arriving).
  // Everything is consumed while an error is reported or the phase is over.
  std::size_t OnReceive(std::span<const std::uint8_t> bytes);

  // The connection could not be made: "Unable to establish connection.".
  // text: "Unable to establish connection." with the server and the reason.
  void OnConnectFailed(const std::string& text);
  // A read failed or the server closed the connection: "Communication error.".
  void OnSocketError();
  // No connect outcome in time: "Timed out waiting to connect to server."
  // (retried; the error state stays none).
  void OnConnectTimeout();
  // The server sent nothing for too long while an answer was awaited:
  // "Communication error.". Nothing happens unless AwaitingServer.
  void OnStalled();

  // Closes the output file, after writing what is still buffered for it,
  // and the installed copy (Abort, and before a new connection).
  void CloseFiles();

  // True while the server owes an answer: connected, no error reported, the
  // phase not over. The client's stall clock runs only then.
  bool AwaitingServer() const;

  // Counts the messages that moved the conversation on: every message but a
  // data block that put no byte into the file. The client's stall clock
  // starts over only when it grows, so a server that talks without end and
  // never delivers is given up like a silent one.
  std::uint64_t progress() const { return progress_; }

  // For tests and diagnostics.
  State state() const { return state_; }
  ErrorState errorState() const { return errorState_; }
  std::size_t currentPackage() const { return currentPackage_; }
  bool fetchingFiles() const { return fetchFiles_; }
  std::int64_t received() const { return received_; }
  // Bytes taken from installed copies instead of the server, since
  // construction.
  std::int64_t reusedBytes() const { return reused_; }
  // Files still listed for package index (verification removes the good
  // ones).
  std::size_t ListedFileCount(std::size_t index) const;
  // The lists of the next files, made ahead.
  ChecksumsAhead& checksumsAhead() { return checksumsAhead_; }

 private:
  // A file as the server listed it.
  struct ListedFile {
    std::string name;   // exactly as sent, for the file request
    Md4Digest digest;   // MD4 of the whole file
    // MD4 of the staged copy, taken while it was written on this
    // connection; none until the file is complete.
    std::optional<Md4Digest> stagedDigest;
  };
  // What is known of one package.
  struct PackageFiles {
    std::vector<ListedFile> files;  // in list order
    std::size_t announced = 0;      // file count of the package reply
  };

  // One handler per state; each returns the bytes it consumed.
  std::size_t HandlePackageReply(std::span<const std::uint8_t> bytes);
  std::size_t HandleFileList(std::span<const std::uint8_t> bytes);
  std::size_t HandleFileSize(std::span<const std::uint8_t> bytes);
  std::size_t HandleDataBlock(std::span<const std::uint8_t> bytes);
  // An error reply or a message of the wrong type; consumes everything.
  std::size_t HandleUnexpected(std::span<const std::uint8_t> bytes);

  // The current file's decoder, fresh at its first compressed block;
  // nothing when there is no memory for it.
  BlockDecoder* FileDecoder();
  // Appends the literal bytes of a data block to the output; false after a
  // report.
  bool WriteLiteral(const std::uint8_t* bytes, std::size_t count, std::int64_t& written);
  // Decodes a compressed piece straight into the output buffer and keeps
  // the bytes as the block's literal part; false after a report.
  bool WriteDecoded(std::span<const std::uint8_t> piece, std::int64_t& written);
  // True when count more bytes of the block keep the file within its
  // announced size; reports "Communication error." otherwise.
  bool FitsFile(std::size_t count, std::int64_t written);
  // Makes room for count bytes at the end of the output buffer, writing
  // it out when needed; false when that write fell short.
  bool ReserveOutput(std::size_t count);
  // Appends the installed block of a block reference, cut to the file's
  // size; false after a report.
  bool WriteInstalledBlock(std::int32_t reference, std::int64_t& written);
  // Appends count bytes to the output through its buffer; false when a
  // write of the buffer fell short.
  bool AppendOutput(const std::uint8_t* bytes, std::size_t count);
  // Writes what is buffered for the output and adds it to the file's MD4;
  // false when the write fell short.
  bool FlushOutput();
  // Adds the resumed prefix of the current file (resume offset bytes of
  // partial, its staged copy opened at its start) to the file's MD4: the
  // one time those bytes are read. False when they cannot be read whole;
  // the file is then verified from the disk.
  bool HashResumedPrefix(FileHandle& partial);

  // Sends the request for the current file with the checksums of its
  // installed copy and its resume offset. False when it could not be sent.
  bool RequestFile();
  // The checksums of the current file's installed copy as it is now (none
  // when it is missing), made ahead when they could be, and the files after
  // it planned ahead.
  std::unique_ptr<ChecksumList> CurrentChecksums(const std::filesystem::path& native);
  // The current package is complete: verifies it (package pass) and moves
  // on to the next package or ends the phase. endedByCount: its received
  // count reached its total inside a data block.
  void PackageDone(bool endedByCount);
  // Creates, empty, each file after the current one that the list gives as
  // empty; a package ended by its byte count never requests them.
  void CreateEmptyUnfetchedFiles();
  // Checks every listed file of the current package against its digest and
  // drops the good ones from the list; deletes the staged copies of the
  // rest. True when none is left.
  bool VerifyPackage();
  // Copies the installed copy of name into the staging folder. False when
  // it could not be read or copied whole (the partial copy is removed).
  bool CopyInstalledToPatch(const std::filesystem::path& name);

  // Hands the bytes written since the last call to the report: once per
  // batch of received bytes, and before any other report, instead of once
  // per data block.
  void ReportProgress();
  void ReportRetried(const std::string& text);
  void ReportFinal(const std::string& text);
  void ReportServerError(const ServerError& error);
  // The phase is over: no more reports until Restart.
  void CompletePhase();

  // True while reports and data are ignored.
  bool Ignoring() const { return errorState_ != ErrorState::None || phaseOver_; }
  PackageFiles& Current() { return lists_[currentPackage_]; }
  bool IsLastPackage() const { return currentPackage_ + 1 >= packages_.size(); }

  PackageLink& link_;             // the connection; not owned
  DownloadReport& report_;        // receives reports and progress; not owned
  const InstallRoot root_;        // the install folder, every file reached through it
  const std::span<Package> packages_;        // the dialog's records, at most three

  State state_ = State::Idle;
  ErrorState errorState_ = ErrorState::None;
  bool phaseOver_ = false;        // PhaseComplete reported; quiet until Restart
  bool connected_ = false;        // OnConnected seen on this attempt
  std::uint64_t attempt_ = 0;     // counts Restarts, so a handler sees a new connection
  bool fetchFiles_ = false;       // false in the game information pass
  std::size_t currentPackage_ = 0;
  std::size_t currentFile_ = 0;   // index of the file being listed or fetched
  std::array<PackageFiles, kMaxPackages> lists_;

  std::int64_t received_ = 0;     // bytes of the package counted as received
  std::int64_t expected_ = 0;     // total size of the package
  std::int64_t fileSize_ = 0;     // full size of the current file
  std::int64_t fileOffset_ = 0;   // bytes of it present in the output
  std::int64_t resumeOffset_ = 0; // length of the partial file at the request
  std::int64_t reused_ = 0;       // bytes copied from installed blocks
  std::uint64_t progress_ = 0;    // see progress()
  std::int64_t unreportedProgress_ = 0;  // bytes written, not yet handed to the report

  std::unique_ptr<FileHandle> output_;     // <patch>/<name>, appending
  // Bytes for output_ not written yet: data blocks carry at most a few
  // hundred bytes each, so the blocks of a whole read are written at once.
  // Compressed pieces decode straight into it. Allocated once; it also
  // serves the reads of a resumed prefix and of verification copies.
  std::unique_ptr<std::uint8_t[]> outputBuffer_;
  std::size_t outputUsed_ = 0;             // bytes waiting in outputBuffer_
  // MD4 of the current file as its bytes reach the output: the resumed
  // prefix, then every batch written, so verification need not read the
  // file again.
  Md4 fileHash_;
  bool fileHashValid_ = false;             // fileHash_ covers the staged copy so far
  std::unique_ptr<FileHandle> installed_;  // <install>/<name>, source of reused blocks
  // The checksum lists of the package's next files, made on a worker while
  // the current file comes in. Dropped at every new attempt: the staging
  // folder may have been merged over the installed copies meanwhile.
  ChecksumsAhead checksumsAhead_;
  // State of the current file's compressed data. Many files come without
  // compressed blocks: the decoder is made, or reset, at a file's first one,
  // and one decoder serves the whole transfer.
  std::unique_ptr<BlockDecoder> decoder_;
  bool decoderReady_ = false;  // decoder_ is fresh or holds this file's state

  // The joined halves of a split piece, copied aside before decoding.
  std::array<std::uint8_t, 2 * kMaxMessageLength> joined_{};
  std::size_t pendingLength_ = 0;  // first half of a split piece in joined_
  bool piecePending_ = false;
};

}  // namespace install
