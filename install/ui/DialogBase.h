#pragma once

#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>

#include <optional>
#include <string>
#include <string_view>

class QDialog;
class QEventLoop;
class QPushButton;
class QWidget;

namespace install {

// The base of every installer dialog. A dialog object is made by its caller
// around one Run(): Run builds the window, centres it over its owner (or the
// screen), calls OnInitDialog, shows it and waits until End(result) is
// called; Run then returns that result. A modal dialog runs QDialog::exec and
// its window is destroyed (OnDestroy) before Run returns. A modeless dialog
// (the download dialog) runs its own event loop, which End quits; its window
// lives until DestroyWindow or the object's destruction.
//
// Only End ends a dialog: Escape and the close box call OnCancel, which
// does nothing unless the dialog overrides it, and the window's accept() and
// done() go through End. An End before Run, or while the window is being
// built, makes Run return that result without waiting.
class DialogBase {
 public:
  // `owner` is the window the dialog is centred over and stays above, or null.
  explicit DialogBase(QWidget* owner, bool modal = true);
  virtual ~DialogBase();

  DialogBase(const DialogBase&) = delete;
  DialogBase& operator=(const DialogBase&) = delete;

  // Shows the dialog and returns what End received. -1 when a modal dialog's
  // window cannot be built; 0 when a modeless dialog has no window.
  virtual int Run();

  // Ends the dialog with `result`: hides the window, stores the result and
  // ends Run's wait (at once when Run is waiting, or as soon as it starts).
  void End(int result);

  // The result: -1 until End is called.
  int result() const { return result_; }
  bool modal() const { return modal_; }

  // The dialog's window; null until Run builds it and again once it is
  // destroyed.
  QDialog* window() const;

 protected:
  // Builds the dialog's controls into `window` (its template) and sets its
  // size and caption. False when the window cannot be built. The base leaves
  // the window empty.
  virtual bool CreateControls(QDialog& window);

  // Called once the window is built and centred, before it is shown.
  virtual void OnInitDialog();

  // Called while the window is being destroyed.
  virtual void OnDestroy();

  // Escape or the close box. The base does nothing.
  virtual void OnCancel();

  // Sets icon 101 as the window's icon.
  void SetIcons();

  // Puts string-table entry 30, or the brand name when that entry is empty
  // or one blank, and a blank in front of the caption.
  void PrefixCaption();

  // Makes `to` the default button in place of `from`, and gives it the
  // focus; a null button is skipped.
  static void MoveDefaultButton(QPushButton* from, QPushButton* to);

  // Destroys the window (calling OnDestroy) if it exists. A derived modeless
  // dialog whose OnDestroy matters calls this from its own destructor, since
  // the base destructor can reach only the base OnDestroy.
  void DestroyWindow();

 private:
  class Window;
  friend class Window;

  bool BuildWindow();

  QWidget* owner_;                 // centred over and kept above; may be null
  const bool modal_;               // false only for the download dialog
  QPointer<Window> window_;        // owned; QPointer since an owner's death takes it along
  int result_ = -1;                // what End received
  bool ended_ = false;             // End was called; Run does not wait
  QEventLoop* loop_ = nullptr;     // the modeless loop while it runs
};

// Where a dialog of `dialog` size goes to be centred over `owner`: each
// halving rounds down (an arithmetic shift), and a dialog larger than its
// owner gets a negative offset from the owner's corner.
QPoint CentredPosition(const QRect& owner, const QSize& dialog);

// The caption PrefixCaption makes: `prefix` (string-table entry 30, cut to
// 254 characters) or, when it is missing, empty or one blank, `brand`; then a
// blank and `caption` cut to 62 characters.
std::string PrefixedCaption(std::optional<std::string_view> prefix, std::string_view brand,
                            std::string_view caption);

}  // namespace install
