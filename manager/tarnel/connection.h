#pragma once
// The connection holder: the one session of the manager with the local gateway, on
// "127.0.0.1" and the administration port (the gate port plus 1). It lives as long as
// the program.

#include <string>

#include "tobrin/share_class.h"

namespace tevo::manager {

class Connection {
 public:
  static constexpr int kAdminPort = 8889;
  Connection() { session.m_nPort = kAdminPort; }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  bool loggedIn() const { return session.m_bLogin != 0; }
  // The session's last error text (GBK).
  std::string LastError() const {
    std::string e;
    session.SC_GetLastError(&e);
    return e;
  }
  // Logs in as the site's administrator at 127.0.0.1 on gatePort + 1, whatever the
  // session's own registry settings say. Both texts are left-justified in 8. A login is
  // followed by the upgrade check of the program's version.
  bool Login(const std::string& siteCode, const std::string& password, int gatePort);
  // Reads the program's installed version (that of the session's product id) into
  // version and returns it.
  const std::string& ReadVersion() {
    session.GetVersion(session.m_strProductId, version);
    return version;
  }

  // The program's installed version, read at start-up.
  std::string version = "0.00.00";

  client::ShareClass session;
};

}  // namespace tevo::manager
