/*
 * Runs an install or uninstall without windows by giving WinMain steps that answer from the
 * command line. RunUnattended checks the disc folder and the log file, sets up output, signal
 * handling and the message sink, and then lets WinMain call the steps. Each step reports through
 * the shared output and notes failures in one exit code, which is what the caller gets back. The
 * download step runs its own event loop until the session ends, fails or is interrupted.
 */
#include "install/app/UnattendedInstallSteps.h"

#include "install/state/InstallerState.h"
#include "install/app/TerminalDownloadView.h"
#include "install/app/WinMain.h"
#include "install/net/NetConnection.h"
#include "install/platform/DiskSpace.h"
#include "install/platform/Process.h"
#include "install/shell/MessageBox.h"
#include "install/shell/Registration.h"
#include "install/shell/ShellFolders.h"
#include "install/shell/Shortcuts.h"
#include "install/shell/Uninstaller.h"
#include "install/ui/SetupRules.h"
#include "install/ui/TermsDialog.h"

#include <QEventLoop>
#include <QObject>
#include <QTimer>

#include <unistd.h>

#include <optional>

namespace install {

namespace fs = std::filesystem;

UnattendedInstallSteps::UnattendedInstallSteps(const InstallCommand& command, UnattendedOutput& output,
                                               InterruptSignal& interrupt, DownloadSession::Options download)
    : command_(command), output_(output), interrupt_(interrupt), download_(std::move(download)) {
  // Locators given on the command line replace those in the passed options; without them the
  // options stay as they came.
  if (command_.locators) download_.locators = *command_.locators;
  if (command_.cdFolder) {
    // The extraction worker finds the archives in "packages" beside the
    // installer's own folder, so the installer is taken to lie one level
    // below the disc folder.
    download_.runningFromCdRom = [] { return true; };
    // For --cd /mnt/disc this gives /mnt/disc/setup/install, so the archives are looked for in
    // /mnt/disc/packages. Only the path is used here to point at the disc; the absolute form keeps
    // it valid if the working directory changes.
    download_.unzip.installerPath = fs::absolute(*command_.cdFolder) / "setup" / "install";
  }
}

UnattendedInstallSteps::~UnattendedInstallSteps() = default;

void UnattendedInstallSteps::SetExitCode(int code) {
  // Later failures are often consequences of the first, so a code other than kDone is not
  // overwritten.
  if (exitCode_ == exit_codes::kDone) exitCode_ = code;
}

void UnattendedInstallSteps::RunUninstaller() {
  if (!install::RunUninstaller()) SetExitCode(exit_codes::kFailed);
}

int UnattendedInstallSteps::RunTermsDialog() {
  if (interrupt_.raised()) {
    SetExitCode(exit_codes::kCancelled);
    return 1;
  }
  if (!command_.acceptTerms) {
    output_.Error("A first install needs --accept-terms: read the terms of use and accept them on the command line.");
    SetExitCode(exit_codes::kBadCommand);
    return 1;
  }
  output_.LogOnly("Terms of use, accepted with --accept-terms:\n" + TermsText(Installer().brandName));
  output_.Line("Terms of use accepted (--accept-terms).");
  return 0;
}

int UnattendedInstallSteps::RunWelcomeDialog() {
  // Set before any check, so that the download step knows this is a first install and does not
  // call the choices unused.
  welcomeRan_ = true;
  if (interrupt_.raised()) {
    SetExitCode(exit_codes::kCancelled);
    return 1;
  }
  InstallerState& state = Installer();
  // The customize dialog's choices, checked by its own rules.
  const bool startMenu = command_.noMenu ? false : state.createStartMenuShortcut != 0;
  const std::string menuName = command_.menuName.value_or(state.menuName);
  // The state is written only after the check passes, so refused choices leave the recorded ones
  // as they were.
  const CustomizeChoice choice =
      CheckCustomizeChoice(command_.directory.value_or(state.installPath), startMenu, menuName, HomeFolder());
  if (choice.error) {
    output_.Error(OneLine(*choice.error));
    SetExitCode(exit_codes::kBadCommand);
    return 1;
  }
  state.installPath = choice.directory;
  state.createStartMenuShortcut = startMenu ? 1 : 0;
  // The option can only switch the shortcut off; without it the value already in the state stands.
  if (command_.noDesktop) state.createDesktopShortcut = 0;
  if (startMenu) state.menuName = menuName;

  // The welcome dialog's Install.
  std::optional<std::string> error = NotEnoughSpaceError(state.installPath, FreeDiskSpace);
  // The folder is made only when the space check found nothing, so a full disk leaves no new
  // folder behind.
  if (!error) error = CreateInstallFolder(state);
  if (error) {
    output_.Error(OneLine(*error));
    SetExitCode(exit_codes::kFailed);
    return 1;
  }
  output_.Line("Installing into " + state.installPath);
  return 0;
}

// The qualifier picks the free function; without it the method would call itself without end.
bool UnattendedInstallSteps::InitNetworking() { return install::InitNetworking(); }

void UnattendedInstallSteps::ShutdownNetworking() { install::ShutdownNetworking(); }

int UnattendedInstallSteps::RunDownloadDialog(bool resume) {
  // A resumed or repeated install goes into the recorded folder with the
  // recorded shortcuts, as the windows do; choices given now are said to
  // be unused rather than silently dropped.
  const bool choices = command_.directory || command_.menuName || command_.noMenu || command_.noDesktop;
  if (!welcomeRan_ && choices) {
    output_.Line("--dir, --menu, --no-menu and --no-desktop apply to a first install; this one keeps the recorded "
                 "choices (" + Installer().installPath + ").");
  }
  QEventLoop loop;
  // Pending timer calls die with this object. They refer to locals of this function, so none may
  // run after it returns.
  QObject context;  // owns the deferred calls of this run
  std::optional<int> result;
  DownloadSession* running = nullptr;
  bool interrupted = false;
  const auto resumeLater = [&running] {
    // The session may have ended between the failure and this deferred call, hence both checks.
    if (running && !running->over()) running->Stop(2);
  };
  TerminalDownloadView view(
      output_,
      [&](int finished) {
        result = finished;
        loop.quit();
      },
      // A final failure keeps what was fetched, as Resume Later does, so the
      // next run resumes; the session is stopped once Fail has returned.
      [&] { QTimer::singleShot(0, &context, resumeLater); });
  DownloadSession session(view, resume, download_);
  running = &session;
  const auto interrupt = [&] {
    // A signal that comes after the session has ended must not turn its result into an
    // interruption.
    if (session.over()) return;
    interrupted = true;
    output_.Error("Interrupted: what was fetched stays; run the installer again to resume.");
    session.Stop(2);
  };
  interrupt_.OnRaised(interrupt);
  session.Start();
  // A signal from before OnRaised is not replayed, so the flag is asked once the session can be
  // stopped.
  if (interrupt_.raised()) interrupt();
  // Start may already have delivered the result. The quit made then had no loop to end, and exec
  // would wait for another one.
  if (!result) loop.exec();
  // The handler refers to locals of this function, so it is removed before they go.
  interrupt_.OnRaised({});
  session.Close();
  running = nullptr;

  // A final error outranks an interruption: a signal that arrives after the error was shown still
  // gives kFailed.
  if (!view.failure().empty()) {
    SetExitCode(exit_codes::kFailed);
  } else if (interrupted) {
    SetExitCode(exit_codes::kInterrupted);
  }
  // A loop that ended without a result counts as Resume Later.
  return result.value_or(2);
}

void UnattendedInstallSteps::CreateShortcuts() { install::CreateShortcuts(); }

void UnattendedInstallSteps::RegisterInstallation(std::uint8_t installed) {
  install::RegisterInstallation(installed);
}

void UnattendedInstallSteps::StartClient(const std::filesystem::path& client) {
  // Not starting the client is the normal outcome here and leaves the exit code alone.
  if (!command_.startClient) {
    output_.Line(Installer().brandName + " is installed in " + Installer().installPath +
                 " (the client is started with --start-client).");
    return;
  }
  if (StartProgram(client)) {
    output_.Line("Started " + client.string());
  } else {
    output_.Error("Could not start " + client.string());
    SetExitCode(exit_codes::kFailed);
  }
}

void UnattendedInstallSteps::ShowError(std::string_view text, std::string_view) {
  output_.Error(OneLine(text));
  SetExitCode(exit_codes::kFailed);
}

int RunUnattended(const InstallCommand& command, DownloadSession::Options download) {
  UnattendedOutput output(stderr, ::isatty(STDERR_FILENO) == 1, command.quiet);
  // A disc folder that is not there is a mistyped command line, not a disc
  // with nothing on it.
  std::error_code error;
  // Checked before the log is opened, so a mistyped folder creates no log file. An uninstall
  // ignores --cd, and the error_code form reports a failed lookup as false instead of throwing.
  if (command.cdFolder && !command.uninstall && !fs::is_directory(*command.cdFolder, error)) {
    output.Error("--cd: no folder " + *command.cdFolder);
    return exit_codes::kBadCommand;
  }
  if (command.logFile && !output.OpenLog(*command.logFile)) {
    output.Error("Could not open the log file " + *command.logFile);
    return exit_codes::kBadCommand;
  }
  output.LogOnly(command.uninstall ? "Unattended uninstall" : "Unattended install");
  InterruptSignal interrupt;
  // The steps keep references to the command, the output and the signal object, so all three must
  // outlive them.
  UnattendedInstallSteps steps(command, output, interrupt, std::move(download));
  // Every message box becomes a line; the only question, the uninstaller's,
  // is what -u with --unattended already answered.
  SetMessageSink([&output](std::string_view text, std::string_view, MessageIcon icon, MessageButtons buttons) {
    if (buttons == MessageButtons::YesNo) {
      output.Line(OneLine(text) + " Yes");
      return MessageAnswer::Yes;
    }
    if (icon == MessageIcon::Error) {
      output.Error(OneLine(text));
    } else {
      output.Line(OneLine(text));
    }
    // Cancel answers a retry question, since nobody is there to end a series of retries.
    return buttons == MessageButtons::RetryCancel ? MessageAnswer::Cancel : MessageAnswer::Ok;
  });
  WinMain(command.uninstall ? "-u" : "", steps);
  // The sink refers to the local output, so it is removed before this function returns.
  SetMessageSink({});
  output.LogOnly("Exit code " + std::to_string(steps.exitCode()));
  return steps.exitCode();
}

}  // namespace install
