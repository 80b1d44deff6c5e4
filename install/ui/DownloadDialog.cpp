/*
 * Builds the window of an install run and turns what the DownloadSession reports into label texts,
 * a bar position and button states. The base class calls CreateControls, then OnInitDialog starts
 * the session, which reports back through the Show methods and ends the dialog through Finished.
 * Button clicks go the other way, into the session. The control pointers are null outside the
 * window's life, and most reports check them first. A run that ends while a question is open is
 * held back until the user has answered.
 */
#include "install/ui/DownloadDialog.h"

#include <QDialog>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QStringList>
#include <QTimer>

#include <algorithm>
#include <utility>

#include "install/state/InstallerState.h"
#include "install/resources/BannerBitmap.h"
#include "install/resources/StringTable.h"
#include "install/shell/MessageBox.h"
#include "install/ui/DialogUnits.h"
#include "install/ui/QuestionDialogs.h"

namespace install {
namespace {

namespace ids = download_controls;

constexpr std::size_t kBannerTextLimit = 255;

}  // namespace

// The painted area above the status line: the banner and its text.
class DownloadDialog::BannerArea : public QWidget {
 public:
  // The reference stays valid because this widget is a child of the window, and the dialog's
  // destructor destroys the window before its own members go.
  BannerArea(DownloadDialog& dialog, QWidget* parent) : QWidget(parent), dialog_(dialog) {}

 protected:
  void paintEvent(QPaintEvent*) override { dialog_.PaintBanner(*this); }

 private:
  DownloadDialog& dialog_;  // owns the banner's picture and texts
};

// bannerTurn_ is declared before session_, so it is read from the options before they are moved
// into the session. Swapping the two members would read a moved-from object.
DownloadDialog::DownloadDialog(QWidget* owner, bool resume, Options options)
    : DialogBase(owner, /*modal=*/false),
      bannerTurn_(options.bannerTurn),
      session_(*this, resume, std::move(options)) {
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
  session_.Close();
}

int DownloadDialog::Run() {
  const int result = DialogBase::Run();
  session_.Close();
  return result;
}

bool DownloadDialog::CreateControls(QDialog& window) {
  window.setWindowTitle("Downloading...");
  // The template's 160 units, grown by one status line: a system text
  // keeps its first line and names the file or address and the reason on
  // the second.
  window.setFixedSize(DialogSize(205, 169));
  window.setFont(TemplateFont());

  // The template id becomes the object name, which is how Control finds a widget later.
  const auto label = [&window](int id, QRect area, Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignTop) {
    auto* made = new QLabel(&window);
    made->setObjectName(QString::number(id));
    made->setGeometry(area);
    made->setAlignment(alignment);
    return made;
  };
  status_ = label(ids::kStatus, DialogRect(6, 89, 194, 18));
  bar_ = new QProgressBar(&window);
  bar_->setObjectName(QString::number(ids::kProgress));
  bar_->setGeometry(DialogRect(6, 110, 193, 10));
  bar_->setRange(0, 100);
  bar_->setValue(0);
  bar_->setTextVisible(false);
  amountLabel_ = label(ids::kAmountLabel, DialogRect(6, 123, 42, 8), Qt::AlignLeft | Qt::AlignVCenter);
  amount_ = label(ids::kAmount, DialogRect(57, 123, 41, 8), Qt::AlignRight | Qt::AlignTop);
  total_ = label(ids::kTotal, DialogRect(102, 123, 101, 8));
  timeLabel_ = label(ids::kTimeLabel, DialogRect(6, 133, 59, 9));
  timeLabel_->setText("Remaining time:");
  time_ = label(ids::kTime, DialogRect(75, 133, 117, 9));

  pause_ = new QPushButton("Pause", &window);
  pause_->setObjectName(QString::number(ids::kPause));
  pause_->setGeometry(DialogRect(44, 148, 50, 14));
  cancel_ = new QPushButton("Cancel", &window);
  cancel_->setObjectName(QString::number(ids::kCancel));
  cancel_->setGeometry(DialogRect(110, 148, 50, 14));
  cancel_->setDefault(true);
  QObject::connect(cancel_, &QPushButton::clicked, &window, [this] { OnCancelButton(); });
  // One button serves two purposes: while a retry countdown runs it retries at once, otherwise it
  // pauses or resumes.
  QObject::connect(pause_, &QPushButton::clicked, &window, [this] {
    if (session_.countdown() > 0) {
      RetryNow();
    } else {
      TogglePause();
    }
  });

  // The banner fills the client area's width down to 2 pixels above the
  // status line.
  banner_ = new BannerArea(*this, &window);
  // Needs the window size and the status line's geometry set above. The window is 308 pixels wide
  // and the status line starts at 1161 / 8 = 145, so the banner is 308 by 143.
  banner_->setGeometry(0, 0, window.width(), status_->y() - 2);

  bannerTimer_ = new QTimer(&window);
  bannerTimer_->setInterval(bannerTurn_);
  QObject::connect(bannerTimer_, &QTimer::timeout, &window, [this] { BannerTick(); });
  return true;
}

// The session starts last because its reports go to controls that must already exist. cdMode is
// asked only after Start.
void DownloadDialog::OnInitDialog() {
  bannerTimer_->start();
  SetIcons();
  PrefixCaption();
  session_.Start();
  if (session_.cdMode()) {
    // Centred across the window; its height stays (the window's
    // coordinates here start below the caption bar already).
    pause_->hide();
    // With a 308-pixel window and a 75-pixel button, the left edge moves from 165 to (308 - 75) /
    // 2 = 116.
    cancel_->move((window()->width() - cancel_->width()) / 2, cancel_->y());
  }
}

// The session is shut down while the pointers still lead to live widgets. Clearing them afterwards
// turns later Show calls into no-ops, since the window owns the widgets and takes them with it.
void DownloadDialog::OnDestroy() {
  session_.Destroy();
  if (bannerTimer_) bannerTimer_->stop();
  status_ = nullptr;
  bar_ = nullptr;
  amountLabel_ = amount_ = total_ = timeLabel_ = time_ = nullptr;
  pause_ = cancel_ = nullptr;
  banner_ = nullptr;
  bannerTimer_ = nullptr;
}

void DownloadDialog::OnCancel() { OnCancelButton(); }

QWidget* DownloadDialog::Control(int id) const {
  return window() ? window()->findChild<QWidget*>(QString::number(id)) : nullptr;
}

// A null control fails each cast, so an unknown id or a missing window gives an empty string.
std::string DownloadDialog::ControlText(int id) const {
  QWidget* control = Control(id);
  if (auto* label = qobject_cast<QLabel*>(control)) return label->text().toStdString();
  if (auto* button = qobject_cast<QPushButton*>(control)) return button->text().toStdString();
  if (auto* bar = qobject_cast<QProgressBar*>(control)) return std::to_string(bar->value());
  return {};
}

// ---- What the session shows ----

void DownloadDialog::ShowText(int control, const std::string& text) {
  QLabel* label = nullptr;
  switch (control) {
    case ids::kStatus: label = status_; break;
    case ids::kTime: label = time_; break;
    case ids::kAmount: label = amount_; break;
    case ids::kTotal: label = total_; break;
    case ids::kAmountLabel: label = amountLabel_; break;
    case ids::kTimeLabel: label = timeLabel_; break;
    default: break;
  }
  // Null either for an id that is not listed above or because the window is gone; both are
  // ignored.
  if (!label) return;
  if (label != status_) {
    label->setText(QString::fromStdString(text));
    return;
  }
  // The status line: each line cut in the middle to the line's width, so
  // that a long file name keeps both its folder and its own name; the
  // tooltip holds it all.
  const QString whole = QString::fromStdString(DisplayText(text));
  QStringList lines = whole.split('\n');
  for (QString& line : lines) line = label->fontMetrics().elidedText(line, Qt::ElideMiddle, label->width());
  const QString shown = lines.join('\n');
  label->setText(shown);
  // An empty tooltip clears the one left by an earlier, longer text.
  label->setToolTip(shown == whole ? QString() : whole);
}

void DownloadDialog::ShowPercent(int percent) {
  if (bar_) bar_->setValue(percent);
}

void DownloadDialog::ShowPauseText(const std::string& text) {
  if (pause_) pause_->setText(QString::fromStdString(text));
}

void DownloadDialog::EnablePause(bool enabled) {
  if (pause_) pause_->setEnabled(enabled);
}

void DownloadDialog::MakePauseDefault() { MoveDefaultButton(cancel_, pause_); }

void DownloadDialog::Finished(int result) {
  if (asking_) {
    finishWhenAnswered_ = result;
    return;
  }
  // Set before End so that a further cancel request no longer opens a question.
  ended_ = true;
  End(result);
}

// ---- The question ----

void DownloadDialog::OnCancelButton() {
  if (asking_ || ended_) return;  // one question at a time
  int answer = answers::kContinue;
  asking_ = true;
  if (session_.phase() == DownloadPhase::Failed) {
    answer = InstallErrorDialog(window());
  } else {
    const std::int64_t remaining = session_.progress().remainingSeconds();
    std::string text;
    // A negative value means there is no estimate to show, and the question then appears without a
    // time.
    if (remaining >= 0) text = "You have approximately " + FormatRemaining(remaining) + " remaining.";
    answer = CancelInstallDialog(window(), text);
  }
  // Must be cleared before the answer is applied, or Finished below would only store the result
  // again and the dialog would stay open.
  asking_ = false;

  // A stopping answer wins over a result that arrived while the question was open.
  if (answer > 0) {
    session_.Stop(answer);
    return;
  }
  // Tests whether a result is present, not its value: an install that completed meanwhile left 0,
  // which must still end the dialog.
  if (finishWhenAnswered_) {
    Finished(*finishWhenAnswered_);
    return;
  }
  if (session_.phase() == DownloadPhase::Packages) MoveDefaultButton(cancel_, pause_);
}

// ---- Banner ----

void DownloadDialog::BannerTick() {
  // Wraps from the last text to the first: (3 + 1) % 4 = 0.
  bannerIndex_ = (bannerIndex_ + 1) % static_cast<int>(bannerTexts_.size());
  if (banner_) banner_->repaint();
}

void DownloadDialog::PaintBanner(QWidget& area) {
  QPainter painter(&area);
  const int width = area.width();
  const int height = area.height();
  // Centres the picture. In an area narrower than the bitmap x stays 0 and the right side is cut
  // off.
  const int x = std::max(0, (width - bitmaps::kBannerWidth) / 2);
  painter.fillRect(0, 0, width, height, Qt::black);
  painter.drawPixmap(x, 0, bannerBitmap_, 0, 0, width, height);
  painter.setPen(Qt::white);
  painter.setBackground(Qt::black);
  // Opaque mode fills black behind the letters, so the white text stays readable where it lies
  // over the picture.
  painter.setBackgroundMode(Qt::OpaqueMode);
  painter.drawText(QRect(QPoint(x + 3, 105), QPoint(width - x - 3, height)), Qt::TextWordWrap,
                   QString::fromStdString(bannerText()));
}

}  // namespace install
