// A device library for the engine tests (cdip.h): its device keeps each object as a file
// "obj<N>" in the directory named by TEVO_FAKE_CDIP_DIR, and its password in "password".

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/crypto/cdip.h"

namespace {

// An unset variable and an empty one give the same empty string, which the init functions report
// as no device.
std::string Dir() {
  const char* d = std::getenv("TEVO_FAKE_CDIP_DIR");
  return d != nullptr ? d : "";
}

// Returns false and leaves out alone when the file cannot be opened. An empty file counts as read
// and gives an empty vector.
bool ReadFile(const std::string& path, std::vector<unsigned char>* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

// A null password is compared as an empty one. Without a password file no password is accepted.
bool PasswordOk(const char* password) {
  std::vector<unsigned char> stored;
  if (!ReadFile(Dir() + "/password", &stored)) return false;
  const std::string given = password != nullptr ? password : "";
  return std::string(stored.begin(), stored.end()) == given;
}

// The object behind a CDIP_HANDLE: created by CDIP_C_Init, owned by the caller and deleted by
// CDIP_C_End.
struct Session {
  int devNum;
};

}  // namespace

extern "C" {

int CDIP_C_Init(int /*devType*/, int flag, int devNum, const char* password, CDIP_HANDLE* handle) {
  // Arguments are checked before the device and the password. The handle is cleared right after
  // this, so both later failures leave it null.
  if (handle == nullptr || flag < 1 || flag > 2) return CDIP_ERR_BAD_ARGUMENT;
  *handle = nullptr;
  if (Dir().empty()) return CDIP_ERR_NO_DEVICE;
  if (!PasswordOk(password)) return CDIP_ERR_BAD_PASSWORD;
  *handle = new Session{devNum};
  return CDIP_OK;
}

int CDIP_C_GetDeviceInfoEx(CDIP_HANDLE handle, CDIP_DEVICE_INFO* info) {
  if (handle == nullptr || info == nullptr || info->size != sizeof(CDIP_DEVICE_INFO))
    return CDIP_ERR_BAD_ARGUMENT;
  std::memset(info->serial, 0, sizeof(info->serial));
  std::strcpy(info->serial, "FAKE0001");
  std::strcpy(info->model, "fake");
  return CDIP_OK;
}

// A null handle is accepted, because deleting a null pointer does nothing.
int CDIP_C_End(CDIP_HANDLE handle) {
  delete static_cast<Session*>(handle);
  return CDIP_OK;
}

int CDIP_M_Init(int /*devType*/, int /*devNum*/) {
  return Dir().empty() ? CDIP_ERR_NO_DEVICE : CDIP_OK;
}

// Needs no session: the password comes with each call and is checked before the object is looked
// up.
int CDIP_M_Read(int /*devNum*/, const char* password, int objectNo, unsigned char* buf,
                uint32_t capacity, uint32_t* len) {
  if (buf == nullptr || len == nullptr) return CDIP_ERR_BAD_ARGUMENT;
  if (!PasswordOk(password)) return CDIP_ERR_BAD_PASSWORD;
  std::vector<unsigned char> obj;
  if (!ReadFile(Dir() + "/obj" + std::to_string(objectNo), &obj)) return CDIP_ERR_NO_OBJECT;
  *len = static_cast<uint32_t>(obj.size());
  // The length is stored before this test, so a caller whose buffer is too small learns the size
  // it needs. An object of 138 bytes with a capacity of 100 gives a length of 138 and no copied
  // bytes.
  if (obj.size() > capacity) return CDIP_ERR_BUFFER_TOO_SMALL;
  std::memcpy(buf, obj.data(), obj.size());
  return CDIP_OK;
}

}  // extern "C"
