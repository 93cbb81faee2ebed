// Orlen 2 Editor: opens the editor window, and the state named on the
// command line if there is one, and runs until the window is closed.
#include "editor/frmEditor.h"
#include "orlen2_version.h"
#include "widgets/application_style.h"

#include <QApplication>
#include <QCommandLineParser>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>

namespace {

// The program's name and version, and the command line it takes.
void Describe(QCoreApplication& app, QCommandLineParser& parser) {
  app.setApplicationName(QStringLiteral("Orlen 2 Editor"));
  app.setApplicationVersion(QStringLiteral(ORLEN2_VERSION));
  parser.setApplicationDescription(QStringLiteral("Shows and changes the values of Orlen 2 save states."));
  parser.addHelpOption();
  parser.addVersionOption();
  parser.addPositionalArgument(QStringLiteral("file"), QStringLiteral("A save state to open."),
                               QStringLiteral("[file]"));
  parser.addOption(QCommandLineOption(
      QStringLiteral("retroarch"),
      QStringLiteral("Loads the game running in RetroArch at this address (an IP address and port, such as "
                     "127.0.0.1:55355) instead of a file, and remembers it for File > Connect to RetroArch."),
      QStringLiteral("host:port")));
}

// Whether the command line asks for the help or the version, which are
// answered without a window and so without a display.
bool AsksForHelpOrVersion(int argc, char* argv[]) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--") return false; // what follows are file names
    for (const std::string_view option : {"-h", "--help", "-?", "--help-all", "-v", "--version"})
      if (argument == option) return true;
  }
  return false;
}

// Without a usable display Qt gives up with a fatal message of its own
// (and an abort); say in one line what the program needs instead. Qt's
// other messages while it looks for a display are dropped with it.
void NoDisplayHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type == QtFatalMsg) {
    std::fprintf(stderr, "orlen2-editor: no display: this program needs a desktop (X11 or Wayland)\n");
    std::_Exit(1);
  }
  if (context.category && std::strncmp(context.category, "qt.qpa", 6) == 0) return;
  std::fprintf(stderr, "%s\n", qPrintable(message));
}

} // namespace

int main(int argc, char* argv[]) {
  if (AsksForHelpOrVersion(argc, argv)) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    Describe(app, parser);
    parser.process(app); // prints the answer and ends the program
    return 0;
  }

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
      std::fprintf(stderr, "orlen2-editor: --retroarch takes HOST:PORT, such as 127.0.0.1:55355, and no file\n");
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
    editor.OpenFiles(parser.positionalArguments());
  }
  return QApplication::exec();
}
