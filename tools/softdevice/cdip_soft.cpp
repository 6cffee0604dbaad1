// The device library of the software crypto device "soft" (device type 0): the C ABI of
// platform/crypto/cdip.h over the device folders of soft_store.h.

#include <cstring>
#include <mutex>
#include <set>
#include <string_view>
#include <vector>

#pragma GCC visibility push(default)
#include "platform/crypto/cdip.h"
#pragma GCC visibility pop

#include "tools/softdevice/soft_store.h"

namespace {

using tevo::tools::softdev::Status;
namespace sd = tevo::tools::softdev;

constexpr int kSoftDevType = 0;
constexpr char kModel[] = "soft";
constexpr char kManufacturer[] = "TEVO software crypto device";

// An open session on one area of one device.
struct SoftHandle {
  // Neither the password nor a key is kept here; the handle just names an area whose password was
  // accepted when it was opened.
  int devNum;
  int area;
};

// The devices prepared with CDIP_M_Init in this process (the library's only state).
std::mutex g_initMutex;
// Guarded by g_initMutex. CDIP_M_Init adds numbers and nothing here removes them, so a device
// stays prepared until the process ends.
std::set<int> g_initialised;

bool IsInitialised(int devNum) {
  std::lock_guard<std::mutex> lock(g_initMutex);
  return g_initialised.count(devNum) != 0;
}

// Building a string_view from a null pointer is undefined, so a null password is turned into an
// empty one.
std::string_view Text(const char* p) { return p == nullptr ? std::string_view() : p; }

int ToResult(Status s) {
  switch (s) {
    case Status::Ok: return CDIP_OK;
    case Status::NoDevice: return CDIP_ERR_NO_DEVICE;
    case Status::BadArgument: return CDIP_ERR_BAD_ARGUMENT;
    case Status::BadPassword: return CDIP_ERR_BAD_PASSWORD;
    case Status::NoObject: return CDIP_ERR_NO_OBJECT;
    case Status::General: break;
  }
  return CDIP_ERR_GENERAL;
}

// Zero-fills the field and copies at most width - 1 bytes, which leaves a terminating zero; longer
// text is cut. The width must be at least 1, or the subtraction wraps around.
void CopyText(char* field, std::size_t width, std::string_view text) {
  std::memset(field, 0, width);
  std::memcpy(field, text.data(), std::min(text.size(), width - 1));
}

}  // namespace

extern "C" {

// The flag is the storage area to open. The handle is cleared before the other checks, so a failed
// call leaves it null, and it is allocated after the password has been accepted. The caller owns
// it and gives it back through CDIP_C_End.
int CDIP_C_Init(int devType, int flag, int devNum, const char* password, CDIP_HANDLE* handle) {
  if (handle == nullptr) return CDIP_ERR_BAD_ARGUMENT;
  *handle = nullptr;
  if (devType != kSoftDevType) return CDIP_ERR_NO_DEVICE;
  if (flag < sd::kFirstArea || flag > sd::kLastArea) return CDIP_ERR_BAD_ARGUMENT;
  if (!sd::Exists(devNum)) return CDIP_ERR_NO_DEVICE;
  if (Status s = sd::CheckPassword(devNum, flag, Text(password)); s != Status::Ok)
    return ToResult(s);
  *handle = new SoftHandle{devNum, flag};
  return CDIP_OK;
}

int CDIP_C_GetDeviceInfoEx(CDIP_HANDLE handle, CDIP_DEVICE_INFO* info) {
  // The caller must set size beforehand; a mismatch means its idea of the structure differs from
  // the library's, and nothing is written.
  if (handle == nullptr || info == nullptr || info->size != sizeof(CDIP_DEVICE_INFO))
    return CDIP_ERR_BAD_ARGUMENT;
  const auto* h = static_cast<const SoftHandle*>(handle);
  std::string serial;
  if (Status s = sd::ReadSerial(h->devNum, serial); s != Status::Ok) return ToResult(s);
  CopyText(info->serial, sizeof info->serial, serial);
  CopyText(info->model, sizeof info->model, kModel);
  CopyText(info->manufacturer, sizeof info->manufacturer, kManufacturer);
  info->freeSpace = 0;
  return CDIP_OK;
}

// A null handle is accepted, since deleting null does nothing. The handle must not be used or
// ended again afterwards.
int CDIP_C_End(CDIP_HANDLE handle) {
  delete static_cast<SoftHandle*>(handle);
  return CDIP_OK;
}

// The device need not exist yet, just have a number in range, because CDIP_M_Format needs this
// call first and may be what creates it. Repeating the call changes nothing.
int CDIP_M_Init(int devType, int devNum) {
  if (devType != kSoftDevType || sd::DeviceDir(devNum).empty()) return CDIP_ERR_NO_DEVICE;
  std::lock_guard<std::mutex> lock(g_initMutex);
  g_initialised.insert(devNum);
  return CDIP_OK;
}

// On success this returns 1 or 0 rather than CDIP_OK, so callers must tell those answers from the
// error codes.
int CDIP_M_IsExist(int devNum) {
  if (!IsInitialised(devNum)) return CDIP_ERR_NOT_INITIALISED;
  return sd::Exists(devNum) ? 1 : 0;
}

int CDIP_M_Format(int devNum, const char* newPassword) {
  if (!IsInitialised(devNum)) return CDIP_ERR_NOT_INITIALISED;
  return ToResult(sd::Format(devNum, Text(newPassword)));
}

int CDIP_M_ChangePass(int devNum, int area, const char* oldPassword, const char* newPassword) {
  if (!IsInitialised(devNum)) return CDIP_ERR_NOT_INITIALISED;
  if (area < sd::kFirstArea || area > sd::kLastArea) return CDIP_ERR_BAD_ARGUMENT;
  return ToResult(sd::ChangePassword(devNum, area, Text(oldPassword), Text(newPassword)));
}

// Reading needs no CDIP_M_Init: the gateway's certificate export reads object 3 alone.
int CDIP_M_Read(int devNum, const char* password, int objectNo, unsigned char* buf,
                uint32_t capacity, uint32_t* len) {
  if (len == nullptr) return CDIP_ERR_BAD_ARGUMENT;
  *len = 0;
  std::vector<unsigned char> object;
  if (Status s = sd::ReadObject(devNum, sd::kFirstArea, Text(password), objectNo, object);
      s != Status::Ok)
    return ToResult(s);
  *len = static_cast<uint32_t>(object.size());
  // The length is set before the capacity test, so a caller can learn the size it needs: a
  // 300-byte object with capacity 100 gives len 300, CDIP_ERR_BUFFER_TOO_SMALL and no copy. An
  // empty object succeeds even with a null buffer.
  int result = CDIP_OK;
  if (object.size() > capacity) result = CDIP_ERR_BUFFER_TOO_SMALL;
  else if (buf == nullptr && !object.empty()) result = CDIP_ERR_BAD_ARGUMENT;
  else if (!object.empty()) std::memcpy(buf, object.data(), object.size());
  std::fill(object.begin(), object.end(), static_cast<unsigned char>(0));
  return result;
}

int CDIP_M_Write(int devNum, const char* password, int objectNo, const unsigned char* data,
                 uint32_t len) {
  // Writing goes to the first area, the same one CDIP_M_Read uses, and replaces an object already
  // stored under that number.
  if (!IsInitialised(devNum)) return CDIP_ERR_NOT_INITIALISED;
  return ToResult(sd::WriteObject(devNum, sd::kFirstArea, Text(password), objectNo, data, len));
}

}  // extern "C"
