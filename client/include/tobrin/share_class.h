#pragma once
// ShareClass: one session of a client program with the gateway TevoGate. It connects to
// the gate port, logs in with the challenge exchange, keeps the session key and moves one
// request and one reply at a time through m_OutBuf and m_InBuf, enciphered. The request
// functions build on Send and Receive; list requests hand out a handle to the reply that
// stays valid until the next receive.
//
// A session is used by one thread. Interactive sessions (m_bShowMsg 1) show their status
// window, message boxes and questions through the desktop host (session_host.h); silent
// ones only leave the texts in m_strResultCode and m_strErrMsg.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "tobrin/export.h"
#include "tobrin/ftp_records.h"
#include "tobrin/ic_card.h"
#include "tobrin/records.h"
#include "tobrin/right_table.h"
#include "tobrin/session_host.h"
#include "tobrin/session_services.h"
#include "tobrin/trans_id_manager.h"

namespace tevo::client {

class ShareClass;

// The thread's last error after a receive ended by time-out or by the user's cancel.
inline constexpr int RECV_CANCELLED = 970101;
inline constexpr int kMailBoxListLen = 2304;  // 256 entries of 9 bytes
inline constexpr int kFixedBlock = 15360;     // block size without gate information

// A handle to the current reply of a list request; 0 on failure.
using ListHandle = unsigned long;

// A growable byte buffer. SetSize drops the old content.
class TOBRIN_API CMyData {
 public:
  CMyData();
  ~CMyData();
  // A deep copy: two buffers never share one block.
  CMyData(const CMyData& other);
  CMyData& operator=(const CMyData& other);

  // Frees the old block, allocates n + 1024 bytes and zero-fills the first n + 1; 1, or 0
  // (size 0) when n is negative or nothing can be allocated.
  int SetSize(int n);
  // The data; a message box "MyData==NULL" when there is none.
  unsigned char* GetData();
  // The size; a message box "nSize==0" when it is 0.
  int GetSize();
  void RemoveAll();

  // The same without the message boxes, for the library's own checks.
  unsigned char* Data() const { return data_.get(); }
  int Size() const { return size_; }

 private:
  std::unique_ptr<unsigned char[]> data_;
  int size_ = 0;
};

// The session's connection to the gateway: a non-blocking stream socket whose receive
// waits (for readiness, never a fixed sleep) until data, an error, the owner's cancel or
// the time-out.
class TOBRIN_API CTevoSocket {
 public:
  explicit CTevoSocket(ShareClass* owner = nullptr);
  virtual ~CTevoSocket();
  CTevoSocket(const CTevoSocket&) = delete;
  CTevoSocket& operator=(const CTevoSocket&) = delete;

  unsigned m_nTimeOut = 0;  // seconds, 0 = no limit
  ShareClass* m_pOwner = nullptr;

  void SetTimeOut(unsigned seconds) { m_nTimeOut = seconds; }
  // A new stream socket (closing one that is open). 1 done, 0 failed (socket error set).
  int Create();
  // Connects to a dotted IPv4 address or host name, waiting at most 30 seconds. 1
  // connected, 0 failed with the socket error set.
  int Connect(const std::string& address, unsigned port);
  void Close();
  bool IsOpen() const;
  int Handle() const;

  // Bytes received (at most len), 0 when the peer closed, -1 on error with the socket
  // error set (RECV_CANCELLED for the owner's cancel or the time-out).
  virtual int Receive(void* buf, int len, int flags = 0);
  // Bytes sent, -1 on error with the socket error set (10035 when nothing could be sent).
  int Send(const void* buf, int len, int flags = 0);
  // Waits at most timeoutMs for data: 1 readable (or closed), 0 not yet, -1 error.
  int WaitReadable(int timeoutMs);

  virtual void OnReceive(int errorCode);
  // The gateway closed the connection: closes the socket and tells the owner.
  virtual void OnClose(int errorCode);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

class TOBRIN_API ShareClass : public SessionServices, public IcCardAccess {
 public:
  ShareClass();
  ~ShareClass() override;
  ShareClass(const ShareClass&) = delete;
  ShareClass& operator=(const ShareClass&) = delete;

  // --- Session members ---
  std::string m_strVersion = "0.00.00";
  int m_bRelogin = 1;
  int m_bCancel = 0;
  CRightTable m_RightTable;
  unsigned char m_SessionKey[16] = {};
  int m_nUserType = 0;
  std::string m_strUserField1;
  std::string m_strUserFlag;
  std::string m_strUserName;
  std::unique_ptr<CTevoSocket> m_pSocket;
  CMyData m_InBuf;
  CMyData m_OutBuf;
  std::string m_strResultCode;
  std::string m_strErrMsg;
  int m_bLogin = 0;
  std::string m_strHomePath = "C:\\Tevo2000";
  int m_nPort = 8888;
  std::string m_strIpAddress = "127.0.0.1";
  std::string m_strUserId;
  std::string m_strLoginName;
  int m_bShowMsg = 1;
  char m_cRelogin = '0';
  char m_cGateFlag = '1';
  char m_cLanguage = '0';
  bool m_bIsResize = true;
  int m_nSendBlock = kFixedBlock;
  int m_nRecvBlock = kFixedBlock;
  CTransIdManager m_TransIdList;
  // The mailbox lists of the areas 0, 1 and 3 (GetMailBox): 9-byte entries ended by an
  // empty one.
  char m_MailBox[3][kMailBoxListLen] = {};

  // The host of this session's interaction: the one set here, else the desktop host when
  // the session is interactive, else the display-less host.
  void SetHost(SessionHost* host) { host_ = host; }
  SessionHost& Host();

  // --- Connect, login, send and receive ---
  // Reads "Path", "IpAddress", "Com" and "Port" of HKLM "SOFTWARE\TEVO2000"; 0 when the
  // key cannot be opened.
  int GetNetOption();
  int Connect(const std::string& address, unsigned port);
  int DoLogin(const char* userName, const char* password);
  int DoLogoff();
  int Send(int encipher);
  // Waits up to wait seconds for a reply, reads, deciphers and filters it by transId (null:
  // any reply for the caller; "1111": a transaction-id reply; else that transaction id).
  int Receive(const char* transId, int wait);
  // The same without the first wait and the "1111" rule; texts in m_cLanguage.
  int Receive(int ignored, const char* transId);
  void SC_GetLastError(std::string* out) const;
  // The status window (interactive sessions only); null text hides it.
  void ShowMessage(const char* text, int showCancel);
  // Called by the socket when the gateway closed the connection.
  virtual void OnSocketClose(int errorCode);

  // --- Record conversion and payload cipher ---
  int Convert(void* destination, const void* source, const struct_comfmt* table);
  int ConvertTextToMw();
  int ConvertMwToText();

  // --- Transfer block sizes ---
  void SetDataSize();
  void SetIsResize(bool on) { m_bIsResize = on; }
  void ResizeBlock(float seconds, int direction, int blockLength);
  // Applies the limits of "DataSize.ini" read by SetDataSize.
  struct BlockLimits {
    int init = 16384, low = 8192, high = 1048576, lowSec = 4, highSec = 8;
  };
  BlockLimits m_RecvLimits;
  BlockLimits m_SendLimits{16384, 8192, 131072, 4, 8};

  // --- Configuration files, bulletins and versions (the version dialog: version_dialog.h) ---
  // Brings the public configuration directories up to the central side's table
  // "ConfigVersion.dbf"; 1 when done (run by DoLogin when the version differs).
  virtual int SyncConfigFiles();
  // Refreshes "Public\Config" from the listing "config\*.*"; 1 done, 0 failed or empty.
  int UpdateConfig();
  // 1 when a bulletin listed under "Bullet\new\" is missing locally, 0 none, -1 failed.
  int IsHaveNewMsg();
  // The installed version of a product from the registry; 1 present, 0 not ("0.00.00").
  int GetVersion(const std::string& productId, std::string& version);
  // The upgrade decision after login; 1 when a package was fetched (and started).
  int VersionCtrl(std::string& productId, std::string& version);
  // 1 recommended upgrade accepted, 0 mandatory accepted, -1 nothing to do or refused.
  int IsHaveNewVer(const std::string& productId, const std::string& version, std::string& package);
  // Fetches "Version\<package>" into "Public\Version\"; 1 only when its digest matched.
  int GetNewVer(const std::string& package);
  // Starts a package that GetNewVer fetched and verified in this session, directly (no
  // shell); 1 started, 0 refused or failed. DoInstall does the same, then ends the process.
  int StartInstaller(const std::string& package);
  [[noreturn]] void DoInstall(const std::string& package);
  // The version dialog of the version table, through the host (version_dialog.h).
  void ShowVerDlg();
  char m_cNewBulletin = '0';  // '1' when the bulletin directory changed at the last sync
  // DoLogin of an interactive session runs SyncConfigFiles when the central configuration
  // version differs; a program that syncs on demand (a command-line tool) turns it off.
  bool m_bSyncAtLogin = true;

  // --- File transfer (the areas are numbered as FtpServiceName names them) ---
  int FtpSndFile(const char* localFile, const char* remoteFile, int offset, int blockLength, int type);
  int FtpRecvFile(const char* localFile, const char* remoteFile, int offset, int blockLength, int type);
  int FtpRecvMd5(const char* localFile, const char* remoteFile, int length, int ignored, const char* direction,
                 int type);
  int FtpDelFile(const char* remoteFile, int type);
  int FtpRenFile(const char* oldName, const char* newName, int type);
  ListHandle DoDir(const char* directory, int type);
  int GetDirFileNums(ListHandle handle);
  int GetDirFileInfo(ListHandle handle, int index, tagDirFileInfo* out);
  int DoFtpRequest(const char* code, const char* name1, const char* name2, tagFtpRequest* request,
                   tagFtpReply* reply, int type);
  int DoFtpRequest1(bool digest, const char* code, const char* name1, const char* name2, tagFtpRequest* request,
                    tagFtpReply* reply, int type);
  int GetFtpReply(tagFtpReply* reply);
  int DoFtpReceiveReq(const char* code, const char* remoteFile, const char* localFile, tagFtpRequest* request,
                      tagFtpReply* reply, int offset, int type);
  int BuildFtpAppRequest(const char* service, const char* code, tagHalvikApplicationRequest* out);
  // Whole files: a download into a temporary name beside localFile that resumes from what
  // is there and takes the final name only after the digests matched; an upload block by
  // block checked by digest. 1 done, 0 failed (texts in m_strErrMsg). Progress and the
  // questions go through the host.
  int DownloadFile(const char* localFile, const char* remoteFile, int type);
  int UploadFile(const char* localFile, const char* remoteFile, int type);

  // --- Operators ---
  int DoCliOperRequest(const char* type, CliOperRequest* request);
  int CliGetOperInfo(const char* operatorId, CliOperInfo* out);
  ListHandle CliGetSystemRight();
  int CliGetSystemRightNum(ListHandle handle);
  int CliGetSystemRightInfo(ListHandle handle, int index, CliSystemRight* out);
  int CliAddOper(CliOperInfo* oper);
  int CliDelOper(const char* operatorId);
  ListHandle CliGetUserList(const char* groupId);
  int CliGetUserListNum(ListHandle handle);
  int CliGetUserListInfo(ListHandle handle, int index, CliOperInfo* out);
  int CliChangeOperPass(const char* operatorId, const char* oldPassword, const char* newPassword);
  int CliAddOperRight(const char* operatorId, const char* domain, const char* name, const char* type,
                      const char* attr, char kind);
  int CliDelOperRight(const char* operatorId, const char* domain, const char* name, const char* type,
                      char kind);
  ListHandle CliGetUserRight(const char* operatorId);
  int CliGetUserRightNum(ListHandle handle);
  int CliGetUserRightInfo(ListHandle handle, int index, tagUserRightTable* out);
  int CliChangeOperRight(const char* operatorId, const char* domain, const char* name, const char* type,
                         const char* attr, char kind);

  // --- Groups ---
  int DoGroupRequest(const char* type, TevoGroupRequest* request);
  int DoAddGroup(tagGroupTable* group);
  int DoDelGroup(const char* groupId);
  int DoChangeGroupPass(const char* groupId, const char* second, const char* newPassword);
  ListHandle GetGroupRight(const char* groupId);
  int GetGroupRightNum(ListHandle handle);
  int GetGroupRightInfo(ListHandle handle, int index, tagGroupRightTable* out);
  int DoAddGroupRight(tagGroupRightTable* right);
  int DoDelGroupRight(tagGroupRightTable* right);
  int DoGetGroupInfo(const char* groupId, tagGroupTable* out);
  ListHandle GetGroupList();
  int GetGroupListNum(ListHandle handle);
  int GetGroupListInfo(ListHandle handle, int index, tagGroupTable* out);

  // --- Online users, PIN, gate information ---
  ListHandle GetOnLineUser();
  int GetOnLineNums(ListHandle handle);
  int GetOnLineUserInfo(ListHandle handle, int index, tagManagerOnLine* out);
  int DoReset(const char* sessionId);
  int DoPinRequest(const char* type, tagPinRequest* request);
  int ChangePin(const char* oldPin, const char* newPin);
  int ResetPin(const char* newPin);
  int DoGetGateInfo(tagGateInfoReply* out, char* resultCode);

  // --- The site's own data at the central side ---
  int DoUserRequest(const char* type, TevoUserRequest* request);
  int GetUserInfo(struct GetUserInfo* out);
  int VertUserPass(const char* password);
  int ChangeUserPass(const char* newPassword);
  ListHandle GetUserHaveRight();
  int GetUserHaveRightNum(ListHandle handle);
  int VertPassGetInfoNums(ListHandle handle);
  int GetUserHaveRightInfo(ListHandle handle, int index, TevoHaveRightReply* out);
  int VertPassGetInfo(ListHandle handle, int index, TevoHaveRightReply* out);
  int ChangeUserCert(const char* text, char flag);
  ListHandle GetAllRight();
  int GetAllRightNum(ListHandle handle);
  int GetAllRightInfo(ListHandle handle, int index, TevoAllRightReply* out);
  ListHandle VertPassGetInfo(const char* password);
  int DoCerNewRequest(const char* path, char** data, int* length);
  int GetMailBox(int area);

  // --- Heads and transaction ids ---
  int BuildApplicationRequest(const char* service, const char* type, tagHalvikApplicationRequest* out,
                              int ignored = 0);
  int GetHalvikApplicationReply(tagHalvikApplicationReply* out);
  int GetTransId(tagClientTransIdReply* out, const char* type, const char* service, const char* server);
  int GetTransIds(int count, const char* service, const char* type);
  int GetClientTransId(char* out);
  int GetSessionInfo(tagSessionInfo* out);

  // --- Digests and random texts ---
  int DoHash(const unsigned char* bytes, int length, char* out);
  int CreateKey(const char* text, unsigned char* key);
  int DoRand(int ignored, char* out);
  int GetRand(int length, char* out);
  int GetHash(const char* source, char* out);

  // --- Requests this library answers itself ---
  int QueryAcc();
  int DoCheckRequest();
  int OutMoney();
  ListHandle QueryMx(tagClientReqCheck* query, int* count);
  int GetMxInfo(ListHandle handle, int index, tagCheckData* out);

  // The reply family the current list handle belongs to (0: none); used by the accessors.
  int CurrentListFamily() const { return listFamily_; }
  void SetCurrentList(int family) { listFamily_ = family; }

 protected:
  // Adjusts the block sizes after a timed transfer block.
  void OnTransferTimed(float seconds, int type, int bytes) override;

 private:
  SessionHost* host_ = nullptr;
  int listFamily_ = 0;
  // The package GetNewVer fetched and verified last, and its digest: the one package
  // StartInstaller may start.
  std::string verifiedPackage_;
  unsigned char verifiedDigest_[16] = {};
};

}  // namespace tevo::client
