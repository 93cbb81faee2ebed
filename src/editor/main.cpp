// Orlen 2 Editor: opens the editor window, and the state named on the
// command line if there is one, and runs until the window is closed.
#include "editor/frmEditor.h"
#include "editor/file_names.h"
#include "orlen2_version.h"
#include "widgets/application_style.h"
#include "platform/windows_system.h"

#include <QApplication>
#include <QCommandLineParser>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace {

#ifdef _WIN32
#define ORLEN2_EDITOR_COMMAND "\"Orlen 2 Editor.exe\""
constexpr bool kWindows = true; // where "/?" asks for the help, as of every program there
#else
#define ORLEN2_EDITOR_COMMAND "orlen2-editor"
constexpr bool kWindows = false;
#endif

// The editor's own options (none of Qt's), as a plain list: on Windows it
// shows in a message box, whose proportional font lines up no columns.
constexpr char kHelp[] = "Usage: " ORLEN2_EDITOR_COMMAND " [FILE]\n"
                         "       " ORLEN2_EDITOR_COMMAND " --retroarch HOST:PORT\n"
                         "\n"
                         "Shows and changes the values of Orlen 2 save states.\n"
                         "\n"
                         "FILE\n"
                         "    A save state to open.\n"
                         "--retroarch HOST:PORT\n"
                         "    Loads the game running in RetroArch at this address (such as\n"
                         "    127.0.0.1:55355) instead of a file, and remembers it for\n"
                         "    File > Connect to RetroArch.\n"
                         "-h, --help"
#ifdef _WIN32
                         ", /?"
#endif
                         "\n"
                         "    Shows this help.\n"
                         "-v, --version\n"
                         "    Shows the version.\n";

// The program's name and version, and the command line it takes.
void Describe(QCoreApplication& app, QCommandLineParser& parser) {
  app.setApplicationName(QStringLiteral("Orlen 2 Editor"));
  app.setApplicationVersion(QStringLiteral(ORLEN2_VERSION));
  parser.addPositionalArgument(QStringLiteral("file"), QString(), QStringLiteral("[file]"));
  parser.addOption(QCommandLineOption(QStringLiteral("retroarch"), QString(), QStringLiteral("host:port")));
}

// The answer to --help or --version, or nothing when the command line asks
// for neither; both are answered without a window and so without a display.
std::optional<std::string> HelpOrVersion(int argc, char* argv[]) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--") break; // what follows are file names
    if (argument == "-h" || argument == "--help" || argument == "-?" || (kWindows && argument == "/?"))
      return std::string(kHelp);
    if (argument == "-v" || argument == "--version") return std::string("Orlen 2 Editor " ORLEN2_VERSION "\n");
  }
  return std::nullopt;
}

// Prints the answer; a Windows program started from Explorer or a command
// prompt has no console to print to, so there it is a message box unless
// the output goes to a file or a pipe.
int Answer(const std::string& text) {
#ifdef _WIN32
  const DWORD kind = GetFileType(GetStdHandle(STD_OUTPUT_HANDLE));
  if (kind != FILE_TYPE_DISK && kind != FILE_TYPE_PIPE) {
    const std::wstring wide = QString::fromStdString(text).trimmed().toStdWString();
    MessageBoxW(nullptr, wide.c_str(), L"Orlen 2 Editor", MB_OK | MB_ICONINFORMATION);
    return 0;
  }
#endif
  return std::fputs(text.c_str(), stdout) >= 0 && std::fflush(stdout) == 0 ? 0 : 1;
}

// Without a usable display Qt gives up with a fatal message of its own
// (and an abort) that blames the installation; say in one line what the
// program needs instead, with the platform's own word of why when it gave
// one ("could not connect to display :7": a display that is set but cannot
// be reached reads otherwise than none at all).
QString& PlatformWhy() {
  static QString why;
  return why;
}
void NoDisplayHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type == QtFatalMsg) {
    const bool named = !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    const QString why = named ? PlatformWhy() : QString();
    std::fprintf(stderr, "orlen2-editor: no display: this program needs a desktop (X11 or Wayland)%s%s\n",
                 why.isEmpty() ? "" : "; ", qPrintable(why));
    std::_Exit(1);
  }
  if (context.category && std::strncmp(context.category, "qt.qpa", 6) == 0) {
    if (PlatformWhy().isEmpty()) PlatformWhy() = message.section('\n', 0, 0).trimmed();
    return;
  }
  std::fprintf(stderr, "%s\n", qPrintable(message));
}

} // namespace

int main(int argc, char* argv[]) {
  if (const std::optional<std::string> answer = HelpOrVersion(argc, argv)) return Answer(*answer);
#ifdef _WIN32
  // Held while the editor runs: the uninstaller looks for it and asks the
  // player to close the editor first, which would keep its files in use.
  const std::unique_ptr<void, decltype(&CloseHandle)> running(CreateMutexW(nullptr, FALSE, L"Orlen2EditorRunning"),
                                                              &CloseHandle);
#endif

  const QtMessageHandler standard = qInstallMessageHandler(NoDisplayHandler);
  QApplication app(argc, argv);
  qInstallMessageHandler(standard);
  // Lets the desktop match the window to its menu entry and icon.
  QGuiApplication::setDesktopFileName(QStringLiteral("org.example.orlen2_editor"));
  QCommandLineParser parser;
  Describe(app, parser);
  parser.process(app);

  std::optional<orlen2::LiveAddress> live;
  if (parser.isSet(QStringLiteral("retroarch"))) {
    live = orlen2::ParseLiveAddress(parser.value(QStringLiteral("retroarch")).toStdString());
    if (!live || !parser.positionalArguments().isEmpty()) {
      std::fprintf(stderr, "orlen2-editor: --retroarch takes HOST:PORT, an IP address (or localhost) and a port "
                           "such as 127.0.0.1:55355 or [::1]:55355, and no file\n");
      return 2;
    }
  }

  orlen2::UseApplicationStyle();
  frmEditor editor;
  editor.CentreOnScreen();
  editor.show();
  // Opened once the window shows, so that a failure's message has its owner.
  if (live) {
    editor.ConnectToRetroArch(*live);
  } else {
    editor.OpenFiles(orlen2::NamesFromArguments(parser.positionalArguments(), argc, argv));
  }
  return QApplication::exec();
}
