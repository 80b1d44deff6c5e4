#include "install/shell/ShellLink.h"

#include "install/shell/SetupTestSupport.h"

#include <QStandardPaths>
#include <QThread>

#include <gtest/gtest.h>

namespace install {
namespace {

namespace fs = std::filesystem;

TEST(QuotedExecArgument, EscapesWhatTheDesktopEntryRulesReserve) {
  const struct {
    const char* argument;
    const char* quoted;
  } cases[] = {
      {"-u", "\"-u\""},
      {"/home/u/Coralbay/casino.exe", "\"/home/u/Coralbay/casino.exe\""},
      {"/a b/c", "\"/a b/c\""},
      {"/a\"b`c$d\\e", "\"/a\\\"b\\`c\\$d\\\\e\""},
      {"/100%/x", "\"/100%%/x\""},
  };
  for (const auto& c : cases) EXPECT_EQ(QuotedExecArgument(c.argument), c.quoted) << c.argument;
}

TEST(DesktopEntryText, FieldsAndStringEscapes) {
  EXPECT_EQ(DesktopEntryText("Uninstall Coralbay", "Uninstall", "/p q/Install.exe", "-u", "/p q/Coralbay.ico"),
            "[Desktop Entry]\nType=Application\nVersion=1.0\nName=Uninstall Coralbay\nComment=Uninstall\n"
            "Exec=\"/p q/Install.exe\" \"-u\"\nIcon=/p q/Coralbay.ico\nTerminal=false\n");
  // A backslash in a quoted argument is escaped once for the quoting and
  // once more for the string value: four in the file.
  EXPECT_EQ(DesktopEntryText("Coralbay", "Coralbay", "/a\\b/casino.exe", std::nullopt, "/a\\b/x.ico"),
            "[Desktop Entry]\nType=Application\nVersion=1.0\nName=Coralbay\n"
            "Exec=\"/a\\\\\\\\b/casino.exe\"\nIcon=/a\\\\b/x.ico\nTerminal=false\n");
  // Menu entries name their category, so menus that sort by it file them
  // under games; the icon is the theme's by name.
  EXPECT_EQ(DesktopEntryText("Coralbay", "Coralbay", "/p/casino.exe", std::nullopt, "tidewell-coralbay", "Game;"),
            "[Desktop Entry]\nType=Application\nVersion=1.0\nName=Coralbay\n"
            "Exec=\"/p/casino.exe\"\nIcon=tidewell-coralbay\nTerminal=false\nCategories=Game;\n");
}

TEST(CreateShellLink, WritesAnEntryThatValidatesForAwkwardPaths) {
  TestFolder folder;
  const char* directories[] = {"/home/u/Coralbay/", "/home/u/My Games/Coral bay/", "/opt/a\"b`c$d\\e%f/",
                               "/home/u/Caf\xc3\xa9 (new)/", "/ lead/tab\there/"};
  int n = 0;
  for (const char* directory : directories) {
    const fs::path link = folder.path() / ("link" + std::to_string(n++) + ".desktop");
    ASSERT_TRUE(CreateShellLink(directory, "Install.exe", std::string(directory) + "Coralbay.ico", "-u", link, "Uninstall")) << directory;
    EXPECT_EQ(DesktopFileComplaints(link), "") << directory << "\n" << TestFolder::Read(link);
    EXPECT_EQ(fs::status(link).permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
  }
  EXPECT_FALSE(CreateShellLink("/x/", "casino.exe", "x.ico", std::nullopt, folder.path() / "missing/x.desktop", "x"));
}

// A desktop implementation (GLib's, through "gio launch") starts the link's
// program with exactly the path and argument given, however awkward the
// folder's name.
TEST(CreateShellLink, ADesktopStartsTheExactProgramWithItsArgument) {
  if (QStandardPaths::findExecutable("gio").isEmpty()) GTEST_SKIP() << "gio (libglib2.0-bin) is not installed";
  TestFolder folder;
  const std::string directory = (folder.path() / "My \"Games\" $HOME `x` back\\slash").string() + "/";
  const fs::path said = folder.path() / "argv.txt";
  folder.Write(fs::path(directory) / "Install.exe",
               "#!/bin/sh\nfor a in \"$0\" \"$@\"; do printf '%s\\n' \"$a\"; done > \"" + said.string() + ".new\"\n" +
                   "mv \"" + said.string() + ".new\" \"" + said.string() + "\"\n");
  fs::permissions(fs::path(directory) / "Install.exe", fs::perms(0755));
  const fs::path link = folder.path() / "Uninstall Coralbay.desktop";
  ASSERT_TRUE(CreateShellLink(directory, "Install.exe", std::string(directory) + "Coralbay.ico", "-u", link, "Uninstall"));

  QProcess gio;
  gio.setProcessChannelMode(QProcess::MergedChannels);
  gio.start("gio", {"launch", QString::fromStdString(link.string())});
  ASSERT_TRUE(gio.waitForFinished(60'000));
  ASSERT_EQ(gio.exitCode(), 0) << gio.readAll().toStdString();
  // The program runs on its own; wait (bounded) until it has written.
  for (int i = 0; i < 3000 && !fs::exists(said); ++i) QThread::msleep(10);
  EXPECT_EQ(TestFolder::Read(said), directory + "Install.exe\n-u\n");
}

}  // namespace
}  // namespace install
