#pragma once

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <string>

#include "peers/highscore/HighScorePeer.h"
#include "velora/web/WebAddress.h"

// The fixture of every test that talks to the high-score service: the real
// service peer on 127.0.0.1 with a port of its own, started before each test
// and stopped after it, and the game's settings in a folder of the test's
// own with the web base address pointing at the peer.
class HighScorePeerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.isValid());
    qputenv("XDG_CONFIG_HOME", folder_.filePath("config").toUtf8());
    std::string error;
    ASSERT_TRUE(peer_.Start(&error)) << error;
    ASSERT_TRUE(velora::StoreWebBase(QString::fromStdString(peer_.BaseAddress())));
  }

  // The peer's list page, as "view" opens it.
  QUrl ListPage() const { return QUrl(QString::fromStdString(peer_.BaseAddress()) + "/velora/highscore.php"); }

  QTemporaryDir folder_;                  // settings and saves of this test alone
  highscore_peer::HighScorePeer peer_;    // the service
};
