// The secure context: a loopback TLS handshake between two threads, each side's context
// made by ASIP_SSL_SetupCtx and verifying the other against its authority file.

#include "platform/crypto/ssl_ctx.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <future>
#include <string>

#include "platform/crypto/cert_info.h"
#include "platform/crypto/x509_tools.h"
#include "tests/crypto/test_pki.h"
#include "tests/crypto/test_util.h"

namespace tevo::crypto {
namespace {

// An OpenSSL cipher list: "!" removes a group for good, here anonymous DH, low-strength, export
// and MD5 suites, and @STRENGTH sorts the rest by key length.
constexpr const char* kCiphers = "ALL:!ADH:!LOW:!EXP:!MD5:@STRENGTH";
constexpr int kTimeoutMs = 10000;

// A socket closed on scope exit.
struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  ~Fd() {
    if (fd >= 0) close(fd);
  }
  // A copy would close the same descriptor twice, and by then the number could belong to another
  // socket.
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
};

// Turns a peer that has gone silent into a failed read or write after 10 seconds, so a broken
// handshake fails the test instead of hanging it.
void SetTimeouts(int fd) {
  timeval tv{kTimeoutMs / 1000, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv));
}

// Filled in the server thread and handed over through the future, so the two threads need no lock
// for it.
struct ServerResult {
  bool handshake = false;
  std::string peerOwnerCode;
  std::string received;
};

struct ClientResult {
  bool handshake = false;
  // Starts at a value other than X509_V_OK, which is 0, so a handshake that never ran cannot look
  // verified.
  long verifyResult = -1;
  unsigned long error = 0;
  std::string errorText;
};

// Writes the authority certificate in both encodings, then lets each test build two contexts with
// Make and join them with Handshake. The results come back in a structure per side, because the
// two sides can judge the same handshake differently.
class SecureContextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pki_.ok());
    authorityPem_ = prefix_.File("root.pem");
    authorityDer_ = prefix_.File("root.der");
    ASSERT_TRUE(x509::WritePem(pki_.authority.cert, authorityPem_));
    ASSERT_TRUE(x509::WriteDer(pki_.authority.cert, authorityDer_));
  }

  // Runs one handshake: the server presents `server`, the client the site certificate.
  void Handshake(const SslContext& serverCtx, const SslContext& clientCtx, ServerResult* sr,
                 ClientResult* cr) {
    Fd listener(socket(AF_INET, SOCK_STREAM, 0));
    ASSERT_GE(listener.fd, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free port; getsockname below puts the chosen one into addr,
    // which the client then connects to.
    addr.sin_port = 0;
    ASSERT_EQ(bind(listener.fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    // Listening begins before the thread starts, so the client's connect succeeds even when the
    // server has not reached accept yet.
    ASSERT_EQ(listen(listener.fd, 1), 0);
    socklen_t alen = sizeof(addr);
    ASSERT_EQ(getsockname(listener.fd, reinterpret_cast<sockaddr*>(&addr), &alen), 0);

    // The server needs its own thread because both ends block during the handshake. If an ASSERT
    // leaves the function early, the future's destructor waits for the thread, and as it was
    // declared after the listener it goes first, so the captured socket stays valid.
    auto server = std::async(std::launch::async, [&]() {
      ServerResult r;
      pollfd p{listener.fd, POLLIN, 0};
      // Limits the wait for a client that never connects, which accept alone would not do.
      if (poll(&p, 1, kTimeoutMs) != 1) return r;
      Fd conn(accept(listener.fd, nullptr, nullptr));
      if (conn.fd < 0) return r;
      SetTimeouts(conn.fd);
      SSL* ssl = SSL_new(serverCtx.get());
      SSL_set_fd(ssl, conn.fd);
      if (SSL_accept(ssl) == 1) {
        r.handshake = true;
        // The call returns a counted reference, so it must be freed; X509_free also takes the null
        // of a peer without a certificate.
        X509* peer = SSL_get1_peer_certificate(ssl);
        CertInfo info;
        if (peer != nullptr && ASIP_GetCertInfoEx(peer, &info) == 1)
          r.peerOwnerCode = info.ownerCode;
        X509_free(peer);
        char buf[16] = {};
        int n = SSL_read(ssl, buf, sizeof(buf));
        if (n > 0) r.received.assign(buf, static_cast<std::size_t>(n));
        SSL_write(ssl, "pong", 4);
        SSL_shutdown(ssl);
      }
      SSL_free(ssl);
      ERR_clear_error();
      return r;
    });

    Fd client(socket(AF_INET, SOCK_STREAM, 0));
    ASSERT_GE(client.fd, 0);
    SetTimeouts(client.fd);
    ASSERT_EQ(connect(client.fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    SSL* ssl = SSL_new(clientCtx.get());
    ASSERT_NE(ssl, nullptr);
    SSL_set_fd(ssl, client.fd);
    // OpenSSL keeps its error queue per thread. Emptying this one means that an error read below
    // comes from this connect, not from earlier work, and the server's errors cannot appear in it.
    ERR_clear_error();
    if (SSL_connect(ssl) == 1) {
      cr->handshake = true;
      SSL_write(ssl, "ping", 4);
      char buf[8] = {};
      // Waits for the server's "pong", so the client does not close before the server has read and
      // answered.
      SSL_read(ssl, buf, sizeof(buf));
    } else {
      cr->error = ASIP_SSL_GetLastError();
      char text[256] = {};
      ASIP_SSL_FormatErrMsg(cr->error, text, sizeof(text));
      cr->errorText = text;
    }
    // Must be read before SSL_free. It is set after success and failure alike and tells why the
    // certificate was refused.
    cr->verifyResult = SSL_get_verify_result(ssl);
    SSL_free(ssl);
    // Closing before the wait ends a server read still in progress, which would otherwise last
    // until its timeout. The -1 below keeps the destructor from closing the number again.
    close(client.fd);
    client.fd = -1;
    ASSERT_EQ(server.wait_for(std::chrono::milliseconds(2 * kTimeoutMs)),
              std::future_status::ready);
    *sr = server.get();
  }

  // A failed setup is recorded and the context is returned all the same, so a caller that depends
  // on it checks valid().
  SslContext Make(const std::string& authority, const test::Issued& who) {
    SslContext ctx;
    EXPECT_EQ(
        ASIP_SSL_SetupCtx(authority.c_str(), who.key, who.cert, kCiphers, kSslVerifyPeer, &ctx), 1);
    return ctx;
  }

  test::TempPrefix prefix_;
  test::TestPki pki_;
  std::string authorityPem_;
  std::string authorityDer_;
};

TEST_F(SecureContextTest, VerifiesServerOfItsAuthorityWithPemOrDerAuthorityFile) {
  // Only the client's authority file changes its encoding; the server uses the PEM file in both
  // rounds.
  for (const std::string* authority : {&authorityPem_, &authorityDer_}) {
    SslContext client = Make(*authority, pki_.site);
    SslContext server = Make(authorityPem_, pki_.server);
    ASSERT_TRUE(client.valid() && server.valid());
    // OpenSSL returns 0 when no lower limit is set, so this also fails for a context that leaves
    // the version open.
    EXPECT_GE(SSL_CTX_get_min_proto_version(client.get()), TLS1_2_VERSION);
    ServerResult sr;
    ClientResult cr;
    Handshake(server, client, &sr, &cr);
    EXPECT_TRUE(cr.handshake) << *authority << ": " << cr.errorText;
    EXPECT_EQ(cr.verifyResult, X509_V_OK);
    EXPECT_TRUE(sr.handshake);
    // The code is the first word of the site's common name, "S0000001 Test Site".
    EXPECT_EQ(sr.peerOwnerCode, test::TestPki::kSiteCode) << "server saw the site certificate";
    EXPECT_EQ(sr.received, "ping");
  }
}

TEST_F(SecureContextTest, RefusesServerOfAForeignAuthority) {
  SslContext client = Make(authorityPem_, pki_.site);
  // The foreign server trusts our authority, so only the client's check can refuse it.
  SslContext server = Make(authorityPem_, pki_.foreignServer);
  ServerResult sr;
  ClientResult cr;
  Handshake(server, client, &sr, &cr);
  EXPECT_FALSE(cr.handshake);
  // The client stops at the server's certificate and never finishes its part, so SSL_accept fails
  // as well.
  EXPECT_FALSE(sr.handshake);
  EXPECT_EQ(cr.verifyResult, X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY);
  EXPECT_NE(cr.error, 0u);
  EXPECT_NE(cr.errorText.find("certificate verify failed"), std::string::npos) << cr.errorText;
}

TEST_F(SecureContextTest, RefusesExpiredServerCertificateOfItsAuthority) {
  x509::CertRequest req;
  req.commonName = "halvik-server";
  // notBefore is already one day ago, so this certificate began 11 days ago and was valid for nine
  // days. The right authority signs it, which leaves its age as the only reason to refuse it.
  req.notBefore = pki_.notBefore - 10 * 86400;
  req.notAfter = pki_.notBefore - 86400;  // ended two days ago
  req.serial = 9;
  req.server = true;
  test::Issued expired;
  expired.key = x509::MakeKeyPair();
  expired.cert = x509::Issue(req, expired.key.Public(), pki_.authority.cert, pki_.authority.key);
  SslContext client = Make(authorityPem_, pki_.site);
  SslContext server = Make(authorityPem_, expired);
  ServerResult sr;
  ClientResult cr;
  Handshake(server, client, &sr, &cr);
  EXPECT_FALSE(cr.handshake);
  EXPECT_EQ(cr.verifyResult, X509_V_ERR_CERT_HAS_EXPIRED);
}

TEST_F(SecureContextTest, ServerRefusesClientWithoutACertificateOfTheAuthority) {
  const std::string foreignRoot = prefix_.File("foreign.pem");
  ASSERT_TRUE(x509::WritePem(pki_.foreignAuthority.cert, foreignRoot));
  SslContext client = Make(authorityPem_, pki_.site);
  SslContext server = Make(foreignRoot, pki_.server);  // trusts only the foreign authority
  ServerResult sr;
  ClientResult cr;
  Handshake(server, client, &sr, &cr);
  // Only the server's result is tested. In TLS 1.3 the client can finish its handshake before the
  // server has judged the client certificate, so SSL_connect may still report success.
  EXPECT_FALSE(sr.handshake);
}

TEST_F(SecureContextTest, SetupRefusesBadParts) {
  // One context serves all the refused calls, and the check at the end shows that none of them
  // left it usable.
  SslContext ctx;
  const std::string missing = prefix_.File("none.pem");
  EXPECT_EQ(ASIP_SSL_SetupCtx(missing.c_str(), pki_.site.key, pki_.site.cert, kCiphers, 3, &ctx),
            0);
  EXPECT_EQ(
      ASIP_SSL_SetupCtx(authorityPem_.c_str(), pki_.server.key, pki_.site.cert, kCiphers, 3, &ctx),
      0)
      << "key of another certificate";
  // The mismatch leaves an error in the OpenSSL queue. The first call returns it and empties the
  // queue, so the second finds 0.
  EXPECT_NE(ASIP_SSL_GetLastError(), 0u);
  EXPECT_EQ(ASIP_SSL_GetLastError(), 0u) << "the queue was emptied";
  EXPECT_EQ(
      ASIP_SSL_SetupCtx(authorityPem_.c_str(), pki_.site.key, pki_.site.cert, kCiphers, 0, &ctx), 0)
      << "no peer verification";
  EXPECT_EQ(ASIP_SSL_SetupCtx(authorityPem_.c_str(), pki_.site.key, pki_.site.cert,
                              "NO-SUCH-CIPHER", 3, &ctx),
            0);
  EXPECT_EQ(
      ASIP_SSL_SetupCtx(authorityPem_.c_str(), PrivateKey(), pki_.site.cert, kCiphers, 3, &ctx), 0);
  const std::string junk = prefix_.File("junk.der");
  // 0x30 is the DER tag of a SEQUENCE, so the file begins like a certificate but cannot be parsed
  // as one.
  test::WriteAll(junk, test::Bytes(100, 0x30));
  EXPECT_EQ(ASIP_SSL_SetupCtx(junk.c_str(), pki_.site.key, pki_.site.cert, kCiphers, 3, &ctx), 0);
  EXPECT_FALSE(ctx.valid());
  // The refused calls may leave errors in this thread's queue, where a later test would find them.
  ERR_clear_error();
}

TEST_F(SecureContextTest, NoAnonymousOrNullSuitesWhateverTheList) {
  SslContext ctx;
  ASSERT_EQ(ASIP_SSL_SetupCtx(authorityPem_.c_str(), pki_.site.key, pki_.site.cert,
                              "ALL:aNULL:eNULL", 3, &ctx),
            1);
  // The list belongs to the context and must not be freed here.
  STACK_OF(SSL_CIPHER)* list = SSL_CTX_get_ciphers(ctx.get());
  ASSERT_NE(list, nullptr);
  for (int i = 0; i < sk_SSL_CIPHER_num(list); ++i) {
    const SSL_CIPHER* c = sk_SSL_CIPHER_value(list, i);
    EXPECT_NE(SSL_CIPHER_get_auth_nid(c), NID_auth_null) << SSL_CIPHER_get_name(c);
    // OpenSSL reports NID_undef as the cipher of a suite that does not encrypt.
    EXPECT_NE(SSL_CIPHER_get_cipher_nid(c), NID_undef) << SSL_CIPHER_get_name(c);
  }
}

TEST(SslErrors, FormatGivesOpensslText) {
  char buf[256];
  // ERR_PACK only builds the number, so the text is tested without raising a real error.
  ASSERT_EQ(ASIP_SSL_FormatErrMsg(ERR_PACK(ERR_LIB_SSL, 0, SSL_R_CERTIFICATE_VERIFY_FAILED), buf,
                                  sizeof(buf)),
            1);
  EXPECT_NE(std::string(buf).find("certificate verify failed"), std::string::npos) << buf;
  char tiny[8];
  ASSERT_EQ(ASIP_SSL_FormatErrMsg(1, tiny, sizeof(tiny)), 1);
  // Text that does not fit is cut to 7 characters plus the terminator, and the call still returns
  // 1.
  EXPECT_EQ(std::strlen(tiny), 7u);
  EXPECT_EQ(ASIP_SSL_FormatErrMsg(1, nullptr, 8), 0);
}

}  // namespace
}  // namespace tevo::crypto
