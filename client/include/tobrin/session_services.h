#pragma once
// The small services of a session that the library uses itself and exports to client
// programs: numeric registry values (public, and private to one program), transfer timing
// with a rate line, daily log files shared by all programs of the installation, time
// differences and the text of a system error number.
//
// ShareClass derives from SessionServices, so these members are ShareClass's under the
// same names. Registry values live in the machine's registry (platform layer) under
// HKEY_LOCAL_MACHINE "SOFTWARE\TEVO2000", private ones under "SOFTWARE\TEVO2000\<product>".

#include <chrono>
#include <string>

#include "tobrin/export.h"
#include "tobrin/timeb.h"

namespace tevo::client {

// Type codes of EndTimer.
inline constexpr int kTimerUpload = 1;
inline constexpr int kTimerDownload = 2;
inline constexpr int kTimerSummary = 3;

class TOBRIN_API SessionServices {
 public:
  // Product id of the calling program (8 characters), set by the program; names the key of
  // its private registry values.
  std::string m_strProductId;

  // The last rate line made by EndTimer, one for the whole process (sessions on other
  // threads overwrite it; read it on the thread that called EndTimer).
  static std::string m_Rate;

  // Numeric values; a missing key is created, a missing value (or one of another type)
  // reads as 0. Errors of the setters are ignored.
  int GetPublicRegistValue(const std::string& name);
  void SetPublicRegistValue(const std::string& name, int value);
  int GetPrivateRegistValue(const std::string& name);
  void SetPrivateRegistValue(const std::string& name, int value);

  // Sets t to now.
  void StartTimer(_timeb& t);
  // Seconds from start to now, handed to OnTransferTimed (the block-size adjustment).
  void EndTimer(_timeb start, int type, int bytes);
  // The same, and a rate line (type 1 upload, 2 download, 3 summary of the transfer) put
  // in m_Rate and written to the log logName. Upload and download seconds add to the
  // session's total, which the summary's average rate is taken over.
  void EndTimer(_timeb start, int type, int bytes, const char* logName);

  // Seconds from start to end, whole days removed (keeping the sign), with milliseconds.
  void TimeMinus(_timeb start, _timeb end, float& seconds);
  // The span of the whole seconds end - start; milliseconds are ignored.
  void TimeMinus(_timeb start, _timeb end, std::chrono::seconds& span);

  // One line of the log "<program folder>/log/<logName>.Log": the local time
  // "%Y%m%d%H%M%S--" (not for an empty message or one starting with "*****"), the text and
  // "\r\n". Lines of all programs and threads of the machine are serialised. 0 written, -1 not.
  // This form formats into at most 1022 characters and writes the result as text.
  static int WriteLog(const char* logName, const char* format, ...) __attribute__((format(printf, 2, 3)));
  // This form writes the filled format itself; the whole line is cut to 1024 bytes.
  static int WriteLog(const char* logName, char* format, ...) __attribute__((format(printf, 2, 3)));

  // The system's message text of error number (negative: this thread's last error) into
  // text; 0, or -1 with text unchanged when the system has no text for it.
  static int GetSysErrMsg(std::string& text, long number);

  // Seconds measured by upload and download lines of EndTimer so far.
  float TotalSeconds() const { return m_fTotalSeconds; }

 protected:
  SessionServices() = default;
  virtual ~SessionServices() = default;
  SessionServices(const SessionServices&) = default;
  SessionServices& operator=(const SessionServices&) = default;

  // Called by both EndTimer forms with the measured seconds; the session adjusts its
  // transfer block sizes here. Does nothing by default.
  virtual void OnTransferTimed(float seconds, int type, int bytes);

 private:
  float m_fTotalSeconds = 0.0f;
};

}  // namespace tevo::client
