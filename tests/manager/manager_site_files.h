#pragma once
// The gateway files a manager test reads, written into a fresh machine prefix: GatePath
// in the registry, a day's transaction log written with the gateway's own database code,
// a signature log, and a site certificate of the software device with a chosen validity
// and issuer.

#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "gateway/central/sig_log.h"
#include "gateway/store/translog.h"
#include "gateway/store/zdb.h"
#include "platform/crypto/x509_tools.h"
#include "platform/path.h"
#include "platform/registry.h"
#include "tests/platform/temp_prefix.h"

namespace tevo::manager::testing {

inline constexpr const char* kGatePath = "c:\\Tevo2000\\";

// One transaction-log record by its interesting fields.
struct LogRow {
  std::string transId, oper, dateTime, msgType = "40", sigFlag = "0", serviceName = "SVC", retCode = "", note1 = "";
};

class ManagerFiles {
 public:
  ManagerFiles() {
    platform::registry::WriteString("SOFTWARE\\TEVO2000", "GatePath", kGatePath);
    std::filesystem::create_directories(platform::NativePath("c:\\Tevo2000\\Log"));
    std::filesystem::create_directories(platform::NativePath("c:\\Tevo2000\\localpub"));
  }

  // Creates the day's log (if needed) and appends the rows.
  bool WriteTransLog(const std::string& day, const std::vector<LogRow>& rows) {
    const std::string name = std::string(kGatePath) + "Log\\" + day + "AppLog";
    gateway::store::CreateTransLog(name);
    gateway::store::ZdbPtr db = gateway::store::ZdbOpen(name);
    if (!db) return false;
    for (const LogRow& r : rows) {
      const std::string rec = Record(r);
      if (gateway::store::ZdbAppend(*db, rec.data(), rec.size()) != 1) return false;
    }
    return gateway::store::ZdbClose(std::move(db)) == 1;
  }

  // A 202-byte record: each field space-padded to its width, then 4 spaces.
  static std::string Record(const LogRow& r) {
    const std::vector<std::string> values = {r.transId, "CT01", "HALVIK", r.serviceName, "01", "SITE0001", r.oper,
                                             "000000010", r.sigFlag, "", r.dateTime, r.msgType, r.retCode, r.note1};
    std::string rec;
    std::size_t i = 0;
    for (const gateway::store::ZdbFieldSpec& f : gateway::store::TransLogFields()) {
      std::string v = values[i++];
      v.resize(static_cast<std::size_t>(f.width), ' ');
      rec += v;
    }
    return rec + "    ";
  }

  // Appends one signed message (bytes) to the day's signature log.
  void AppendSig(const std::string& day, const std::string& time, const std::string& transId,
                 const std::string& bytes) {
    const auto data = platform::NativePath(std::string(kGatePath) + "Log\\" + day + "SigData.dat");
    const auto index = platform::NativePath(std::string(kGatePath) + "Log\\" + day + "SigIndex.dat");
    std::error_code ec;
    const long long offset = std::filesystem::exists(data) ? static_cast<long long>(std::filesystem::file_size(data, ec)) : 0;
    std::ofstream(data, std::ios::binary | std::ios::app) << bytes;
    gateway::SigIndexRecord rec{time, transId, 7, offset, static_cast<long long>(bytes.size())};
    char raw[gateway::kSigIndexRecordLen];
    gateway::FormatSigIndexRecord(rec, raw);
    std::ofstream(index, std::ios::binary | std::ios::app).write(raw, sizeof raw);
  }

  // cdip.conf naming the device, and a site certificate valid until notAfter from an
  // authority whose organisation name is issuerOrg.
  bool WriteCert(std::time_t notAfter, const std::string& issuerOrg, const std::string& device = "soft") {
    std::ofstream(platform::NativePath("c:\\Tevo2000\\localpub\\cdip.conf")) << "[Default]\ndevice=" << device << "\n";
    std::filesystem::create_directories(platform::NativePath("c:\\Tevo2000\\SSL\\" + device));
    crypto::PrivateKey caKey = crypto::x509::MakeKeyPair();
    const std::time_t now = std::time(nullptr);
    crypto::Certificate ca = crypto::x509::MakeAuthority(caKey, issuerOrg, "Root", now - 400 * 86400, notAfter + 86400, 1);
    crypto::x509::CertRequest req;
    req.commonName = "SITE0001";
    req.organization = "Site";
    req.orgUnit = "remark";
    req.notBefore = now - 365 * 86400;
    req.notAfter = notAfter;
    req.serial = 0x0102;
    crypto::PrivateKey key = crypto::x509::MakeKeyPair();
    crypto::Certificate cert = crypto::x509::Issue(req, key.Public(), ca, caKey);
    return crypto::x509::WriteDer(cert, "c:\\Tevo2000\\SSL\\" + device + "\\signcert.der");
  }

 private:
  tevo::testing::TempPrefix prefix_;
};

inline std::string Day(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y%m%d", &tm);
  return buf;
}

}  // namespace tevo::manager::testing
