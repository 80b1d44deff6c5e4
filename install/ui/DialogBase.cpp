#include "install/ui/DialogBase.h"

#include "install/state/InstallerState.h"
#include "install/resources/Icons.h"
#include "install/resources/StringTable.h"

#include <QDialog>
#include <QEventLoop>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>

namespace install {

// The window of a DialogBase: Escape and the close box reach the dialog's
// OnCancel instead of closing the window.
class DialogBase::Window : public QDialog {
 public:
  Window(DialogBase& dialog, QWidget* owner) : QDialog(owner), dialog_(dialog) {}
  void reject() override { dialog_.OnCancel(); }
  // accept() and done() from a control or from Qt end the dialog through
  // End, so Run returns their result and a modeless loop stops too.
  void done(int result) override { dialog_.End(result); }
  // What End calls to close the window.
  void Close(int result) { QDialog::done(result); }

 private:
  DialogBase& dialog_;  // the dialog object this window belongs to
};

DialogBase::DialogBase(QWidget* owner, bool modal) : owner_(owner), modal_(modal) {}

DialogBase::~DialogBase() { DestroyWindow(); }

QDialog* DialogBase::window() const { return window_.data(); }

bool DialogBase::CreateControls(QDialog&) { return true; }
void DialogBase::OnInitDialog() {}
void DialogBase::OnDestroy() {}
void DialogBase::OnCancel() {}

bool DialogBase::BuildWindow() {
  DestroyWindow();
  auto* window = new Window(*this, owner_);
  window_ = window;
  if (!CreateControls(*window)) {
    delete window;
    return false;
  }
  QRect area;
  if (owner_) {
    area = owner_->window()->frameGeometry();
  } else if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    area = screen->geometry();
  }
  window->move(CentredPosition(area, window->size()));
  OnInitDialog();
  return true;
}

int DialogBase::Run() {
  if (modal_) {
    if (!BuildWindow()) return -1;
    if (!ended_) window_->exec();
    DestroyWindow();
    return result_;
  }
  if (!window_ && !BuildWindow()) return 0;
  if (!window_) return 0;
  if (!window_->isVisible() && !ended_) window_->show();
  if (!ended_) {
    QEventLoop loop;
    loop_ = &loop;
    loop.exec();
    loop_ = nullptr;
  }
  return result_;
}

void DialogBase::End(int result) {
  result_ = result;
  ended_ = true;
  if (window_) window_->Close(result);
  if (loop_) loop_->exit(result);
}

void DialogBase::DestroyWindow() {
  if (!window_) return;
  OnDestroy();
  delete window_.data();
  window_ = nullptr;
}

void DialogBase::SetIcons() {
  if (window_) window_->setWindowIcon(LoadIcon(icons::kInstaller));
}

void DialogBase::PrefixCaption() {
  if (!window_) return;
  const std::string caption = PrefixedCaption(LoadString(strings::kCaptionPrefix), Installer().brandName,
                                              window_->windowTitle().toStdString());
  window_->setWindowTitle(QString::fromStdString(caption));
}

void DialogBase::MoveDefaultButton(QPushButton* from, QPushButton* to) {
  if (from) from->setDefault(false);
  if (to) {
    to->setDefault(true);
    // Qt makes a focused push button the default one, so the focus goes too:
    // otherwise the old button would take the default back when it gets it.
    to->setFocus();
  }
}

QPoint CentredPosition(const QRect& owner, const QSize& dialog) {
  // >> on a negative difference rounds down, as the shift of the original does.
  return {owner.left() + ((owner.width() - dialog.width()) >> 1),
          owner.top() + ((owner.height() - dialog.height()) >> 1)};
}

namespace {

// The first `count` characters of UTF-8 text, never cutting one in two.
std::string_view FirstCharacters(std::string_view text, std::size_t count) {
  std::size_t end = 0;
  for (std::size_t characters = 0; end < text.size(); ++end) {
    const bool starts = (static_cast<unsigned char>(text[end]) & 0xC0) != 0x80;
    if (starts && characters++ == count) break;
  }
  return text.substr(0, end);
}

}  // namespace

std::string PrefixedCaption(std::optional<std::string_view> prefix, std::string_view brand,
                            std::string_view caption) {
  std::string_view chosen = prefix ? FirstCharacters(*prefix, 254) : std::string_view();
  if (chosen.empty() || chosen == " ") chosen = brand;
  return std::string(chosen) + ' ' + std::string(FirstCharacters(caption, 62));
}

}  // namespace install
