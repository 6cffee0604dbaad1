// Tarnel: the gateway administrator's desktop program.
//   Tarnel                                      the program
//   Tarnel --screenshots DIR --user SITE        logs in with the password read from
//                                               standard input and saves its windows as PNG
//   Tarnel --version, Tarnel --help             without a display
#include <QApplication>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "manager/tarnel/connection.h"
#include "manager/tarnel/main_frame.h"
#include "manager/tarnel/screenshots.h"
#include "tobrin/desktop_host.h"

int main(int argc, char** argv) {
  // Answered before the QApplication exists, so that they need no display.
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("Tarnel %s\n", TEVO_VERSION);
    return 0;
  }
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs("usage: Tarnel [Qt options]\n"
               "       Tarnel --screenshots DIR --user SITE   (password on standard input)\n"
               "       Tarnel --version\n"
               "The TEVO gateway administrator's desktop program: logs in as the site\n"
               "administrator to the gateway of the registry in $TEVO_PREFIX.\n",
               stdout);
    return 0;
  }
  QApplication app(argc, argv);
  QCoreApplication::setOrganizationName("Local AppWizard-Generated Applications");
  QCoreApplication::setApplicationName("Tarnel");

  std::string shotsDir, user;
  for (int i = 1; i + 1 < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--screenshots") shotsDir = argv[++i];
    else if (a == "--user") user = argv[++i];
  }

  tevo::client::DesktopSessionHost host;
  tevo::client::SetDesktopHost(&host);
  tevo::manager::Connection connection;
  tevo::manager::MainFrame frame(connection);
  int rc = 0;
  if (!shotsDir.empty()) {
    std::string password;
    std::getline(std::cin, password);
    connection.session.m_bShowMsg = 0;  // nothing may wait for a click
    rc = tevo::manager::RunScreenshots(connection, frame, shotsDir, user, password);
  } else {
    frame.show();
    // Certificate check and login once the window is up.
    QMetaObject::invokeMethod(&frame, [&frame] { frame.CheckAndLogin(); }, Qt::QueuedConnection);
    rc = QApplication::exec();
  }
  tevo::client::SetDesktopHost(nullptr);
  return rc;
}
