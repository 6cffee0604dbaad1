#pragma once
// Dial-up networking of the central link: the phone-book entry, the dial and the hang-up
// behind one small interface, DoDialUp and DoHangUp over it (under DialLock), and the
// process-wide DialConnection (link_state.h).
//
// There is no Internet-dial library on this platform, so InitWinInet reports it missing
// and every dial goes the dial-up (RAS) way through the installed Dialer.

#include <string>
#include <vector>

#include "gateway/common/gate_config.h"

namespace tevo::gateway {

// DialConnection after a successful dial-up dial.
inline constexpr int kRasDialConnection = 1000;

// A phone-book entry as DoDialUp writes it.
struct DialEntry {
  std::string name;
  std::string localPhoneNumber;
  std::string deviceType;  // "modem"
  std::string deviceName;
  bool remoteDefaultGateway = true;
  bool ipProtocol = true;
  bool pppFraming = true;
};

// The dial parameters of an entry. The password is held in memory only.
struct DialParams {
  std::string entryName;
  std::string phoneNumber;  // empty: the entry's number
  std::string userName;
  std::string password;
};

class Dialer {
 public:
  virtual ~Dialer() = default;
  // Creates or updates the entry: 1 done, 0 failed.
  virtual int SetEntry(const DialEntry& entry) = 0;
  // Stores the entry's dial parameters (the password kept): 1 done, 0 failed.
  virtual int SetParams(const DialParams& params) = 0;
  // Dials synchronously: 1 the line is up, 0 failed.
  virtual int Dial(const DialParams& params) = 0;
  // Entry names of the connections that are up.
  virtual std::vector<std::string> Connections() = 0;
  // Hangs up the connection of that entry: 1 done, 0 failed.
  virtual int HangUp(const std::string& entryName) = 0;
};

// The dialer of this platform: entries live in a phone-book profile file, one section per
// entry. Dialling runs the entry's "DialCommand" and hanging up its "HangUpCommand" (set
// by the administrator in the same section, e.g. "/usr/bin/pon GateDialup"): a program
// path and its arguments separated by blanks, started directly (no shell), with the user
// name and the password on its standard input, one line each. Exit status 0 is success.
class CommandDialer final : public Dialer {
 public:
  static constexpr const char* kDefaultPhoneBook =
      "c:\\ProgramData\\Microsoft\\Network\\Connections\\Pbk\\rasphone.pbk";
  static constexpr int kCommandTimeoutMs = 120000;

  explicit CommandDialer(std::string phoneBook = kDefaultPhoneBook);
  int SetEntry(const DialEntry& entry) override;
  int SetParams(const DialParams& params) override;
  int Dial(const DialParams& params) override;
  std::vector<std::string> Connections() override;
  int HangUp(const std::string& entryName) override;

 private:
  int RunEntryCommand(const std::string& entryName, const char* key, const DialParams& params);

  std::string phoneBook_;
  std::vector<DialParams> params_;      // by entry
  std::vector<std::string> upEntries_;  // dialled by this process and not hung up
};

// Always 0 here (logged): dialling uses the dial-up way.
int InitWinInet();

// Sets up the entry DialUpName from cfg (Tel, DeviceName, UserName, PassWord) and dials
// it, under DialLock. 1 line up (DialConnection 1000), 0 failed.
int DoDialUp(const GateConfig& cfg);

// Under DialLock: hangs up the first connection whose entry name begins with
// "GateDialUp" (letter case ignored). DialConnection is left as it is.
void DoHangUp();

}  // namespace tevo::gateway
