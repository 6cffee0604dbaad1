/*
 * Keeps a first-in, first-out stock of transaction ids for one server, service and function at a
 * time. Adding under another key empties the stock first, while asking under another key is
 * refused and changes nothing. The count of added ids and the batch size together tell how many to
 * request next.
 */
#include "tobrin/trans_id_manager.h"

#include <cstring>
#include <string_view>

namespace tevo::client {
namespace {

// Null and "" become the same key.
std::string_view Text(const char* s) { return s == nullptr ? std::string_view() : std::string_view(s); }

}  // namespace

CTransIdManager::CTransIdManager() = default;
CTransIdManager::~CTransIdManager() { RemoveAllTransId(); }

void CTransIdManager::AddTransId(const char* server, const char* service, const char* function, const char* id) {
  if (Text(server) != m_strServer || Text(service) != m_strService || Text(function) != m_strFunction) {
    // This also sets m_nBatchSize to 0, so a batch size set before the key changes is lost.
    RemoveAllTransId();
  }
  m_strServer = Text(server);
  m_strService = Text(service);
  m_strFunction = Text(function);
  // Never more than 16 characters, and never read past a shorter id.
  m_IdList.emplace_back(id == nullptr ? std::string() : std::string(id, strnlen(id, kTransIdLength)));
  // Counts additions, not stock: handing out an id does not lower it.
  ++m_nAdded;
}

int CTransIdManager::GetNextTransId(const char* server, const char* service, const char* function, char* out) {
  if (Text(server) != m_strServer || Text(service) != m_strService || Text(function) != m_strFunction) {
    return kTransIdOtherKey;
  }
  if (m_IdList.empty()) return kTransIdEmpty;
  if (out == nullptr) return kTransIdBroken;  // nowhere to put it: the list stays
  const std::string id = std::move(m_IdList.front());
  m_IdList.pop_front();
  // The id has already left the list, so a broken one is used up and the next call gets its
  // successor.
  if (id.size() != kTransIdLength) return kTransIdBroken;
  std::memcpy(out, id.data(), kTransIdLength);
  // out therefore needs kTransIdLength + 1 bytes.
  out[kTransIdLength] = '\0';
  return kTransIdOk;
}

void CTransIdManager::RemoveAllTransId() {
  m_IdList.clear();
  m_strServer.clear();
  m_strService.clear();
  m_strFunction.clear();
  m_nBatchSize = 0;
  m_nAdded = 0;
}

int CTransIdManager::BatchRequestSize() const {
  // With a batch of 10 and 4 added the result is 6; with 10 added, or after a clear, it is 1.
  const int wanted = m_nBatchSize - m_nAdded;
  return wanted > 0 ? wanted : 1;
}

}  // namespace tevo::client
