#pragma once
// A gateway installation on a fresh machine prefix for the information services: the
// configuration record, files written under GatePath, a site certificate with a chosen
// authority text and validity, and the checks on an "E7" reply packet.

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "gateway/admin/gate_service_reply.h"
#include "gateway/common/gate_config.h"
#include "platform/crypto/x509_tools.h"
#include "platform/path.h"
#include "protocol/msg_head.h"
#include "protocol/packet_header.h"
#include "tests/platform/temp_prefix.h"

namespace tevo::gateway::admin::testing {

inline constexpr char kGatePath[] = "c:\\Tevo2000\\";

// Seconds of a UTC calendar time (noon keeps the local day the same in every zone).
inline std::time_t UtcNoon(int year, int month, int day) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = 12;
  return ::timegm(&t);
}

class GateSite {
 public:
  GateSite() {
    std::memset(&config_, 0, sizeof config_);
    std::strcpy(config_.GatePath, kGatePath);
    config_.NetType = 3;
    std::strcpy(config_.ExtFtpRight, "0");
  }

  GateConfig& config() { return config_; }
  const std::filesystem::path& prefix() const { return prefix_.path(); }

  // Writes a file under GatePath (a Windows-form relative path), creating its folders.
  void WriteFile(std::string_view relative, std::string_view content) {
    const std::filesystem::path native =
        prefix_.driveC() / "Tevo2000" / std::filesystem::path(std::string(relative));
    std::filesystem::create_directories(native.parent_path());
    std::ofstream(native, std::ios::binary) << content;
  }

  // "localpub/cdip.conf" naming the default device.
  void SetDefaultDevice(std::string_view device) {
    WriteFile("localpub/cdip.conf", "[Default]\r\ndevice=" + std::string(device) +
                                        "\r\n\r\n[" + std::string(device) +
                                        "]\r\nPriKeyFromFile=1\r\n");
  }

  // The site certificate "ssl/<device>/signcert.der", issued by an authority whose
  // organisation is authorityText, valid to the given moment.
  bool IssueSiteCertificate(std::string_view device, const std::string& authorityText,
                            std::time_t notAfter) {
    const std::time_t notBefore = UtcNoon(2020, 1, 1);
    const crypto::PrivateKey caKey = crypto::x509::MakeKeyPair();
    const crypto::PrivateKey siteKey = crypto::x509::MakeKeyPair();
    if (!caKey.valid() || !siteKey.valid()) return false;
    const crypto::Certificate ca =
        crypto::x509::MakeAuthority(caKey, authorityText, "Test Root", notBefore, notAfter, 1);
    crypto::x509::CertRequest req;
    req.commonName = "S0000001 Test Site";
    req.organization = "Test Site";
    req.notBefore = notBefore;
    req.notAfter = notAfter;
    req.serial = 2;
    const crypto::Certificate cert = crypto::x509::Issue(req, siteKey.Public(), ca, caKey);
    if (!cert.valid()) return false;
    const std::filesystem::path dir = prefix_.driveC() / "Tevo2000" / "ssl" / std::string(device);
    std::filesystem::create_directories(dir);
    return crypto::x509::WriteDer(cert, (dir / "signcert.der").string());
  }

 private:
  tevo::testing::TempPrefix prefix_;
  GateConfig config_;
};

// The request head of a local service call.
inline protocol::RequestHead LocalHead(std::string_view name, std::string_view type) {
  protocol::RequestHead head{};
  auto fill = [](auto& field, std::string_view value) {
    constexpr std::size_t n = sizeof field - 1;
    std::memset(field, ' ', n);
    std::memcpy(field, value.data(), std::min(value.size(), n));
    field[n] = '\0';
  };
  fill(head.TransId, "TRANS0000000042");
  fill(head.ClientTransId, "0000000017");
  fill(head.ServiceDomain, protocol::service::kGateManager);
  fill(head.ServiceName, name);
  fill(head.ServiceType, type);
  fill(head.UserId, "S0000001");
  fill(head.OperatorId, "OP1");
  fill(head.DataSize, "000000000");
  head.SigFlag = '0';
  fill(head.Note, "");
  return head;
}

inline std::string Text(const std::vector<unsigned char>& bytes) {
  return {bytes.begin(), bytes.end()};
}

// The packet that BuildServiceReply leaves, split into its parts.
struct ReplyPacket {
  protocol::PacketHeader header;
  std::string msgType;
  protocol::ReplyHead head{};
  std::string data;
};

inline ReplyPacket BuildAndSplit(const protocol::RequestHead& request, const ServiceReply& reply) {
  protocol::DiriBuf out;
  ReplyPacket p;
  EXPECT_EQ(BuildServiceReply(out, request, reply), 1);
  const int size = out.GetSize();
  EXPECT_GE(size, protocol::TXB_LEN + protocol::MSGHEAD_LEN);
  if (size < protocol::TXB_LEN + protocol::MSGHEAD_LEN) return p;
  std::string bytes(static_cast<std::size_t>(size), '\0');
  out.DiriToMemcpy(bytes.data(), 0, size);
  const auto* u = reinterpret_cast<const unsigned char*>(bytes.data());
  p.header = protocol::DecodePacketHeader(u);
  p.msgType = bytes.substr(protocol::TXB_LEN, 2);
  p.head = protocol::UnpackReplyHead(u + protocol::TXB_LEN + 2);
  p.data = bytes.substr(protocol::TXB_LEN + protocol::MSGHEAD_LEN);
  return p;
}

}  // namespace tevo::gateway::admin::testing
