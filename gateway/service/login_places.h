#pragma once
// The connections that have not logged in yet, on every listener: at most a set number
// of them hold a thread and a descriptor at a time. When every place is taken, a new
// connection takes the place of the one that has waited longest, which is cut off (its
// socket shut down, so its blocking read ends), so idle or slow connections can neither
// pile up nor lock a real login out.

#include <cstdint>
#include <deque>

#include "platform/mutex.h"

namespace tevo::gateway {

// The default of the registry value "MaxLoginConnections".
inline constexpr int kDefaultMaxLoginConnections = 128;

class LoginPlaces {
 public:
  // One connection's place: kept while it logs in. Release gives the place back (before
  // the socket is closed: a listed socket may be shut down); Finish, or the object going,
  // also says that the connection's thread has let go of what it held.
  class Place {
   public:
    Place() = default;
    ~Place() { Finish(); }
    Place(Place&& o) noexcept : owner_(o.owner_), id_(o.id_), listed_(o.listed_) { o.owner_ = nullptr; }
    Place& operator=(Place&& o) noexcept;
    Place(const Place&) = delete;
    Place& operator=(const Place&) = delete;
    void Release();
    void Finish();
    bool held() const { return owner_ != nullptr; }

   private:
    friend class LoginPlaces;
    Place(LoginPlaces* owner, std::uint64_t id) : owner_(owner), id_(id) {}
    LoginPlaces* owner_ = nullptr;
    std::uint64_t id_ = 0;
    bool listed_ = true;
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
  void Done();

  mutable platform::Mutex lock_;
  std::deque<Entry> waiting_ GUARDED_BY(lock_);  // oldest first
  int limit_ GUARDED_BY(lock_);
  std::uint64_t next_ GUARDED_BY(lock_) = 0;
  int held_ GUARDED_BY(lock_) = 0;        // places not finished yet, cut-off ones too
  bool flood_ GUARDED_BY(lock_) = false;  // a place was taken from a waiting connection
};

}  // namespace tevo::gateway
