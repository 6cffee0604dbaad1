// Transfer block sizes: the limits of "DataSize.ini" and the adaptation after each block.
#include "client/session/session_util.h"
#include "client/session/texts.h"
#include "platform/profile.h"
#include "tobrin/share_class.h"

namespace tevo::client {

namespace text = session::text;

namespace {

constexpr int kKb = 1024;

// The five values of one section, in bytes and seconds.
ShareClass::BlockLimits ReadLimits(const std::string& file, const char* section, int highDefaultKb) {
  const auto read = [&](const char* key, int def) {
    // Sizes in the file are in K and times in seconds. A missing key gives the default, so init
    // becomes 16 * 1024 = 16384.
    return platform::profile::GetPrivateProfileInt(section, key, def, file.c_str());
  };
  ShareClass::BlockLimits l;
  l.init = read("init", 16) * kKb;
  l.low = read("lowsize", 8) * kKb;
  l.high = read("highsize", highDefaultKb) * kKb;
  l.lowSec = read("lowsec", 4);
  l.highSec = read("highsec", 8);
  return l;
}

// The corrections, in their order, with the largest block allowed for the direction.
void Correct(ShareClass::BlockLimits& l, int maxBlock) {
  if (l.init < 8192 || l.init > maxBlock) l.init = 16384;
  // low is settled before high because the check of high uses it. With low at 64 K and high at 32
  // K, low becomes 8192 and high then stays 32768.
  if (l.low > l.high || l.low < 8192) l.low = 8192;
  if (l.high > maxBlock || l.high < l.low) l.high = maxBlock;
  if (l.lowSec < 4 || l.lowSec > l.highSec) l.lowSec = 4;
  if (l.highSec > 8 || l.highSec < l.lowSec) l.highSec = 8;
}

}  // namespace

// Reads both sections again and puts the block sizes back to their initial values, dropping what
// ResizeBlock had reached. The cap on high is 1024 K for receiving and 128 K for sending.
void ShareClass::SetDataSize() {
  const std::string file = session::Format(text::kDataSizeIni, m_strHomePath.c_str());
  m_RecvLimits = ReadLimits(file, "rec", 1024);
  m_SendLimits = ReadLimits(file, "snd", 128);
  Correct(m_RecvLimits, 1048576);
  Correct(m_SendLimits, 131072);
  m_nRecvBlock = m_RecvLimits.init;
  m_nSendBlock = m_SendLimits.init;
}

// Only a transfer of exactly the current block size is judged, so a shorter last piece changes
// nothing. With the default limits, a 16384-byte download block grows to 32768 after 3 seconds,
// shrinks to 8192 after 9 and stays the same after 6.
void ShareClass::ResizeBlock(float seconds, int direction, int blockLength) {
  if (direction == kTimerDownload && blockLength == m_nRecvBlock) {
    if (m_nRecvBlock < m_RecvLimits.high && seconds <= static_cast<float>(m_RecvLimits.lowSec)) {
      m_nRecvBlock *= 2;
    } else if (seconds > static_cast<float>(m_RecvLimits.highSec) && m_nRecvBlock > m_RecvLimits.low) {
      m_nRecvBlock /= 2;
    }
  } else if (direction == kTimerUpload && blockLength == m_nSendBlock) {
    if (m_nSendBlock < m_SendLimits.high && seconds <= static_cast<float>(m_SendLimits.lowSec)) {
      m_nSendBlock *= 2;
    } else if (seconds > static_cast<float>(m_SendLimits.highSec) && m_nSendBlock >= m_SendLimits.low) {
      m_nSendBlock /= 2;
    }
  }
}

}  // namespace tevo::client
