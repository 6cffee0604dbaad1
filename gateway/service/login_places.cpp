#include "gateway/service/login_places.h"

#include <sys/socket.h>

#include <algorithm>


namespace tevo::gateway {

LoginPlaces::Place& LoginPlaces::Place::operator=(Place&& o) noexcept {
  if (this != &o) {
    Release();
    owner_ = o.owner_;
    id_ = o.id_;
    o.owner_ = nullptr;
  }
  return *this;
}

void LoginPlaces::Place::Release() {
  if (owner_ == nullptr) return;
  owner_->Remove(id_);
  owner_ = nullptr;
}

LoginPlaces::Place LoginPlaces::Admit(int fd, bool* cutOff) {
  platform::MutexLock g(lock_);
  bool cut = false;
  while (static_cast<int>(waiting_.size()) >= limit_) {
    // The owner still has the socket open: its entry goes only before it closes it.
    ::shutdown(waiting_.front().fd, SHUT_RDWR);
    waiting_.pop_front();
    cut = true;
  }
  if (cutOff != nullptr) *cutOff = cut;
  const std::uint64_t id = ++next_;
  waiting_.push_back(Entry{id, fd});
  return Place(this, id);
}

void LoginPlaces::SetLimit(int limit) {
  platform::MutexLock g(lock_);
  limit_ = limit > 0 ? limit : 1;
}

int LoginPlaces::limit() const {
  platform::MutexLock g(lock_);
  return limit_;
}

int LoginPlaces::Count() const {
  platform::MutexLock g(lock_);
  return static_cast<int>(waiting_.size());
}

void LoginPlaces::Remove(std::uint64_t id) {
  platform::MutexLock g(lock_);
  const auto it = std::find_if(waiting_.begin(), waiting_.end(), [id](const Entry& e) { return e.id == id; });
  if (it != waiting_.end()) waiting_.erase(it);
}

}  // namespace tevo::gateway
