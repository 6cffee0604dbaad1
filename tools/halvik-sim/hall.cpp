/*
 * Answers HTTP/1.1 requests on one TLS connection with a text page that echoes the request line
 * and the body size. ServeHallConnection completes the handshake, then loops: ReadHead collects a
 * request head, ContentLength says how much body follows, and the body is read in full so that the
 * next ReadHead starts at a request boundary. The loop ends when the run stops, a read or write
 * fails, or a body is too large.
 */
#include "tools/halvik-sim/hall.h"

#include <cctype>
#include <cstdlib>
#include <string>

#include "tools/halvik-sim/tls_link.h"

namespace tevo::tools::halvik {

namespace {

constexpr std::size_t kMaxHead = 64 * 1024;
constexpr std::size_t kMaxBody = 16 * 1024 * 1024;

// Reads a request head up to the blank line; false at the end of the connection.
bool ReadHead(TlsLink& link, std::string& head) {
  head.clear();
  char c;
  // A head that reaches 64 KiB without a blank line gives false, just like a closed connection.
  while (head.size() < kMaxHead) {
    if (link.ReadExact(&c, 1) != 1) return false;
    head += c;
    if (head.size() >= 4 && head.compare(head.size() - 4, 4, "\r\n\r\n") == 0) return true;
  }
  return false;
}

std::size_t ContentLength(const std::string& head) {
  std::string lower;
  for (char c : head) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  auto at = lower.find("\r\ncontent-length:");
  if (at == std::string::npos) return 0;
  // The 17 skips CR, LF and the 15 characters of "content-length:"; strtoull passes over blanks
  // and stops at the next CR. A value without digits counts as 0.
  return static_cast<std::size_t>(std::strtoull(lower.c_str() + at + 17, nullptr, 10));
}

}  // namespace

void ServeHallConnection(SimRun& run, ServerRuntime& server, SSL_CTX* ctx, int fd, unsigned conn) {
  const std::string& sid = server.serverConf.id;
  TlsLink link(ctx, fd, run.stop);
  std::string why;
  if (!link.Handshake(why)) {
    run.journal.Event(sid, "hall c" + std::to_string(conn) + " handshake failed: " + why);
    return;
  }
  std::string head;
  while (!run.stop && ReadHead(link, head)) {
    std::size_t bodyLen = ContentLength(head);
    // Tested before the buffer is allocated, so a huge announced length costs no memory.
    if (bodyLen > kMaxBody) break;
    std::string body(bodyLen, '\0');
    if (bodyLen > 0 && link.ReadExact(body.data(), bodyLen) != 1) break;
    std::string line = head.substr(0, head.find("\r\n"));
    run.journal.Event(sid, "hall c" + std::to_string(conn) + " " + line);
    std::string page = "HALVIK business hall: " + line + " (" + std::to_string(bodyLen) +
                       " bytes)\n";
    std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " +
                        std::to_string(page.size()) + "\r\n\r\n" + page;
    if (!link.WriteAll(reply.data(), reply.size())) break;
  }
  run.journal.Event(sid, "hall c" + std::to_string(conn) + " closed");
}

}  // namespace tevo::tools::halvik
