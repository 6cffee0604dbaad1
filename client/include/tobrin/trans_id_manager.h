#pragma once
// CTransIdManager: the session's transaction ids fetched in advance from the central
// side, all of one key (server, service, function), taken oldest first.

#include <deque>
#include <string>

#include "tobrin/export.h"

namespace tevo::client {

// Results of GetNextTransId.
inline constexpr int kTransIdOk = 1;
inline constexpr int kTransIdOtherKey = -1;
inline constexpr int kTransIdEmpty = -2;
inline constexpr int kTransIdBroken = -3;  // an entry that does not hold 16 characters
inline constexpr std::size_t kTransIdLength = 16;

class TOBRIN_API CTransIdManager {
 public:
  CTransIdManager();
  ~CTransIdManager();
  CTransIdManager(const CTransIdManager&) = default;
  CTransIdManager& operator=(const CTransIdManager&) = default;

  // Appends a copy of the 16 characters of id for the key; a different key empties the
  // list first. Null arguments count as empty texts.
  void AddTransId(const char* server, const char* service, const char* function, const char* id);
  // The oldest id (16 characters and NUL into out, 17 bytes), removed from the list: 1.
  // -1 another key (the list stays), -2 empty, -3 the oldest entry was broken (it is
  // dropped, so the next call goes on with the rest).
  int GetNextTransId(const char* server, const char* service, const char* function, char* out);
  // Empties the list and the key and sets m_nBatchSize and m_nAdded to 0; the security
  // type stays.
  void RemoveAllTransId();
  void SetSecurityType(char type) { m_cSecurityType = type; }
  char GetSecurityType() const { return m_cSecurityType; }
  // How many ids the next batch request asks for: m_nBatchSize - m_nAdded when positive,
  // otherwise 1.
  int BatchRequestSize() const;

  int m_nBatchSize = 0;  // wanted size of a batch; set by the calling program
  int m_nAdded = 0;      // ids added since the last clearing
  std::deque<std::string> m_IdList;  // oldest first
  std::string m_strService;
  std::string m_strFunction;
  std::string m_strServer;  // "HALVIK" for every use in this library
  char m_cSecurityType = '0';
};

}  // namespace tevo::client
