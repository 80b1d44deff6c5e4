/*
 * Checks that AfterFirstPaint runs its work once, after the first paint of a shown window or at
 * the deadline of a hidden one. The event loop runs for real, so the tests wait on conditions with
 * generous limits.
 */
#include "velora/app/AfterFirstPaint.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QWidget>

#include "velora/widgets/WidgetTestSupport.h"

namespace {

using namespace std::chrono_literals;

// A window that counts its paints.
class CountingWindow : public QWidget {
 public:
  int paints = 0;

 protected:
  void paintEvent(QPaintEvent*) override { ++paints; }
};

TEST(AfterFirstPaintTest, RunsOnceJustAfterTheFirstPaint) {
  CountingWindow window;
  window.resize(100, 60);
  int runs = 0;
  // No paint count is negative, so -1 marks work that has not run.
  int paints_seen = -1;
  AfterFirstPaint(window, [&] {
    ++runs;
    paints_seen = window.paints;
  });
  QTest::qWait(20);
  EXPECT_EQ(runs, 0) << "ran before the window was even shown";

  window.show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return runs > 0; }, 5000));
  EXPECT_GE(paints_seen, 1) << "the first frame was not painted first";
  // A further paint must not start the work again.
  window.repaint();
  QTest::qWait(20);
  EXPECT_EQ(runs, 1);
}

TEST(AfterFirstPaintTest, AWindowNeverShownStillGetsItsWorkDone) {
  CountingWindow window;
  int runs = 0;
  AfterFirstPaint(window, [&] { ++runs; }, 30ms);
  ASSERT_TRUE(QTest::qWaitFor([&] { return runs > 0; }, 5000));
  // Now the first paint comes after the deadline has already run the work.
  window.show();
  QTest::qWait(50);
  EXPECT_EQ(runs, 1);
}

}  // namespace
