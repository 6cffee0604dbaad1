#pragma once
// nginx as the business-hall server of a test site: HTTPS on a loopback port with a
// certificate of the simulator's authority, client certificates of that authority
// required, serving a folder; and the site's (and the central copy's) "gateaddr.conf"
// pointed at it.

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "tests/integration/session_site.h"

namespace tevo::gateway::testing {

// nginx serving www over HTTPS on 127.0.0.1:port, asking for client certificates of ca.
class Nginx {
 public:
  Nginx(std::filesystem::path dir, std::uint16_t port, std::filesystem::path www, std::filesystem::path ca)
      : dir_(std::move(dir)), port_(port), www_(std::move(www)), ca_(std::move(ca)) {}
  ~Nginx() { Stop(); }
  void Stop() {
    if (!proc_) return;
    proc_->Signal(SIGQUIT);
    if (!proc_->Wait(std::chrono::seconds(10))) proc_->Signal(SIGKILL);
    proc_->Wait(std::chrono::seconds(5));
    proc_.reset();
  }
  // Writes the configuration with this certificate and (re)starts nginx.
  bool Serve(const std::filesystem::path& cert, const std::filesystem::path& key) {
    std::filesystem::create_directories(dir_ / "tmp");
    std::ofstream conf(dir_ / "nginx.conf", std::ios::trunc);
    if (::geteuid() == 0) conf << "user root;\n";
    conf << "daemon off;\nworker_processes 1;\npid " << (dir_ / "nginx.pid").string() << ";\nerror_log "
         << (dir_ / "error.log").string() << " info;\nevents { worker_connections 1024; }\nhttp {\n  access_log "
         << (dir_ / "access.log").string() << ";\n  client_body_temp_path " << (dir_ / "tmp").string()
         << ";\n  proxy_temp_path " << (dir_ / "tmp").string() << ";\n  fastcgi_temp_path " << (dir_ / "tmp").string()
         << ";\n  uwsgi_temp_path " << (dir_ / "tmp").string() << ";\n  scgi_temp_path " << (dir_ / "tmp").string()
         << ";\n  server {\n    listen 127.0.0.1:" << port_ << " ssl;\n    ssl_certificate " << cert.string()
         << ";\n    ssl_certificate_key " << key.string() << ";\n    ssl_client_certificate " << ca_.string()
         << ";\n    ssl_verify_client on;\n    root " << www_.string()
         << ";\n    location = /hello { default_type text/plain; return 200 \"business hall $ssl_client_s_dn\\n\"; }\n"
         << "  }\n}\n";
    conf.close();
    // A new certificate: nginx is started again, so no old worker serves the old one.
    Stop();
    proc_ = std::make_unique<Program>("/usr/sbin/nginx",
                                      std::vector<std::string>{"-p", dir_.string(), "-c", (dir_ / "nginx.conf").string(),
                                                               "-e", (dir_ / "error.log").string()},
                                      dir_);
    return WaitFor([&] { return Listening(port_); }, std::chrono::seconds(20));
  }
  std::string accessLog() const { return ReadAll(dir_ / "access.log"); }

 private:
  std::filesystem::path dir_;
  std::uint16_t port_;
  std::filesystem::path www_, ca_;
  std::unique_ptr<Program> proc_;
};


// Starts nginx with the main server's certificate and makes it the site's business-hall
// server. "" or what went wrong.
inline std::string MakeNginxTheBusinessHall(SessionSite& s, Nginx& nginx, std::uint16_t port) {
  const std::filesystem::path sim = s.site().simDir();
  if (!nginx.Serve(sim / "servers" / "HALVIK0001" / "server.pem", sim / "servers" / "HALVIK0001" / "server.key"))
    return "nginx did not start";
  const std::regex hall(R"(Wsyytclient=127\.0\.0\.1/\d+/)");
  for (const std::filesystem::path& f : {s.prefix().driveC() / "Tevo2000" / "Public" / "Config" / "gateaddr.conf",
                                         sim / "files" / "FASTER_FTP" / "public" / "Config" / "gateaddr.conf"}) {
    const std::string text = std::regex_replace(ReadAll(f), hall, "Wsyytclient=127.0.0.1/" + std::to_string(port) + "/");
    std::ofstream(f, std::ios::binary | std::ios::trunc) << text;
  }
  return "";
}

}  // namespace tevo::gateway::testing
