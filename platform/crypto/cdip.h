#pragma once
// The C ABI of crypto-device libraries. A device library is a shared object named by the
// device's "DevLib" setting and loaded by path with dlopen; callers look each function up
// by the exported name below (dlsym) and call it through the matching pointer type.
// A library must export every function with C linkage and exactly these signatures.
//
// Conventions for every function:
//   - result 1 (CDIP_OK) is success; anything else is failure. CDIP_C_Init reports a wrong
//     password with CDIP_ERR_BAD_PASSWORD; other failures return one of the codes below
//     (or another non-1 value of the library's own).
//   - texts (passwords) are NUL-terminated byte strings; a null password counts as "".
//   - output buffers come as (buffer, capacity in bytes, produced length out). When the
//     object does not fit, the call fails with CDIP_ERR_BUFFER_TOO_SMALL and sets the
//     length out to the size needed; nothing is written past the capacity.
//   - devNum is the device number of the "DevNum" setting (default 1); devType is the
//     device type: 0 the software device "soft", 1 the usual hardware type, 4 the type
//     that "InitDevType" 2 selects.
//   - area is a storage area of the device: 1 is the area the gateway uses (it passes
//     flag 1 to CDIP_C_Init); a USB key also has area 2. The software device has
//     areas 1 and 2 as well.
//   - functions are safe to call from several threads; a handle is used by one thread
//     at a time.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Results.
#define CDIP_OK 1
#define CDIP_ERR_GENERAL 0x60060001           // any other failure
#define CDIP_ERR_NO_DEVICE 0x60060002         // no device with that number / type
#define CDIP_ERR_BAD_ARGUMENT 0x60060003      // null pointer, unknown area or object
#define CDIP_ERR_BUFFER_TOO_SMALL 0x60060004  // *len set to the size needed
#define CDIP_ERR_BAD_PASSWORD 0x60060005      // wrong device/area password
#define CDIP_ERR_NO_OBJECT 0x60060006         // the object is not stored on the device
#define CDIP_ERR_NOT_INITIALISED 0x60060007   // CDIP_M_Init not called for the device

// Objects stored in an area of a device (CDIP_M_Read / CDIP_M_Write).
#define CDIP_OBJ_PRIVATE_KEY 1  // the user's private key: PKCS#8 DER, unenciphered
#define CDIP_OBJ_ROOT_CERT 2    // the authority's certificate, DER
#define CDIP_OBJ_USER_CERT 3    // the user certificate ("signcert.der"), DER

// An open session on one area of a device; opaque to callers.
typedef void* CDIP_HANDLE;

// Device information filled by CDIP_C_GetDeviceInfoEx. Texts are NUL-terminated within
// their width; unused bytes are zero.
typedef struct CDIP_DEVICE_INFO {
  uint32_t size;          // the caller sets sizeof(CDIP_DEVICE_INFO) before the call
  char serial[64];        // device serial number, e.g. "SOFT00000001"
  char model[32];         // device model, e.g. "soft"
  char manufacturer[64];  // maker's name
  uint32_t freeSpace;     // free bytes in the storage (0 when unknown)
} CDIP_DEVICE_INFO;

// --- Session functions (the gateway, Tarnel) -------------------------------------------

// Opens area `flag` of device devNum of type devType with the area's password.
// On success stores a new handle in *handle (release it with CDIP_C_End).
// A wrong password returns CDIP_ERR_BAD_PASSWORD and leaves *handle null.
typedef int (*CDIP_C_Init_Fn)(int devType, int flag, int devNum, const char* password,
                              CDIP_HANDLE* handle);
int CDIP_C_Init(int devType, int flag, int devNum, const char* password, CDIP_HANDLE* handle);

// Fills *info (info->size set by the caller) for the device of an open handle.
typedef int (*CDIP_C_GetDeviceInfoEx_Fn)(CDIP_HANDLE handle, CDIP_DEVICE_INFO* info);
int CDIP_C_GetDeviceInfoEx(CDIP_HANDLE handle, CDIP_DEVICE_INFO* info);

// Closes a handle from CDIP_C_Init; a null handle is accepted and returns CDIP_OK.
typedef int (*CDIP_C_End_Fn)(CDIP_HANDLE handle);
int CDIP_C_End(CDIP_HANDLE handle);

// --- Management functions (stand alone, no handle) -------------------------------------

// Prepares the library for device devNum of type devType (loads its state). Must precede
// the other CDIP_M_ functions for that device; calling it again is harmless.
typedef int (*CDIP_M_Init_Fn)(int devType, int devNum);
int CDIP_M_Init(int devType, int devNum);

// Result 1 when device devNum is present (a USB key plugged in; the software device:
// its storage exists), 0 when it is not; other values are errors.
typedef int (*CDIP_M_IsExist_Fn)(int devNum);
int CDIP_M_IsExist(int devNum);

// Erases every object of every area of device devNum and sets the password of areas 1
// and 2 to newPassword. The software device creates its storage if it is missing.
typedef int (*CDIP_M_Format_Fn)(int devNum, const char* newPassword);
int CDIP_M_Format(int devNum, const char* newPassword);

// Changes the password of one area: CDIP_ERR_BAD_PASSWORD when oldPassword is wrong.
// The change is atomic: after a failure the old password still opens the area.
typedef int (*CDIP_M_ChangePass_Fn)(int devNum, int area, const char* oldPassword,
                                    const char* newPassword);
int CDIP_M_ChangePass(int devNum, int area, const char* oldPassword, const char* newPassword);

// Reads object objectNo (CDIP_OBJ_*) of area 1 of device devNum, opened with password,
// into buf (capacity bytes); *len receives the object's length.
typedef int (*CDIP_M_Read_Fn)(int devNum, const char* password, int objectNo, unsigned char* buf,
                              uint32_t capacity, uint32_t* len);
int CDIP_M_Read(int devNum, const char* password, int objectNo, unsigned char* buf,
                uint32_t capacity, uint32_t* len);

// Optional (the installer uses it when a library exports it): stores len bytes as object
// objectNo of area 1 of device devNum, replacing it atomically.
typedef int (*CDIP_M_Write_Fn)(int devNum, const char* password, int objectNo,
                               const unsigned char* data, uint32_t len);
int CDIP_M_Write(int devNum, const char* password, int objectNo, const unsigned char* data,
                 uint32_t len);

#ifdef __cplusplus
}  // extern "C"
#endif

// Exported symbol names, for dlsym.
#define CDIP_SYM_C_INIT "CDIP_C_Init"
#define CDIP_SYM_C_GETDEVICEINFOEX "CDIP_C_GetDeviceInfoEx"
#define CDIP_SYM_C_END "CDIP_C_End"
#define CDIP_SYM_M_INIT "CDIP_M_Init"
#define CDIP_SYM_M_ISEXIST "CDIP_M_IsExist"
#define CDIP_SYM_M_FORMAT "CDIP_M_Format"
#define CDIP_SYM_M_CHANGEPASS "CDIP_M_ChangePass"
#define CDIP_SYM_M_READ "CDIP_M_Read"
#define CDIP_SYM_M_WRITE "CDIP_M_Write"
