#include "peers/packageserver/PackageServer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <array>
#include <deque>
#include <memory>
#include <optional>

#include "install/packages/LittleEndian.h"
#include "peers/common/LogText.h"
#include "peers/packageserver/BlockProducer.h"
#include "peers/packageserver/BlockReplay.h"
#include "peers/packageserver/FileStream.h"
#include "peers/packageserver/FreshCache.h"
#include "peers/packageserver/FreshEncoding.h"

namespace packageserver {

using peers::Printable;

namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

constexpr std::size_t kChecksumEntry = 21;        // 'B', weak sum, MD4
constexpr std::size_t kFileRequestHead = 14;      // length, 'F', offset, count, name length
// After an error reply the connection stays open this long, so that the
// installer reads the reply before it sees a close.
constexpr std::chrono::milliseconds kErrorGrace = 30s;
// Bytes of data blocks made per turn of a worker, and handed to the
// connection at a time.
constexpr std::size_t kProduceStep = 32 * 1024;
// Blocks of the installed copy kept per client beyond the new file's own
// (a copy much longer than the new file cannot be matched beyond this).
constexpr std::size_t kExtraIndexBlocks = 4096;
// How often a file request waiting for an encoder looks for a free one.
constexpr std::chrono::milliseconds kEncoderRetry{10};
// Fault script: a raw data block without bytes or reference, and a
// compressed block whose piece asks for a symbol rank past the last symbol.
constexpr std::array<std::uint8_t, 7> kEmptyBlock{7, 'B', 'R', 0xFF, 0xFF, 0xFF, 0xFF};
constexpr std::array<std::uint8_t, 9> kUndecodableBlock{9, 'B', 'C', 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};

std::int32_t Load32s(const std::uint8_t* bytes) { return static_cast<std::int32_t>(install::Load32(bytes)); }

Bytes ErrorReply(ServerError code) { return {3, 'E', static_cast<std::uint8_t>(code)}; }

void AppendFileEntry(Bytes& out, std::string_view name, const install::Md4Digest& digest) {
  out.push_back(static_cast<std::uint8_t>(19 + name.size()));
  out.push_back('F');
  out.insert(out.end(), digest.begin(), digest.end());
  out.insert(out.end(), name.begin(), name.end());
  out.push_back(0);
}

// Blocks made here, as the view the cache and the send path share.
std::shared_ptr<const peers::SharedBytes> SharedView(std::shared_ptr<const std::vector<std::uint8_t>> blocks) {
  const std::span<const std::uint8_t> bytes(*blocks);
  return std::make_shared<const peers::SharedBytes>(peers::SharedBytes{bytes, std::move(blocks)});
}

}  // namespace

// One client: a package request, the file list, then file requests, each
// answered by the file size reply and the data blocks of the file.
class PackageServer::Session : public peers::Session {
 public:
  Session(PackageServer& server, peers::Link& link)
      : server_(server), faults_(server.faults_.For(link.Number())), link_(link) {
    if (faults_.close) {
      server_.Log(link, "closed at once (fault script)");
      link.CloseNow();
      return;
    }
    if (faults_.splitSize > 0) link.SplitWrites(faults_.splitSize, faults_.splitPause);
  }

  ~Session() override {
    LeaveFresh();
    StopStream();
    // A client gone in the middle of a file: how far the raw blocks that
    // left the queue reach, so that a resumed download shows how much came
    // twice. The link (and its queue) outlives its session.
    if (state_ == State::Sending && server_.log_) {
      const std::uint64_t written = fileWire_ - std::min<std::uint64_t>(fileWire_, link_.Queued());
      std::uint64_t raw = 0;
      for (const auto& [wireEnd, rawEnd] : queuedBlocks_) {
        if (wireEnd <= written) raw = rawEnd;
      }
      if (queuedBlocks_.empty() || queuedBlocks_.front().first > written) raw = rawBeforeQueue_;
      server_.Log(link_, "gone in the middle of " + Printable(fileName_) + " from " + std::to_string(offset_) +
                             " after " + std::to_string(raw) + " raw bytes" + (onlyRaw_ ? "" : " and other blocks"));
    }
  }

  void OnInput(peers::Link& link) override {
    if (faults_.silence) {
      link.Consume(link.Input().size());
      return;
    }
    // A reply is made only while the client's queue has room: one that asks
    // without reading is asked no more until it reads (OnOutputRoom).
    while (!held_ && link.HasRoom() && Awaiting()) {
      const std::span<const std::uint8_t> input = link.Input();
      if (input.empty()) return;
      const std::size_t length = input[0];
      if (length < 3) return Refuse(link, ServerError::BadRequest, "a message shorter than 3 bytes");
      if (input.size() < length) return;
      const std::span<const std::uint8_t> message = input.first(length);
      const Bytes copy(message.begin(), message.end());  // the input moves on below
      link.Consume(length);
      Handle(link, copy);
    }
  }

  void OnOutputRoom(peers::Link& link) override {
    if (Awaiting()) return OnInput(link);  // requests left waiting for room
    if (state_ == State::Endless) {
      // Empty raw blocks: no bytes and no reference, for as long as the
      // client reads them.
      Bytes chunk;
      for (std::size_t i = 0; i < kProduceStep / kEmptyBlock.size(); ++i) {
        chunk.insert(chunk.end(), kEmptyBlock.begin(), kEmptyBlock.end());
      }
      link.Send(chunk);
      return;
    }
    if (state_ != State::Sending || held_) return;  // the size reply goes first
    // Split writes: only a little is queued ahead, so that what a client
    // that goes away had really been sent is known to the block.
    if (faults_.splitSize > 0 && link.Queued() > faults_.splitSize) return;
    // A limited rate: the next blocks wait until the ones before have had
    // their time, in pieces of a tenth of a second's worth (Step).
    const std::uint64_t rate = server_.sendRate_;
    const auto now = std::chrono::steady_clock::now();
    if (rate > 0 && now < nextSend_) {
      if (!rateWait_) {
        rateWait_ = true;
        link.WakeAfter(std::chrono::ceil<std::chrono::milliseconds>(nextSend_ - now));
      }
      return;
    }
    bool cut = false;
    FreshEncoding::Progress progress = FreshEncoding::Progress::More;
    bool shortOfStep = false;
    while (link.HasRoom()) {
      std::size_t queued = 0;
      if (replay_) {
        // Made earlier: views of the cache, queued without a copy.
        peers::SharedBytes view = replay_->Next(Step(), limit_);
        if (view.empty()) {
          cut = !replay_->Done();
          break;
        }
        queued = view.size();
        Queue(link, view.bytes);
        link.Send(std::move(view));
      } else if (fresh_) {
        // Shared with every fresh download of the file: made on the workers
        // or by the background build, which wake the readers as it grows.
        Bytes chunk;
        chunk.reserve(Step() + 512);
        progress = fresh_->Read(freshRead_, Step(), chunk);
        freshRead_ += chunk.size();
        shortOfStep = chunk.size() < Step();
        queued = chunk.size();
        Queue(link, chunk);
        if (!chunk.empty()) link.Send(std::move(chunk));
        if (progress != FreshEncoding::Progress::More || shortOfStep) break;
      } else {
        // Made by the workers ahead of the socket.
        Bytes chunk;
        if (!producer_ || !producer_->Take(&chunk)) break;
        queued = chunk.size();
        Queue(link, chunk);
        link.Send(std::move(chunk));
      }
      if (rate > 0) {
        nextSend_ = std::max(nextSend_, now) +
                    std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                        std::chrono::duration<double>(static_cast<double>(queued) / static_cast<double>(rate)));
        break;
      }
      if (faults_.splitSize > 0) break;
    }
    if (fresh_) return FollowedFresh(link, progress);
    BlockProducer::End end = BlockProducer::End::None;
    if (replay_) {
      end = replay_->Done() ? BlockProducer::End::Done : cut ? BlockProducer::End::Cut : BlockProducer::End::None;
    } else if (producer_) {
      end = producer_->Ended();
    }
    if (end == BlockProducer::End::Failed) {
      return Refuse(link, ServerError::ReadFailed, "reading " + Printable(fileName_) + " failed");
    }
    if (end == BlockProducer::End::Done) return FinishFile(link);
    if (end == BlockProducer::End::Cut) {
      // The fault script's cut: the rest of the file never comes.
      StopStream();
      if (faults_.closeAfter) {
        server_.Log(link, "closed in the middle of " + Printable(fileName_) + " (fault script)");
        link.CloseAfterSending();
      } else {
        server_.Log(link, "stalled in the middle of " + Printable(fileName_) + " (fault script)");
      }
      state_ = State::Stalled;
    }
  }

  void OnWake(peers::Link& link) override {
    if (state_ == State::Refused) return link.CloseNow();
    if (rateWait_ && !held_) {
      // The rate's pause is over: the next blocks.
      rateWait_ = false;
      if (state_ == State::Sending) OnOutputRoom(link);
      return;
    }
    if (state_ == State::AwaitEncoder) return StartFile(link);
    if (!held_) return;
    link.Send(*held_);
    held_.reset();
    if (state_ == State::Sending || state_ == State::Endless) return;  // the file's blocks follow
    OnInput(link);
  }

 private:
  enum class State {
    AwaitPackage,    // the package request comes first
    AwaitFile,       // a file request, or another package request
    AwaitChecksums,  // checksum messages up to the checksum end
    AwaitEncoder,    // the whole file request is in; no encoder is free yet
    Sending,         // the data blocks of a file
    Stalled,         // the fault script stopped the data
    Endless,         // the fault script sends empty data blocks without end
    Refused,         // an error reply went out; input is ignored
  };

  // Requests are taken from the input now.
  bool Awaiting() const {
    return state_ == State::AwaitPackage || state_ == State::AwaitFile || state_ == State::AwaitChecksums;
  }

  void Handle(peers::Link& link, const Bytes& message) {
    const std::uint8_t type = message[1];
    if (type == 'C' && (state_ == State::AwaitPackage || state_ == State::AwaitFile)) return HandlePackage(link, message);
    if (type == 'F' && state_ == State::AwaitFile) return HandleFileRequest(link, message);
    if (type == 'B' && state_ == State::AwaitChecksums) return HandleChecksums(link, message);
    Refuse(link, ServerError::BadRequest, "an unexpected message of type " + Printable(std::string(1, static_cast<char>(type))));
  }

  void HandlePackage(peers::Link& link, const Bytes& message) {
    const std::string name(message.begin() + 2, message.end());
    package_ = server_.catalog_.Find(name);
    const bool first = replies_++ == 0;
    if (first && faults_.error) return Refuse(link, static_cast<ServerError>(*faults_.error), "error reply (fault script)");
    if (!package_) return Refuse(link, ServerError::PackageNotFound, "no package \"" + Printable(name) + "\"");
    server_.Log(link, "package " + Printable(name));

    const std::size_t hostile = std::min(faults_.hostileNames.size(), 255 - package_->files.size());
    Bytes reply{8, 'C', faults_.level0 ? std::uint8_t{0} : kProtocolLevel,
                static_cast<std::uint8_t>(package_->files.size() + hostile), 0, 0, 0, 0};
    install::Store32(&reply[4], package_->total + static_cast<std::uint32_t>(hostile * kHostileContent.size()));
    for (const ServedFile& file : package_->files) {
      install::Md4Digest digest = file.digest;
      if (faults_.wrongDigest && (faults_.wrongDigest->empty() || *faults_.wrongDigest == file.name)) digest[0] ^= 0xFF;
      AppendFileEntry(reply, file.name, digest);
    }
    const auto hostileDigest =
        install::Md4Of(std::span(reinterpret_cast<const std::uint8_t*>(kHostileContent.data()), kHostileContent.size()));
    for (std::size_t i = 0; i < hostile; ++i) AppendFileEntry(reply, faults_.hostileNames[i], hostileDigest);
    reply.insert(reply.end(), {3, 'F', 0});
    if (first) {
      if (faults_.replacement) reply = *faults_.replacement;
      reply.insert(reply.end(), faults_.glue.begin(), faults_.glue.end());
    }
    state_ = State::AwaitFile;
    Reply(link, std::move(reply));
  }

  void HandleFileRequest(peers::Link& link, const Bytes& message) {
    if (message.size() < kFileRequestHead + 1 || install::Load32(&message[10]) != message.size() - kFileRequestHead ||
        message.back() != 0) {
      return Refuse(link, ServerError::BadRequest, "a malformed file request");
    }
    fileName_.assign(message.begin() + kFileRequestHead, message.end() - 1);
    if (fileName_.find('\0') != std::string::npos) return Refuse(link, ServerError::BadRequest, "a file name with a zero byte");
    offset_ = install::Load32(&message[2]);
    announced_ = install::Load32(&message[6]);
    received_ = 0;
    file_ = nullptr;
    hostile_ = false;
    if (package_) {
      for (ServedFile& file : package_->files) {
        if (file.name == fileName_) file_ = &file;
      }
    }
    hostile_ = !file_ && std::find(faults_.hostileNames.begin(), faults_.hostileNames.end(), fileName_) !=
                             faults_.hostileNames.end();
    if (!file_ && !hostile_) {
      return Refuse(link, ServerError::FileNotFound, "no file \"" + Printable(fileName_) + "\" in the package");
    }
    // The index keeps no more blocks than the request announces, the new
    // file could use, and a client may cost; it grows as they arrive.
    const std::size_t newBlocks = file_ ? file_->size / kBlockSize + 1 : 1;
    index_ = std::make_unique<BlockIndex>(std::min({std::size_t{announced_}, newBlocks + kExtraIndexBlocks, kMaxIndexBlocks}));
    state_ = State::AwaitChecksums;
    // The checksums that follow belong to this request: all of them must
    // arrive within the deadline of one message.
    link.OpenRequest();
  }

  void HandleChecksums(peers::Link& link, const Bytes& message) {
    if (message.size() == 3) {  // the checksum end
      if (received_ != announced_) {
        return Refuse(link, ServerError::BadRequest,
                      std::to_string(received_) + " checksums where " + std::to_string(announced_) + " were announced");
      }
      index_->Finish();
      return StartFile(link);
    }
    const std::size_t entries = (message.size() - 1) / kChecksumEntry;
    if ((message.size() - 1) % kChecksumEntry != 0 || received_ + entries > announced_) {
      return Refuse(link, ServerError::BadRequest, "a malformed checksum message");
    }
    for (std::size_t i = 0; i < entries; ++i) {
      const std::uint8_t* entry = &message[1 + i * kChecksumEntry];
      if (entry[0] != 'B') return Refuse(link, ServerError::BadRequest, "a malformed checksum message");
      install::Md4Digest digest;
      std::copy(entry + 5, entry + kChecksumEntry, digest.begin());
      index_->Add(install::Load32(entry + 1), digest);
    }
    received_ += static_cast<std::uint32_t>(entries);
  }

  // Answers the whole file request; called again while it waits for an
  // encoder.
  void StartFile(peers::Link& link) {
    const bool fresh = offset_ == 0 && index_->Count() == 0 && !faults_.badReference && file_;
    // A fresh download goes out as made ahead of time, or reads the blocks
    // another download or the background build is making, or makes them
    // for every fresh download of the file meanwhile (at the same effort,
    // so the bytes are the same whichever path made them), and for the
    // cache. One that the fault script cuts short makes its own.
    const bool share = fresh && !faults_.stallAfter && !faults_.closeAfter;
    std::shared_ptr<const peers::SharedBytes> cached;
    if (fresh) {
      const std::lock_guard lock(server_.freshMutex_);
      cached = file_->freshBlocks;
      if (!cached && share) fresh_ = file_->building;
      if (fresh_) fresh_->Join(link.Number());
    }
    std::uint32_t size = static_cast<std::uint32_t>(kHostileContent.size());
    // The fault script's cut, in data-block bytes of this file.
    const auto cut = faults_.stallAfter ? faults_.stallAfter : faults_.closeAfter;
    limit_ = cut ? (*cut > dataSent_ ? *cut - dataSent_ : 0) : UINT64_MAX;
    if (hostile_) {
      Bytes blocks;
      AppendWire({BlockKind::Raw, Bytes(kHostileContent.begin(), kHostileContent.end())}, blocks);
      replay_.emplace(peers::SharedBytes::Own(std::move(blocks)));
    } else if (cached) {
      size = file_->size;
      // Whole blocks only when the log notes what went out in them.
      replay_.emplace(peers::SharedBytes{cached->bytes, cached}, server_.log_ != nullptr);
    } else if (fresh_) {
      size = file_->size;
    } else {
      if (!server_.encoders_.Available()) {
        // Every encoder is at work: the request waits for one, within the
        // request deadline (then the loop tells the client the server is
        // unavailable). Its input waits meanwhile.
        if (state_ != State::AwaitEncoder) server_.Log(link, "file " + Printable(fileName_) + " waits for an encoder");
        state_ = State::AwaitEncoder;
        link.WakeAfter(kEncoderRetry);
        return;
      }
      size = file_->size;
      const int fd = open(file_->path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
      struct stat status {};
      if (fd < 0 || fstat(fd, &status) != 0 || static_cast<std::uint64_t>(status.st_size) != size) {
        if (fd >= 0) close(fd);
        return Refuse(link, ServerError::ReadFailed, Printable(fileName_) + " cannot be read or changed since start-up");
      }
      auto stream = std::make_unique<FileStream>(fd, size, offset_, std::move(index_), &server_.encoders_,
                                                 fresh ? kFreshEffort : EncoderEffort::Default);
      if (faults_.badReference) stream->ReferPastInstalledCopy(*faults_.badReference);
      if (fresh) StartFreshEncoding(link, share, stream);
      // The rest is this client's own: encoding starts at once on the
      // workers, while the size reply goes out.
      if (stream) {
        producer_ = BlockProducer::Start(std::move(stream), Step(), limit_, server_.workers_,
                                         [&loop = server_.loop_, number = link.Number()] { loop.Nudge(number); });
      }
    }
    server_.Log(link, "file " + Printable(fileName_) + " from " + std::to_string(offset_) + " against " +
                          std::to_string(received_) + " blocks" + (cached ? " (cached)" : fresh_ ? " (shared)" : ""));
    Bytes reply{6, 'S', 0, 0, 0, 0};
    install::Store32(&reply[2], size);
    link.CloseRequest();
    state_ = State::Sending;
    fileWire_ = 0;
    rawBeforeQueue_ = 0;
    queuedBlocks_.clear();
    onlyRaw_ = true;
    literal_ = 0;
    references_ = 0;
    const bool firstFile = files_++ == 0;
    if (firstFile && faults_.sizeReplacement) {
      reply = *faults_.sizeReplacement;
      state_ = State::Stalled;
    } else if (firstFile && faults_.dataReplacement) {
      reply.insert(reply.end(), faults_.dataReplacement->begin(), faults_.dataReplacement->end());
      state_ = State::Stalled;
    } else if (faults_.undecodable) {
      reply.insert(reply.end(), kUndecodableBlock.begin(), kUndecodableBlock.end());
      state_ = State::Stalled;
    } else if (faults_.endless) {
      state_ = State::Endless;
    }
    if (state_ != State::Sending) {
      server_.Log(link, "data of " + Printable(fileName_) + " replaced (fault script)");
      LeaveFresh();
      StopStream();
    }
    Reply(link, std::move(reply));
  }

  void FinishFile(peers::Link& link) {
    // What the file cost on the wire: a resumed download shows here how
    // much of it came again instead of from the installed copy.
    server_.Log(link, "sent " + Printable(fileName_) + ": " + std::to_string(literal_) + " literal bytes and " +
                          std::to_string(references_) + " reused blocks");
    if (fresh_) KeepFreshEncoding();
    LeaveFresh();
    StopStream();
    state_ = State::AwaitFile;
    OnInput(link);  // a request that came early
  }

  // Turns the fresh stream just opened into the encoding every fresh
  // download of the file reads while it is made, unless the background
  // build or another download got there meanwhile (read theirs instead) or
  // the cache has no room for the blocks (the stream stays this download's
  // own). Either way the workers encode it.
  void StartFreshEncoding(const peers::Link& link, bool share, std::unique_ptr<FileStream>& stream) {
    const std::lock_guard lock(server_.freshMutex_);
    if (share && (file_->freshBlocks || file_->building)) {
      stream.reset();
      if (file_->freshBlocks) {
        replay_.emplace(peers::SharedBytes{file_->freshBlocks->bytes, file_->freshBlocks}, server_.log_ != nullptr);
      } else {
        fresh_ = file_->building;
        fresh_->Join(link.Number());
      }
      return;
    }
    ++server_.freshEncodings_;
    if (share && server_.catalog_.cacheUsed + file_->size <= server_.catalog_.cacheLimit) {
      fresh_ = FreshEncoding::Start(std::move(stream), server_.workers_, kProduceStep, server_.WakeReader());
      fresh_->Join(link.Number());
      file_->building = fresh_;
    }
  }

  // After blocks of the fresh encoding this download reads were sent.
  void FollowedFresh(peers::Link& link, FreshEncoding::Progress progress) {
    switch (progress) {
      case FreshEncoding::Progress::More:
      case FreshEncoding::Progress::Waiting:
        // Whoever makes the encoding wakes this reader when it has more.
        return;
      case FreshEncoding::Progress::Done: return FinishFile(link);
      case FreshEncoding::Progress::Failed: {
        // Whoever made the encoding stops sharing it; the next request
        // starts anew.
        const std::lock_guard lock(server_.freshMutex_);
        if (file_->building == fresh_) file_->building.reset();
      }
        return Refuse(link, ServerError::ReadFailed, "reading " + Printable(fileName_) + " failed");
    }
  }

  // Stops reading the fresh encoding. An unfinished one that the workers
  // make for its readers and that no download reads any more is dropped,
  // with its file and encoder: the next request starts anew.
  void LeaveFresh() {
    if (!fresh_) return;
    const std::lock_guard lock(server_.freshMutex_);
    if (fresh_->Leave(link_.Number()) == 0 && file_->building == fresh_ && fresh_->MadeForReaders()) {
      file_->building.reset();
    }
    fresh_.reset();
    freshRead_ = 0;
  }

  // The first download to read a finished encoding to its end hands its
  // blocks to the cache when they fit, and ends the sharing.
  void KeepFreshEncoding() {
    const std::lock_guard lock(server_.freshMutex_);
    if (file_->building != fresh_) return;
    file_->building.reset();
    const auto blocks = fresh_->Blocks();
    if (!file_->freshBlocks && server_.catalog_.cacheUsed + blocks->size() <= server_.catalog_.cacheLimit) {
      server_.catalog_.cacheUsed += blocks->size();
      file_->freshBlocks = SharedView(blocks);
      file_->freshInMemory = true;
    }
  }

  // Bytes of data blocks handed to the connection at a time: a tenth of a
  // second's worth at a limited rate.
  std::size_t Step() const {
    const std::size_t step = faults_.splitSize > 0 ? 2 * faults_.splitSize : kProduceStep;
    const std::uint64_t rate = server_.sendRate_;
    return rate > 0 ? std::min<std::size_t>(step, std::max<std::uint64_t>(rate / 10, 256)) : step;
  }

  // Counts the whole data blocks of chunk, about to be queued (and notes
  // what they carry when the server logs).
  void Queue(const peers::Link& link, std::span<const std::uint8_t> chunk) {
    dataSent_ += chunk.size();
    if (server_.log_) Account(link, chunk);
  }

  // Notes the data blocks of chunk, about to be queued: the raw bytes of
  // the file they carry, for the blocks still in the link's queue.
  void Account(const peers::Link& link, std::span<const std::uint8_t> chunk) {
    const std::uint64_t written = fileWire_ - std::min<std::uint64_t>(fileWire_, link.Queued());
    while (!queuedBlocks_.empty() && queuedBlocks_.front().first <= written) {
      rawBeforeQueue_ = queuedBlocks_.front().second;
      queuedBlocks_.pop_front();
    }
    std::uint64_t raw = queuedBlocks_.empty() ? rawBeforeQueue_ : queuedBlocks_.back().second;
    for (std::size_t at = 0; at + 7 <= chunk.size() && chunk[at] >= 7; at += chunk[at]) {
      literal_ += chunk[at] - 7u;
      if (Load32s(&chunk[at + 3]) >= 0) ++references_;
      if (chunk[at + 2] == 'R') {
        raw += chunk[at] - 7u;
        onlyRaw_ = onlyRaw_ && Load32s(&chunk[at + 3]) < 0;
      } else {
        onlyRaw_ = false;
      }
      fileWire_ += chunk[at];
      queuedBlocks_.emplace_back(fileWire_, raw);
    }
  }

  // Sends reply, at once or after the fault script's delay.
  void Reply(peers::Link& link, Bytes reply) {
    if (faults_.slow.count() > 0) {
      held_ = std::move(reply);
      link.WakeAfter(faults_.slow);
      return;
    }
    link.Send(reply);
  }

  // Sends the error reply and ignores the client from then on; the
  // connection closes when the client goes, or after a grace period.
  void Refuse(peers::Link& link, ServerError code, const std::string& why) {
    server_.Log(link, why + ": error " + std::to_string(static_cast<int>(code)));
    StopStream();
    LeaveFresh();
    held_.reset();
    state_ = State::Refused;
    link.CloseRequest();
    link.IgnoreInput();
    link.Send(ErrorReply(code));
    link.WakeAfter(kErrorGrace);
  }

  // Drops the data blocks of the file: the workers make no more of them.
  void StopStream() {
    if (producer_) producer_->Cancel();
    producer_.reset();
    replay_.reset();
  }

  PackageServer& server_;
  const peers::ConnectionFaults faults_;     // what the fault script does to this client
  State state_ = State::AwaitPackage;
  std::size_t replies_ = 0;                  // package replies so far
  std::size_t files_ = 0;                    // size replies so far
  ServedPackage* package_ = nullptr;         // the package asked for
  ServedFile* file_ = nullptr;               // the file asked for (none for a hostile name)
  bool hostile_ = false;                     // the fault script's hostile name was asked for
  std::string fileName_;
  std::uint32_t offset_ = 0;                 // the resume offset
  std::uint32_t announced_ = 0;              // checksums the request announced
  std::uint32_t received_ = 0;               // checksums received
  std::unique_ptr<BlockIndex> index_;        // the installed copy's blocks
  std::shared_ptr<BlockProducer> producer_;  // the data blocks being made and sent
  std::optional<BlockReplay> replay_;        // or those made earlier, being sent
  std::shared_ptr<FreshEncoding> fresh_;     // or the fresh encoding being sent, shared
  std::uint64_t freshRead_ = 0;              // bytes of it sent
  std::uint64_t limit_ = UINT64_MAX;         // data-block bytes of this file at most (fault script)
  std::uint64_t dataSent_ = 0;               // data-block bytes on this connection
  const peers::Link& link_;                  // the client's link; outlives the session
  std::uint64_t fileWire_ = 0;               // data-block bytes of the current file queued so far
  std::deque<std::pair<std::uint64_t, std::uint64_t>> queuedBlocks_;  // blocks still queued: wire end, raw end
  std::uint64_t rawBeforeQueue_ = 0;         // raw file bytes of the blocks already written
  bool onlyRaw_ = true;                      // the current file went as raw blocks without references
  std::uint64_t literal_ = 0;                // payload bytes (raw or compressed) of the current file's blocks
  std::uint64_t references_ = 0;             // blocks of the installed copy the current file reused
  std::optional<Bytes> held_;                // a slow reply waiting for its time
  std::chrono::steady_clock::time_point nextSend_{};  // the limited rate's next send
  bool rateWait_ = false;                    // a wake is set for nextSend_
};

PackageServer::PackageServer(Catalog catalog, peers::FaultScript faults, std::function<void(std::string_view)> log,
                             peers::ServerLimits limits, std::size_t encoders, std::size_t encodeThreads)
    : catalog_(std::move(catalog)),
      faults_(std::move(faults)),
      log_(std::move(log)),
      encoders_(encoders),
      loop_(peers::WithLimits(peers::EventLoopOptions{.busyReply = ErrorReply(ServerError::Unavailable),
                                                      .busyGrace = kErrorGrace,
                                                      .log = log_},
                              limits),
            [this](peers::Link& link) { return std::make_unique<Session>(*this, link); }),
      workers_(encodeThreads) {}

PackageServer::~PackageServer() {
  stopBuilding_ = true;
  if (builder_.joinable()) builder_.join();
  // Encodings left unfinished hold encoders of the pool, which goes first.
  for (ServedPackage& package : catalog_.packages()) {
    for (ServedFile& file : package.files) file.building.reset();
  }
}

void PackageServer::BuildFreshEncodings() {
  builder_ = std::thread([this] {
    for (ServedPackage& package : catalog_.packages()) {
      bool changed = false;
      for (ServedFile& file : package.files) {
        if (stopBuilding_) return;
        const auto encoding = std::make_shared<FreshEncoding>(WakeReader());
        {
          const std::lock_guard lock(freshMutex_);
          if (file.size == 0 || file.freshBlocks || file.building ||
              catalog_.cacheUsed + file.size / 2 > catalog_.cacheLimit) {
            continue;
          }
          file.building = encoding;  // clients asking for the file meanwhile read it as it grows
          ++freshEncodings_;
        }
        const bool made = MakeFreshBlocks(file.path, file.size, [&](std::span<const std::uint8_t> blocks) {
          encoding->Append(blocks);
          return !stopBuilding_;
        });
        made ? encoding->Finish() : encoding->Fail();
        const std::lock_guard lock(freshMutex_);
        if (file.building == encoding) file.building.reset();
        const auto blocks = encoding->Blocks();
        if (made && !file.freshBlocks && catalog_.cacheUsed + blocks->size() <= catalog_.cacheLimit) {
          catalog_.cacheUsed += blocks->size();
          file.freshBlocks = SharedView(blocks);
          file.freshInMemory = true;
        }
        // A client that read the blocks to their end may have kept them first.
        changed = changed || (made && file.freshBlocks && file.freshBlocks->owner == blocks);
      }
      if (changed) WriteFreshCacheOf(package);
    }
    if (log_) log_("fresh encodings ready");
    builderDone_ = true;
  });
}

void PackageServer::WriteFreshCacheOf(ServedPackage& package) {
  std::vector<FreshEntry> entries;
  {
    const std::lock_guard lock(freshMutex_);
    for (const ServedFile& file : package.files) {
      if (file.freshBlocks) entries.push_back({file.name, file.size, file.digest, *file.freshBlocks});
    }
  }
  const std::filesystem::path path = FreshCachePath(catalog_.root(), package.name);
  std::string error;
  if (!WriteFreshCache(path, entries, &error)) {
    if (log_) log_(error);
    return;
  }
  // The same blocks, mapped from the file just written: the memory they
  // held is given back once no client is sending from it any more.
  std::vector<FreshEntry> mapped = ReadFreshCache(path);
  const std::lock_guard lock(freshMutex_);
  for (ServedFile& file : package.files) {
    if (!file.freshInMemory) continue;
    const auto entry = std::find_if(mapped.begin(), mapped.end(), [&file](const FreshEntry& e) {
      return e.name == file.name && e.size == file.size && e.digest == file.digest;
    });
    if (entry == mapped.end()) continue;
    catalog_.cacheUsed -= file.freshBlocks->size();
    file.freshBlocks = std::make_shared<const peers::SharedBytes>(std::move(entry->blocks));
    file.freshInMemory = false;
  }
}

void PackageServer::Log(const peers::Link& link, const std::string& text) const {
  if (log_) log_("client " + std::to_string(link.Number()) + " (" + link.Peer() + "): " + text);
}

}  // namespace packageserver
