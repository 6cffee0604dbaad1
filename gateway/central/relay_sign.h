#pragma once
// Signing and verification on the request relay. Requests of clients (and replies of
// service programs) whose head carries SigFlag '1' are signed with the gateway's private
// key before they go to the central side; replies of the central side (and its requests
// to service programs) with SigFlag '1' are verified with the public key of the SSL
// session's peer certificate and written to the signature log before they go on. The
// signature covers the first MSGHEAD_LEN + DataSize bytes of the message and follows them.
//
// The routines work on the session's packet buffers: a client packet (17-byte header,
// then the message) in, a central frame (9-byte header) out, and back. They run on the
// session's thread; the key, the signature log and the transaction log may be shared by
// all sessions.

#include <openssl/x509.h>

#include <functional>
#include <string_view>

#include "gateway/central/peer_cert_cache.h"
#include "gateway/central/sig_log.h"
#include "gateway/store/translog.h"
#include "platform/crypto/keys.h"
#include "protocol/diri_buf.h"
#include "protocol/msg_head.h"

namespace tevo::gateway {

// What the relay needs of the session it works for.
struct RelayParty {
  // The session's user code: a request's OperatorId must be it (on the 8 characters of
  // the field, space-padded, case-sensitive), and replies are recorded under it.
  std::string_view userCode;
  // The transaction log that records every request and reply handled here; null: none.
  store::TransLog* transLog = nullptr;
  // The session's cache of the server certificate's information; null: read per message.
  PeerCertCache* certCache = nullptr;
};

// Sends the client packet built in toClient (the session's enciphered send). 1 sent, 0 not.
using ClientSend = std::function<int(protocol::DiriBuf& toClient)>;

// A client's business request (fromClient: the deciphered packet) becomes the central
// frame in toCentral, signed with key when its SigFlag is '1'. The request is recorded in
// the transaction log once its OperatorId is checked. 1 ready; 0 refused or failed
// (logged; nothing is sent to either side).
int SignClientRequest(const protocol::DiriBuf& fromClient, protocol::DiriBuf& toCentral,
                      const crypto::PrivateKey& key, const RelayParty& party);

// The same for a service program's reply (a reply head; no OperatorId check; recorded as
// a reply of the session's user code). 1 ready; 0 failed.
int SigReplyData(const protocol::DiriBuf& fromClient, protocol::DiriBuf& toCentral,
                 const crypto::PrivateKey& key, const RelayParty& party);

// A central reply (fromCentral: the whole frame, expanded) becomes the client packet in
// toClient (17 + PkgSize bytes, signature included), its signature verified against the
// peer certificate (SSL_get0_peer_certificate of the session's SSL) and logged in sigLog
// when its SigFlag is '1'. 1 ready (the caller sends it); 0 refused or not usable (logged),
// the "41" / "E111" error reply having been built in toClient and handed to send.
int VerifyServerReply(const protocol::DiriBuf& fromCentral, protocol::DiriBuf& toClient,
                      const X509* peerCert, SigLog& sigLog, const RelayParty& party,
                      const ClientSend& send);

// The same for a central request to a service program (a request head, recorded as a
// request). 1 ready; 0 refused or failed (logged; nothing is sent to either side).
int VerifyServerRequest(const protocol::DiriBuf& fromCentral, protocol::DiriBuf& toClient,
                        const X509* peerCert, SigLog& sigLog, const RelayParty& party);

// The operators' signing service: signs the DataSize data bytes after the message head
// of the "E6" packet in fromClient (head: its request head, unpacked) and sends, through
// toClient, the "E7" reply: "0000" with the 128-byte signature as its data, or "E020"
// with the failure's note ("E111" "无效的DataSize!" for a DataSize beyond the packet).
// Result: send's result (1 sent).
int DoCliSignData(const protocol::DiriBuf& fromClient, protocol::DiriBuf& toClient,
                  const protocol::RequestHead& head, const crypto::PrivateKey& key,
                  const ClientSend& send);

}  // namespace tevo::gateway
