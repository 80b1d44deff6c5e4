#include "velora/web/WebAddress.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

namespace velora {
namespace {

// Each case gets a settings folder of its own.
class WebAddressTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(config_.isValid());
    qputenv("XDG_CONFIG_HOME", config_.path().toUtf8());
  }
  QString SettingsFile() const { return config_.filePath("velora/velora.conf"); }

  // The command line as the program's main() reads it.
  static std::optional<QString> Apply(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.addOption(WebBaseOption());
    if (!parser.parse(arguments)) return parser.errorText();
    return ApplyWebBaseOption(parser);
  }

  QTemporaryDir config_;
};

TEST_F(WebAddressTest, DefaultUntilSomethingIsKept) {
  EXPECT_EQ(SettingsFilePath(), SettingsFile());
  EXPECT_EQ(WebBase(), DefaultWebBase());
  EXPECT_TRUE(NormalizeWebBase(DefaultWebBase()).has_value());
}

TEST_F(WebAddressTest, AcceptsHttpAndHttpsWithAHostOnly) {
  const struct {
    const char* text;
    const char* base;  // nullptr: refused
  } cases[] = {
      {"http://127.0.0.1:8765", "http://127.0.0.1:8765"},
      {"https://Scores.Example.org/", "https://scores.example.org"},
      {"  https://example.org:8443/games//  ", "https://example.org:8443/games"},
      {"HTTP://example.org", "http://example.org"},
      {"ftp://example.org", nullptr},
      {"file:///etc/passwd", nullptr},
      {"javascript:alert(1)", nullptr},
      {"example.org", nullptr},
      {"http://", nullptr},
      {"http://user:secret@example.org", nullptr},
      {"http://example.org/?next=1", nullptr},
      {"http://example.org/#top", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    const std::optional<QString> base = NormalizeWebBase(c.text);
    if (c.base) {
      EXPECT_EQ(base.value_or("(refused)"), c.base) << c.text;
    } else {
      EXPECT_FALSE(base.has_value()) << c.text << " gave " << base->toStdString();
    }
  }
}

TEST_F(WebAddressTest, CommandLineKeepsTheAddressForLaterRuns) {
  EXPECT_EQ(Apply({"velora", "--web-base", "http://127.0.0.1:9000/"}), std::nullopt);
  EXPECT_EQ(WebBase(), "http://127.0.0.1:9000");
  EXPECT_TRUE(QFile::exists(SettingsFile()));
  EXPECT_EQ(WebPageAddress("/velora/highscore.php"), QUrl("http://127.0.0.1:9000/velora/highscore.php"));

  EXPECT_EQ(Apply({"velora", "--web-base=https://scores.example"}), std::nullopt);
  EXPECT_EQ(WebBase(), "https://scores.example");
}

TEST_F(WebAddressTest, WithoutTheOptionNothingIsWritten) {
  EXPECT_EQ(Apply({"velora"}), std::nullopt);
  EXPECT_FALSE(QFile::exists(SettingsFile()));
}

TEST_F(WebAddressTest, BadAddressIsRefusedAndTheSettingStays) {
  ASSERT_EQ(Apply({"velora", "--web-base", "http://127.0.0.1:9000"}), std::nullopt);
  for (const QStringList& arguments : {QStringList{"velora", "--web-base", "file:///tmp/x"},
                                       QStringList{"velora", "--web-base=nonsense"},
                                       QStringList{"velora", "--web-base="}}) {
    const std::optional<QString> message = Apply(arguments);
    ASSERT_TRUE(message.has_value()) << arguments.join(' ').toStdString();
    EXPECT_TRUE(message->contains("--web-base"));
  }
  EXPECT_EQ(WebBase(), "http://127.0.0.1:9000");
}

TEST_F(WebAddressTest, UnusableStoredAddressFallsBackToTheDefault) {
  ASSERT_TRUE(StoreWebBase("gopher://old.example"));
  EXPECT_EQ(WebBase(), DefaultWebBase());
}

}  // namespace
}  // namespace velora
