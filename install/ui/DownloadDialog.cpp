#include "install/ui/DownloadDialog.h"

#include <QDialog>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <new>
#include <utility>

#include "install/state/InstallerState.h"
#include "install/platform/Drives.h"
#include "install/packages/StagingMerge.h"
#include "install/resources/BannerBitmap.h"
#include "install/resources/StringTable.h"
#include "install/ui/DialogUnits.h"
#include "install/ui/LocatorListText.h"
#include "install/ui/PackageList.h"
#include "install/ui/QuestionDialogs.h"

namespace install {
namespace {

namespace ids = download_controls;

constexpr int kRetryCountdown = 15;  // seconds shown before a retry
constexpr int kRetriesPerPhase = 8;  // the ninth failure of a phase is final
constexpr std::size_t kBannerTextLimit = 255;

constexpr char kOutOfMemory[] = "Out of Memory.  Please reboot and try again.";
constexpr char kErrorInstalling[] = "Error installing files.";
constexpr char kRetryFailed[] = "Retry failed";
// The status line while the user has paused the download.
constexpr char kPaused[] = "Download paused.";

std::string Printf(const char* format, unsigned long long value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

std::int64_t MillisecondsSinceStart() {
  static const auto start = std::chrono::steady_clock::now();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

// The painted area above the status line: the banner and its text.
class DownloadDialog::BannerArea : public QWidget {
 public:
  BannerArea(DownloadDialog& dialog, QWidget* parent) : QWidget(parent), dialog_(dialog) {}

 protected:
  void paintEvent(QPaintEvent*) override { dialog_.PaintBanner(*this); }

 private:
  DownloadDialog& dialog_;  // owns the banner's picture and texts
};

DownloadDialog::DownloadDialog(QWidget* owner, bool resume, Options options)
    : DialogBase(owner, /*modal=*/false),
      options_(std::move(options)),
      installPath_(options_.installPath.empty() ? std::filesystem::path(Installer().installPath)
                                                : options_.installPath),
      root_(InstallRoot::FromPath(installPath_)),
      resume_(resume) {
  locatorServers_ = options_.locators ? *options_.locators
                                      : ParseLocatorList(LoadStringOrEmpty(strings::kLocatorAddresses),
                                                         LoadStringOrEmpty(strings::kLocatorPorts));
  bannerBitmap_ = BannerBitmap();
  for (int i = 0; i < 4; ++i) {
    bannerTexts_[i] = FormatWithBrand(LoadStringOrEmpty(strings::kBannerFirst + i), Installer().brandName,
                                      kBannerTextLimit);
  }
}

DownloadDialog::~DownloadDialog() {
  // The window goes first: its OnDestroy closes the network and stops the
  // worker while the controls they report to still exist.
  DestroyWindow();
  StopExtraction();
}

int DownloadDialog::Run() {
  const int result = DialogBase::Run();
  CloseNetwork();
  StopExtraction();
  if (retryTimer_) retryTimer_->stop();
  return result;
}

bool DownloadDialog::CreateControls(QDialog& window) {
  window.setWindowTitle("Downloading...");
  window.setFixedSize(DialogSize(205, 160));
  window.setFont(TemplateFont());

  const auto label = [&window](int id, QRect area, Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignTop) {
    auto* made = new QLabel(&window);
    made->setObjectName(QString::number(id));
    made->setGeometry(area);
    made->setAlignment(alignment);
    return made;
  };
  status_ = label(ids::kStatus, DialogRect(6, 89, 194, 9));
  bar_ = new QProgressBar(&window);
  bar_->setObjectName(QString::number(ids::kProgress));
  bar_->setGeometry(DialogRect(6, 101, 193, 10));
  bar_->setRange(0, 100);
  bar_->setValue(0);
  bar_->setTextVisible(false);
  amountLabel_ = label(ids::kAmountLabel, DialogRect(6, 114, 42, 8), Qt::AlignLeft | Qt::AlignVCenter);
  amount_ = label(ids::kAmount, DialogRect(57, 114, 41, 8), Qt::AlignRight | Qt::AlignTop);
  total_ = label(ids::kTotal, DialogRect(102, 114, 101, 8));
  timeLabel_ = label(ids::kTimeLabel, DialogRect(6, 124, 59, 9));
  timeLabel_->setText("Remaining time:");
  time_ = label(ids::kTime, DialogRect(75, 124, 117, 9));

  pause_ = new QPushButton("Pause", &window);
  pause_->setObjectName(QString::number(ids::kPause));
  pause_->setGeometry(DialogRect(44, 139, 50, 14));
  cancel_ = new QPushButton("Cancel", &window);
  cancel_->setObjectName(QString::number(ids::kCancel));
  cancel_->setGeometry(DialogRect(110, 139, 50, 14));
  cancel_->setDefault(true);
  QObject::connect(cancel_, &QPushButton::clicked, &window, [this] { OnCancelButton(); });
  QObject::connect(pause_, &QPushButton::clicked, &window, [this] {
    if (countdown_ > 0) {
      RetryNow();
    } else {
      TogglePause();
    }
  });

  // The banner fills the client area's width down to 2 pixels above the
  // status line.
  banner_ = new BannerArea(*this, &window);
  banner_->setGeometry(0, 0, window.width(), status_->y() - 2);

  retryTimer_ = new QTimer(&window);
  retryTimer_->setInterval(options_.retryTick);
  QObject::connect(retryTimer_, &QTimer::timeout, &window, [this] { RetryTick(); });
  bannerTimer_ = new QTimer(&window);
  bannerTimer_->setInterval(options_.bannerTurn);
  QObject::connect(bannerTimer_, &QTimer::timeout, &window, [this] { BannerTick(); });
  return true;
}

void DownloadDialog::OnInitDialog() {
  bannerTimer_->start();
  SetIcons();
  PrefixCaption();
  cdMode_ = options_.runningFromCdRom ? options_.runningFromCdRom() : IsRunningFromCdRom();
  if (cdMode_) {
    // Centred across the window; its height stays (the window's
    // coordinates here start below the caption bar already).
    pause_->hide();
    cancel_->move((window()->width() - cancel_->width()) / 2, cancel_->y());
    StartExtraction();
  } else {
    StartLocate();
  }
}

void DownloadDialog::OnDestroy() {
  CloseNetwork();
  locator_.reset();
  client_.reset();
  StopExtraction();
  if (retryTimer_) retryTimer_->stop();
  if (bannerTimer_) bannerTimer_->stop();
  status_ = nullptr;
  bar_ = nullptr;
  amountLabel_ = amount_ = total_ = timeLabel_ = time_ = nullptr;
  pause_ = cancel_ = nullptr;
  banner_ = nullptr;
  retryTimer_ = bannerTimer_ = nullptr;
}

void DownloadDialog::OnCancel() { OnCancelButton(); }

QWidget* DownloadDialog::Control(int id) const {
  return window() ? window()->findChild<QWidget*>(QString::number(id)) : nullptr;
}

std::string DownloadDialog::ControlText(int id) const {
  QWidget* control = Control(id);
  if (auto* label = qobject_cast<QLabel*>(control)) return label->text().toStdString();
  if (auto* button = qobject_cast<QPushButton*>(control)) return button->text().toStdString();
  if (auto* bar = qobject_cast<QProgressBar*>(control)) return std::to_string(bar->value());
  return {};
}

std::int64_t DownloadDialog::Now() const { return options_.clock ? options_.clock() : MillisecondsSinceStart(); }

void DownloadDialog::SetText(QLabel* label, const std::string& text) {
  if (label) label->setText(QString::fromStdString(text));
}

void DownloadDialog::ClearAmounts() {
  SetText(total_, "");
  SetText(amount_, "");
  SetText(time_, "");
}

std::string DownloadDialog::StartText(const char* usual) const {
  const bool firstAttempt = locateRetries_ == 0 && gameInformationRetries_ == 0 && packageRetries_ == 0;
  return resume_ && firstAttempt ? "Resuming previous installation..." : usual;
}

// ---- Phases ----

void DownloadDialog::StartLocate() {
  if (cdMode_) return;
  phase_ = DownloadPhase::LocateServer;
  SetText(status_, StartText("Locating casino server..."));
  pause_->setText("Pause");
  pause_->setEnabled(false);
  ClearAmounts();
  SetText(timeLabel_, "Remaining Time:");
  SetText(amountLabel_, "Downloaded:");
  StartLocator();
}

void DownloadDialog::StartGameInformation() {
  if (cdMode_) return;
  phase_ = DownloadPhase::GameInformation;
  SetText(status_, StartText("Connecting to server..."));
  pause_->setText("Pause");
  pause_->setEnabled(false);
  ClearAmounts();
  SetText(timeLabel_, "Remaining Time:");
  SetText(amountLabel_, "Downloaded:");
  for (std::size_t i = 0; i < packages_.size(); ++i) packages_[i].SetName(std::string(kDownloadPackageNames[i]));
  StartPackageClient();
}

void DownloadDialog::StartPackages() {
  if (cdMode_) return;
  phase_ = DownloadPhase::Packages;
  std::uint64_t total = 0;
  for (const Package& package : packages_) total += package.Size();
  progress_.StartPhase(total, Now());
  pause_->setEnabled(true);
  MoveDefaultButton(cancel_, pause_);
  pause_->setText("Pause");
  SetText(status_, "Downloading files...");
  SetText(total_, Printf("of %llu KB", total / 1024));
  SetText(amount_, "0 KB");
  SetText(timeLabel_, "Remaining Time:");
  SetText(time_, "");
  SetText(amountLabel_, "Downloaded:");
  bar_->setValue(0);
  // What was just written, so the next Add reports a change from it.
  progress_.ShownKilobytes(0);
  progress_.ShownPercent(0);
  StartPackageClient();
}

void DownloadDialog::StartExtraction() {
  phase_ = DownloadPhase::Extract;
  SetText(status_, "Unzipping files...");
  SetText(status_, "Extracting and copying files...");
  pause_->setEnabled(false);
  SetText(total_, "");
  SetText(amount_, "0 KB");
  SetText(timeLabel_, "Remaining Time:");
  SetText(time_, "");
  SetText(amountLabel_, "Extracted:");
  bar_->setValue(0);
  progress_.StartPhase(0, Now());
  progress_.ShownKilobytes(0);
  progress_.ShownPercent(0);

  StopExtraction();
  QDialog* window = this->window();
  auto wake = [this, window] {
    // On the worker's thread: the notification is handled on the UI thread.
    // The window outlives the worker (OnDestroy stops it first).
    QMetaObject::invokeMethod(
        window, [this] { if (worker_) worker_->HandlePendingNotification(); }, Qt::QueuedConnection);
  };
  worker_.reset();
  if (!root_) {
    Fail(kErrorInstalling);  // an install path that is not absolute and normal
    return;
  }
  worker_.reset(new (std::nothrow) UnzipWorker(
      *root_, [this](const UnzipNotification& notification) { OnUnzipNotification(notification); },
      std::move(wake), options_.unzip));
  if (!worker_) Fail(kOutOfMemory);
}

void DownloadDialog::OnUnzipNotification(const UnzipNotification& notification) {
  switch (notification.message) {
    case UnzipMessage::MsgProgress:
      AddProgress(static_cast<std::int64_t>(notification.bytes));
      break;
    case UnzipMessage::MsgFatal:
      Fail(notification.text);
      break;
    case UnzipMessage::MsgTotalSize:
      progress_.SetTotal(notification.bytes);
      SetText(total_, Printf("of %llu KB", notification.bytes / 1024));
      break;
    case UnzipMessage::MsgPhaseDone:
      // The worker writes nothing after this; it is joined before the
      // package list is written (the handler itself may not stop it).
      if (window()) {
        QMetaObject::invokeMethod(
            window(),
            [this] {
              if (ended_) return;
              StopExtraction();
              PhaseComplete();
            },
            Qt::QueuedConnection);
      }
      break;
  }
}

void DownloadDialog::StopExtraction() {
  if (worker_) worker_->Stop();
}

void DownloadDialog::PhaseComplete() {
  switch (phase_) {
    case DownloadPhase::LocateServer:
      StartGameInformation();
      break;
    case DownloadPhase::GameInformation:
      StartPackages();
      break;
    case DownloadPhase::Packages:
    case DownloadPhase::Extract: {
      bar_->setValue(100);
      pause_->setEnabled(false);
      const bool listed = phase_ == DownloadPhase::Packages ? FinishDownloadInstall() : FinishCdInstall();
      if (listed) {
        Finish(0);
      } else {
        Fail(kErrorInstalling);
      }
      break;
    }
    case DownloadPhase::Failed:
      break;
    case DownloadPhase::None:
      Finish(0);
      break;
  }
}

void DownloadDialog::ScheduleRetry(const std::string& text) {
  int* counter = nullptr;
  const char* finalText = nullptr;
  switch (phase_) {
    case DownloadPhase::LocateServer:
      counter = &locateRetries_;
      finalText = "Could not locate casino server.";
      break;
    case DownloadPhase::GameInformation:
      counter = &gameInformationRetries_;
      finalText = "Could not download game information.";
      break;
    case DownloadPhase::Packages:
      counter = &packageRetries_;
      finalText = "Could not download game packages.";
      break;
    default:
      Fail(kRetryFailed);
      return;
  }
  if (++*counter > kRetriesPerPhase) {
    Fail(finalText);
    return;
  }
  countdown_ = kRetryCountdown;
  SetText(time_, Printf("%llu seconds", kRetryCountdown));
  SetText(status_, text);
  SetText(amount_, Printf("%llu      ", static_cast<unsigned long long>(*counter)));
  SetText(total_, "");
  SetText(amountLabel_, "Retries:");
  SetText(timeLabel_, "Automatic Retry in: ");
  pause_->setEnabled(true);
  MoveDefaultButton(cancel_, pause_);
  pause_->setText("Retry Now");
  retryTimer_->start();
}

void DownloadDialog::RetryTick() {
  if (countdown_ <= 0) {
    RetryNow();
    return;
  }
  --countdown_;
  SetText(time_, Printf("%llu seconds", static_cast<unsigned long long>(countdown_)));
}

void DownloadDialog::RetryNow() {
  if (retryTimer_) retryTimer_->stop();
  countdown_ = 0;
  progress_.ForgetRemaining();
  if (root_) MergeStagingFolder(*root_);
  if (paused_) progress_.ResumeClock(Now());
  paused_ = false;
  if (client_) client_->SetPaused(false);  // the next connection reads at once
  switch (phase_) {
    case DownloadPhase::LocateServer:
      StartLocate();
      break;
    case DownloadPhase::GameInformation:
      StartGameInformation();
      break;
    case DownloadPhase::Packages:
      StartPackages();
      break;
    default:
      Fail(kRetryFailed);
      break;
  }
}

void DownloadDialog::Fail(const std::string& text) {
  // A countdown still running would only restart a failed phase.
  if (retryTimer_) retryTimer_->stop();
  countdown_ = 0;
  SetText(status_, text);
  SetText(amount_, "");
  SetText(total_, "");
  SetText(time_, "");
  phase_ = DownloadPhase::Failed;
  if (pause_) pause_->setEnabled(false);
}

void DownloadDialog::AddProgress(std::int64_t bytes) {
  const ProgressUpdate update = progress_.Add(bytes, Now());
  if (update.remaining) SetText(time_, *update.remaining);
  if (update.kilobytes) SetText(amount_, *update.kilobytes);
  if (update.percent && bar_) bar_->setValue(*update.percent);
}

void DownloadDialog::TogglePause() {
  if (phase_ != DownloadPhase::GameInformation && phase_ != DownloadPhase::Packages) return;
  paused_ = !paused_;
  if (client_) client_->SetPaused(paused_);
  pause_->setText(paused_ ? "Unpause" : "Pause");
  // A paused download says so, and shows no remaining time while its clock
  // stands still; unpaused, the status the phase had comes back.
  if (paused_) {
    progress_.PauseClock(Now());
    statusBeforePause_ = status_ ? status_->text().toStdString() : std::string();
    SetText(status_, kPaused);
    SetText(time_, "");
  } else {
    progress_.ResumeClock(Now());
    SetText(status_, statusBeforePause_);
  }
}

void DownloadDialog::OnCancelButton() {
  if (asking_ || ended_) return;  // one question at a time
  int answer = answers::kContinue;
  asking_ = true;
  if (phase_ == DownloadPhase::Failed) {
    answer = InstallErrorDialog(window());
  } else {
    const std::int64_t remaining = progress_.remainingSeconds();
    std::string text;
    if (remaining >= 0) text = "You have approximately " + FormatRemaining(remaining) + " remaining.";
    answer = CancelInstallDialog(window(), text);
  }
  asking_ = false;

  if (answer > 0) {
    AbortPackageClient();
    StopExtraction();
    // Without a root nothing was written: there is nothing to merge or delete.
    if (root_ && answer == answers::kResumeLater) {
      MergeStagingFolder(*root_);
    } else if (root_) {
      // "delete any downloaded files": the staging folder goes now, whether
      // or not the install folder is deleted after the dialog.
      root_->DeleteTree(kPatchFolderName);
    }
    ended_ = true;
    End(answer);
    return;
  }
  if (finishWhenAnswered_) {
    Finish(*finishWhenAnswered_);
    return;
  }
  if (phase_ == DownloadPhase::Packages) MoveDefaultButton(cancel_, pause_);
}

void DownloadDialog::Finish(int result) {
  if (asking_) {
    finishWhenAnswered_ = result;
    return;
  }
  ended_ = true;
  End(result);
}

// ---- Files ----

bool DownloadDialog::FinishDownloadInstall() {
  if (!root_) return false;
  MergeStagingFolder(*root_);
  std::vector<Package*> list;
  for (Package& package : packages_) {
    LoadInstalledPackage(*root_, package);
    list.push_back(&package);
  }
  LinkInstalled(list);
  return WritePackageList(*root_, {list.begin(), list.end()});
}

bool DownloadDialog::FinishCdInstall() {
  if (!root_) return false;
  MergeStagingFolder(*root_);
  std::array<Package, kCdPackageNames.size()> packages;
  std::vector<Package*> list;
  for (std::size_t i = 0; i < packages.size(); ++i) {
    packages[i].SetName(std::string(kCdPackageNames[i]));
    LoadInstalledPackage(*root_, packages[i]);
    list.push_back(&packages[i]);
  }
  LinkInstalled(list);
  return WritePackageList(*root_, {list.begin(), list.end()});
}

// ---- Network ----

void DownloadDialog::StartLocator() {
  if (!options_.network) return;
  if (locator_) {
    locator_->Disconnect();
  } else {
    locator_.reset(new (std::nothrow) ServerLocator(locatorServers_, casinoServers_, Installer().brandName, *this));
    if (locator_ && options_.serverTimeout) locator_->SetReplyTimeout(*options_.serverTimeout);
  }
  if (!locator_) {
    Fail(kOutOfMemory);
    return;
  }
  locator_->Start();
}

void DownloadDialog::StartPackageClient() {
  if (!options_.network) return;
  // The locator's work is done; the object lives on with the dialog.
  if (locator_) locator_->Disconnect();
  if (phase_ == DownloadPhase::GameInformation) {
    if (client_) {
      client_->Disconnect();
    } else {
      if (!root_) {
        Fail(kErrorInstalling);  // an install path that is not absolute and normal
        return;
      }
      client_.reset(new (std::nothrow) PackageClient(casinoServers_, packages_, *root_, *this));
      if (client_ && options_.serverTimeout) client_->SetStallTimeout(*options_.serverTimeout);
    }
  } else if (client_) {
    client_->Disconnect();
  }
  if (!client_) {
    Fail(kOutOfMemory);
    return;
  }
  client_->Start();
}

void DownloadDialog::CloseNetwork() {
  if (locator_) locator_->Disconnect();
  if (client_) client_->Disconnect();
}

void DownloadDialog::AbortPackageClient() {
  if (client_) client_->Abort();
}

// ---- Banner ----

void DownloadDialog::BannerTick() {
  bannerIndex_ = (bannerIndex_ + 1) % static_cast<int>(bannerTexts_.size());
  if (banner_) banner_->repaint();
}

void DownloadDialog::PaintBanner(QWidget& area) {
  QPainter painter(&area);
  const int width = area.width();
  const int height = area.height();
  const int x = std::max(0, (width - bitmaps::kBannerWidth) / 2);
  painter.fillRect(0, 0, width, height, Qt::black);
  painter.drawPixmap(x, 0, bannerBitmap_, 0, 0, width, height);
  painter.setPen(Qt::white);
  painter.setBackground(Qt::black);
  painter.setBackgroundMode(Qt::OpaqueMode);
  painter.drawText(QRect(QPoint(x + 3, 105), QPoint(width - x - 3, height)), Qt::TextWordWrap,
                   QString::fromStdString(bannerText()));
}

}  // namespace install
