/*
 * Turns the data of a checked business request into a certificate signed by the simulator's
 * authority. The request is parsed, its own signature is verified, and its commonName is held
 * against the site code of the session, so a logon must have come first. Each refusal carries the
 * same return code, and the actual reason goes to the journal alone.
 */
#include "tools/halvik-sim/cert_service.h"

#include <openssl/pem.h>
#include <openssl/x509.h>

#include "tools/halvik-sim/business.h"
#include "tools/halvik-sim/config.h"
#include "tools/halvik-sim/texts.h"
#include "tools/halvik-sim/wire.h"

namespace tevo::tools::halvik {

namespace {

struct ReqFree {
  void operator()(X509_REQ* r) const { X509_REQ_free(r); }
};
using ReqPtr = std::unique_ptr<X509_REQ, ReqFree>;

// Tries DER first and PEM second, and returns null when neither fits. The decoder moves the
// pointer it is given, hence the separate p.
ReqPtr ParseRequest(std::string_view data) {
  const auto* p = reinterpret_cast<const unsigned char*>(data.data());
  ReqPtr req(d2i_X509_REQ(nullptr, &p, static_cast<long>(data.size())));
  if (req) return req;
  // The length is passed because a string_view need not end in a zero byte; the BIO reads the data
  // in place.
  BIO* bio = BIO_new_mem_buf(data.data(), static_cast<int>(data.size()));
  if (bio == nullptr) return nullptr;
  req.reset(PEM_read_bio_X509_REQ(bio, nullptr, nullptr, nullptr));
  BIO_free(bio);
  return req;
}

}  // namespace

Outcome HandleCertRequest(ConnContext& ctx, std::string_view request, std::string_view data) {
  Outcome o;
  const std::string& sid = ctx.server.serverConf.id;
  auto refuse = [&](const std::string& why) {
    ctx.run.journal.Event(sid, "certificate request refused: " + why);
    o.replies.push_back(BusinessReply(request, texts::kBadCertRequest, texts::kBadCertRequestNote, ""));
    return o;
  };
  if (Field(request, req::kType, 2) != "01") return refuse("ServiceType");
  ReqPtr req = ParseRequest(data);
  if (!req) return refuse("not a certificate request");
  EVP_PKEY* pub = X509_REQ_get0_pubkey(req.get());
  // Checking the request with the key it contains shows that the sender holds the matching private
  // key. The call can also return a negative error, so only 1 counts as success.
  if (pub == nullptr || X509_REQ_verify(req.get(), pub) != 1) return refuse("request signature");
  char cn[256] = {};
  X509_NAME_get_text_by_NID(X509_REQ_get_subject_name(req.get()), NID_commonName, cn, sizeof cn);
  // Only the first 8 characters take part, so "ABCD1234-x" is compared as "ABCD1234". Without a
  // commonName, cn stays empty.
  if (!CompareCode(std::string(cn).substr(0, 8), ctx.session.siteCode))
    return refuse("commonName is not the site's code");
  X509Ptr root = ReadCertPem(layout::RootPem(ctx.run.cfg.dir));
  PkeyPtr rootKey = ReadKeyPem(layout::RootKey(ctx.run.cfg.dir));
  if (!root || !rootKey) return refuse("the authority cannot be read");
  X509Ptr cert;
  {
    // TakeSerial reads and rewrites its file without a lock of its own; holding this one keeps two
    // connections from getting the same number.
    std::lock_guard lock(ctx.run.siteFilesMutex);
    CertRequest cr{cn, "", "", TakeSerial(ctx.run.cfg.dir), 3650, false, false};
    X509_NAME* subject = X509_REQ_get_subject_name(req.get());
    char org[256] = {}, unit[256] = {};
    X509_NAME_get_text_by_NID(subject, NID_organizationName, org, sizeof org);
    X509_NAME_get_text_by_NID(subject, NID_organizationalUnitName, unit, sizeof unit);
    cr.organization = org;
    cr.unit = unit;
    cert = IssueCertificate(cr, pub, root.get(), rootKey.get());
  }
  if (!cert) return refuse("issuing failed");
  unsigned char* der = nullptr;
  // With der null, OpenSSL allocates the buffer itself; it is copied into out and then released
  // with OPENSSL_free.
  int len = i2d_X509(cert.get(), &der);
  if (len <= 0) return refuse("encoding failed");
  std::string out(reinterpret_cast<char*>(der), static_cast<std::size_t>(len));
  OPENSSL_free(der);
  ctx.run.journal.Event(sid, "certificate issued for " + std::string(cn));
  o.replies.push_back(BusinessReply(request, texts::kOk, texts::kOkNote, out));
  return o;
}

}  // namespace tevo::tools::halvik
