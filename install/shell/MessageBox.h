#pragma once

#include <functional>
#include <string>
#include <string_view>

class QWidget;

namespace install {

// The installer's standard message boxes (MessageBox on Windows): a fixed
// text, a caption, an icon and a set of buttons, shown modally over `owner`
// (or with no owner) until the user answers.

enum class MessageIcon { None, Information, Warning, Error, Question };
enum class MessageButtons { Ok, YesNo, RetryCancel };
enum class MessageAnswer { Ok, Yes, No, Retry, Cancel };

// Shows the box and returns the button pressed. Escape and the close box
// answer No or Cancel (Ok for a box with only OK). The texts keep the
// installer's "\r\n" line ends; they are shown as line breaks.
MessageAnswer ShowMessage(QWidget* owner, std::string_view text, std::string_view caption,
                          MessageIcon icon, MessageButtons buttons = MessageButtons::Ok);

// Where the messages go when no window may be shown (the unattended mode):
// while a sink is set, ShowMessage hands it every message instead of showing
// a box and returns its answer. An empty sink brings the boxes back. Set it
// before any message can come, on the thread that shows them.
using MessageSink = std::function<MessageAnswer(std::string_view text, std::string_view caption, MessageIcon icon,
                                                MessageButtons buttons)>;
void SetMessageSink(MessageSink sink);

// `text` with every "\r\n" turned into the "\n" a Qt widget breaks lines at.
std::string DisplayText(std::string_view text);

}  // namespace install
