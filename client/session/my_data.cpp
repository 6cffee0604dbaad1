// CMyData: the session's growable byte buffer.
#include <cstring>
#include <new>

#include "client/session/texts.h"
#include "tobrin/message_box.h"
#include "tobrin/share_class.h"

namespace tevo::client {

namespace {
constexpr int kSlack = 1024;  // room allocated beyond the size
}

CMyData::CMyData() = default;
CMyData::~CMyData() = default;

CMyData::CMyData(const CMyData& other) { *this = other; }

// The self test is needed because SetSize frees the old block before the copy. The copy takes
// along the zero byte after the data; if allocation fails, this buffer ends up empty.
CMyData& CMyData::operator=(const CMyData& other) {
  if (this == &other) return *this;
  if (other.data_ == nullptr) {
    RemoveAll();
    return *this;
  }
  if (SetSize(other.size_) == 1) std::memcpy(data_.get(), other.data_.get(), static_cast<std::size_t>(other.size_) + 1);
  return *this;
}

// Old contents are dropped, not carried over. The upper limit keeps n + 1024 within int, and
// zeroing n + 1 bytes leaves a terminating zero after the data. Size 0 still allocates the slack.
int CMyData::SetSize(int n) {
  data_.reset();
  size_ = 0;
  if (n < 0 || n > 0x7fffffff - kSlack) return 0;
  data_.reset(new (std::nothrow) unsigned char[static_cast<std::size_t>(n) + kSlack]);
  if (data_ == nullptr) return 0;
  std::memset(data_.get(), 0, static_cast<std::size_t>(n) + 1);
  size_ = n;
  return 1;
}

unsigned char* CMyData::GetData() {
  if (data_ == nullptr) ShowMessageBox(session::text::kNoData);
  return data_.get();
}

// A buffer set to size 0 also triggers the message, although it has memory.
int CMyData::GetSize() {
  if (size_ == 0) ShowMessageBox(session::text::kNoSize);
  return size_;
}

void CMyData::RemoveAll() {
  data_.reset();
  size_ = 0;
}

}  // namespace tevo::client
