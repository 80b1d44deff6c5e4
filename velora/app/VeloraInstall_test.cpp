// Installs the build into a fresh prefix, as the README says, and checks that
// the game arrives there as a desktop expects it: both programs, a valid menu
// entry and the icon in the hicolor theme, and no program named "install".

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QImage>
#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

// Runs a program with its arguments (no shell) and gives its exit status;
// what it prints goes to `output`.
int RunProgram(std::vector<std::string> arguments, const fs::path& output) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool IsExecutableFile(const fs::path& path) {
  return fs::is_regular_file(path) && ::access(path.c_str(), X_OK) == 0;
}

TEST(VeloraInstallTest, InstallsTheGameForTheDesktopMenu) {
  QTemporaryDir temporary;
  ASSERT_TRUE(temporary.isValid());
  const fs::path folder = temporary.path().toStdString();
  const fs::path prefix = folder / "prefix";
  const fs::path log = folder / "log.txt";

  ASSERT_EQ(RunProgram({CMAKE_COMMAND, "--install", BUILD_DIR, "--prefix", prefix.string()}, log), 0) << ReadFile(log);

  EXPECT_TRUE(IsExecutableFile(prefix / "bin" / "velora"));
  EXPECT_TRUE(IsExecutableFile(prefix / "bin" / "velora-highscore"));
  // The installer would shadow the system's own `install` on PATH.
  for (const auto& entry : fs::recursive_directory_iterator(prefix)) {
    EXPECT_NE(entry.path().filename(), "install") << entry.path();
  }

  const fs::path entry = prefix / "share" / "applications" / "velora.desktop";
  ASSERT_TRUE(fs::is_regular_file(entry));
  EXPECT_EQ(RunProgram({"desktop-file-validate", entry.string()}, log), 0) << ReadFile(log);
  const std::string text = ReadFile(entry);
  EXPECT_NE(text.find("\nExec=velora\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nIcon=velora\n"), std::string::npos) << text;

  for (const int side : {48, 128, 256}) {
    const std::string size = std::to_string(side) + "x" + std::to_string(side);
    const fs::path icon = prefix / "share" / "icons" / "hicolor" / size / "apps" / "velora.png";
    const QImage image(QString::fromStdString(icon.string()));
    ASSERT_FALSE(image.isNull()) << icon;
    EXPECT_EQ(image.size(), QSize(side, side)) << icon;
    EXPECT_TRUE(image.hasAlphaChannel()) << icon;
  }
}

}  // namespace
