// Tarnel: the gateway administrator's desktop program.
#include <QApplication>

#include "manager/tarnel/connection.h"
#include "manager/tarnel/main_frame.h"
#include "tobrin/desktop_host.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QCoreApplication::setOrganizationName("Local AppWizard-Generated Applications");
  QCoreApplication::setApplicationName("Tarnel");

  tevo::client::DesktopSessionHost host;
  tevo::client::SetDesktopHost(&host);
  tevo::manager::Connection connection;
  tevo::manager::MainFrame frame(connection);
  frame.show();
  // Certificate check and login once the window is up.
  QMetaObject::invokeMethod(&frame, [&frame] { frame.CheckAndLogin(); }, Qt::QueuedConnection);
  const int rc = QApplication::exec();
  tevo::client::SetDesktopHost(nullptr);
  return rc;
}
