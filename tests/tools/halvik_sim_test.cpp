// halvik-sim as a peer: the real program is started on a fresh directory and spoken to
// over loopback TLS by a small client that frames messages itself.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>
#include <fcntl.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/crypto/keys.h"
#include "platform/crypto/sign.h"

namespace {

namespace fs = std::filesystem;
namespace crypto = tevo::crypto;
using namespace std::chrono_literals;

// Both RunTool and StartSim pass this to execv, which does not search PATH, so it has to be a
// complete path into the build's program directory.
const std::string kSim = std::string(TEVO_BIN_DIR) + "/halvik-sim";
constexpr const char* kSite = "S0000001";
constexpr const char* kPassword = "gatepw01";
// A ceiling for the polling loops (the ready line, the simulator's exit, a text in the log), not a
// fixed delay: each loop ends as soon as it sees what it waits for.
constexpr auto kWait = 20s;

// ---- small helpers ---------------------------------------------------------------

std::string Pad(std::string v, std::size_t w) {
  // The resize cuts as well as pads: Pad("ECHO", 16) gives four letters and twelve blanks, while a
  // value longer than w loses its tail. Every field therefore keeps its width, and the offsets
  // that follow it in a message stay right.
  v.resize(w, ' ');
  return v;
}

std::string Be32(std::uint32_t v) {
  std::string s(4, '\0');
  // The highest byte goes first: 128 becomes 00 00 00 80.
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>(v >> (24 - 8 * i));
  return s;
}

std::uint32_t GetBe32(const std::string& s, std::size_t off) {
  std::uint32_t v = 0;
  // Without the cast a byte of 0x80 or more could be a negative char, whose sign extension would
  // set all the higher bits. The caller must make sure that four bytes exist from off on; nothing
  // here checks it.
  for (int i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(s[off + i]);
  return v;
}

// A file that does not exist gives an empty text rather than an error, so WaitForLog can poll a
// log that has not been created yet.
std::string ReadText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Runs a command line (arguments without blanks), returns its exit status.
int RunTool(const std::vector<std::string>& args) {
  // The child's standard output is thrown away but its error output stays visible, so a failing
  // command can still explain itself in the test log. The parent waits without a time limit.
  pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int devnull = ::open("/dev/null", O_WRONLY);
    dup2(devnull, 1);
    execv(argv[0], argv.data());
    // _exit skips the exit handlers and the flushing of stdio buffers that the child copied from
    // the test program; a plain exit could print pending test output twice.
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // A program ended by a signal gives -1, which no exit status (0 to 255) can equal; 127 means
  // that execv itself failed.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A 288-byte SvrUserInfoRecord with the fields the tests look at.
std::string UserRecord(const std::string& type, const std::string& oper, const std::string& group) {
  // Each replace swaps a field for one of the same width, which keeps the record at 288 bytes.
  // That holds only while type has exactly two characters. The tests that read user lists back
  // take the type at offset 8 and the operator at offset 65, as written here.
  std::string r(288, ' ');
  r.replace(0, 8, Pad(kSite, 8));
  r.replace(8, 2, type);
  r.replace(65, 8, Pad(oper, 8));
  r.replace(73, 8, Pad(group, 8));
  return r;
}

// ---- a framed TLS client -----------------------------------------------------------

struct Frame {
  // pkg counts the bytes that follow the 9-byte frame header and plain the bytes of the message
  // once expanded; for zip '0' the two describe the same bytes. When expansion fails, expanded
  // stays false and message stays empty.
  char zip = '0';
  std::uint32_t pkg = 0, plain = 0;
  std::string wire;     // bytes after the header as received
  std::string message;  // expanded
  bool expanded = false;
};

std::optional<std::string> Expand(char zip, const std::string& wire, std::uint32_t plain) {
  if (zip == '0') return wire;
  std::string out(plain, '\0');
  z_stream z{};
  // In zlib a window value of 15 expects the zlib wrapper, and 31 (15 + 16) the gzip one. So '1'
  // means zlib data, and any mark other than '0' and '1' is read as gzip.
  if (inflateInit2(&z, zip == '1' ? 15 : 31) != Z_OK) return std::nullopt;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(wire.data()));
  z.avail_in = static_cast<uInt>(wire.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  int rc = inflate(&z, Z_FINISH);
  std::size_t n = z.total_out;
  inflateEnd(&z);
  // The output buffer is exactly as long as the header promised. Data that expands to more cannot
  // reach the end of its stream, and data that expands to less leaves n below plain, so both a
  // damaged stream and a wrong length are refused.
  if (rc != Z_STREAM_END || n != plain) return std::nullopt;
  return out;
}

// deflateBound is asked after deflateInit2, when zlib knows the wrapper and level, so one call
// with Z_FINISH has room to finish the stream. The buffer is then cut to what was really produced.
// windowBits takes the same 15 or 31 as in Expand.
std::string Deflate(const std::string& data, int windowBits) {
  z_stream z{};
  deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, static_cast<uLong>(data.size())) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// Owns the TCP socket, the TLS context and the current TLS session. The constructor only makes the
// TCP connection; Handshake must succeed before anything is sent or read, because until then there
// is no session. Handshake may be called again on the same socket, which is how the reset tests
// renew TLS. After a failed TCP connect the constructor stays silent and Handshake returns false.
class TlsClient {
 public:
  // Connects to 127.0.0.1:port presenting the certificate and key of certDir/site.*.
  TlsClient(int port, const fs::path& certDir, const fs::path& caFile) {
    ctx_ = SSL_CTX_new(TLS_client_method());
    SSL_CTX_set_min_proto_version(ctx_, TLS1_2_VERSION);
    SSL_CTX_use_certificate_file(ctx_, (certDir / "site.pem").c_str(), SSL_FILETYPE_PEM);
    SSL_CTX_use_PrivateKey_file(ctx_, (certDir / "site.key").c_str(), SSL_FILETYPE_PEM);
    SSL_CTX_load_verify_locations(ctx_, caFile.c_str(), nullptr);
    // With peer verification on, the handshake fails unless the server's certificate leads to
    // caFile. The authority is a separate argument from certDir so that a test can trust the right
    // root while presenting a certificate of another one.
    SSL_CTX_set_verify(ctx_, SSL_VERIFY_PEER, nullptr);
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    // Bounds each receive to ten seconds, the handshake's receives included, so a silent server
    // fails a test instead of hanging it. A timeout looks the same to callers as a closed
    // connection: ReadExact returns false and Recv gives nullopt.
    timeval tv{10, 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  ~TlsClient() {
    if (ssl_ != nullptr) SSL_free(ssl_);
    if (fd_ >= 0) ::close(fd_);
    SSL_CTX_free(ctx_);
  }

  bool Handshake() {
    if (!connected_) return false;
    if (ssl_ != nullptr) SSL_free(ssl_);  // a reset drops the old session without close_notify
    ssl_ = SSL_new(ctx_);
    // The session only borrows the descriptor. Freeing it for a second handshake therefore leaves
    // the TCP connection open, and the destructor has to close the socket itself.
    SSL_set_fd(ssl_, fd_);
    bool ok = SSL_connect(ssl_) == 1;
    // TLS 1.3 reports a refused client certificate only at the first read.
    ERR_clear_error();
    return ok;
  }

  // The pointer is borrowed from the session: it is valid only after a handshake and dies with the
  // next Handshake call or with the client.
  X509* PeerCert() const { return SSL_get0_peer_certificate(ssl_); }

  // Sends the bytes as they are, without a frame header, which lets tests send frames with damaged
  // contents or plain HTTP. The socket is blocking, so SSL_write either takes the whole text or
  // fails. Empty text is not a case it is meant for.
  bool SendRaw(const std::string& bytes) {
    return SSL_write(ssl_, bytes.data(), static_cast<int>(bytes.size())) ==
           static_cast<int>(bytes.size());
  }
  bool Send(const std::string& message) {
    // The 9-byte header is the wire length, the compression mark and the expanded length. A
    // 128-byte message goes out as 00 00 00 80, the character '0', 00 00 00 80, and then the
    // message.
    return SendRaw(Be32(static_cast<std::uint32_t>(message.size())) + "0" +
                   Be32(static_cast<std::uint32_t>(message.size())) + message);
  }
  bool SendZipped(const std::string& message, char zip) {
    // The choice of wrapper mirrors Expand, '1' for zlib and otherwise gzip. Here the two lengths
    // in the header differ: the first is that of the compressed bytes, the second that of the
    // message.
    std::string wire = Deflate(message, zip == '1' ? 15 : 31);
    return SendRaw(Be32(static_cast<std::uint32_t>(wire.size())) + std::string(1, zip) +
                   Be32(static_cast<std::uint32_t>(message.size())) + wire);
  }

  // Reads n bytes; false on close or error.
  bool ReadExact(std::string& out, std::size_t n) {
    out.assign(n, '\0');
    std::size_t got = 0;
    while (got < n) {
      // One SSL_read returns at most one TLS record, while a frame may span many, hence the loop.
      // On failure the output is cut to the bytes that did arrive, which is what Recv hands on as
      // the partial frame.
      int r = SSL_read(ssl_, out.data() + got, static_cast<int>(n - got));
      if (r <= 0) {
        out.resize(got);
        return false;
      }
      got += static_cast<std::size_t>(r);
    }
    return true;
  }

  // Reads one frame; nullopt when the connection ends first (partial wire kept in *partial).
  std::optional<Frame> Recv(std::string* partial = nullptr) {
    std::string head;
    if (!ReadExact(head, 9)) return std::nullopt;
    Frame f;
    f.pkg = GetBe32(head, 0);
    f.zip = head[4];
    f.plain = GetBe32(head, 5);
    // A length above 64 MiB is not believed: no buffer of that size is made and no body is read.
    // The frame comes back with only its header fields set, and since the bytes after the header
    // stay unread, the connection cannot be used for another Recv.
    if (f.pkg > 64u * 1024 * 1024) {
      if (partial != nullptr) *partial = head;
      return f;  // not read further: the header alone is the point
    }
    if (!ReadExact(f.wire, f.pkg)) {
      if (partial != nullptr) *partial = f.wire;
      return std::nullopt;
    }
    // Data that does not expand still yields a frame, with expanded false. Callers can so tell
    // damaged compression from a connection that ended, for which the result is nullopt.
    auto m = Expand(f.zip, f.wire, f.plain);
    f.expanded = m.has_value();
    if (m) f.message = *m;
    return f;
  }

  // True when something (data or close) arrives within the time.
  bool SomethingArrives(std::chrono::milliseconds within) {
    // Bytes that OpenSSL has already decrypted are invisible to poll, so they are asked for first.
    // The poll itself looks at the raw socket: a close counts as something arriving, and so would
    // a TLS record that carries no message.
    if (ssl_ != nullptr && SSL_pending(ssl_) > 0) return true;
    pollfd p{fd_, POLLIN, 0};
    return ::poll(&p, 1, static_cast<int>(within.count())) > 0;
  }

 private:
  SSL_CTX* ctx_ = nullptr;
  SSL* ssl_ = nullptr;
  int fd_ = -1;
  bool connected_ = false;
};

// ---- message builders --------------------------------------------------------------

std::string Logon(const std::string& certId, const std::string& user, const std::string& pw,
                  const std::string& code = "10", const std::string& domain = "", const std::string& name = "") {
  // The fields add up to the fixed 128 bytes: 2 + 8 + 8 + 8 + 16 + 16 + 70. The user starts at
  // offset 10 and the password at 18. Code "10" is answered by "11"; code "14", used for service
  // sessions, is answered by "15", and there domain and name say which service logs on.
  return code + Pad(certId, 8) + Pad(user, 8) + Pad(pw, 8) + Pad(domain, 16) + Pad(name, 16) +
         Pad("DODI00011.70.00", 70);
}

std::string TransIdRequest(const std::string& userFlag, const std::string& service,
                           const std::string& type, const std::string& count = "0001") {
  // Again 128 bytes: 2 + 8 + 16 + 16 + 2 + 4 + 80. type must have two characters and count four,
  // because neither is padded here and a different width would shift the rest.
  return "22" + Pad(userFlag, 8) + Pad("HALVIK", 16) + Pad(service, 16) + type + count +
         Pad("", 80);
}

std::string RequestHead(const std::string& code, const std::string& transId,
                        const std::string& service, const std::string& type,
                        std::size_t dataSize, char sigFlag, const std::string& user = kSite) {
  // The 9-digit size puts the signature flag at offset 87, where the tests change it, and the head
  // ends at 128. The size counts the data alone, never the signature that may follow it.
  char size[16];
  std::snprintf(size, sizeof size, "%09zu", dataSize);
  return code + Pad(transId, 16) + "1000000001" + Pad("HALVIK", 16) + Pad(service, 16) + type +
         Pad(kSite, 8) + Pad(user, 8) + size + std::string(1, sigFlag) + Pad("", 40);
}

crypto::PrivateKey ReadKey(const fs::path& p) {
  FILE* f = std::fopen(p.c_str(), "rb");
  // A missing or unreadable file leads to a key object around a null pointer instead of a failure
  // here, which is why the fixture asserts valid() before the keys are used.
  EVP_PKEY* k = f != nullptr ? PEM_read_PrivateKey(f, nullptr, nullptr, nullptr) : nullptr;
  if (f != nullptr) std::fclose(f);
  return crypto::PrivateKey(k);
}

crypto::PublicKey CertKey(const fs::path& p) {
  FILE* f = std::fopen(p.c_str(), "rb");
  X509* c = f != nullptr ? PEM_read_X509(f, nullptr, nullptr, nullptr) : nullptr;
  if (f != nullptr) std::fclose(f);
  crypto::Certificate cert(c);
  return cert.PublicKeyOf();
}

// Gives a signature of fixed length, 128 bytes, on which the size checks of the tests rest: a
// signed message is 128 bytes of head, the data and 128 bytes of signature. When signing fails the
// result is empty, so the message built from it is too short rather than wrongly signed.
std::string Sign(const crypto::PrivateKey& key, const std::string& data) {
  unsigned char sig[128];
  int len = sizeof sig;
  if (crypto::ASIP_Sign(crypto::kAlgSign, key, reinterpret_cast<const unsigned char*>(data.data()),
                        static_cast<int>(data.size()), sig, &len) != 1)
    return {};
  return std::string(reinterpret_cast<char*>(sig), 128);
}

// Any answer but 1 counts as not verified, so a library error and a signature that does not match
// look alike to the caller.
bool Verify(const crypto::PublicKey& key, const std::string& data, const std::string& sig) {
  return crypto::ASIP_Verify(crypto::kAlgVerify, key,
                             reinterpret_cast<const unsigned char*>(data.data()),
                             static_cast<int>(data.size()),
                             reinterpret_cast<const unsigned char*>(sig.data()),
                             static_cast<int>(sig.size())) == 1;
}

// Reply-head fields (offsets within the message).
std::string RetCode(const std::string& m) { return m.substr(62, 4); }
// A reply has its own layout: code at 62, size at 66, signature flag at 75, text at 76. A request
// has its size at 78 and its flag at 87, so this helper is only for replies. A size that is not a
// number throws and fails the test.
std::size_t DataSize(const std::string& m) { return std::stoul(m.substr(66, 9)); }

// ---- the fixture: one directory and one running simulator ---------------------------

class HalvikSim : public ::testing::Test {
 protected:
  // Prepares the directory but does not start the simulator: each test calls StartSim itself, so
  // that it can name the faults to start with or change files first.
  void SetUp() override {
    // A refused handshake may leave the client writing to a closed socket.
    signal(SIGPIPE, SIG_IGN);
    // mkdtemp writes the chosen name into its argument, so this has to be a writable array and not
    // a pointer to a literal.
    char tmpl[] = "/tmp/halvik-test-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    fs::create_directories(root_ / "prefix");
    // Set before the first RunTool, since the child programs learn of it only by inheriting the
    // environment.
    setenv("TEVO_PREFIX", (root_ / "prefix").c_str(), 1);
    dir_ = root_ / "sim";
    ASSERT_EQ(RunTool({kSim, "init", dir_.string(), "--servers", "2"}), 0);
    ASSERT_EQ(RunTool({kSim, "site", dir_.string(), kSite, "--password", kPassword}), 0);
    // Three records to begin with: the group GROUP001, its operator OPER0001 and one right of that
    // operator (types 01, 04 and 05). Later tests count on them, for example 3 + 60 = 63 records
    // in the manager test. The stream closes when SetUp returns, so the records are on disk before
    // a test can start the simulator.
    std::ofstream users(SiteDir() / "userinfo.dat", std::ios::binary);
    users << UserRecord("01", "", "GROUP001") << UserRecord("04", "OPER0001", "GROUP001")
          << UserRecord("05", "OPER0001", "GROUP001");
    // Ids for this service must be signed.
    std::string ini = ReadText(dir_ / "halvik.ini");
    auto at = ini.find("[security]\n");
    ASSERT_NE(at, std::string::npos);
    // "[security]\n" is 11 characters long, so the new entry becomes the first line of that
    // section, wherever the section stands in the file.
    ini.insert(at + 11, "SIGNED_SVC/01=1\n");
    std::ofstream(dir_ / "halvik.ini", std::ios::trunc) << ini;
  }

  void TearDown() override {
    // The simulator must be gone before its directory is removed. Stopping twice does no harm, so
    // a test may have called StopSim itself. Removal errors are ignored, and the variable is unset
    // so that the next test does not inherit this path.
    StopSim();
    std::error_code ec;
    fs::remove_all(root_, ec);
    unsetenv("TEVO_PREFIX");
  }

  fs::path SiteDir() const { return dir_ / "sites" / kSite; }
  fs::path Ca() const { return dir_ / "ca" / "root.pem"; }

  // Starts "halvik-sim run --any-port" and waits for its ready line, which names the ports.
  void StartSim(const std::vector<std::string>& faults = {}) {
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlive a test that was killed
      dup2(out[1], 1);
      ::close(out[0]);
      // --any-port lets the system choose free ports, so tests do not collide over fixed ones. The
      // price is that the ports are known only from the ready line read below.
      std::vector<std::string> args{kSim, "run", dir_.string(), "--any-port"};
      for (const auto& f : faults) {
        args.push_back("--fault");
        args.push_back(f);
      }
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    ::close(out[1]);
    std::string line;
    auto deadline = std::chrono::steady_clock::now() + kWait;
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      pollfd p{out[0], POLLIN, 0};
      // Polling in slices of 200 ms keeps the deadline in force when nothing is printed. If the
      // program dies early, its end of the pipe closes, read returns 0 and the loop ends at once;
      // the check for "ready " then fails and shows what was printed.
      if (::poll(&p, 1, 200) <= 0) continue;
      char buf[512];
      ssize_t n = ::read(out[0], buf, sizeof buf);
      if (n <= 0) break;
      line.append(buf, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    ASSERT_EQ(line.rfind("ready ", 0), 0u) << line;
    std::istringstream words(line.substr(6));
    std::string w;
    while (words >> w) {
      auto eq = w.find('=');
      // A word such as HALVIK0001=40001 becomes a name and its port as text; words without '=' are
      // passed over. Assignment replaces an older value, so after a restart the map holds the new
      // ports.
      if (eq != std::string::npos) ports_[w.substr(0, eq)] = w.substr(eq + 1);
    }
    ASSERT_EQ(ports_.count("HALVIK0001"), 1u);
    ASSERT_EQ(ports_.count("HALVIK0002"), 1u);
  }

  void StopSim() {
    if (pid_ <= 0) return;
    // Asks for an orderly end and polls for it; only after kWait is the child killed. A killed
    // child did not exit normally, so the expectation on the exit status fails. TearDown calls
    // this too, so every test that started the simulator also checks that it shuts down with
    // status 0.
    kill(pid_, SIGTERM);
    int status = 0;
    auto deadline = std::chrono::steady_clock::now() + kWait;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        break;
      }
      usleep(20000);  // polling the child's exit, not waiting for a server
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "halvik-sim ended badly";
    // Marks that no child is left, which turns a second call into a no-op and keeps a reused
    // process number from being signalled.
    pid_ = -1;
  }

  // An unknown server name throws, which fails the test at this point instead of connecting to a
  // wrong port.
  int Port(const std::string& id) { return std::stoi(ports_.at(id)); }

  // A command on the control socket; the answer line.
  std::string Control(const std::string& command) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un un{};
    un.sun_family = AF_UNIX;
    // The structure was zeroed and one byte is held back, so the path stays terminated even if
    // strncpy cuts it.
    std::strncpy(un.sun_path, (dir_ / "control.sock").c_str(), sizeof un.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&un), sizeof un) != 0) {
      ::close(fd);
      // Returned as if it were an answer: a test that compares it with "ok ..." then fails with
      // this text in its message.
      return "connect failed";
    }
    std::string line = command + "\n";
    (void)!::write(fd, line.data(), line.size());
    // Each command uses a connection of its own, and its answer is read a byte at a time up to the
    // newline, which is dropped. A close or ten seconds of silence ends the reading too, and what
    // came so far is returned.
    std::string answer;
    char c;
    timeval tv{10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    while (::read(fd, &c, 1) == 1 && c != '\n') answer += c;
    ::close(fd);
    return answer;
  }

  std::unique_ptr<TlsClient> Connect(const std::string& server = "HALVIK0001") {
    auto c = std::make_unique<TlsClient>(Port(server), SiteDir(), Ca());
    // A failed handshake is recorded as a test failure but the client is still returned, because
    // ASSERT cannot be used in a function that returns a value.
    EXPECT_TRUE(c->Handshake());
    return c;
  }

  // Logs on as the site itself; the UserFlag of the reply.
  std::string LogonOk(TlsClient& c) {
    EXPECT_TRUE(c.Send(Logon(kSite, kSite, kPassword)));
    auto f = c.Recv();
    EXPECT_TRUE(f && f->message.size() == 128);
    // Everything below indexes fixed offsets, so a missing or short reply has to leave here. The
    // caller then gets an empty flag.
    if (!f || f->message.size() != 128) return {};
    EXPECT_EQ(f->message.substr(0, 2), "11");
    // Logon replies carry the UserFlag at 35 to 42, the result letter at 65 and a text from 66 on,
    // which is shown when the logon was refused. The flag is needed in each later request for
    // transaction ids.
    EXPECT_EQ(f->message[65], 'S') << f->message.substr(66);
    return f->message.substr(35, 8);
  }

  // One transaction id for service/type; the "23" message.
  std::string GrantId(TlsClient& c, const std::string& flag, const std::string& service,
                      const std::string& type) {
    // Layout of the "23" answer: UserFlag at 2, result code at 10, the 16-character id at 14,
    // security type at 30, count at 31, text from 35. Without an answer the result is empty, and
    // the callers' substr then throws, which fails the test.
    EXPECT_TRUE(c.Send(TransIdRequest(flag, service, type)));
    auto f = c.Recv();
    return f ? f->message : std::string();
  }

  std::string FramesLog() { return ReadText(dir_ / "frames.log"); }

  // Waits until halvik.log holds text (the simulator writes it after the peer saw the
  // effect, so a test polls for it).
  bool WaitForLog(const std::string& text) {
    // Reads the whole log again every 20 ms and looks for the text anywhere in it, so a line
    // written earlier in the same test also satisfies the wait. Choose a text that only the
    // awaited event can write.
    auto deadline = std::chrono::steady_clock::now() + kWait;
    while (std::chrono::steady_clock::now() < deadline) {
      if (ReadText(dir_ / "halvik.log").find(text) != std::string::npos) return true;
      usleep(20000);
    }
    return false;
  }

  fs::path root_, dir_;
  pid_t pid_ = -1;
  std::map<std::string, std::string> ports_;
};

// ---- logon --------------------------------------------------------------------------

TEST_F(HalvikSim, InitWritesTheLayoutTheInstallerReads) {
  for (const char* p : {"halvik.ini", "ca/root.pem", "ca/root.der", "ca/root.key",
                        "ca/serial.txt", "servers/HALVIK0001/server.pem",
                        "servers/HALVIK0001/server.der", "servers/HALVIK0002/server.key",
                        "sites/S0000001/site.ini", "sites/S0000001/site.pem"})
    EXPECT_TRUE(fs::exists(dir_ / p)) << p;
  EXPECT_EQ(fs::status(dir_ / "ca/root.key").permissions() & fs::perms::group_read,
            fs::perms::none);
  std::string ini = ReadText(dir_ / "halvik.ini");
  EXPECT_NE(ini.find("MainServer=HALVIK0001"), std::string::npos);
  EXPECT_NE(ini.find("TransPrefix=1002"), std::string::npos);
  // A second init on the same directory is refused rather than overwriting the authority.
  EXPECT_NE(RunTool({kSim, "init", dir_.string()}), 0);
}

TEST_F(HalvikSim, LogonAcceptedAndFramesLogged) {
  StartSim();
  auto c = Connect();
  ASSERT_TRUE(c->Send(Logon(kSite, "OPER0001", kPassword)));
  auto f = c->Recv();
  ASSERT_TRUE(f);
  const std::string& m = f->message;
  ASSERT_EQ(m.size(), 128u);
  EXPECT_EQ(f->pkg, 128u);
  EXPECT_EQ(m.substr(0, 2), "11");
  EXPECT_EQ(m[65], 'S');
  EXPECT_NE(m.substr(35, 8), std::string(8, ' '));        // UserFlag
  EXPECT_EQ(m.substr(66, 10), "0000000001");              // configuration version
  std::string log = FramesLog();
  // The log shows 16 characters after the message type, here the certificate id and the user. The
  // password begins right after them, at offset 18, so one more character in the head would give
  // part of it away; the last check of this test guards that border.
  EXPECT_NE(log.find("HALVIK0001 c1 RX type=10 zip=0 pkg=128 plain=128 head=S0000001OPER0001"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("HALVIK0001 c1 TX type=11 zip=0 pkg=128 plain=128"), std::string::npos);
  EXPECT_EQ(log.find(kPassword), std::string::npos) << "nothing in the head shows the password";
}

TEST_F(HalvikSim, LogonRefusals) {
  StartSim();
  // Each row changes one field of a logon that would otherwise succeed, so the text in the reply
  // can be blamed on that field alone. The texts are compared as bytes, over exactly the length of
  // the expected one.
  struct Case {
    const char* name;
    std::string request;
    std::string message;
  } cases[] = {
      {"wrong password", Logon(kSite, kSite, "wrongpw1"), "网关口令错误!"},
      {"CertId of another site", Logon("S0000002", kSite, kPassword), "证书与登录请求不符!"},
      {"unknown user", Logon(kSite, "NOBODY01", kPassword), "用户不存在!"},
  };
  for (const auto& k : cases) {
    auto c = Connect();
    ASSERT_TRUE(c->Send(k.request)) << k.name;
    auto f = c->Recv();
    ASSERT_TRUE(f) << k.name;
    EXPECT_EQ(f->message.substr(0, 2), "11") << k.name;
    EXPECT_EQ(f->message[65], 'F') << k.name;
    EXPECT_EQ(f->message.substr(35, 8), std::string(8, ' ')) << k.name;
    EXPECT_EQ(f->message.substr(66, k.message.size()), k.message) << k.name;
    // Refused: the session may not ask for ids.
    EXPECT_EQ(GrantId(*c, "        ", "ECHO", "01").substr(10, 4), "1001") << k.name;
  }
}

TEST_F(HalvikSim, ServiceLogonAndRefusalFault) {
  // A fault names the server it applies to, its kind and its settings. The message setting takes
  // in the blanks up to the end, as the 20 characters compared below show.
  StartSim({"HALVIK0002 refuse-logon status=X count=1 message=closed for the night"});
  {
    auto c = Connect("HALVIK0002");
    ASSERT_TRUE(c->Send(Logon(kSite, kSite, kPassword, "14")));
    auto f = c->Recv();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->message.substr(0, 2), "15");
    EXPECT_EQ(f->message[65], 'X');
    EXPECT_EQ(f->message.substr(66, 20), "closed for the night");
  }
  auto c = Connect("HALVIK0002");  // count=1: the next logon goes through
  ASSERT_TRUE(c->Send(Logon(kSite, kSite, kPassword, "14", "HALVIK", "TEVO_MANAGER")));
  auto f = c->Recv();
  ASSERT_TRUE(f);
  EXPECT_EQ(f->message.substr(0, 2), "15");
  EXPECT_EQ(f->message[65], 'S');
  // The journal names the service the session logged on for.
  EXPECT_TRUE(WaitForLog(" product=DODI00011.70.00 service=HALVIK/TEVO_MANAGER\n"));
}

TEST_F(HalvikSim, ClientCertificateOfAnotherAuthorityIsRefused) {
  fs::path other = root_ / "other";
  ASSERT_EQ(RunTool({kSim, "init", other.string(), "--servers", "1"}), 0);
  ASSERT_EQ(RunTool({kSim, "site", other.string(), kSite}), 0);
  StartSim();
  // The client trusts the real authority but presents a certificate of another one.
  TlsClient c(Port("HALVIK0001"), other / "sites" / kSite, Ca());
  bool up = c.Handshake() && c.Send(Logon(kSite, kSite, kPassword));
  // Where the refusal shows depends on the TLS version: it may fail the handshake, or, under TLS
  // 1.3, come only with the first read after a handshake that looked successful. Both ways are
  // accepted here, and the log line settles that the server refused.
  if (up) {
    EXPECT_FALSE(c.Recv());
  }
  EXPECT_TRUE(WaitForLog("c1 handshake failed"));
}

// ---- reset --------------------------------------------------------------------------

TEST_F(HalvikSim, ResetThenFreshHandshakeKeepsTheLogon) {
  StartSim();
  auto c = Connect();
  std::string flag = LogonOk(*c);
  // A reset is an ordinary 128-byte message, code "20" and 126 filler bytes, sent inside the old
  // TLS session. The answer "21" must be read before the new handshake starts, because it is the
  // last message of the old session.
  ASSERT_TRUE(c->Send("20" + std::string(126, '\0')));
  auto ack = c->Recv();
  ASSERT_TRUE(ack);
  EXPECT_EQ(ack->message.substr(0, 2), "21");
  EXPECT_EQ(ack->message.size(), 128u);
  ASSERT_TRUE(c->Handshake()) << "new TLS session on the same TCP connection";
  // Uses the flag from before the reset. An id granted for it shows that the logon belongs to the
  // connection and outlives the TLS session it was made in.
  std::string reply = GrantId(*c, flag, "ECHO", "01");
  ASSERT_EQ(reply.size(), 128u);
  EXPECT_EQ(reply.substr(10, 4), "0000");
  EXPECT_TRUE(WaitForLog("c1 ssl reset ok"));
}

TEST_F(HalvikSim, MessageBetweenResetAndItsAcknowledgement) {
  StartSim({"* reset-interleave count=1"});
  auto c = Connect();
  std::string flag = LogonOk(*c);
  ASSERT_TRUE(c->Send("20" + std::string(126, '\0')));
  // The first message after the reset request is not the acknowledgement but a "61" with an id of
  // sixteen zeros. A client that took whatever comes first for the acknowledgement would begin its
  // handshake too early.
  auto notice = c->Recv();
  ASSERT_TRUE(notice);
  EXPECT_EQ(notice->message.substr(0, 2), "61");
  EXPECT_EQ(notice->message.substr(2, 16), std::string(16, '0'));
  auto ack = c->Recv();
  ASSERT_TRUE(ack);
  EXPECT_EQ(ack->message.substr(0, 2), "21");
  ASSERT_TRUE(c->Handshake());
  EXPECT_EQ(GrantId(*c, flag, "ECHO", "01").substr(10, 4), "0000");
}

TEST_F(HalvikSim, ResetRefuseFaultEndsTheConnection) {
  StartSim({"* reset-refuse"});
  auto c = Connect();
  LogonOk(*c);
  ASSERT_TRUE(c->Send("20" + std::string(126, '\0')));
  auto ack = c->Recv();
  ASSERT_TRUE(ack);
  EXPECT_EQ(ack->message.substr(0, 2), "21");
  // The acknowledgement was still sent, so the refusal becomes visible only when the new handshake
  // is tried.
  EXPECT_FALSE(c->Handshake());
}

// ---- transaction ids -----------------------------------------------------------------

TEST_F(HalvikSim, TransactionIdsPerServerWithSecurityTypes) {
  StartSim();
  auto c1 = Connect("HALVIK0001");
  auto c2 = Connect("HALVIK0002");
  std::string f1 = LogonOk(*c1), f2 = LogonOk(*c2);
  EXPECT_NE(f1, f2);

  std::string a = GrantId(*c1, f1, "ECHO", "01");
  std::string b = GrantId(*c1, f1, "SIGNED_SVC", "01");
  std::string other = GrantId(*c2, f2, "ECHO", "01");
  ASSERT_EQ(a.size(), 128u);
  EXPECT_EQ(a.substr(0, 2), "23");
  EXPECT_EQ(a.substr(2, 8), f1);
  EXPECT_EQ(a.substr(10, 4), "0000");
  EXPECT_EQ(a.substr(14, 4), "1001");
  EXPECT_EQ(a[30], '0');
  EXPECT_EQ(a.substr(31, 4), "0001");
  EXPECT_EQ(b[30], '1') << "SecurityType from [security]";
  // An id is a 4-digit server prefix and a 12-digit counter. Two services on the same server draw
  // from one counter: after 1001 000000000007 for ECHO the next grant, for another service, is
  // 1001 000000000008.
  EXPECT_EQ(std::stoull(b.substr(18, 12)), std::stoull(a.substr(18, 12)) + 1);
  EXPECT_EQ(other.substr(14, 4), "1002") << "the first 4 characters tell the servers apart";

  // Refusals: another session's UserFlag, a count of zero.
  EXPECT_EQ(GrantId(*c1, f2, "ECHO", "01").substr(10, 4), "1002");
  ASSERT_TRUE(c1->Send(TransIdRequest(f1, "ECHO", "01", "0000")));
  auto z = c1->Recv();
  ASSERT_TRUE(z);
  EXPECT_EQ(z->message.substr(10, 4), "1009");

  // The counter survives a restart.
  c1.reset();
  c2.reset();
  StopSim();
  // The new run gets other ports. StartSim replaces the entries that Connect looks up, so the
  // client below reaches the new process.
  StartSim();
  auto c3 = Connect();
  std::string next = GrantId(*c3, LogonOk(*c3), "ECHO", "01");
  // Only "greater" is asked for, not "one more": numbers may be skipped over a restart, but none
  // may come again.
  EXPECT_GT(std::stoull(next.substr(18, 12)), std::stoull(b.substr(18, 12)));
}

TEST_F(HalvikSim, ConcurrentSessionsGetDistinctIds) {
  StartSim();
  constexpr int kSessions = 8, kIds = 20;
  std::vector<std::vector<std::string>> got(kSessions);
  std::vector<std::thread> threads;
  for (int s = 0; s < kSessions; ++s)
    threads.emplace_back([&, s] {
      // Each thread has its own client and writes only to its own element of got, which was sized
      // beforehand, so no lock is needed. A thread that meets a failure just returns; the count
      // check after the join reports it.
      TlsClient c(Port("HALVIK0001"), SiteDir(), Ca());
      if (!c.Handshake() || !c.Send(Logon(kSite, kSite, kPassword))) return;
      auto l = c.Recv();
      if (!l || l->message.size() != 128) return;
      std::string flag = l->message.substr(35, 8);
      for (int i = 0; i < kIds; ++i) {
        if (!c.Send(TransIdRequest(flag, "ECHO", "01"))) return;
        auto r = c.Recv();
        if (!r || r->message.substr(10, 4) != "0000") return;
        got[s].push_back(r->message.substr(14, 16));
      }
    });
  for (auto& t : threads) t.join();
  std::set<std::string> all;
  for (int s = 0; s < kSessions; ++s) {
    EXPECT_EQ(got[s].size(), static_cast<std::size_t>(kIds)) << "session " << s;
    all.insert(got[s].begin(), got[s].end());
  }
  // 8 sessions of 20 ids must give 160 different ones. The set drops duplicates, so an id granted
  // twice would make it smaller.
  EXPECT_EQ(all.size(), static_cast<std::size_t>(kSessions * kIds));
}

// ---- business requests and signatures ------------------------------------------------

class HalvikBusiness : public HalvikSim {
 protected:
  // Adds a running simulator and one logged-on session with HALVIK0001, and the keys to sign as
  // the site and to check that server's signatures. The session is still open when the inherited
  // TearDown stops the simulator, so these tests also show that it ends properly with a client
  // connected.
  void SetUp() override {
    HalvikSim::SetUp();
    StartSim();
    c_ = Connect();
    flag_ = LogonOk(*c_);
    siteKey_ = ReadKey(SiteDir() / "site.key");
    serverKey_ = CertKey(dir_ / "servers" / "HALVIK0001" / "server.pem");
    ASSERT_TRUE(siteKey_.valid());
    ASSERT_TRUE(serverKey_.valid());
  }
  std::string Id(const std::string& service, const std::string& type = "01") {
    return GrantId(*c_, flag_, service, type).substr(14, 16);
  }
  // A "40" request with data, signed when sign is set.
  std::string Request(const std::string& id, const std::string& service, const std::string& data,
                      bool sign, const std::string& code = "40", const std::string& type = "01") {
    // The signature covers head and data together, so the flag and the size must be in their final
    // state before signing. A test that changes the message afterwards gets a signature that no
    // longer fits.
    std::string m = RequestHead(code, id, service, type, data.size(), sign ? '1' : '0') + data;
    return sign ? m + Sign(siteKey_, m) : m;
  }
  std::unique_ptr<TlsClient> c_;
  std::string flag_;
  crypto::PrivateKey siteKey_;
  crypto::PublicKey serverKey_;
};

TEST_F(HalvikBusiness, SignedRequestGetsASignedReplyVerifiableWithTheServerCertificate) {
  std::string data = "order 42 for 1000 shares";
  ASSERT_TRUE(c_->Send(Request(Id("SIGNED_SVC"), "SIGNED_SVC", data, true)));
  auto f = c_->Recv();
  ASSERT_TRUE(f);
  const std::string& m = f->message;
  ASSERT_GE(m.size(), 128u);
  EXPECT_EQ(m.substr(0, 2), "41");
  EXPECT_EQ(RetCode(m), "0000");
  EXPECT_EQ(m[75], '1');
  ASSERT_EQ(DataSize(m), data.size());
  // With these 24 bytes of data the reply is 128 + 24 + 128 = 280 bytes long.
  ASSERT_EQ(m.size(), 256 + data.size()) << "PkgSize = MSGHEAD_LEN + DataSize + SIG_LEN";
  EXPECT_EQ(m.substr(128, data.size()), data);
  std::string signedPart = m.substr(0, 128 + data.size());
  std::string sig = m.substr(128 + data.size());
  EXPECT_TRUE(Verify(serverKey_, signedPart, sig));
  // The certificate of the TLS session is that server certificate.
  crypto::Certificate peer = crypto::Certificate::Share(c_->PeerCert());
  EXPECT_TRUE(Verify(peer.PublicKeyOf(), signedPart, sig));
  // Offset 130 is the third byte of data. One changed bit there must be enough to make the check
  // fail, which shows that the data is covered and not the head alone.
  signedPart[130] ^= 1;
  EXPECT_FALSE(Verify(serverKey_, signedPart, sig));
}

TEST_F(HalvikBusiness, RequestsThatAreRefused) {
  std::string id = Id("ECHO");
  std::string sid = Id("SIGNED_SVC");
  std::string badSig = Request(id, "ECHO", "abc", true);
  // The message is 128 + 3 + 128 = 259 bytes, so this is byte 159, inside the signature that
  // starts at 131. Head and data stay intact, and the refusal can only come from the signature.
  badSig[badSig.size() - 100] ^= 0x40;
  std::string shortSig = Request(id, "ECHO", "abc", false);
  shortSig[87] = '1';  // claims a signature that is not there
  // The session logged on as the site itself, while this head names OPER0009. A "50" request is
  // answered by "52", as "40" is by "41" and "60" by "61".
  std::string otherOper = RequestHead("50", id, "ECHO", "01", 0, '0', "OPER0009");
  struct Case {
    const char* name;
    std::string request;
    const char* replyCode;
    const char* retCode;
  } cases[] = {
      {"damaged signature", badSig, "41", "1004"},
      {"signature missing", shortSig, "41", "1005"},
      {"unsigned request on a signed id", Request(sid, "SIGNED_SVC", "abc", false), "41", "1008"},
      {"id never granted", Request("1001999999999999", "ECHO", "abc", false), "41", "1003"},
      {"id of the other server", Request("1002000000000001", "ECHO", "abc", false), "41", "1003"},
      {"operator other than the logon's", otherOper, "52", "1007"},
  };
  for (const auto& k : cases) {
    ASSERT_TRUE(c_->Send(k.request)) << k.name;
    auto f = c_->Recv();
    ASSERT_TRUE(f) << k.name;
    EXPECT_EQ(f->message.substr(0, 2), k.replyCode) << k.name;
    EXPECT_EQ(RetCode(f->message), k.retCode) << k.name;
    EXPECT_EQ(f->message[75], '0') << k.name;
    EXPECT_EQ(f->message.size(), 128u) << k.name;
  }
  // The session goes on.
  ASSERT_TRUE(c_->Send(Request(id, "ECHO", "abc", false, "60")));
  auto f = c_->Recv();
  ASSERT_TRUE(f);
  EXPECT_EQ(f->message.substr(0, 2), "61");
  EXPECT_EQ(RetCode(f->message), "0000");
}

TEST_F(HalvikBusiness, IdsCountedOnFromABatchAreAccepted) {
  ASSERT_TRUE(c_->Send(TransIdRequest(flag_, "ECHO", "01", "0003")));
  auto g = c_->Recv();
  ASSERT_TRUE(g);
  ASSERT_EQ(g->message.substr(10, 4), "0000");
  EXPECT_EQ(g->message.substr(31, 4), "0003");
  // The client library makes the rest of a batch by adding 1 as a 16-digit number.
  unsigned long long first = std::stoull(g->message.substr(14, 16));
  auto id = [&](unsigned long long k) {
    char buf[32];
    // The leading zeros are part of the id, so the sum is printed with all 16 digits.
    std::snprintf(buf, sizeof buf, "%016llu", first + k);
    return std::string(buf);
  };
  // Three ids were granted, the first one and the next two: adding 2 gives the last good one and
  // adding 3 the first that was never granted. These are the two sides of the limit.
  for (unsigned long long k : {2ULL, 3ULL}) {
    ASSERT_TRUE(c_->Send(Request(id(k), "ECHO", "x", false)));
    auto f = c_->Recv();
    ASSERT_TRUE(f);
    EXPECT_EQ(RetCode(f->message), k < 3 ? "0000" : "1003") << k;
  }
}

TEST_F(HalvikBusiness, CompressionBothWaysByTheThresholds) {
  // The lengths lie on both sides of each limit: up to 4096 bytes a message goes plain, up to
  // 16384 with zlib, and above that with gzip. They are lengths of the whole message, head
  // included.
  struct Case {
    std::size_t messageLen;
    char sentZip;   // how the request goes
    char replyZip;  // how the echo must come back
  } cases[] = {
      {4096, '0', '0'},
      {4097, '1', '1'},
      {16384, '1', '1'},
      {16385, '2', '2'},
      {300000, '2', '2'},
  };
  for (const auto& k : cases) {
    // The unsigned echo has a 128-byte head too, so request and reply are equally long and one
    // number places both against the limits. A message of 4097 bytes takes 3969 bytes of data.
    std::size_t dataLen = k.messageLen - 128;
    std::string data(dataLen, 'a');
    // Stepping by 7 through 26 letters visits them all before repeating. The data so repeats every
    // 26 bytes and compresses well, and a piece that was lost or moved would still show.
    for (std::size_t i = 0; i < dataLen; ++i) data[i] = static_cast<char>('a' + (i * 7) % 26);
    std::string m = Request(Id("ECHO"), "ECHO", data, false);
    ASSERT_EQ(m.size(), k.messageLen);
    ASSERT_TRUE(k.sentZip == '0' ? c_->Send(m) : c_->SendZipped(m, k.sentZip));
    auto f = c_->Recv();
    ASSERT_TRUE(f) << k.messageLen;
    EXPECT_EQ(f->zip, k.replyZip) << k.messageLen;
    EXPECT_EQ(f->plain, k.messageLen) << k.messageLen;
    if (k.replyZip != '0') {
      EXPECT_LT(f->pkg, f->plain) << k.messageLen;
    }
    ASSERT_TRUE(f->expanded) << k.messageLen;
    EXPECT_EQ(RetCode(f->message), "0000") << k.messageLen;
    EXPECT_EQ(f->message.substr(128), data) << k.messageLen;
  }
}

TEST_F(HalvikBusiness, DataNotWorthCompressingAndLevelZeroGoPlain) {
  std::string noise(300000, '\0');
  std::uint64_t x = 0x9E3779B97F4A7C15ull;
  // A shift-and-xor generator gives bytes with no pattern for the compressor to find, and always
  // the same ones, so the outcome does not vary from run to run.
  for (char& c : noise) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    c = static_cast<char>(x >> 24);
  }
  std::string text(300000, 'a');
  for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + (i * 7) % 26);
  // The order of the rows matters: a zip command stays in force for the rows after it. The first
  // two must therefore run before any command, at the level the simulator starts with. The rows
  // point to the texts to avoid copying them.
  struct Case {
    const char* control;  // before the request, or none
    const std::string* data;
    char replyZip;
  } cases[] = {
      {nullptr, &noise, '0'},  // the sample does not shrink
      {nullptr, &text, '2'},
      {"zip 0", &text, '0'},   // compression switched off
      {"zip 9", &text, '2'},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.control != nullptr ? k.control : "default level");
    if (k.control != nullptr) {
      ASSERT_EQ(Control(k.control), std::string("ok ") + k.control);
    }
    ASSERT_TRUE(c_->Send(Request(Id("ECHO"), "ECHO", *k.data, false)));
    auto f = c_->Recv();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->zip, k.replyZip);
    ASSERT_TRUE(f->expanded);
    EXPECT_EQ(f->message.substr(128), *k.data);
  }
  EXPECT_EQ(Control("zip 10"), "error zip level is 0-9");
}

TEST_F(HalvikBusiness, DamagedCompressedRequestEndsTheConnection) {
  std::string m = Request(Id("ECHO"), "ECHO", std::string(6000, 'x'), false);
  std::string wire = Deflate(m, 15);
  // Cuts the 4-byte checksum that ends zlib data and two bytes before it. The header below states
  // the shortened length, so the frame arrives complete and the failure can only come from
  // expanding it. The log then has ".." for the type, which lies inside the unreadable message.
  wire.resize(wire.size() - 6);
  ASSERT_TRUE(c_->SendRaw(Be32(static_cast<std::uint32_t>(wire.size())) + "1" +
                          Be32(static_cast<std::uint32_t>(m.size())) + wire));
  EXPECT_FALSE(c_->Recv());
  EXPECT_NE(FramesLog().find("RX type=.. zip=1"), std::string::npos);
}

// ---- the central manager service --------------------------------------------------------

TEST_F(HalvikBusiness, ManagerServesVersionUserListsAndDeviceInformation) {
  // "15": site code and the 20-character version of site.ini.
  ASSERT_TRUE(c_->Send(Request(Id("TEVO_MANAGER", "15"), "TEVO_MANAGER", kSite, false, "40", "15")));
  auto v = c_->Recv();
  ASSERT_TRUE(v);
  EXPECT_EQ(RetCode(v->message), "0000");
  EXPECT_EQ(v->message.substr(128), std::string(kSite) + "00000000000000000001");

  // "13": all records of userinfo.dat, in order; 60 more records push it past 16 KiB.
  {
    std::ofstream users(SiteDir() / "userinfo.dat", std::ios::binary | std::ios::app);
    for (int i = 0; i < 60; ++i) users << UserRecord("04", "OP" + std::to_string(1000 + i), "GROUP001");
  }
  std::string expected = ReadText(SiteDir() / "userinfo.dat");
  ASSERT_TRUE(c_->Send(Request(Id("TEVO_MANAGER", "13"), "TEVO_MANAGER", kSite, false, "40", "13")));
  auto u = c_->Recv();
  ASSERT_TRUE(u);
  EXPECT_EQ(u->zip, '2');
  EXPECT_EQ(RetCode(u->message), "0000");
  // The 3 records of the fixture and the 60 added ones. With 63 x 288 = 18144 bytes the reply is
  // over the gzip limit, which explains the '2' above.
  EXPECT_EQ(DataSize(u->message), 63u * 288);
  EXPECT_EQ(u->message.substr(128), expected);

  // "10": the device record is stored and echoed with "0000" and a text.
  std::string dev = Pad(kSite, 8) + Pad("soft", 20) + Pad("device info", 158);
  ASSERT_EQ(dev.size(), 186u);
  ASSERT_TRUE(c_->Send(Request(Id("TEVO_MANAGER", "10"), "TEVO_MANAGER", dev, false, "40", "10")));
  auto d = c_->Recv();
  ASSERT_TRUE(d);
  EXPECT_EQ(RetCode(d->message), "0000");
  // The answer repeats the 186 bytes of the record, then has the 4-character result and 40 bytes
  // for the text.
  ASSERT_EQ(DataSize(d->message), 230u);
  EXPECT_EQ(d->message.substr(128, 186), dev);
  EXPECT_EQ(d->message.substr(128 + 186, 4), "0000");
  EXPECT_EQ(ReadText(SiteDir() / "devinfo.dat"), dev);

  // Another site's code is refused.
  ASSERT_TRUE(
      c_->Send(Request(Id("TEVO_MANAGER", "15"), "TEVO_MANAGER", "S0000002", false, "40", "15")));
  auto bad = c_->Recv();
  ASSERT_TRUE(bad);
  EXPECT_EQ(RetCode(bad->message), "1007");
}

// ---- file areas ------------------------------------------------------------------------

std::string Utf16(const std::string& ascii) {
  // Gives two bytes for each character, the low one first, which is UTF-16 little-endian. It is
  // right for ASCII only.
  std::string s;
  for (char c : ascii) {
    s += c;
    s += '\0';
  }
  return s;
}

// Transfer header and names of a file request.
std::string FtpData(const std::string& first, const std::string& second, std::uint32_t total,
                    std::uint32_t offset, std::uint32_t block) {
  // The transfer header is 14 bytes: two name lengths of one byte each, then total at 2, offset at
  // 6 and block size at 10; the names follow from 14. The lengths count bytes, not characters, so
  // "day.txt" is 14, and a name must stay below 128 characters to fit.
  std::string a = Utf16(first), b = Utf16(second);
  return std::string(1, static_cast<char>(a.size())) + std::string(1, static_cast<char>(b.size())) +
         Be32(total) + Be32(offset) + Be32(block) + a + b;
}

TEST_F(HalvikBusiness, AddressFileComesBlockByBlock) {
  std::string content;
  for (int i = 0; i < 20000; ++i) content += static_cast<char>('0' + i % 10);
  fs::create_directories(dir_ / "files" / "FTP_A_BULLET" / "Config");
  std::ofstream(dir_ / "files" / "FTP_A_BULLET" / "Config" / "address.conf", std::ios::binary)
      << content;
  std::string got;
  std::vector<std::uint32_t> blocks;
  // Three rounds are expected, and the limit of five keeps a server that never sends the closing
  // block from holding the test for ever. Each round asks with a fresh id, starting at the bytes
  // received so far.
  for (int round = 0; round < 5; ++round) {
    std::string id = Id("FTP_A_BULLET", "04");
    auto off = static_cast<std::uint32_t>(got.size());
    ASSERT_TRUE(c_->Send(Request(id, "FTP_A_BULLET", FtpData("Config\\address.conf", "", 0, off, 15360),
                                 false, "40", "04")));
    auto f = c_->Recv();
    ASSERT_TRUE(f);
    ASSERT_EQ(RetCode(f->message), "0000");
    const std::string d = f->message.substr(128);
    ASSERT_GE(d.size(), 14u);
    std::uint32_t n = GetBe32(d, 10);
    EXPECT_EQ(GetBe32(d, 6), off);
    EXPECT_EQ(GetBe32(d, 2), content.size());
    std::size_t names = static_cast<unsigned char>(d[0]) + static_cast<unsigned char>(d[1]);
    ASSERT_EQ(d.size(), 14 + names + n);
    blocks.push_back(n);
    // An empty block marks the end of the file. It is recorded before leaving the loop, so the
    // list below must end in 0: 20000 bytes arrive as 15360, then 4640, then nothing.
    if (n == 0) break;
    got += d.substr(14 + names);
  }
  EXPECT_EQ(blocks, (std::vector<std::uint32_t>{15360, 4640, 0}));
  EXPECT_EQ(got, content);
}

TEST_F(HalvikBusiness, DigestOfTheFirstBytesOfARemoteFile) {
  std::string content = "0123456789abcdefghij";
  fs::create_directories(dir_ / "files" / "FTP_A_QS");
  std::ofstream(dir_ / "files" / "FTP_A_QS" / "set.dbf", std::ios::binary) << content;
  // A block size with all bits set asks for a digest instead of data, here over the first 10 bytes
  // of the file.
  ASSERT_TRUE(c_->Send(Request(Id("FTP_A_QS", "04"), "FTP_A_QS",
                               FtpData("set.dbf", "", 10, 10, 0xFFFFFFFFu), false, "40", "04")));
  auto f = c_->Recv();
  ASSERT_TRUE(f);
  ASSERT_EQ(RetCode(f->message), "0000");
  std::string d = f->message.substr(128);
  // 14 bytes of transfer header, 14 for the name "set.dbf" in UTF-16 and a 16-byte MD5, which
  // therefore starts at 28. The block field of the answer tells how many bytes were digested.
  ASSERT_EQ(d.size(), 14u + 14 + 16);
  EXPECT_EQ(GetBe32(d, 10), 10u);
  unsigned char md[16];
  unsigned int n = 0;
  EVP_Digest(content.data(), 10, md, &n, EVP_md5(), nullptr);
  EXPECT_EQ(d.substr(28), std::string(reinterpret_cast<char*>(md), 16));
}

TEST_F(HalvikBusiness, MailboxListOfAnArea) {
  // Written while the simulator is already running, so this test also needs the file to be read
  // again for the request. The two entries come back in 8-character fields without the comma or
  // the blank.
  std::ofstream(SiteDir() / "site.ini", std::ios::app) << "[mailboxes]\nFTP_A_QS=00000001, 42\n";
  ASSERT_TRUE(c_->Send(Request(Id("FTP_A_QS", "06"), "FTP_A_QS", "", false, "40", "06")));
  auto f = c_->Recv();
  ASSERT_TRUE(f);
  EXPECT_EQ(RetCode(f->message), "0000");
  EXPECT_EQ(f->message.substr(128), "0000000142      ");
  ASSERT_TRUE(c_->Send(Request(Id("FTP_SG", "06"), "FTP_SG", "", false, "40", "06")));
  f = c_->Recv();
  ASSERT_TRUE(f);
  EXPECT_EQ(DataSize(f->message), 0u);
}

TEST_F(HalvikBusiness, FileNamesStayInsideTheirArea) {
  // This file really exists where all three names would lead, two directories above the area. A
  // refusal therefore means that the name was rejected, not that nothing was found.
  std::ofstream(dir_ / "secret.txt") << "not for the gateway";
  fs::create_directories(dir_ / "files" / "FTP_A_QS");
  for (const char* name : {"..\\..\\secret.txt", "../../secret.txt", "a/../../../secret.txt"}) {
    ASSERT_TRUE(c_->Send(Request(Id("FTP_A_QS", "04"), "FTP_A_QS", FtpData(name, "", 0, 0, 100),
                                 false, "40", "04")));
    auto f = c_->Recv();
    ASSERT_TRUE(f) << name;
    EXPECT_EQ(RetCode(f->message), "2002") << name;
    EXPECT_EQ(f->message.find("not for the gateway"), std::string::npos) << name;
  }
}

TEST_F(HalvikBusiness, UploadThenListThenDownload) {
  std::string block = "settlement 2026-12-18";
  // For an upload the first name is empty and the second is the name at the central side; the
  // block itself follows the names. The whole file goes in one block, so total and block size are
  // equal and the offset is 0. The backslash in the name becomes a directory in the site's own
  // area.
  std::string up = FtpData("", "out\\day.txt", static_cast<std::uint32_t>(block.size()), 0,
                           static_cast<std::uint32_t>(block.size())) + block;
  ASSERT_TRUE(c_->Send(Request(Id("FTP_SG", "03"), "FTP_SG", up, false, "40", "03")));
  auto u = c_->Recv();
  ASSERT_TRUE(u);
  ASSERT_EQ(RetCode(u->message), "0000");
  EXPECT_EQ(ReadText(SiteDir() / "files" / "FTP_SG" / "out" / "day.txt"), block);

  ASSERT_TRUE(c_->Send(Request(Id("FTP_SG", "00"), "FTP_SG", FtpData("out\\*.txt", "", 0, 0, 0),
                               false, "40", "00")));
  auto l = c_->Recv();
  ASSERT_TRUE(l);
  ASSERT_EQ(RetCode(l->message), "0000");
  std::string d = l->message.substr(128 + 14 + 2 * 9);
  // An entry is 24 fixed bytes, with the length of the name at 0 and the file size at 4, followed
  // by the name.
  ASSERT_EQ(d.size(), 24u + 14);  // one entry, "day.txt" in UTF-16
  EXPECT_EQ(static_cast<unsigned char>(d[0]), 14);
  EXPECT_EQ(GetBe32(d, 4), block.size());
  EXPECT_EQ(d.substr(24), Utf16("day.txt"));
}

// ---- requests pushed to a service program ------------------------------------------------

TEST_F(HalvikSim, PushedRequestToAServiceSessionAndItsSignedReply) {
  StartSim();
  // Nobody has logged on as a service yet, so there is no session to push to. The logon with code
  // "14" below is what makes one available.
  EXPECT_EQ(Control("push HALVIK0002 40 SVC_ONE 01 sign=1 data=x").rfind("error no service", 0), 0u);
  auto c = Connect("HALVIK0002");
  ASSERT_TRUE(c->Send(Logon(kSite, kSite, kPassword, "14")));
  auto l = c->Recv();
  ASSERT_TRUE(l);
  ASSERT_EQ(l->message[65], 'S');

  std::string answer = Control("push HALVIK0002 40 SVC_ONE 01 sign=1 data=pay 100 to 7");
  ASSERT_EQ(answer.rfind("ok c", 0), 0u) << answer;
  auto r = c->Recv();
  ASSERT_TRUE(r);
  const std::string& m = r->message;
  ASSERT_EQ(m.size(), 256u + 12);
  EXPECT_EQ(m.substr(0, 2), "40");
  EXPECT_EQ(m.substr(2, 4), "1002");
  EXPECT_EQ(m.substr(128, 12), "pay 100 to 7");
  EXPECT_EQ(m[87], '1');
  crypto::PublicKey server = CertKey(dir_ / "servers" / "HALVIK0002" / "server.pem");
  // The signed part is the 128-byte head and the 12 bytes of data. The key is that of HALVIK0002,
  // because the server that pushes the request signs it.
  EXPECT_TRUE(Verify(server, m.substr(0, 140), m.substr(140)));

  // The service program's signed reply is checked; a damaged one is told apart.
  crypto::PrivateKey site = ReadKey(SiteDir() / "site.key");
  // Copying 60 bytes from offset 2 keeps the id and the other fields of the request in place, so
  // the result code falls at 62, the size at 66 and the flag at 75. With the blanks the head ends
  // at 128 and "ok" follows.
  std::string reply = "41" + m.substr(2, 60) + "0000" + "000000002" + "1" + Pad("", 52) + "ok";
  ASSERT_EQ(reply.size(), 130u);
  ASSERT_TRUE(c->Send(reply + Sign(site, reply)));
  EXPECT_TRUE(WaitForLog("service reply 41 " + m.substr(2, 16) + " RETCODE 0000: signature ok"));
  std::string bad = reply + Sign(site, reply);
  // Changes the second byte of data after signing, so the signature is well formed but belongs to
  // another text.
  bad[129] = '!';
  ASSERT_TRUE(c->Send(bad));
  EXPECT_TRUE(WaitForLog(": signature bad"));
}

// ---- the fast file server -----------------------------------------------------------------

// A plain TCP client of the fast file server.
class PlainClient {
 public:
  // Uses the same frames as TlsClient, without TLS. A failed connect is only remembered, and then
  // makes every Send return false.
  explicit PlainClient(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    timeval tv{10, 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    ok_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  ~PlainClient() { ::close(fd_); }
  bool Send(const std::string& m) {
    std::string f = Be32(static_cast<std::uint32_t>(m.size())) + "0" +
                    Be32(static_cast<std::uint32_t>(m.size())) + m;
    // MSG_NOSIGNAL turns a send to a closed connection into an error instead of a signal that
    // would end the test program.
    return ok_ && ::send(fd_, f.data(), f.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(f.size());
  }
  std::optional<Frame> Recv() {
    std::string head, wire;
    if (!Read(head, 9)) return std::nullopt;
    Frame f;
    f.pkg = GetBe32(head, 0);
    f.zip = head[4];
    f.plain = GetBe32(head, 5);
    if (!Read(wire, f.pkg)) return std::nullopt;
    auto m = Expand(f.zip, wire, f.plain);
    // Unlike the TLS client, this one gives nullopt for data that does not expand, so callers need
    // not look at the frame's expanded field, which is never set here.
    if (!m) return std::nullopt;
    f.message = *m;
    return f;
  }

 private:
  bool Read(std::string& out, std::size_t n) {
    out.assign(n, '\0');
    std::size_t got = 0;
    while (got < n) {
      ssize_t r = ::recv(fd_, out.data() + got, n - got, 0);
      if (r <= 0) return false;
      got += static_cast<std::size_t>(r);
    }
    return true;
  }
  int fd_ = -1;
  bool ok_ = false;
};

std::string FastLogon(const std::string& password, const std::vector<std::string>& keys) {
  char n[16];
  std::snprintf(n, sizeof n, "%09zu", keys.size() * 16);
  // The fields make 128 bytes again, the last of them a zero byte. The 9 digits give the length of
  // the key list that follows, 16 bytes for each name: three keys give 000000048.
  std::string m = "80" + Pad(kSite, 8) + Pad(kSite, 8) + Pad(password, 8) + Pad("", 32) +
                  "ZUDE0001" + Pad("", 7) + "4" + n + Pad("", 44) + std::string(1, '\0');
  for (const auto& k : keys) m += Pad(k, 16);
  return m;
}

TEST_F(HalvikSim, FastFileServerGivesVersionsAndPushesTheFile) {
  StartSim();
  ASSERT_EQ(ports_.count("HALVIK0001_FastFtp"), 1u);
  int port = std::stoi(ports_["HALVIK0001_FastFtp"]);
  {
    PlainClient bad(port);
    ASSERT_TRUE(bad.Send(FastLogon("wrongpw1", {"srvdirversion"})));
    auto r = bad.Recv();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->message[65], 'F');
  }
  PlainClient c(port);
  ASSERT_TRUE(c.Send(FastLogon(kPassword, {"srvdirversion", "addrversion", "nosuchkey"})));
  auto r = c.Recv();
  ASSERT_TRUE(r);
  ASSERT_EQ(r->message[65], 'S');
  // Two pairs of a name and a version, 16 bytes each, make 64. The third name asked for is unknown
  // and is left out of the answer rather than refused.
  ASSERT_EQ(r->message.substr(66, 9), "000000064");
  EXPECT_EQ(r->message.substr(128), Pad("srvdirversion", 16) + Pad("0000000001", 16) +
                                        Pad("addrversion", 16) + Pad("0000000001", 16));

  // A file of 20000 bytes comes in blocks of 8192 and a last one, then a closing frame.
  std::string content(20000, 'c');
  // 8192 is not a multiple of 23, so neighbouring blocks start with different letters and a block
  // that was lost, repeated or out of order changes the joined text.
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>('A' + i % 23);
  fs::path conf = dir_ / "files" / "FASTER_FTP" / "public" / "Config";
  ASSERT_TRUE(fs::exists(conf / "serverinfo.conf")) << "init writes the central copies";
  std::ofstream(conf / "srvdir.conf", std::ios::binary | std::ios::trunc) << content;
  std::string ftp = FtpData("public\\Config\\srvdir.conf", "", 0, 0, 8192);
  std::string download =
      RequestHead("40", std::string(16, '0'), "FASTER_FTP", "02", ftp.size(), '0', "") + ftp;
  // "restart" answers the first download with "6008"; the client asks again.
  ASSERT_EQ(Control("fault * restart count=1"), "ok restart");
  ASSERT_TRUE(c.Send(download));
  auto again = c.Recv();
  ASSERT_TRUE(again);
  EXPECT_EQ(RetCode(again->message), "6008");
  ASSERT_TRUE(c.Send(download));
  std::string got;
  std::vector<std::uint32_t> offsets;
  // One request brings all the blocks, so nothing is sent inside this loop. The limit of ten
  // leaves room above the four frames expected.
  for (int i = 0; i < 10; ++i) {
    auto f = c.Recv();
    ASSERT_TRUE(f);
    ASSERT_EQ(RetCode(f->message), "0000");
    std::string d = f->message.substr(128);
    std::uint32_t off = GetBe32(d, 6), n = GetBe32(d, 10);
    EXPECT_EQ(GetBe32(d, 2), content.size());
    offsets.push_back(off);
    got += d.substr(14 + static_cast<unsigned char>(d[0]), n);
    // The closing frame has the file size as its offset and no data. The last real block starts at
    // 16384 and holds the remaining 3616 bytes.
    if (off == content.size()) break;
  }
  EXPECT_EQ(offsets, (std::vector<std::uint32_t>{0, 8192, 16384, 20000}));
  EXPECT_EQ(got, content);
  std::string log = FramesLog();
  EXPECT_NE(log.find("RX type=80"), std::string::npos);
  EXPECT_EQ(log.find(kPassword), std::string::npos);
}

// Blocks above 1 MiB: incompressible ones are read and sent in pieces, compressible ones
// gzipped whole; either way the same frames as for a block built whole, and the faults
// that damage a reply still reach a large block.
TEST_F(HalvikSim, FastFileServerLargeBlocksKeepTheirFramesAndFaults) {
  StartSim();
  const int port = std::stoi(ports_["HALVIK0001_FastFtp"]);
  const std::size_t size = 6u * 1024 * 1024 + 1000;
  std::string random(size, '\0'), text(size, '\0');
  std::uint32_t x = 12345;
  for (std::size_t i = 0; i < size; ++i) {
    x = x * 1664525u + 1013904223u;
    random[i] = static_cast<char>(x >> 24);
    text[i] = static_cast<char>('A' + i % 23);
  }
  fs::path conf = dir_ / "files" / "FASTER_FTP" / "public" / "Config";
  std::string ftp = FtpData("public\\Config\\big.bin", "", 0, 0, 8192);
  const std::string download =
      RequestHead("40", std::string(16, '0'), "FASTER_FTP", "02", ftp.size(), '0', "") + ftp;
  std::string blockSize = "83" + std::string(126, ' ');
  // Message "83" sets the block size for the session, 4 MiB here. The download still names 8192,
  // yet the offsets below step by 4194304, so the setting of the session wins.
  blockSize.replace(58, 9, "004194304");
  // The faults are limited to type=40, the download request. Without it the single use allowed by
  // count=1 could go to the reply to the logon. The kind of fault and the name of the case must
  // match, because the log is searched for it below.
  struct Case {
    const char* name;
    const std::string* content;
    const char* fault;  // nullptr: none
    char zip;           // of the data blocks
    bool whole;         // the file arrives
  } cases[] = {
      {"incompressible", &random, nullptr, '0', true},
      {"compressible", &text, nullptr, '2', true},
      {"close-mid-frame", &random, "fault * close-mid-frame type=40 count=1", '0', false},
      {"trickle", &random, "fault * trickle bytes=262144 ms=1 type=40 count=1", '0', true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    std::ofstream(conf / "big.bin", std::ios::binary | std::ios::trunc) << *k.content;
    if (k.fault) {
      ASSERT_EQ(Control(k.fault).substr(0, 2), "ok");
    }
    PlainClient c(port);
    ASSERT_TRUE(c.Send(FastLogon(kPassword, {})));
    ASSERT_TRUE(c.Recv());
    ASSERT_TRUE(c.Send(blockSize));
    ASSERT_TRUE(c.Send(download));
    std::string got;
    std::vector<std::uint32_t> offsets;
    for (int i = 0; i < 4; ++i) {
      auto f = c.Recv();
      // The connection ends in the middle of the first block for the close-mid-frame case, so
      // leaving the loop is the expected way there. For the other cases the checks of offsets and
      // content fail if it happens.
      if (!f) break;
      ASSERT_EQ(RetCode(f->message), "0000");
      std::string d = f->message.substr(128);
      std::uint32_t off = GetBe32(d, 6), n = GetBe32(d, 10);
      if (n > 0) {
        // The closing frame has nothing worth compressing, so only frames with data are held to
        // the expected mark.
        EXPECT_EQ(f->zip, k.zip);
      }
      offsets.push_back(off);
      got += d.substr(14 + static_cast<unsigned char>(d[0]), n);
      if (off == size) break;
    }
    if (k.whole) {
      EXPECT_EQ(offsets, (std::vector<std::uint32_t>{0, 4194304, static_cast<std::uint32_t>(size)}));
      EXPECT_TRUE(got == *k.content) << "the file differs";
    } else {
      EXPECT_TRUE(offsets.empty()) << "the damaged first block was taken";
    }
    if (k.fault) {
      // The fault fell on the first block, not on the closing frame.
      const std::string log = FramesLog();
      const std::size_t at = log.find(std::string("fault=") + k.name);
      ASSERT_NE(at, std::string::npos);
      // Finds the start of the log line that names the fault. If it is the first line, rfind gives
      // npos and adding 1 wraps it to 0, which is right as well.
      const std::size_t line = log.rfind('\n', at) + 1;
      const std::size_t pkg = log.find(" pkg=", line);
      ASSERT_LT(pkg, at);
      // The number is larger than the block because it also counts the message head, the transfer
      // header and the name. A closing frame would be far smaller.
      EXPECT_GT(std::stoul(log.substr(pkg + 5)), 4194304u);
      EXPECT_EQ(Control("clear *"), "ok");
    }
  }
}

// A reported change of an operator or right (UserInfoRecord, 296 bytes).
std::string UserChange(const std::string& type, const std::string& action, const std::string& oper,
                       const std::string& group, const std::string& domain = "",
                       const std::string& service = "", const std::string& stype = "  ") {
  // Compared with the stored 288-byte record this one has 6 more characters in front and a
  // 2-character action after the type, so the operator is at 73 instead of 65. The tests use
  // action 01 to add and 03 to delete. The fields fill 190 bytes and the rest is blank.
  std::string r = "000001" + Pad(kSite, 8) + type + action + Pad("UNIT", 40) + Pad("", 15) +
                  Pad(oper, 8) + Pad(group, 8) + Pad("NAME", 10) + std::string(32, 'd') +
                  Pad("", 25) + Pad(domain, 16) + Pad(service, 16) + stype;
  r.resize(296, ' ');
  return r;
}

TEST_F(HalvikBusiness, ReportedUserChangesUpdateTheCentralLists) {
  auto send = [&](const std::string& type, const std::string& body) {
    EXPECT_TRUE(c_->Send(Request(Id("TEVO_MANAGER", type), "TEVO_MANAGER", body, false, "40", type)));
    auto f = c_->Recv();
    return f ? f->message : std::string();
  };
  std::string added = send("14", UserChange("04", "01", "OPER0002", "GROUP001"));
  ASSERT_EQ(RetCode(added), "0000");
  // The 296 bytes of the record come back, followed by a 4-character result and 40 bytes of text.
  // The result code in the head says only that the request was handled; whether the change was
  // taken is told at 296.
  ASSERT_EQ(DataSize(added), 340u);
  EXPECT_EQ(added.substr(128 + 296, 4), "0000");
  EXPECT_EQ(send("15", kSite).substr(128 + 8), "00000000000000000002") << "the version moves on";

  // Deleting an operator also drops its rights.
  ASSERT_EQ(send("14", UserChange("04", "03", "OPER0001", "GROUP001")).substr(128 + 296, 4), "0000");
  std::string lists = send("13", kSite).substr(128);
  ASSERT_EQ(lists.size() % 288, 0u);
  std::vector<std::string> kept;
  for (std::size_t off = 0; off < lists.size(); off += 288)
    kept.push_back(lists.substr(off + 8, 2) + lists.substr(off + 65, 8));
  // The record of the group and the operator just added are left. OPER0001 had an operator record
  // and a right, and one delete request removed both.
  EXPECT_EQ(kept, (std::vector<std::string>{"01        ", "04OPER0002"}));

  // Another site's record is refused inside the answer.
  std::string foreign = UserChange("04", "01", "OPER0003", "GROUP001");
  foreign.replace(6, 8, "S0000002");
  EXPECT_EQ(send("14", foreign).substr(128 + 296, 4), "1999");

  // The deleted operator can no longer log on.
  auto c = Connect();
  ASSERT_TRUE(c->Send(Logon(kSite, "OPER0001", kPassword)));
  auto f = c->Recv();
  ASSERT_TRUE(f);
  EXPECT_EQ(f->message[65], 'F');
}

TEST_F(HalvikBusiness, ChosenResultsOfReportedChangesAndDeletedGroups) {
  auto send = [&](const std::string& type, const std::string& body) {
    EXPECT_TRUE(c_->Send(Request(Id("TEVO_MANAGER", type), "TEVO_MANAGER", body, false, "40", type)));
    auto f = c_->Recv();
    return f ? f->message : std::string();
  };
  // Reduces the central list to type and operator of each record, so that states before and after
  // a change can be compared.
  auto codes = [&] {
    const std::string lists = send("13", kSite).substr(128);
    std::vector<std::string> kept;
    for (std::size_t off = 0; off + 288 <= lists.size(); off += 288)
      kept.push_back(lists.substr(off + 8, 2) + lists.substr(off + 65, 8));
    return kept;
  };
  const auto before = codes();
  ASSERT_EQ(Control("fault * user-change-result result=1999 count=1 message=no such group"), "ok user-change-result");
  std::string a = send("14", UserChange("04", "01", "OPER0009", "GROUP001"));
  EXPECT_EQ(a.substr(128 + 296, 4), "1999");
  EXPECT_EQ(a.substr(128 + 300, 13), "no such group");
  EXPECT_EQ(codes(), before) << "a refused change is not applied";
  ASSERT_EQ(Control("fault * user-change-result result=1920 count=1"), "ok user-change-result");
  EXPECT_EQ(send("14", UserChange("04", "01", "OPER0009", "GROUP001")).substr(128 + 296, 4), "1920");
  EXPECT_EQ(codes().size(), before.size() + 1) << "1920 counts as accepted and is applied";

  // A deleted group takes its operators and their rights along.
  ASSERT_EQ(send("14", UserChange("05", "01", "OPER0009", "GROUP001", "HALVIK", "SETTLE", "01")).substr(128 + 296, 4),
            "0000");
  ASSERT_EQ(send("14", UserChange("01", "03", "", "GROUP001")).substr(128 + 296, 4), "0000");
  // The delete request named only the group. The list is empty because the group's own record goes
  // too, along with OPER0002-style operator records and rights under it.
  EXPECT_TRUE(codes().empty());

  // A business-hall answer chosen by the control interface.
  ASSERT_EQ(Control("fault * yyt-result result=3001 count=1"), "ok yyt-result");
  std::string r(343, ' ');
  r.replace(0, 16, Pad(kSite, 8) + Pad("OPER0009", 8));
  // Offsets 176 and 177 are the two characters that YytRequest sets after its 176 bytes of names,
  // the second being the operation. So this is an ordinary request to add, and the 3001 can be put
  // down to the fault.
  r[176] = '1';
  r[177] = '1';
  EXPECT_TRUE(c_->Send(Request(Id("YYTMGR", "08"), "YYTMGR", r, false, "40", "08")));
  auto f = c_->Recv();
  ASSERT_TRUE(f);
  EXPECT_EQ(f->message.substr(128 + 52, 4), "3001");
}

// A business-hall request record (343 bytes).
std::string YytRequest(char op, const std::string& oper, const std::string& service = "",
                       char kind = ' ') {
  // Operation '1' adds a right, '0' lists them, '2' deletes one and '5' leaves the operator with
  // none, as the test below shows. The fields end at 223 and the rest of the 343 bytes is blank.
  std::string r = Pad(kSite, 8) + Pad(oper, 8) + Pad("NAME", 64) + Pad("UNIT", 64) + Pad("", 32) +
                  "1" + std::string(1, op) + std::string(1, kind) + Pad("HALVIK", 16) +
                  Pad(service, 16) + "01" + Pad("GROUP001", 10);
  r.resize(343, ' ');
  return r;
}

TEST_F(HalvikBusiness, BusinessHallRightsAddQueryDelete) {
  auto send = [&](const std::string& body) {
    EXPECT_TRUE(c_->Send(Request(Id("YYTMGR", "08"), "YYTMGR", body, false, "40", "08")));
    auto f = c_->Recv();
    EXPECT_TRUE(f && RetCode(f->message) == "0000");
    return f ? f->message.substr(128) : std::string();
  };
  EXPECT_EQ(send(YytRequest('1', "OPER0001", "WSYYT_QUERY", '1')).substr(52, 4), "0000");
  EXPECT_EQ(send(YytRequest('1', "OPER0001", "WSYYT_ORDER", '2')).substr(52, 4), "0000");
  std::string q = send(YytRequest('0', "OPER0001"));
  // A listing has 96 bytes for each right, with the kind at 17 and the service at 34. The other
  // operations answer with a result code at 52 instead, so the reader must know what was asked.
  ASSERT_EQ(q.size(), 2u * 96);
  EXPECT_EQ(q.substr(17, 1) + q.substr(34, 16), "1" + Pad("WSYYT_QUERY", 16));
  EXPECT_EQ(send(YytRequest('2', "OPER0001", "WSYYT_QUERY", '1')).substr(52, 4), "0000");
  EXPECT_EQ(send(YytRequest('2', "OPER0001", "WSYYT_QUERY", '1')).substr(52, 4), "3001")
      << "no such right any more";
  EXPECT_EQ(send(YytRequest('0', "OPER0001")).size(), 96u);
  EXPECT_EQ(send(YytRequest('5', "OPER0001")).substr(52, 4), "0000");
  EXPECT_EQ(send(YytRequest('0', "OPER0001")).size(), 0u) << "DataSize 0: no rights";
}

// ---- the business-hall web server --------------------------------------------------------

TEST_F(HalvikSim, BusinessHallServerAnswersHttpOverTls) {
  StartSim();
  ASSERT_EQ(ports_.count("HALVIK0001_Wsyyt"), 1u);
  // The ports bound at run are the ones recorded and published.
  std::string gateaddr = ReadText(dir_ / "files/FASTER_FTP/public/Config/gateaddr.conf");
  EXPECT_NE(gateaddr.find("Wsyytclient=127.0.0.1/" + ports_["HALVIK0001_Wsyyt"] + "/|"),
            std::string::npos);
  EXPECT_NE(gateaddr.find("client=127.0.0.1/" + ports_["HALVIK0002"] + "/|"), std::string::npos);
  const std::string ini = ReadText(dir_ / "halvik.ini");
  EXPECT_NE(ini.find("WsyytPort=" + ports_["HALVIK0001_Wsyyt"]), std::string::npos) << ini;
  EXPECT_NE(ini.find("FastFtpPort=" + ports_["HALVIK0001_FastFtp"]), std::string::npos) << ini;
  TlsClient c(std::stoi(ports_["HALVIK0001_Wsyyt"]), SiteDir(), Ca());
  ASSERT_TRUE(c.Handshake());
  // Both requests go over one TLS connection, so the server has to keep it open after the first
  // answer. The head is read a byte at a time so that no part of the body is taken with it;
  // Content-Length then says how much is left.
  for (const std::string& request :
       {std::string("GET /hall/index HTTP/1.1\r\nHost: hall\r\n\r\n"),
        std::string("POST /hall/order HTTP/1.1\r\nContent-Length: 5\r\n\r\nabcde")}) {
    ASSERT_TRUE(c.SendRaw(request));
    std::string head, ch;
    while (head.find("\r\n\r\n") == std::string::npos && c.ReadExact(ch, 1)) head += ch;
    ASSERT_EQ(head.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << head;
    auto at = head.find("Content-Length: ");
    ASSERT_NE(at, std::string::npos);
    std::string body;
    ASSERT_TRUE(c.ReadExact(body, std::stoul(head.substr(at + 16))));
    EXPECT_NE(body.find(request.substr(0, request.find("\r\n"))), std::string::npos) << body;
  }
}

TEST_F(HalvikBusiness, SiteUserServices) {
  std::ofstream(SiteDir() / "site.ini", std::ios::app)
      << "[siteuser]\nShortName=Alpha\nEmail=desk@alpha.example\n"
      << "[siterights]\nNUMBER=1\nright_1=1|HALVIK|SETTLE|01\n";
  std::ofstream(dir_ / "halvik.ini", std::ios::app)
      << "\n[rights]\nNUMBER=1\nright_1=HALVIK|SETTLE|01|settlement|1|0|20260101\n";
  auto send = [&](const std::string& type, const std::string& pw) {
    // The record is 26 bytes: site, password, nine blanks and one more. An empty password is
    // enough for the types "00" and "05" used here.
    std::string body = Pad(kSite, 8) + Pad(pw, 8) + Pad("", 9) + " ";
    EXPECT_TRUE(c_->Send(Request(Id("TEVO_MANAGER", type), "TEVO_MANAGER", body, false, "40", type)));
    auto f = c_->Recv();
    return f ? f->message : std::string();
  };
  std::string info = send("00", "");
  ASSERT_EQ(RetCode(info), "0000");
  ASSERT_EQ(DataSize(info), 204u);
  EXPECT_EQ(info.substr(128, 18), Pad(kSite, 8) + Pad("Alpha", 10));
  EXPECT_EQ(info.substr(128 + 164, 18), "desk@alpha.example");

  EXPECT_EQ(RetCode(send("01", kPassword)), "0000") << "the gateway password until changed";
  EXPECT_EQ(RetCode(send("01", "wrongpw1")), "1011");
  // The order of these calls is the test: once type "02" has stored a new password, the old one is
  // refused, and the request for the rights after it must use the new one.
  EXPECT_EQ(RetCode(send("02", "newpass1")), "0000");
  EXPECT_EQ(RetCode(send("01", kPassword)), "1011");
  std::string rights = send("06", "newpass1");
  ASSERT_EQ(RetCode(rights), "0000");
  EXPECT_EQ(rights.substr(128), "1" + Pad("HALVIK", 16) + Pad("SETTLE", 16) + "01");
  std::string all = send("05", "");
  // One right takes 84 bytes: two names of 16, the type at 32 and the description from 34 on.
  ASSERT_EQ(DataSize(all), 84u);
  EXPECT_EQ(all.substr(128 + 32, 12), "01settlement");
}

// A DER certificate request for a new P-256 key with the given commonName.
std::string CertRequestDer(const std::string& cn, EVP_PKEY** keyOut) {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509_REQ* req = X509_REQ_new();
  X509_REQ_set_pubkey(req, key);
  X509_NAME_add_entry_by_txt(X509_REQ_get_subject_name(req), "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(cn.c_str()), -1, -1, 0);
  // Signing comes last because the signature covers the key and the name set above.
  X509_REQ_sign(req, key, EVP_sha256());
  unsigned char* der = nullptr;
  int len = i2d_X509_REQ(req, &der);
  std::string out(reinterpret_cast<char*>(der), static_cast<std::size_t>(len));
  OPENSSL_free(der);
  // The request is released here but the key is not: it goes to the caller, who has to free it and
  // needs it to compare with the issued certificate.
  X509_REQ_free(req);
  *keyOut = key;
  return out;
}

TEST_F(HalvikBusiness, CertificateRequestIsIssuedByTheAuthority) {
  EVP_PKEY* key = nullptr;
  std::string csr = CertRequestDer(std::string(kSite) + " renewed", &key);
  ASSERT_TRUE(c_->Send(Request(Id("TEVO_ZSXT"), "TEVO_ZSXT", csr, false)));
  auto f = c_->Recv();
  ASSERT_TRUE(f);
  ASSERT_EQ(RetCode(f->message), "0000");
  std::string der = f->message.substr(128);
  // d2i_X509 moves the pointer it is given past what it has read, so it gets a pointer of its own.
  const auto* p = reinterpret_cast<const unsigned char*>(der.data());
  X509* cert = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
  ASSERT_NE(cert, nullptr);
  crypto::PublicKey root = CertKey(Ca());
  EXPECT_EQ(X509_verify(cert, root.get()), 1) << "signed by the authority";
  EXPECT_EQ(EVP_PKEY_eq(X509_get0_pubkey(cert), key), 1) << "for the requested key";
  X509_free(cert);
  // Freed before the variable is used for the second request, which stores a new key in it.
  EVP_PKEY_free(key);

  std::string foreign = CertRequestDer("S0000002", &key);
  EVP_PKEY_free(key);
  ASSERT_TRUE(c_->Send(Request(Id("TEVO_ZSXT"), "TEVO_ZSXT", foreign, false)));
  f = c_->Recv();
  ASSERT_TRUE(f);
  EXPECT_EQ(RetCode(f->message), "1012");
}

// ---- faults from the control socket ---------------------------------------------------

TEST_F(HalvikBusiness, ControlSocketFaults) {
  EXPECT_EQ(Control("fault * no-such-kind").rfind("error", 0), 0u);
  EXPECT_EQ(Control("ports").rfind("ok HALVIK0001=", 0), 0u);
  EXPECT_EQ(fs::status(dir_ / "control.sock").permissions() & (fs::perms::group_all | fs::perms::others_all),
            fs::perms::none);

  // Both ids are fetched before a fault is set. Most faults below have no type, so with count=1
  // the reply to a request for an id would use them up before the intended message.
  std::string signedId = Id("SIGNED_SVC"), id = Id("ECHO");

  // A wrong signature: the reply fails verification.
  ASSERT_EQ(Control("fault HALVIK0001 bad-signature type=40 count=1"), "ok bad-signature");
  ASSERT_TRUE(c_->Send(Request(signedId, "SIGNED_SVC", "data", true)));
  auto f = c_->Recv();
  ASSERT_TRUE(f);
  ASSERT_EQ(f->message.size(), 256u + 4);
  EXPECT_FALSE(Verify(serverKey_, f->message.substr(0, 132), f->message.substr(132)));
  EXPECT_NE(FramesLog().find("fault=bad-signature"), std::string::npos);

  // Damaged compressed data.
  ASSERT_EQ(Control("fault * bad-zip count=1"), "ok bad-zip");
  ASSERT_TRUE(c_->Send(Request(id, "ECHO", std::string(500, 'q'), false)));
  f = c_->Recv();
  ASSERT_TRUE(f);
  // The reply is 628 bytes long, far below the limit for compression. The fault has it marked as
  // compressed all the same, so that there is something that fails to expand.
  EXPECT_EQ(f->zip, '1');
  EXPECT_FALSE(f->expanded);

  // A truncated message, correctly framed.
  ASSERT_EQ(Control("fault * truncated count=1"), "ok truncated");
  ASSERT_TRUE(c_->Send(Request(id, "ECHO", "abc", false)));
  f = c_->Recv();
  ASSERT_TRUE(f);
  EXPECT_EQ(f->pkg, 20u);
  EXPECT_EQ(f->message.substr(0, 2), "41");

  // An oversized frame: the header claims far more than follows.
  ASSERT_EQ(Control("fault * oversize count=1"), "ok oversize");
  ASSERT_TRUE(c_->Send(Request(id, "ECHO", "abc", false)));
  f = c_->Recv();
  ASSERT_TRUE(f);
  // This has to be the last step, because Recv stops after such a header and the connection is
  // then out of step with the frames.
  EXPECT_EQ(f->pkg, 0x7FFFFFF0u);
}

TEST_F(HalvikBusiness, FailFaultGivesTheCentralSideReplyCode) {
  ASSERT_EQ(Control("fault * fail type=22 count=1 retcode=1234 message=no ids today"), "ok fail");
  std::string t = GrantId(*c_, flag_, "ECHO", "01");
  ASSERT_EQ(t.size(), 128u);
  // The code and the text go where each kind of answer has them: at 10 and 35 in a "23", and at 62
  // and 76 in the "52" below. The code is any 4 characters, as E011 shows.
  EXPECT_EQ(t.substr(10, 4), "1234");
  EXPECT_EQ(t.substr(35, 12), "no ids today");
  std::string id = Id("ECHO");  // count=1: granted again
  ASSERT_EQ(id.substr(0, 4), "1001");
  ASSERT_EQ(Control("fault HALVIK0001 fail type=50 retcode=E011 message=refused"), "ok fail");
  ASSERT_TRUE(c_->Send(Request(id, "ECHO", "abc", false, "50")));
  auto f = c_->Recv();
  ASSERT_TRUE(f);
  EXPECT_EQ(f->message.substr(0, 2), "52");
  EXPECT_EQ(RetCode(f->message), "E011");
  EXPECT_EQ(f->message.substr(76, 7), "refused");
  EXPECT_EQ(DataSize(f->message), 0u);
}

TEST_F(HalvikBusiness, StalledHandshakeIsHeldUntilThePeerGivesUp) {
  ASSERT_EQ(Control("fault HALVIK0002 stall-handshake count=1"), "ok stall-handshake");
  {
    // A connection that is accepted and then hears nothing; it is closed by this side.
    TlsClient held(Port("HALVIK0002"), SiteDir(), Ca());
    EXPECT_TRUE(WaitForLog("fault stall-handshake: c1 held"));
    // The constructor has connected but no handshake was begun, so neither side has sent anything.
    // Leaving the block closes the socket, and the simulator must notice this to write "released".
    EXPECT_FALSE(held.SomethingArrives(300ms));
  }
  EXPECT_TRUE(WaitForLog("released"));
  auto up = Connect("HALVIK0002");
  EXPECT_FALSE(LogonOk(*up).empty());
}

TEST_F(HalvikBusiness, RefuseConnectClosesBeforeTheHandshake) {
  ASSERT_EQ(Control("fault HALVIK0002 refuse-connect count=1"), "ok refuse-connect");
  TlsClient down(Port("HALVIK0002"), SiteDir(), Ca());
  EXPECT_FALSE(down.Handshake());
  auto up = Connect("HALVIK0002");  // the next connection goes through
  EXPECT_FALSE(LogonOk(*up).empty());
}

TEST_F(HalvikBusiness, SilentThenClearedThenCloseMidFrame) {
  std::string id = Id("ECHO");
  ASSERT_EQ(Control("fault HALVIK0001 silent type=60"), "ok silent");
  ASSERT_TRUE(c_->Send(Request(id, "ECHO", "abc", false, "60")));
  // This fault was set without a count, so it holds until the clear command. The session itself is
  // not harmed: the same request is answered afterwards on the same connection.
  EXPECT_FALSE(c_->SomethingArrives(500ms));
  ASSERT_EQ(Control("clear HALVIK0001"), "ok");
  ASSERT_TRUE(c_->Send(Request(id, "ECHO", "abc", false, "60")));
  auto f = c_->Recv();
  ASSERT_TRUE(f);
  EXPECT_EQ(f->message.substr(0, 2), "61");

  ASSERT_EQ(Control("fault * close-mid-frame"), "ok close-mid-frame");
  ASSERT_TRUE(c_->Send(Request(id, "ECHO", std::string(1000, 'z'), false)));
  std::string partial;
  EXPECT_FALSE(c_->Recv(&partial));
  // The partial text holds only bytes after the frame header. It must not be empty, so the header
  // did arrive, and must be shorter than the 128 + 1000 bytes announced.
  EXPECT_GT(partial.size(), 0u);
  EXPECT_LT(partial.size(), 1128u);
}

TEST_F(HalvikBusiness, TrickledReplyArrivesWhole) {
  // At 5 bytes a time the 3128-byte reply takes more than 600 pieces, which Recv has to put
  // together. The message is below the limit for compression, hence zip=0 in the log.
  ASSERT_EQ(Control("fault * trickle bytes=5 type=40 count=1"), "ok trickle");
  std::string data(3000, 't');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>('a' + i % 19);
  ASSERT_TRUE(c_->Send(Request(Id("ECHO"), "ECHO", data, false)));
  auto f = c_->Recv();
  ASSERT_TRUE(f);
  EXPECT_EQ(f->message.substr(128), data);
  EXPECT_NE(FramesLog().find("TX type=41 zip=0 pkg=3128 plain=3128"), std::string::npos);
  EXPECT_NE(FramesLog().find("fault=trickle"), std::string::npos);
}

TEST_F(HalvikBusiness, DelayedReplyStillArrives) {
  ASSERT_EQ(Control("fault * delay ms=400 type=22"), "ok delay");
  ASSERT_TRUE(c_->Send(TransIdRequest(flag_, "ECHO", "01")));
  // 100 ms is well inside the delay of 400 ms, and the read that follows waits up to ten seconds,
  // so the test does not depend on exact timing.
  EXPECT_FALSE(c_->SomethingArrives(100ms)) << "held back for 400 ms";
  auto f = c_->Recv();
  ASSERT_TRUE(f);
  EXPECT_EQ(f->message.substr(10, 4), "0000");
}

}  // namespace
