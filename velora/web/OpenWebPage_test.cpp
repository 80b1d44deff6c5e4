#include "velora/web/OpenWebPage.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>
#include <vector>

#include "velora/web/AboutPas.h"
#include "velora/widgets/WidgetTestSupport.h"

namespace {

// What came up when a page was to be opened: nothing, or the box's parts.
struct Shown {
  bool box = false;
  QString title;
  QString text;
  bool selectable = false;  // the label holding the address can be selected
};

// Runs `act` and reports the modal box it brought up (closing it), if any.
Shown WatchForBox(const std::function<void()>& act) {
  // Shared: the watcher may outlive this call when no box comes up.
  auto shown = std::make_shared<Shown>();
  WhenModal([shown](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    if (box == nullptr) return;
    shown->box = true;
    shown->title = box->windowTitle();
    shown->text = box->text();
    for (const QLabel* label : box->findChildren<QLabel*>()) {
      if (label->text() == box->text()) {
        shown->selectable = label->textInteractionFlags().testFlag(Qt::TextSelectableByMouse);
      }
    }
    box->accept();
  });
  act();
  return *shown;
}

TEST(OpenWebPageTest, WithoutABrowserTheAddressIsShownToCopy) {
  const QUrl page(QStringLiteral("http://127.0.0.1:8765/velora/highscore.php"));
  std::vector<QUrl> tried;
  const Shown shown = WatchForBox([&] {
    velora::OpenWebPage(nullptr, [&](const QUrl& url) {
      tried.push_back(url);
      return false;
    }, page);
  });
  ASSERT_EQ(tried.size(), 1u);
  EXPECT_EQ(tried[0], page);
  ASSERT_TRUE(shown.box);
  EXPECT_EQ(shown.title, "Velora 1.0");
  EXPECT_EQ(shown.text,
            "No web browser could be started. Open this address yourself:\n"
            "http://127.0.0.1:8765/velora/highscore.php");
  EXPECT_TRUE(shown.selectable);
}

TEST(OpenWebPageTest, TheAboutLinkFallsBackToo) {
  QTemporaryDir config;  // the base address from a settings file of this test alone
  ASSERT_TRUE(config.isValid());
  qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
  TFormAbout about;
  about.SetWebPageOpener([](const QUrl&) { return false; });
  about.show();
  const Shown shown =
      WatchForBox([&] { QTest::mouseClick(about.LabelInfo3, Qt::LeftButton, Qt::NoModifier, QPoint(4, 4)); });
  ASSERT_TRUE(shown.box);
  EXPECT_EQ(shown.title, "Velora 1.0");
  EXPECT_TRUE(shown.text.endsWith("\n" + velora::DefaultWebBase() + "/velora/index.php")) << shown.text.toStdString();
  EXPECT_TRUE(about.isVisible());
}

}  // namespace
