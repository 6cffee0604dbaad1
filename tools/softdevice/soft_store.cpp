/*
 * Keeps password-protected objects in one file per device area. Operations take a DeviceLock, load
 * and parse the area file, derive a key from the password to open the data key, and use that data
 * key on the objects. Changes are made to the in-memory AreaFile and then written back whole, so
 * the exclusive lock has to span load and save. The internal helpers take no lock themselves and
 * rely on the public functions for it.
 */
#include "tools/softdevice/soft_store.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/file.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>

namespace tevo::tools::softdev {
namespace {

namespace fs = std::filesystem;

constexpr char kMagic[4] = {'T', 'S', 'D', 'A'};
constexpr unsigned char kFormatVersion = 1;
constexpr std::size_t kSaltLen = 16;
constexpr std::size_t kKeyLen = 32;
constexpr std::size_t kNonceLen = 12;
constexpr std::size_t kTagLen = 16;
// Used for newly wrapped keys. The count is stored in the area file, so changing it here leaves
// existing files readable with their own count.
constexpr std::uint32_t kIterations = 100000;
// 12 + 32 + 16 = 60 bytes. The area file stores the sealed key without a length, so Parse depends
// on this size.
constexpr std::size_t kSealedKeyLen = kNonceLen + kKeyLen + kTagLen;
constexpr int kMaxDevNum = 9999;

using Bytes = std::vector<unsigned char>;

// Key material that is wiped when it goes out of scope.
struct SecretKey {
  std::array<unsigned char, kKeyLen> bytes{};
  ~SecretKey() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

// In-memory form of an area file. The data key and the objects stay sealed in it; opened key
// material lives in a separate SecretKey.
struct AreaFile {
  std::array<unsigned char, kSaltLen> salt{};
  std::uint32_t iterations = kIterations;
  Bytes sealedKey;                  // the data key sealed under the password's key
  std::map<int, Bytes> objects;     // objectNo -> sealed object
};

// Least significant byte first, whatever the machine: 300 (0x12C) is written as 2C 01 00 00.
// GetU32 reads the same order.
void PutU32(Bytes& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

bool GetU32(const Bytes& in, std::size_t& pos, std::uint32_t& v) {
  // Testing pos first keeps the unsigned subtraction from wrapping. On failure pos does not move.
  if (pos > in.size() || in.size() - pos < 4) return false;
  v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(in[pos + i]) << (8 * i);
  pos += 4;
  return true;
}

bool ValidArea(int area) { return area >= kFirstArea && area <= kLastArea; }
bool ValidObject(int obj) { return obj >= kFirstObject && obj <= kLastObject; }

// The labels tie sealed data to its place: an object sealed as number 1 fails authentication when
// opened as number 3 or in the other area. Changing the label text makes existing files impossible
// to open.
std::string KeyLabel(int area) { return "soft-area-key/" + std::to_string(area); }
std::string ObjectLabel(int area, int obj) {
  return "soft-object/" + std::to_string(area) + "/" + std::to_string(obj);
}

// Reads the salt and the iteration count from file, so both must be set before the call.
bool DeriveKek(std::string_view password, const AreaFile& file, SecretKey& kek) {
  return PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), file.salt.data(),
                           static_cast<int>(file.salt.size()), static_cast<int>(file.iterations),
                           EVP_sha256(), static_cast<int>(kKeyLen), kek.bytes.data()) == 1;
}

// AES-256-GCM: nonce | cipher text | tag, the label bound as associated data.
bool Seal(const SecretKey& key, const std::string& label, const unsigned char* plain,
          std::size_t len, Bytes& out) {
  out.assign(kNonceLen + len + kTagLen, 0);
  // A new random nonce is drawn for each sealing, because reusing one under the same key breaks
  // GCM. It is stored in front of the cipher text, where Open finds it.
  if (RAND_bytes(out.data(), static_cast<int>(kNonceLen)) != 1) return false;
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  if (ctx == nullptr) return false;
  int n = 0;
  int tail = 0;
  // The update with a null output feeds the label in as associated data. It also sets n, which the
  // next update overwrites with the cipher text length, and the tag can be fetched only after the
  // final call.
  bool ok = EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key.bytes.data(), out.data()) == 1 &&
            EVP_EncryptUpdate(ctx, nullptr, &n, reinterpret_cast<const unsigned char*>(label.data()),
                              static_cast<int>(label.size())) == 1 &&
            EVP_EncryptUpdate(ctx, out.data() + kNonceLen, &n, plain, static_cast<int>(len)) == 1 &&
            EVP_EncryptFinal_ex(ctx, out.data() + kNonceLen + n, &tail) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagLen),
                                out.data() + kNonceLen + len) == 1;
  EVP_CIPHER_CTX_free(ctx);
  return ok;
}

bool Open(const SecretKey& key, const std::string& label, const Bytes& sealed, Bytes& plain) {
  // The nonce and tag alone take 28 bytes, so exactly 28 is a sealed empty object and anything
  // shorter is refused.
  if (sealed.size() < kNonceLen + kTagLen) return false;
  std::size_t len = sealed.size() - kNonceLen - kTagLen;
  plain.assign(len, 0);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  if (ctx == nullptr) return false;
  int n = 0;
  int tail = 0;
  // Copied because the control call takes a non-const pointer while sealed is const.
  Bytes tag(sealed.end() - static_cast<long>(kTagLen), sealed.end());
  // The final call does the tag check, so the tag must be set before it. Until then the bytes in
  // plain are unverified.
  bool ok = EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key.bytes.data(), sealed.data()) == 1 &&
            EVP_DecryptUpdate(ctx, nullptr, &n, reinterpret_cast<const unsigned char*>(label.data()),
                              static_cast<int>(label.size())) == 1 &&
            EVP_DecryptUpdate(ctx, plain.data(), &n, sealed.data() + kNonceLen,
                              static_cast<int>(len)) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagLen), tag.data()) == 1 &&
            EVP_DecryptFinal_ex(ctx, plain.data() + n, &tail) == 1;
  EVP_CIPHER_CTX_free(ctx);
  // Output that failed authentication is wiped and dropped, so a caller ignoring the result gets
  // an empty buffer.
  if (!ok) {
    OPENSSL_cleanse(plain.data(), plain.size());
    plain.clear();
  }
  return ok;
}

// Fixed head of 92 bytes: magic 0..3, version 4, area 5, two zero bytes, salt 8..23, iterations
// 24..27, sealed key 28..87, object count 88..91. Then follow number, length and sealed bytes per
// object. Parse must change together with this.
Bytes Serialize(int area, const AreaFile& file) {
  Bytes out(kMagic, kMagic + sizeof kMagic);
  out.push_back(kFormatVersion);
  out.push_back(static_cast<unsigned char>(area));
  out.push_back(0);
  out.push_back(0);
  out.insert(out.end(), file.salt.begin(), file.salt.end());
  PutU32(out, file.iterations);
  out.insert(out.end(), file.sealedKey.begin(), file.sealedKey.end());
  PutU32(out, static_cast<std::uint32_t>(file.objects.size()));
  for (const auto& [no, sealed] : file.objects) {
    PutU32(out, static_cast<std::uint32_t>(no));
    PutU32(out, static_cast<std::uint32_t>(sealed.size()));
    out.insert(out.end(), sealed.begin(), sealed.end());
  }
  return out;
}

// Checks the structure without any key. On failure file may be partly filled, so callers must not
// use it then.
bool Parse(int area, const Bytes& in, AreaFile& file) {
  constexpr std::size_t kHead = sizeof kMagic + 4 + kSaltLen + 4 + kSealedKeyLen + 4;
  // With the head length checked first, the fixed-offset reads below stay in bounds. The area byte
  // makes a copy of area 1's file stored under area 2's name fail.
  if (in.size() < kHead || std::memcmp(in.data(), kMagic, sizeof kMagic) != 0 ||
      in[4] != kFormatVersion || in[5] != area)
    return false;
  std::size_t pos = 8;
  std::memcpy(file.salt.data(), in.data() + pos, kSaltLen);
  pos += kSaltLen;
  // The upper limit keeps a damaged count from tying up the key derivation for a very long time,
  // and ensures the later cast to int fits.
  if (!GetU32(in, pos, file.iterations) || file.iterations == 0 || file.iterations > 10000000)
    return false;
  file.sealedKey.assign(in.begin() + static_cast<long>(pos),
                        in.begin() + static_cast<long>(pos + kSealedKeyLen));
  pos += kSealedKeyLen;
  std::uint32_t count = 0;
  if (!GetU32(in, pos, count) || count > kLastObject) return false;
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint32_t no = 0;
    std::uint32_t len = 0;
    // Both numbers are read before the remaining size is compared, so pos is within the input and
    // the subtraction cannot wrap. The longest accepted entry is 65536 + 28 = 65564 bytes; one too
    // short to hold nonce and tag passes here and fails later in Open.
    if (!GetU32(in, pos, no) || !GetU32(in, pos, len) || !ValidObject(static_cast<int>(no)) ||
        len > kMaxObjectLen + kNonceLen + kTagLen || in.size() - pos < len)
      return false;
    file.objects[static_cast<int>(no)].assign(in.begin() + static_cast<long>(pos),
                                              in.begin() + static_cast<long>(pos + len));
    pos += len;
  }
  // Bytes left over after the last object make the file invalid.
  return pos == in.size();
}

// With a device number out of range DeviceDir is empty and this would be a relative path. Callers
// avoid that by holding a DeviceLock, which cannot be held for such a number.
fs::path AreaPath(int devNum, int area) {
  return DeviceDir(devNum) / ("area" + std::to_string(area) + ".dat");
}
fs::path SerialPath(int devNum) { return DeviceDir(devNum) / "serial.txt"; }

// A file that cannot be opened gives nullopt; an empty file gives an empty vector.
std::optional<Bytes> ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  Bytes data{std::istreambuf_iterator<char>(in), {}};
  if (in.bad()) return std::nullopt;
  return data;
}

// Replaces path with data: temporary file beside it, flushed, renamed over it.
bool WriteWhole(const fs::path& path, const unsigned char* data, std::size_t len) {
  // The temporary file sits in the same folder because rename cannot cross file systems. The
  // process id keeps processes from sharing one name.
  std::string tmp = path.string() + ".~tmp" + std::to_string(::getpid());
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  std::size_t done = 0;
  bool ok = true;
  // A write may take fewer bytes than asked, so the loop goes on from done; an interrupted call is
  // simply retried.
  while (ok && done < len) {
    ssize_t n = ::write(fd, data + done, len - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ok = false;
    else done += static_cast<std::size_t>(n);
  }
  // Synced before the rename, so that after a crash the final name does not point to data that
  // never reached the disk.
  ok = ok && ::fsync(fd) == 0;
  // The close stands first in the expression so that it runs even when an earlier step failed.
  ok = (::close(fd) == 0) && ok;
  if (ok && ::rename(tmp.c_str(), path.c_str()) == 0) {
    // Syncing the folder makes the rename itself durable. Failure here is not reported, since the
    // new file is already in place.
    int dir = ::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
      ::fsync(dir);
      ::close(dir);
    }
    return true;
  }
  ::unlink(tmp.c_str());
  return false;
}

// An flock on the device folder's lock file, shared or exclusive, for the scope.
class DeviceLock {
 public:
  // Failure is not thrown: callers must test held(). Without create, a missing folder or lock file
  // leaves the lock unheld, which most operations report as NoDevice.
  DeviceLock(int devNum, bool exclusive, bool create) {
    fs::path dir = DeviceDir(devNum);
    if (dir.empty()) return;
    if (create) {
      std::error_code ec;
      fs::create_directories(dir, ec);
    }
    fd_ = ::open((dir / ".lock").c_str(), O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0), 0600);
    if (fd_ < 0) return;
    // Blocks until the lock is granted, starting again when a signal interrupts the wait.
    while (::flock(fd_, exclusive ? LOCK_EX : LOCK_SH) != 0) {
      if (errno != EINTR) {
        ::close(fd_);
        fd_ = -1;
        return;
      }
    }
  }
  // Closing the descriptor releases the lock, as nothing duplicates it.
  ~DeviceLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  // A copy would close the same descriptor twice and end the lock early.
  DeviceLock(const DeviceLock&) = delete;
  DeviceLock& operator=(const DeviceLock&) = delete;
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// A file that cannot be opened means NoDevice, while one that is there but does not parse means
// General.
Status LoadArea(int devNum, int area, AreaFile& file) {
  std::optional<Bytes> data = ReadAll(AreaPath(devNum, area));
  if (!data) return Status::NoDevice;
  return Parse(area, *data, file) ? Status::Ok : Status::General;
}

Status SaveArea(int devNum, int area, const AreaFile& file) {
  Bytes data = Serialize(area, file);
  return WriteWhole(AreaPath(devNum, area), data.data(), data.size()) ? Status::Ok
                                                                      : Status::General;
}

// Seals a fresh data key under password into file (new salt).
bool WrapKey(int area, std::string_view password, const SecretKey& dataKey, AreaFile& file) {
  // The salt and count go into file first because DeriveKek takes them from there. Format passes a
  // new data key, ChangePassword the existing one, so the stored objects stay valid under it.
  if (RAND_bytes(file.salt.data(), static_cast<int>(file.salt.size())) != 1) return false;
  file.iterations = kIterations;
  SecretKey kek;
  return DeriveKek(password, file, kek) &&
         Seal(kek, KeyLabel(area), dataKey.bytes.data(), dataKey.bytes.size(), file.sealedKey);
}

// No password check value is stored: a wrong password derives a wrong key and the tag check fails.
// Damage to the sealed key looks the same and is also reported as BadPassword.
Status UnwrapKey(int area, std::string_view password, const AreaFile& file, SecretKey& dataKey) {
  SecretKey kek;
  if (!DeriveKek(password, file, kek)) return Status::General;
  Bytes plain;
  if (!Open(kek, KeyLabel(area), file.sealedKey, plain)) return Status::BadPassword;
  if (plain.size() != kKeyLen) {
    OPENSSL_cleanse(plain.data(), plain.size());
    return Status::General;
  }
  std::memcpy(dataKey.bytes.data(), plain.data(), kKeyLen);
  OPENSSL_cleanse(plain.data(), plain.size());
  return Status::Ok;
}

// Opens an area for reading under a shared lock: loads it and unwraps its key.
Status OpenArea(int devNum, int area, std::string_view password, AreaFile& file,
                SecretKey& dataKey) {
  // The lock is the caller's job. Those that save afterwards hold it exclusively, from before this
  // load until the save is done.
  if (!ValidArea(area)) return Status::BadArgument;
  Status s = LoadArea(devNum, area, file);
  if (s != Status::Ok) return s;
  return UnwrapKey(area, password, file, dataKey);
}

}  // namespace

// The environment is read on each call, and a variable set to an empty string counts as unset.
// With TEVO_PREFIX=/srv/t the result is /srv/t/devices/soft.
fs::path DevicesRoot() {
  if (const char* dir = std::getenv("TEVO_SOFTDEV_DIR"); dir != nullptr && *dir != '\0')
    return fs::path(dir);
  fs::path prefix;
  if (const char* p = std::getenv("TEVO_PREFIX"); p != nullptr && *p != '\0') {
    prefix = p;
  } else if (::geteuid() == 0) {
    prefix = "/var/lib/tevo";
  } else if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    prefix = fs::path(home) / ".tevo";
  } else {
    prefix = "/var/lib/tevo";
  }
  return prefix / "devices" / "soft";
}

fs::path DeviceDir(int devNum) {
  if (devNum < 0 || devNum > kMaxDevNum) return {};
  return DevicesRoot() / std::to_string(devNum);
}

// Requires both area files and the serial file, so a first Format that stopped halfway does not
// count as an existing device. The error_code overloads keep file system errors from throwing.
bool Exists(int devNum) {
  DeviceLock lock(devNum, false, false);
  if (!lock.held()) return false;
  std::error_code ec;
  for (int area = kFirstArea; area <= kLastArea; ++area)
    if (!fs::is_regular_file(AreaPath(devNum, area), ec)) return false;
  return fs::is_regular_file(SerialPath(devNum), ec);
}

Status Format(int devNum, std::string_view password) {
  if (DeviceDir(devNum).empty()) return Status::NoDevice;
  DeviceLock lock(devNum, true, true);
  if (!lock.held()) return Status::General;
  std::error_code ec;
  // Tests the file directly instead of calling Exists, which would wait forever: its own shared
  // lock, taken on another descriptor, conflicts with the exclusive one held here.
  if (!fs::is_regular_file(SerialPath(devNum), ec)) {
    std::uint32_t r = 0;
    if (RAND_bytes(reinterpret_cast<unsigned char*>(&r), sizeof r) != 1) return Status::General;
    char serial[32];
    // The remainder keeps the number to eight digits, padded with zeros: 4200000042 gives
    // SOFT00000042.
    std::snprintf(serial, sizeof serial, "SOFT%08u", r % 100000000u);
    if (!WriteWhole(SerialPath(devNum), reinterpret_cast<const unsigned char*>(serial),
                    std::strlen(serial)))
      return Status::General;
  }
  // Each area gets its own data key and an empty object map, which is what erases the old objects.
  // The areas are saved in turn, so after an error in the second the first already has the new
  // password.
  for (int area = kFirstArea; area <= kLastArea; ++area) {
    SecretKey dataKey;
    if (RAND_bytes(dataKey.bytes.data(), static_cast<int>(dataKey.bytes.size())) != 1)
      return Status::General;
    AreaFile file;
    if (!WrapKey(area, password, dataKey, file)) return Status::General;
    if (Status s = SaveArea(devNum, area, file); s != Status::Ok) return s;
  }
  return Status::Ok;
}

Status ReadSerial(int devNum, std::string& serial) {
  DeviceLock lock(devNum, false, false);
  if (!lock.held()) return Status::NoDevice;
  std::optional<Bytes> data = ReadAll(SerialPath(devNum));
  if (!data) return Status::NoDevice;
  serial.assign(data->begin(), data->end());
  // Trailing line ends and spaces are dropped, so a serial file that ends in a newline reads the
  // same. If nothing remains the result is General.
  while (!serial.empty() && (serial.back() == '\n' || serial.back() == '\r' || serial.back() == ' '))
    serial.pop_back();
  return serial.empty() ? Status::General : Status::Ok;
}

Status CheckPassword(int devNum, int area, std::string_view password) {
  DeviceLock lock(devNum, false, false);
  if (!lock.held()) return Status::NoDevice;
  AreaFile file;
  SecretKey dataKey;
  // Success means the data key could be unwrapped; the key is discarded and wiped on return.
  return OpenArea(devNum, area, password, file, dataKey);
}

Status ChangePassword(int devNum, int area, std::string_view oldPassword,
                      std::string_view newPassword) {
  DeviceLock lock(devNum, true, false);
  if (!lock.held()) return Status::NoDevice;
  AreaFile file;
  SecretKey dataKey;
  // A wrong old password ends here, before anything is written. The sealed objects loaded into
  // file are saved again unchanged.
  if (Status s = OpenArea(devNum, area, oldPassword, file, dataKey); s != Status::Ok) return s;
  if (!WrapKey(area, newPassword, dataKey, file)) return Status::General;
  return SaveArea(devNum, area, file);
}

Status ReadObject(int devNum, int area, std::string_view password, int objectNo, Bytes& out) {
  // Cleared first, so that out is empty on any failure, including a failed Open.
  out.clear();
  if (!ValidObject(objectNo)) return Status::BadArgument;
  DeviceLock lock(devNum, false, false);
  if (!lock.held()) return Status::NoDevice;
  AreaFile file;
  SecretKey dataKey;
  if (Status s = OpenArea(devNum, area, password, file, dataKey); s != Status::Ok) return s;
  auto it = file.objects.find(objectNo);
  if (it == file.objects.end()) return Status::NoObject;
  return Open(dataKey, ObjectLabel(area, objectNo), it->second, out) ? Status::Ok
                                                                    : Status::General;
}

Status WriteObject(int devNum, int area, std::string_view password, int objectNo,
                   const unsigned char* data, std::uint32_t len) {
  // Null data is accepted together with length 0, which stores an empty object.
  if (!ValidObject(objectNo) || (data == nullptr && len != 0) || len > kMaxObjectLen)
    return Status::BadArgument;
  DeviceLock lock(devNum, true, false);
  if (!lock.held()) return Status::NoDevice;
  AreaFile file;
  SecretKey dataKey;
  // The password is needed for writing too, because the object must be sealed under the area's
  // existing data key.
  if (Status s = OpenArea(devNum, area, password, file, dataKey); s != Status::Ok) return s;
  Bytes sealed;
  if (!Seal(dataKey, ObjectLabel(area, objectNo), data, len, sealed)) return Status::General;
  // Replaces an earlier object with this number. The disk is untouched until SaveArea, so a
  // failure before it leaves the stored area as it was.
  file.objects[objectNo] = std::move(sealed);
  return SaveArea(devNum, area, file);
}

}  // namespace tevo::tools::softdev
