#pragma once
// A running gateway with the extended file rights switched on, and a session of the client
// library logged in to it as the site's operator; helpers for files in the simulator's
// areas and on the local side.

#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tests/integration/session_site.h"
#include "tobrin/share_class.h"

namespace tevo::gateway::testing {

// Answers questions by a setting and counts progress calls.
class RecordingHost : public client::HeadlessHost {
 public:
  bool answer = false;
  int progressCalls = 0;
  std::vector<std::string> questions;
  std::vector<std::string> messages;
  bool AskYesNo(client::ShareClass&, const char* text, const char*) override {
    questions.emplace_back(text == nullptr ? "" : text);
    return answer;
  }
  void MessageBox(client::ShareClass&, const char* text, const char*) override {
    messages.emplace_back(text == nullptr ? "" : text);
  }
  void ShowProgress(client::ShareClass&, const char*, long long, long long) override { ++progressCalls; }
};

inline std::string ReadFileBytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteFileBytes(const std::filesystem::path& p, const std::string& bytes) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

// n bytes that differ from block to block.
inline std::string RandomBytes(std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(gen());
  return s;
}

inline std::string SetExtFtpRight(SessionSite& site) {
  Program reg(kBinDir + "/tevoreg",
              {"add", "HKLM\\SOFTWARE\\TEVO2000", "/v", "ExtFtpRight", "/t", "REG_SZ", "/d", "1", "/f"},
              site.site().OutDir("tevoreg"));
  if (!reg.started() || !reg.Wait(std::chrono::seconds(30)) || reg.exitCode() != 0)
    return "tevoreg ExtFtpRight failed: " + reg.out() + reg.err();
  return "";
}

class TransferSite {
 public:
  // extFtpRights: the extended file rights switched on (the operator may touch only its
  // mailbox "00000001").
  explicit TransferSite(bool extFtpRights = true)
      : site_(extFtpRights ? std::function<std::string(SessionSite&)>(SetExtFtpRight) : nullptr) {}

  bool ok() const { return site_.ok(); }
  std::string error() const { return site_.error(); }
  SessionSite& site() { return site_; }
  std::filesystem::path home() const { return site_.prefix().driveC() / "Tevo2000"; }
  // A file of an area as every site sees it, and as this site's own copy.
  std::filesystem::path Common(const std::string& area) { return site_.site().simDir() / "files" / area; }
  std::filesystem::path Own(const std::string& area) {
    return site_.site().simDir() / "sites" / "SITE0001" / "files" / area;
  }
  std::filesystem::path Local(const std::string& name) {
    const auto dir = site_.site().OutDir("local");
    return dir / name;
  }

  // A silent session of the operator, logged in, with host as its host; null on failure.
  std::unique_ptr<client::ShareClass> Login(client::SessionHost* host, bool interactive = false) {
    auto s = std::make_unique<client::ShareClass>();
    s->m_bShowMsg = interactive ? 1 : 0;
    s->SetHost(host);
    s->m_strIpAddress = "127.0.0.1";
    s->m_nPort = site_.site().gatePort();
    s->m_strProductId = "TESTPROG";
    s->m_TransIdList.m_nBatchSize = 50;
    if (s->DoLogin("OPER01", site_.operatorPassword().c_str()) != 1) return nullptr;
    return s;
  }

  // Lines of frames.log the central side received for message code "40".
  int CentralRequests() {
    const std::string frames = ReadFileBytes(site_.site().simDir() / "frames.log");
    int n = 0;
    for (std::size_t at = 0; (at = frames.find(" RX type=40 ", at)) != std::string::npos; ++at) ++n;
    return n;
  }

 private:
  SessionSite site_;
};

}  // namespace tevo::gateway::testing
