// The checks on file names that come from callers and from the central side's listings,
// and the file digest.
#include <openssl/evp.h>

#include <fstream>
#include <memory>
#include <vector>

#include "client/transfer/ftp_util.h"
#include "platform/path.h"

namespace tevo::client::transfer {

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool HasDrive(std::string_view name) {
  return name.size() >= 2 && name[1] == ':' &&
         ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
}

}  // namespace

bool IsSafeRemoteName(std::string_view name) {
  if (name.empty() || IsSeparator(name[0]) || HasDrive(name) || name.find(':') != std::string_view::npos) return false;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = start;
    // GBK: a trail byte may be 0x5C, so a lead byte takes the next byte along.
    while (end < name.size() && !IsSeparator(name[end])) end += static_cast<unsigned char>(name[end]) >= 0x81 ? 2 : 1;
    if (name.substr(start, end - start) == "..") return false;
    start = end + 1;
  }
  return true;
}

bool IsSafeLocalName(std::string_view name) {
  if (name.empty() || name == "." || name == ".." || HasDrive(name)) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (c >= 0x81) {
      ++i;  // the trail byte of a GBK character
      continue;
    }
    if (IsSeparator(name[i]) || c == ':' || c < 0x20) return false;
  }
  return true;
}

std::string BaseName(std::string_view remote) {
  std::size_t cut = 0;
  for (std::size_t i = 0; i < remote.size(); ++i) {
    if (static_cast<unsigned char>(remote[i]) >= 0x81) {
      ++i;
      continue;
    }
    if (IsSeparator(remote[i])) cut = i + 1;
  }
  return std::string(remote.substr(cut));
}

bool Md5File(const std::string& localFile, unsigned char (&digest)[16]) {
  std::ifstream in(platform::NativePath(localFile), std::ios::binary);
  if (!in) return false;
  std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> md(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!md || EVP_DigestInit_ex(md.get(), EVP_md5(), nullptr) != 1) return false;
  std::vector<char> buf(1 << 16);
  while (in) {
    in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
    const auto got = static_cast<std::size_t>(in.gcount());
    if (got > 0 && EVP_DigestUpdate(md.get(), buf.data(), got) != 1) return false;
  }
  if (in.bad()) return false;
  unsigned int len = 0;
  return EVP_DigestFinal_ex(md.get(), digest, &len) == 1 && len == 16;
}

}  // namespace tevo::client::transfer
