#include "install/net/PackageTransfer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "install/net/DownloadReport.h"
#include "install/packages/ChecksumList.h"
#include "install/packages/FileDigest.h"
#include "install/packages/Package.h"
#include "install/packages/RelativeName.h"
#include "install/platform/SystemError.h"

namespace install {
namespace {

namespace fs = std::filesystem;

// Texts of the transfer's own failures; those of the connection and of the
// server's error replies come with the messages.
constexpr char kTextUnableToSave[] = "Unable to save package.";
constexpr char kTextDownloadErrors[] = "Error downloading files.";
constexpr char kTextUnableToCreate[] = "Unable to create file.";
constexpr char kTextOutOfMemory[] = "Out of Memory.  Please reboot and try again.";

// Installed blocks that data blocks refer to are this long.
constexpr std::int64_t kBlockSize = 512;
// Bytes gathered for the output file before they are written: about what
// one full read of the connection decodes to.
constexpr std::size_t kOutputBufferSize = 256 * 1024;
static_assert(kOutputBufferSize >= BlockDecoder::kDecodeBufferSize + kBlockSize);


bool IsSeparator(char c) { return c == '/' || c == '\\'; }

}  // namespace

bool IsSafeServerFileName(std::string_view name) { return IsSafeRelativeName(name); }

fs::path NativeFileName(std::string_view name) {
  std::string native(name);
  std::replace_if(native.begin(), native.end(), IsSeparator, static_cast<char>(fs::path::preferred_separator));
  return fs::path(native);
}

namespace {

// A file's place in the staging folder, relative to the install folder, so
// that the staging folder itself is reached without following a link.
fs::path StagedName(const fs::path& name) { return fs::path(kPatchFolderName) / name; }

}  // namespace

PackageTransfer::PackageTransfer(PackageLink& link, DownloadReport& report, InstallRoot root,
                                 std::span<Package> packages)
    : link_(link),
      report_(report),
      root_(std::move(root)),
      packages_(packages.first(std::min(packages.size(), kMaxPackages))),
      outputBuffer_(std::make_unique_for_overwrite<std::uint8_t[]>(kOutputBufferSize)),
      checksumsAhead_(root_) {}

PackageTransfer::~PackageTransfer() = default;

void PackageTransfer::Restart() {
  ReportProgress();  // bytes of a package that ended inside a read
  CloseFiles();
  checksumsAhead_.Plan({});
  ++attempt_;
  state_ = State::Idle;
  errorState_ = ErrorState::None;
  phaseOver_ = false;
  connected_ = false;
  received_ = 0;
}

void PackageTransfer::OnConnected() {
  connected_ = true;
  if (Ignoring()) return;
  if (packages_.empty()) {
    CompletePhase();
    return;
  }
  state_ = State::WaitPackageReply;
  const Bytes request = BuildPackageRequest(packages_[currentPackage_].name());
  if (!link_.Send(request)) ReportRetried(kTextCommunicationError);
}

std::size_t PackageTransfer::OnReceive(std::span<const std::uint8_t> bytes) {
  if (Ignoring()) return bytes.size();
  const std::uint64_t attempt = attempt_;
  std::size_t used = 0;
  while (used < bytes.size()) {
    const auto rest = bytes.subspan(used);
    std::size_t took = 0;
    if (rest.size() < 2) break;  // the type letter is still to come
    const State before = state_;
    const std::int64_t receivedBefore = received_;
    switch (state_) {
      case State::Idle: took = HandleUnexpected(rest); break;
      case State::WaitPackageReply: took = HandlePackageReply(rest); break;
      case State::ReceiveFileList: took = HandleFileList(rest); break;
      case State::WaitFileSize: took = HandleFileSize(rest); break;
      case State::ReceiveData: took = HandleDataBlock(rest); break;
    }
    // After a report, or once the next package went to a new connection,
    // the rest belongs to nobody.
    if (Ignoring() || attempt != attempt_) {
      ReportProgress();
      return bytes.size();
    }
    if (took == 0) break;
    if (before != State::ReceiveData || received_ != receivedBefore) ++progress_;
    used += took;
  }
  // What the bytes at hand gave is on disk when they are taken: one write
  // for all their data blocks.
  if (!FlushOutput()) {
    ReportRetried(kTextUnableToSave);
    return bytes.size();
  }
  ReportProgress();
  return used;
}

void PackageTransfer::OnConnectFailed(const std::string& text) {
  connected_ = false;
  if (!Ignoring()) ReportRetried(text);
}

void PackageTransfer::OnSocketError() {
  connected_ = false;
  if (!Ignoring()) ReportRetried(kTextCommunicationError);
}

void PackageTransfer::OnConnectTimeout() {
  if (Ignoring()) return;
  ReportRetried(kTextConnectTimeout);
  errorState_ = ErrorState::None;
}

void PackageTransfer::OnStalled() {
  if (AwaitingServer()) ReportRetried(kTextCommunicationError);
}

void PackageTransfer::CloseFiles() {
  // A failure here finds the file shorter than counted; the next request
  // resumes it from its real length.
  FlushOutput();
  output_.reset();
  installed_.reset();
}

bool PackageTransfer::AwaitingServer() const {
  return connected_ && !Ignoring() && state_ != State::Idle;
}

std::size_t PackageTransfer::ListedFileCount(std::size_t index) const {
  return index < lists_.size() ? lists_[index].files.size() : 0;
}

std::size_t PackageTransfer::HandleUnexpected(std::span<const std::uint8_t> bytes) {
  if (bytes[1] == kTypeError) {
    const auto reply = ParseErrorReply(bytes.data(), bytes.size());
    if (reply.status == ParseStatus::kNeedMore) return 0;
    if (reply.complete()) {
      ReportServerError(PackageServerError(reply.value));
      return bytes.size();
    }
  }
  ReportRetried(kTextCommunicationError);
  return bytes.size();
}

std::size_t PackageTransfer::HandlePackageReply(std::span<const std::uint8_t> bytes) {
  if (bytes[1] == kTypeFile) {
    // A package the server has no list for ends at once.
    const auto end = ParseFileListEnd(bytes.data(), bytes.size());
    if (end.status == ParseStatus::kNeedMore) return 0;
    if (!end.complete()) return HandleUnexpected(bytes);
    PackageDone(false);
    return end.consumed;
  }
  if (bytes[1] != kTypeConnect) return HandleUnexpected(bytes);
  const auto reply = ParsePackageReply(bytes.data(), bytes.size());
  if (reply.status == ParseStatus::kNeedMore) return 0;
  if (!reply.complete()) return HandleUnexpected(bytes);
  if (reply.value.protocolLevel == 0) {
    ReportRetried(kTextIncorrectProtocol);
    return bytes.size();
  }
  PackageFiles& list = Current();
  list.files.clear();
  list.announced = reply.value.fileCount;
  try {
    list.files.reserve(list.announced);
  } catch (const std::bad_alloc&) {
    ReportFinal(kTextOutOfMemory);
    return bytes.size();
  }
  expected_ = reply.value.totalSize;
  packages_[currentPackage_].SetSize(reply.value.totalSize);
  state_ = State::ReceiveFileList;
  currentFile_ = 0;
  return reply.consumed;
}

std::size_t PackageTransfer::HandleFileList(std::span<const std::uint8_t> bytes) {
  if (bytes[1] != kTypeFile) return HandleUnexpected(bytes);
  if (bytes[0] == kFileListEndLength) {
    const auto end = ParseFileListEnd(bytes.data(), bytes.size());
    if (end.status == ParseStatus::kNeedMore) return 0;
    if (!end.complete()) return HandleUnexpected(bytes);
    currentFile_ = 0;
    if (!fetchFiles_ || Current().files.empty()) {
      // Nothing to fetch: an empty package is simply done.
      PackageDone(false);
    } else {
      state_ = State::WaitFileSize;
      if (!RequestFile()) ReportRetried(kTextCommunicationError);
    }
    return end.consumed;
  }
  const auto entry = ParseFileEntry(bytes.data(), bytes.size());
  if (entry.status == ParseStatus::kNeedMore) return 0;
  if (!entry.complete()) return HandleUnexpected(bytes);
  PackageFiles& list = Current();
  // More entries than announced, or a name that would lead out of the
  // install folder: the list cannot be trusted.
  if (list.files.size() >= list.announced || !IsSafeServerFileName(entry.value.name)) {
    ReportRetried(kTextCommunicationError);
    return bytes.size();
  }
  list.files.push_back({entry.value.name, entry.value.digest, std::nullopt});
  ++currentFile_;
  return entry.consumed;
}

bool PackageTransfer::RequestFile() {
  CloseFiles();
  const PackageFiles& list = Current();
  if (currentFile_ >= list.files.size() || list.files[currentFile_].name.empty()) return false;
  const std::string& name = list.files[currentFile_].name;
  const fs::path native = NativeFileName(name);

  decoderReady_ = false;
  piecePending_ = false;
  pendingLength_ = 0;

  const std::unique_ptr<ChecksumList> checksums = CurrentChecksums(native);

  resumeOffset_ = 0;
  fileHash_.Reset();
  fileHashValid_ = true;
  if (const auto partial = OpenFileBelow(root_, StagedName(native), FileMode::Read)) {
    resumeOffset_ = std::max<std::int64_t>(partial->Size(), 0);
    received_ += resumeOffset_;
    fileOffset_ = resumeOffset_;
    fileHashValid_ = HashResumedPrefix(*partial);
  }

  // A partial file past 4 GiB cannot be told on the wire; the size reply
  // finds it longer than any file and drops it.
  const auto wireOffset = static_cast<std::uint32_t>(std::min<std::int64_t>(resumeOffset_, UINT32_MAX));
  auto request = BuildFileRequest(wireOffset, checksums ? checksums->Count() : 0, name);
  if (!request) return false;
  if (checksums) {
    const Bytes messages = BuildChecksumMessages(*checksums);
    request->insert(request->end(), messages.begin(), messages.end());
  }
  const Bytes end = BuildChecksumEnd();
  request->insert(request->end(), end.begin(), end.end());
  return link_.Send(*request);
}

std::unique_ptr<ChecksumList> PackageTransfer::CurrentChecksums(const fs::path& native) {
  // This file and the rest of the package, in request order: the worker
  // begins on the next ones while this one is made here or taken from it.
  const auto& files = Current().files;
  std::vector<fs::path> plan;
  plan.reserve(files.size() - currentFile_);
  for (std::size_t i = currentFile_; i < files.size(); ++i) plan.push_back(NativeFileName(files[i].name));
  checksumsAhead_.Plan(std::move(plan));

  // No installed copy (or none that may be read) gives no checksums.
  std::unique_ptr<FileHandle> installed = OpenFileBelow(root_, native, FileMode::Read);
  std::unique_ptr<ChecksumList> ahead = checksumsAhead_.Take(native, installed.get());
  if (ahead) return ahead;
  return BuildChecksumList(std::move(installed));
}

std::size_t PackageTransfer::HandleFileSize(std::span<const std::uint8_t> bytes) {
  if (bytes[1] != kTypeSize) return HandleUnexpected(bytes);
  const auto reply = ParseFileSizeReply(bytes.data(), bytes.size());
  if (reply.status == ParseStatus::kNeedMore) return 0;
  if (!reply.complete() || currentFile_ >= Current().files.size()) return HandleUnexpected(bytes);
  const fs::path native = NativeFileName(Current().files[currentFile_].name);

  fileSize_ = reply.value;
  if (resumeOffset_ > fileSize_) {
    // A stale partial file longer than the file: it would count bytes the
    // package does not have. It goes, and the next try starts afresh.
    RemoveFileBelow(root_, StagedName(native));
    received_ -= resumeOffset_;
    resumeOffset_ = 0;
    ReportRetried(kTextCommunicationError);
    return bytes.size();
  }
  fileOffset_ = resumeOffset_;
  state_ = State::ReceiveData;
  output_ = OpenFileBelow(root_, StagedName(native), FileMode::Append, true);
  if (!output_) {
    ReportFinal(WithSystemReason(kTextUnableToCreate, root_.PathOf(StagedName(native)).string(), errno));
    return bytes.size();
  }
  installed_ = OpenFileBelow(root_, native, FileMode::Read);
  return reply.consumed;
}

std::size_t PackageTransfer::HandleDataBlock(std::span<const std::uint8_t> bytes) {
  if (bytes[1] != kTypeBlock) return HandleUnexpected(bytes);
  const auto block = ParseDataBlockHeader(bytes.data(), bytes.size());
  if (block.status == ParseStatus::kNeedMore) return 0;
  if (!block.complete()) return HandleUnexpected(bytes);
  const std::uint8_t* payload = bytes.data() + kDataBlockHeaderLength;
  const std::size_t payloadLength = block.value.payloadLength;

  if (block.value.kind == kBlockSplitFirstHalf) {
    // Kept until its second half arrives; a second first half replaces it.
    std::memcpy(joined_.data(), payload, payloadLength);
    pendingLength_ = payloadLength;
    piecePending_ = true;
    return block.consumed;
  }

  std::int64_t written = 0;
  if (block.value.kind == kBlockCompressed) {
    std::span<const std::uint8_t> piece(payload, payloadLength);
    if (piecePending_) {
      // The halves are joined aside: the decoded bytes go to their own buffer.
      std::memcpy(joined_.data() + pendingLength_, payload, payloadLength);
      piece = std::span<const std::uint8_t>(joined_.data(), pendingLength_ + payloadLength);
      piecePending_ = false;
    }
    if (!WriteDecoded(piece, written)) return bytes.size();
  } else if (!WriteLiteral(payload, payloadLength, written)) {
    return bytes.size();
  }
  if (block.value.blockReference >= 0 && !WriteInstalledBlock(block.value.blockReference, written)) {
    return bytes.size();
  }

  received_ += written;
  unreportedProgress_ += written;
  // The file is whole, or the package: everything buffered reaches the disk
  // before the next request or the verification.
  const bool fileWhole = fileOffset_ + written >= fileSize_;
  if ((received_ >= expected_ || fileWhole) && !FlushOutput()) {
    ReportRetried(kTextUnableToSave);
    return bytes.size();
  }
  if (fileWhole && fileHashValid_ && currentFile_ < Current().files.size()) {
    Current().files[currentFile_].stagedDigest = fileHash_.Finish();
    fileHashValid_ = false;
  }
  if (received_ >= expected_) {
    PackageDone(true);
    return block.consumed;
  }
  fileOffset_ += written;
  if (fileOffset_ >= fileSize_) {
    ++currentFile_;
    state_ = State::WaitFileSize;
    if (!RequestFile()) ReportRetried(kTextCommunicationError);
  }
  return block.consumed;
}

BlockDecoder* PackageTransfer::FileDecoder() {
  if (decoderReady_) return decoder_.get();
  try {
    if (decoder_) {
      decoder_->Reset();
    } else {
      decoder_ = std::make_unique<BlockDecoder>();
    }
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  decoderReady_ = true;
  return decoder_.get();
}

bool PackageTransfer::FitsFile(std::size_t count, std::int64_t written) {
  if (fileOffset_ + written + static_cast<std::int64_t>(count) <= fileSize_) return true;
  // Nothing is written past the size the server announced.
  ReportRetried(kTextCommunicationError);
  return false;
}

bool PackageTransfer::WriteLiteral(const std::uint8_t* bytes, std::size_t count, std::int64_t& written) {
  if (count == 0) return true;
  if (!FitsFile(count, written)) return false;
  if (!AppendOutput(bytes, count)) {
    ReportRetried(kTextUnableToSave);
    return false;
  }
  written += static_cast<std::int64_t>(count);
  return true;
}

bool PackageTransfer::WriteDecoded(std::span<const std::uint8_t> piece, std::int64_t& written) {
  BlockDecoder* const decoder = FileDecoder();
  if (decoder == nullptr || !ReserveOutput(BlockDecoder::kDecodeBufferSize)) {
    ReportRetried(kTextUnableToSave);
    return false;
  }
  const std::span<std::uint8_t, BlockDecoder::kDecodeBufferSize> target(outputBuffer_.get() + outputUsed_,
                                                                       BlockDecoder::kDecodeBufferSize);
  const auto decoded = decoder->DecodePiece(piece, target);
  if (!decoded) {
    ReportRetried(kTextUnableToSave);
    return false;
  }
  // The bytes are in place already; they count once they fit the file.
  if (!FitsFile(*decoded, written)) return false;
  outputUsed_ += *decoded;
  written += static_cast<std::int64_t>(*decoded);
  return true;
}

bool PackageTransfer::ReserveOutput(std::size_t count) {
  return outputUsed_ + count <= kOutputBufferSize || FlushOutput();
}

bool PackageTransfer::AppendOutput(const std::uint8_t* bytes, std::size_t count) {
  if (!ReserveOutput(count)) return false;
  std::memcpy(outputBuffer_.get() + outputUsed_, bytes, count);
  outputUsed_ += count;
  return true;
}

bool PackageTransfer::FlushOutput() {
  if (outputUsed_ == 0) return true;
  const std::span<const std::uint8_t> pending(outputBuffer_.get(), outputUsed_);
  outputUsed_ = 0;
  if (!output_ || output_->Write(pending.data(), pending.size()) != static_cast<std::int64_t>(pending.size())) {
    fileHashValid_ = false;
    return false;
  }
  if (fileHashValid_) fileHash_.Update(pending);
  return true;
}

bool PackageTransfer::HashResumedPrefix(FileHandle& partial) {
  // The output buffer is empty between files: it takes the prefix's pieces.
  if (outputUsed_ != 0) return false;
  std::int64_t hashed = 0;
  while (hashed < resumeOffset_) {
    const auto want = static_cast<std::size_t>(std::min<std::int64_t>(resumeOffset_ - hashed, kOutputBufferSize));
    const std::int64_t got = partial.Read(outputBuffer_.get(), want);
    if (got <= 0) return false;  // shorter than at the request, or a read failure
    fileHash_.Update({outputBuffer_.get(), static_cast<std::size_t>(got)});
    hashed += got;
  }
  return true;
}

bool PackageTransfer::WriteInstalledBlock(std::int32_t reference, std::int64_t& written) {
  if (!installed_) {
    ReportRetried(kTextCommunicationError);
    return false;
  }
  std::array<std::uint8_t, kBlockSize> block{};  // what is not read stays zero
  // One positioned read: most blocks of an update are reused, one call each.
  const std::int64_t at = reference * kBlockSize;
  std::int64_t got = std::max<std::int64_t>(installed_->ReadAt(at, block.data(), block.size()), 0);
  // A short installed copy is padded with zeros to the whole block, and the
  // file's last block is cut to what remains of the file.
  if (fileOffset_ + kBlockSize <= fileSize_ && got < kBlockSize) got = kBlockSize;
  const std::int64_t remaining = fileSize_ - fileOffset_;
  if (remaining < kBlockSize && got != remaining) got = remaining;
  if (fileOffset_ + got + written > fileSize_) got = std::max<std::int64_t>(remaining - written, 0);
  if (got > 0 && !AppendOutput(block.data(), static_cast<std::size_t>(got))) {
    ReportRetried(kTextUnableToSave);
    return false;
  }
  written += got;
  reused_ += got;
  return true;
}

void PackageTransfer::PackageDone(bool endedByCount) {
  CloseFiles();
  if (!fetchFiles_) {
    if (IsLastPackage()) {
      currentPackage_ = 0;
      fetchFiles_ = true;
      CompletePhase();  // the connection stays; the package pass starts anew
      return;
    }
    ++currentPackage_;
    link_.Reconnect();
    return;
  }
  if (endedByCount) CreateEmptyUnfetchedFiles();
  if (!VerifyPackage()) {
    ReportRetried(kTextDownloadErrors);
    return;
  }
  if (IsLastPackage()) {
    CompletePhase();
    return;
  }
  ++currentPackage_;
  link_.Reconnect();
}

void PackageTransfer::CreateEmptyUnfetchedFiles() {
  // The digest the server lists for an empty file: the MD4 of no bytes.
  const Md4Digest emptyFileDigest = Md4Of({});
  const auto& files = Current().files;
  for (std::size_t i = currentFile_ + 1; i < files.size(); ++i) {
    if (files[i].digest != emptyFileDigest) continue;
    OpenFileBelow(root_, StagedName(NativeFileName(files[i].name)), FileMode::Append, true);
  }
}

bool PackageTransfer::VerifyPackage() {
  state_ = State::WaitFileSize;
  currentFile_ = 0;
  auto& files = Current().files;
  for (auto file = files.begin(); file != files.end();) {
    const fs::path native = NativeFileName(file->name);
    std::optional<Md4Digest> digest;
    bool fromInstalled = false;
    if (const auto staged = OpenFileBelow(root_, StagedName(native), FileMode::Read)) {
      // A file written whole on this connection was hashed on its way to
      // the disk; only the others are read.
      digest = file->stagedDigest ? file->stagedDigest : FileDigest(*staged);
    } else if (const auto installed = OpenFileBelow(root_, native, FileMode::Read)) {
      digest = FileDigest(*installed);
      fromInstalled = true;
    }
    if (digest == file->digest) {
      // A copy that fell short would count as verified and be merged over
      // the intact installed file: only a whole copy passes.
      const bool staged = fromInstalled ? CopyInstalledToPatch(native)
                                        : static_cast<bool>(OpenFileBelow(root_, StagedName(native), FileMode::Read));
      if (staged) {
        file = files.erase(file);
        continue;
      }
    }
    ++file;
  }
  for (const ListedFile& file : files) RemoveFileBelow(root_, StagedName(NativeFileName(file.name)));
  return files.empty();
}

bool PackageTransfer::CopyInstalledToPatch(const fs::path& name) {
  const auto source = OpenFileBelow(root_, name, FileMode::Read);
  const auto copy = OpenFileBelow(root_, StagedName(name), FileMode::Create, true);
  if (!source || !copy) return false;
  std::vector<std::uint8_t> buffer(64 * 1024);
  for (;;) {
    const std::int64_t got = source->Read(buffer.data(), buffer.size());
    if (got < 0) return true;  // end of file
    if (got == 0 || copy->Write(buffer.data(), static_cast<std::size_t>(got)) != got) {
      RemoveFileBelow(root_, StagedName(name));
      return false;
    }
  }
}

void PackageTransfer::ReportProgress() {
  if (unreportedProgress_ == 0) return;
  report_.AddProgress(unreportedProgress_);
  unreportedProgress_ = 0;
}

void PackageTransfer::ReportRetried(const std::string& text) {
  ReportProgress();
  errorState_ = ErrorState::Retried;
  CloseFiles();
  link_.AdvanceServer();
  report_.ScheduleRetry(text);
}

void PackageTransfer::ReportFinal(const std::string& text) {
  ReportProgress();
  errorState_ = ErrorState::Final;
  CloseFiles();
  report_.Fail(text);
}

void PackageTransfer::ReportServerError(const ServerError& error) {
  if (error.final) {
    ReportFinal(error.text);
    return;
  }
  ReportRetried(error.text);
  if (!error.setsErrorState) errorState_ = ErrorState::None;
}

void PackageTransfer::CompletePhase() {
  ReportProgress();
  phaseOver_ = true;
  report_.PhaseComplete();
}

}  // namespace install
