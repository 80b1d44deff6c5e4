#include "install/app/DesktopInstallSteps.h"

#include "install/app/WinMain.h"

#include <QApplication>

#include <gtest/gtest.h>

namespace install {
namespace {

// The command line is what is left after Qt took its own options, so
// "install -platform offscreen -u" uninstalls and a Qt option never counts.
TEST(CommandLine, IsTheArgumentsQtLeavesJoinedByBlanks) {
  const struct {
    std::vector<std::string> argv;
    const char* commandLine;
  } cases[] = {
      {{"install"}, ""},
      {{"install", "-platform", "offscreen", "-u"}, "-u"},
      {{"install", "-u", "-platform", "offscreen"}, "-u"},
      {{"install", "--debug", "-x-u"}, "--debug -x-u"},
      {{"install", "-U"}, "-U"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> storage = c.argv;
    std::vector<char*> argv;
    for (auto& argument : storage) argv.push_back(argument.data());
    argv.push_back(nullptr);
    int argc = static_cast<int>(storage.size());
    QApplication application(argc, argv.data());
    EXPECT_EQ(CommandLine(QApplication::arguments()), c.commandLine);
  }
}

}  // namespace
}  // namespace install
