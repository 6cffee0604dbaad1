/*
 * Logs the manager's session in to the local gateway, ending any earlier login first, and runs the
 * version check once the gateway has accepted the login.
 */
#include "manager/tarnel/connection.h"

#include "manager/tarnel/qt_text.h"

namespace tevo::manager {

bool Connection::Login(const std::string& siteCode, const std::string& password, int gatePort) {
  if (session.m_bLogin != 0) session.DoLogoff();
  session.m_strIpAddress = "127.0.0.1";
  // A gate port of 8888 gives 8889 here, the value of kAdminPort.
  session.m_nPort = gatePort + 1;
  const std::string user = LeftIn(siteCode, 8);
  std::string pass = LeftIn(password, 8);
  const int r = session.DoLogin(user.c_str(), pass.c_str());
  std::fill(pass.begin(), pass.end(), '\0');
  if (r != 1) return false;
  std::string product = session.m_strProductId;
  session.VersionCtrl(product, version);
  return true;
}

}  // namespace tevo::manager
