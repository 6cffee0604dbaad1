#pragma once
// PtrList: the doubly linked list of records behind every table and list of the gateway.
// A node holds the record and its two links; the list holds the head and the count (no
// tail). The list takes no lock: each owner guards its list with its own lock.
//
// Who owns the records is said by the list's type, one rule per list:
//   PtrList<T>        a view: plain pointers to records that belong to someone else; the
//                     list never frees a record.
//   OwningPtrList<T>  owns each record (std::unique_ptr): a record removed from the list,
//                     replaced or left in it when the list goes is freed.
//   SharedPtrList<T>  shares each immutable record (std::shared_ptr<const T>): a record
//                     lives while the list or anyone who took a share of it holds it.
// Positions are node handles (nullptr = no position), valid until that node is removed.

#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace tevo::gateway {

// RemoveAll mode that also releases each record: kept for the callers; an owning or
// shared list releases its records in any mode, a view in none.
inline constexpr int kReleaseRecords = 999;

// How a list holds a record (Hold), what it hands out (Record*), and how to see a hold.
template <typename T>
struct ViewHold {
  using Record = T;
  using Hold = T*;
  static Record* Get(const Hold& h) { return h; }
};
template <typename T, typename Deleter = std::default_delete<T>>
struct UniqueHold {
  using Record = T;
  using Hold = std::unique_ptr<T, Deleter>;
  static Record* Get(const Hold& h) { return h.get(); }
};
template <typename T>
struct SharedHold {
  using Record = const T;
  using Hold = std::shared_ptr<const T>;
  static Record* Get(const Hold& h) { return h.get(); }
};

template <typename Holding>
class BasicPtrList {
 public:
  using Record = typename Holding::Record;
  using Hold = typename Holding::Hold;

 private:
  struct Node {
    Hold record{};
    Node* next = nullptr;
    Node* prev = nullptr;
  };

 public:
  using Position = Node*;

  BasicPtrList() = default;
  ~BasicPtrList() { RemoveAll(0); }
  BasicPtrList(const BasicPtrList&) = delete;
  BasicPtrList& operator=(const BasicPtrList&) = delete;

  // Unlinks every node (what happens to the records follows from the list's type).
  void RemoveAll(int /*mode*/) {
    Node* node = head_;
    head_ = nullptr;
    count_ = 0;
    while (node != nullptr) {
      Node* next = node->next;
      FreeNode(node);
      node = next;
    }
  }

  // Record at the head; nullptr when the list is empty.
  Record* GetHead() const { return head_ ? Holding::Get(head_->record) : nullptr; }

  // Inserts at the front; the new count, or -1 when no node could be allocated (an owned
  // record is then released).
  int AddHead(Hold record) {
    Node* node = NewNode(std::move(record));
    if (node == nullptr) return -1;
    node->next = head_;
    if (head_) head_->prev = node;
    head_ = node;
    return ++count_;
  }

  // Inserts before / after pos (nullptr pos: at the head / nowhere). The new node's
  // position, nullptr on failure.
  Position InsertBefore(Position pos, Hold record) {
    if (pos == nullptr) return AddHead(std::move(record)) < 0 ? nullptr : head_;
    Node* node = NewNode(std::move(record));
    if (node == nullptr) return nullptr;
    node->next = pos;
    node->prev = pos->prev;
    if (pos->prev) pos->prev->next = node; else head_ = node;
    pos->prev = node;
    ++count_;
    return node;
  }

  Position InsertAfter(Position pos, Hold record) {
    if (pos == nullptr) return nullptr;
    Node* node = NewNode(std::move(record));
    if (node == nullptr) return nullptr;
    node->prev = pos;
    node->next = pos->next;
    if (pos->next) pos->next->prev = node;
    pos->next = node;
    ++count_;
    return node;
  }

  // Unlinks the head node and hands its record to the caller; empty when the list is.
  Hold RemoveHead() {
    if (head_ == nullptr) return Hold{};
    Hold record = std::move(head_->record);
    RemoveAt(head_);
    return record;
  }

  // Unlinks the node at pos: 1 done, -1 no position. An owned record goes with it.
  int RemoveAt(Position pos) {
    if (pos == nullptr) return -1;
    if (pos->prev) pos->prev->next = pos->next; else head_ = pos->next;
    if (pos->next) pos->next->prev = pos->prev;
    FreeNode(pos);
    --count_;
    return 1;
  }

  int GetCount() const { return count_; }
  Position GetHeadPosition() const { return head_; }

  // Returns the record at pos and moves pos on to the next node (nullptr after the last),
  // so `for (auto p = l.GetHeadPosition(); p;) use(l.GetNext(p));` visits every record.
  Record* GetNext(Position& pos) const {
    if (pos == nullptr) return nullptr;
    Record* record = Holding::Get(pos->record);
    pos = pos->next;
    return record;
  }
  // The same, moving pos back to the previous node (nullptr before the head).
  Record* GetPrev(Position& pos) const {
    if (pos == nullptr) return nullptr;
    Record* record = Holding::Get(pos->record);
    pos = pos->prev;
    return record;
  }

  // Position of the first node holding record, searching from after `after` (nullptr:
  // from the head); nullptr when not found.
  Position Find(const Record* record, Position after = nullptr) const {
    for (Node* node = after ? after->next : head_; node; node = node->next)
      if (Holding::Get(node->record) == record) return node;
    return nullptr;
  }

  Record* GetAt(Position pos) const { return pos ? Holding::Get(pos->record) : nullptr; }
  // The hold at pos (a share of a shared record); empty for no position.
  Hold HoldAt(Position pos) const
    requires std::is_copy_constructible_v<Hold>
  {
    return pos ? pos->record : Hold{};
  }
  // Replaces the record at pos (an owned record it held is released): 1 done, -1 no position.
  int SetAt(Position pos, Hold record) {
    if (pos == nullptr) return -1;
    pos->record = std::move(record);
    return 1;
  }

  // Position of the n-th node counting from 0; nullptr when n is out of range.
  Position FindIndex(int n) const {
    if (n < 0 || n >= count_) return nullptr;
    Node* node = head_;
    while (n-- > 0) node = node->next;
    return node;
  }

 private:
  static Node* NewNode(Hold record) {
    Node* node = new (std::nothrow) Node;  // owned by the list until FreeNode
    if (node) node->record = std::move(record);
    return node;
  }
  static void FreeNode(Node* node) { delete node; }

  Node* head_ = nullptr;
  int count_ = 0;
};

template <typename T>
using PtrList = BasicPtrList<ViewHold<T>>;
template <typename T, typename Deleter = std::default_delete<T>>
using OwningPtrList = BasicPtrList<UniqueHold<T, Deleter>>;
template <typename T>
using SharedPtrList = BasicPtrList<SharedHold<T>>;

}  // namespace tevo::gateway
