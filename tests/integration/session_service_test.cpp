// A service program's session: its login "E8" with a service right, the single-server
// session to the server of its service, a signed request of the central side verified and
// delivered to it, and its signed reply arriving at the central side with a signature that
// verifies.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "gateway/store/record_tables.h"
#include "tests/integration/session_site.h"

namespace tevo::gateway {
namespace {
using namespace std::chrono_literals;
using testing::Pad;
using testing::ReadAll;
using testing::SessionSite;
using testing::WaitFor;

// The operator's service right for the service program's service (RightKind 'S'), added
// to the installed operator-right table under the PIN.
std::string AddServiceRight(SessionSite& site) {
  store::TableFiles files;
  files.gatePath = "c:\\Tevo2000\\";
  const std::string pin = site.site().options().pin;
  store::UserRightTable rights;
  if (store::LoadUserRightTable(rights, pin, files) < 0) return "cannot load the operator rights";
  store::USERRIGHTTABLE r{};
  std::snprintf(r.UserId, sizeof r.UserId, "%s", "GROUP01");
  std::snprintf(r.OperatorId, sizeof r.OperatorId, "%s", "OPER01");
  std::snprintf(r.ServiceDomain, sizeof r.ServiceDomain, "%-16s", testing::kServiceDomain);
  std::snprintf(r.ServiceName, sizeof r.ServiceName, "%-16s", testing::kServiceName);
  std::snprintf(r.ServiceType, sizeof r.ServiceType, "%s", "**");
  std::snprintf(r.RightAttr, sizeof r.RightAttr, "%s", "000");
  r.RightKind = 'S';
  rights.AddHead(r);
  if (store::SaveUserRightTable(rights, pin, files) <= 0) return "cannot save the operator rights";
  return "";
}

TEST(SessionServiceTest, ServiceProgramGetsVerifiedRequestsAndItsRepliesAreSigned) {
  SessionSite site(AddServiceRight);
  ASSERT_TRUE(site.ok()) << site.error();
  auto service = site.Connect();
  ASSERT_TRUE(service->SendLogin("OPER01", site.operatorPassword(), "E8", "SVCPDT01", "1.00.00",
                                 testing::kServiceDomain, testing::kServiceName));
  auto login = service->Receive(20s);
  ASSERT_TRUE(login.has_value());
  ASSERT_EQ(login->type(), "E9");
  ASSERT_EQ(login->loginReply().Status, 'S') << login->loginReply().Message;
  EXPECT_EQ(login->loginReply().UserKind, 3);

  // A signed request of the central side to the service program.
  ASSERT_TRUE(WaitFor([&] { return site.Control("push HALVIK0001 40 SVCREQ 01 sign=1 data=hello").substr(0, 2) == "ok"; },
                      10s));
  auto request = service->Receive(20s);
  ASSERT_TRUE(request.has_value());
  ASSERT_EQ(request->type(), "40");
  EXPECT_EQ(request->body.size(), 128u + 5 + 128) << "delivered with its signature";
  EXPECT_EQ(request->body.substr(128, 5), "hello");

  // The service program's reply, to be signed by the gateway.
  const std::string head = request->body.substr(2, 126);
  const std::string data = "answer";
  char size[10];
  std::snprintf(size, sizeof size, "%09zu", data.size());
  const std::string reply = "41" + head.substr(0, 60) + "0000" + size + "1" + Pad("", 52) + data;
  ASSERT_TRUE(service->Send(reply));
  EXPECT_TRUE(WaitFor([&] { return ReadAll(site.site().simDir() / "halvik.log").find("signature ok") != std::string::npos; },
                      20s))
      << ReadAll(site.site().simDir() / "halvik.log");
  EXPECT_EQ(ReadAll(site.site().simDir() / "halvik.log").find("signature bad"), std::string::npos);
}

}  // namespace
}  // namespace tevo::gateway
