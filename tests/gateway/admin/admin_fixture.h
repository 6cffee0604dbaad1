/*
 * Builds an AdminContext whose exchange, rights and save callbacks end in the fixture's own
 * members, so a management service runs without a central side. A test fills the tables and sets
 * the answer codes, takes a context from Ctx, passes it a body made by OperBody, GroupBody or
 * FileBody, then inspects calls and groupRightSaves. The callbacks read those members at call
 * time, so an answer can be changed between two requests on one context.
 */
#pragma once
// A site's tables and a scripted central side for the management services: every report
// and relay is recorded, and the central answer is chosen per test.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gateway/admin/admin_context.h"
#include "protocol/admin_records.h"
#include "protocol/comfmt.h"
#include "tests/gateway/admin/rights_fixture.h"

namespace tevo::gateway::admin::testing {

struct CentralCall {
  std::string service, type, body;
};

class AdminFixture : public ::testing::Test {
 protected:
  store::TableSet tables;
  std::vector<CentralCall> calls;
  std::string resultCode = "0000";   // of the 340-byte answer
  std::string headCode = "0000";     // of the answer head
  CentralAnswer::Stage stage = CentralAnswer::Stage::kAnswered;
  std::vector<std::string> yytRights;  // "DOMAIN|NAME|TT|K" of the business hall
  std::string yytQueryData;            // the query answer's data
  int groupRightSaves = 0;

  // An empty group falls back to the code, which suits a group leader: "GRP1" alone gives code and
  // group "GRP1". For an operator in a group, pass both. The callbacks capture this, so the
  // context must not outlive the fixture.
  AdminContext Ctx(UserKind kind, std::string code, std::string group = {}) {
    AdminContext c{Principal{kind, code, group.empty() ? code : group}, tables};
    c.siteCode = "SITE0001";
    c.extFtpRight = true;
    c.exchange = [this](std::string_view service, std::string_view type, std::string_view body) {
      // Copies the three views, since the caller's buffers need not last until the test inspects
      // calls.
      calls.push_back({std::string(service), std::string(type), std::string(body)});
      CentralAnswer a;
      a.stage = stage;
      // headCode does not reach YYTMGR calls: their head is always "0000", and only resultCode or
      // stage can make them fail.
      a.retCode = service.starts_with("YYTMGR") ? "0000" : headCode;
      a.note = "refused here";
      if (service.starts_with("YYTMGR")) {
        // Byte 177 selects the operation, '0' being the query. The body must reach past it,
        // because the index is unchecked.
        if (body[177] == '0') {
          a.data = yytQueryData;
        } else {
          // Rebuilds a 96-byte answer record from the request: 16 bytes, a "1", 35 bytes from
          // offset 178, the 4-byte code and 40 blanks. The code therefore lands at offset 52.
          a.data = std::string(body.substr(0, 16)) + "1" + std::string(body.substr(178, 35));
          a.data += resultCode + std::string(40, ' ');
        }
        return a;
      }
      // Echoes the request before the result: a 296-byte body plus 4 code bytes and 15 + 25
      // message bytes makes the 340-byte answer.
      a.data = std::string(body) + resultCode + "central message" + std::string(25, ' ');
      return a;
    };
    c.isYytRight = [this](const protocol::tagUserRightTable& r) {
      const std::string key = std::string(TrimView(Text(r.ServiceDomain))) + "|" +
                              std::string(TrimView(Text(r.ServiceName))) + "|" +
                              std::string(TrimView(Text(r.ServiceType))) + "|" + r.RightKind;
      for (const std::string& y : yytRights)
        if (y == key) return true;
      return false;
    };
    c.log = [](const std::string&) {};
    c.saveGroupRights = [this] { ++groupRightSaves; };
    return c;
  }

  static std::string_view TrimView(std::string_view s) {
    const auto b = s.find_first_not_of(' ');
    if (b == std::string_view::npos) return {};
    return s.substr(b, s.find_last_not_of(' ') - b + 1);
  }
  // Stops at the first NUL or at N - 1 bytes, so an unterminated field is not overrun. The view
  // points into the record, which must outlive it.
  template <std::size_t N>
  static std::string_view Text(const char (&f)[N]) { return {f, strnlen(f, N - 1)}; }

  static std::vector<unsigned char> Wire(const void* record, std::size_t len, const protocol::struct_comfmt* table) {
    // Starts from blanks, so bytes that Convert leaves alone go out as spaces. len must cover
    // everything the table writes.
    std::vector<unsigned char> w(len, ' ');
    protocol::Convert(w.data(), record, table);
    return w;
  }
  static std::vector<unsigned char> OperBody(const protocol::CliOperRequest& q) {
    return Wire(&q, 225, protocol::comfmt_OperReq);
  }
  static std::vector<unsigned char> GroupBody(const protocol::TevoGroupRequest& q) {
    return Wire(&q, 197, protocol::comfmt_GroupReq);
  }
  // Packs the records back to back, 70 bytes each: three give 210 bytes, and an empty list gives
  // an empty body.
  static std::vector<unsigned char> FileBody(const std::vector<protocol::FTP_RIGHT_TABLE>& rs) {
    std::vector<unsigned char> out;
    for (const auto& r : rs) {
      auto w = Wire(&r, 70, protocol::comfmt_FileRightOut.fields);
      out.insert(out.end(), w.begin(), w.end());
    }
    return out;
  }
  static protocol::RequestHead OperHead(std::string_view type) { return Head("GATE_MANAGER", "OPERATOR_MANAGER", type); }
  static protocol::RequestHead GroupHead(std::string_view type) { return Head("GATE_MANAGER", "GROUP_MANAGER", type); }

};

}  // namespace tevo::gateway::admin::testing
