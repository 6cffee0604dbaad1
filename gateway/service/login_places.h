#pragma once
// The connections that have not yet sent their first valid packet (the login on the gate
// and administration ports, the first packet on the fast file-transfer port, the token on
// the business-hall port), on every listener together: at most a set number of them hold
// a thread and a descriptor at a time. When every place is taken, a new connection takes
// the place of the one that has waited longest, which is cut off (its socket shut down, so
// its read ends), so idle or slow connections can neither pile up nor lock a real login out.

#include <cstdint>
#include <deque>

#include "platform/mutex.h"

namespace tevo::gateway {

// The default of the registry value "MaxLoginConnections".
inline constexpr int kDefaultMaxLoginConnections = 128;

class LoginPlaces {
 public:
  // One connection's place: kept until its first valid packet. Release gives the place
  // back; it must come before the socket is closed (a listed socket may be shut down), and
  // the object going releases it too.
  class Place {
   public:
    Place() = default;
    ~Place() { Release(); }
    Place(Place&& o) noexcept : owner_(o.owner_), id_(o.id_) { o.owner_ = nullptr; }
    Place& operator=(Place&& o) noexcept;
    Place(const Place&) = delete;
    Place& operator=(const Place&) = delete;
    void Release();
    bool held() const { return owner_ != nullptr; }

   private:
    friend class LoginPlaces;
    Place(LoginPlaces* owner, std::uint64_t id) : owner_(owner), id_(id) {}
    LoginPlaces* owner_ = nullptr;
    std::uint64_t id_ = 0;
  };

  explicit LoginPlaces(int limit = kDefaultMaxLoginConnections) : limit_(limit > 0 ? limit : 1) {}

  // A place for the connection on socket fd. *cutOff is set when the longest waiting
  // connection had to give its place up.
  Place Admit(int fd, bool* cutOff = nullptr);
  void SetLimit(int limit);
  int limit() const;
  int Count() const;

 private:
  struct Entry {
    std::uint64_t id;
    int fd;
  };
  void Remove(std::uint64_t id);

  mutable platform::Mutex lock_;
  std::deque<Entry> waiting_ GUARDED_BY(lock_);  // oldest first
  int limit_ GUARDED_BY(lock_);
  std::uint64_t next_ GUARDED_BY(lock_) = 0;
};

}  // namespace tevo::gateway
