#pragma once
// PtrList: the doubly linked list of record pointers behind every table and list of the
// gateway. A node holds the record and its two links; the list holds the head and the
// count (no tail). The list takes no lock: each owner guards its list with its own lock.
//
// Positions are node handles (nullptr = no position), valid until that node is removed.
// Records are not owned except by RemoveAll(kReleaseRecords), which hands each one to
// the list's Release (delete by default).

#include <memory>
#include <new>

namespace tevo::gateway {

// RemoveAll mode that also releases each record.
inline constexpr int kReleaseRecords = 999;

template <typename T, typename Release = std::default_delete<T>>
class PtrList {
  struct Node {
    T* record = nullptr;
    Node* next = nullptr;
    Node* prev = nullptr;
  };

 public:
  using Position = Node*;

  PtrList() = default;
  ~PtrList() { RemoveAll(0); }
  PtrList(const PtrList&) = delete;
  PtrList& operator=(const PtrList&) = delete;

  // Unlinks every node; mode kReleaseRecords also releases every record.
  void RemoveAll(int mode) {
    Node* node = head_;
    head_ = nullptr;
    count_ = 0;
    while (node != nullptr) {
      Node* next = node->next;
      if (mode == kReleaseRecords && node->record != nullptr) Release()(node->record);
      FreeNode(node);
      node = next;
    }
  }

  // Record at the head; nullptr when the list is empty.
  T* GetHead() const { return head_ ? head_->record : nullptr; }

  // Inserts at the front; the new count, or -1 when no node could be allocated.
  int AddHead(T* record) {
    Node* node = NewNode(record);
    if (node == nullptr) return -1;
    node->next = head_;
    if (head_) head_->prev = node;
    head_ = node;
    return ++count_;
  }

  // Inserts before / after pos (nullptr pos: at the head / nowhere). The new node's
  // position, nullptr on failure.
  Position InsertBefore(Position pos, T* record) {
    if (pos == nullptr) return AddHead(record) < 0 ? nullptr : head_;
    Node* node = NewNode(record);
    if (node == nullptr) return nullptr;
    node->next = pos;
    node->prev = pos->prev;
    if (pos->prev) pos->prev->next = node; else head_ = node;
    pos->prev = node;
    ++count_;
    return node;
  }

  Position InsertAfter(Position pos, T* record) {
    if (pos == nullptr) return nullptr;
    Node* node = NewNode(record);
    if (node == nullptr) return nullptr;
    node->prev = pos;
    node->next = pos->next;
    if (pos->next) pos->next->prev = node;
    pos->next = node;
    ++count_;
    return node;
  }

  // Unlinks the head node and returns its record; nullptr when empty.
  T* RemoveHead() {
    if (head_ == nullptr) return nullptr;
    T* record = head_->record;
    RemoveAt(head_);
    return record;
  }

  // Unlinks the node at pos (the record stays with the caller): 1 done, -1 no position.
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
  T* GetNext(Position& pos) const {
    if (pos == nullptr) return nullptr;
    T* record = pos->record;
    pos = pos->next;
    return record;
  }
  // The same, moving pos back to the previous node (nullptr before the head).
  T* GetPrev(Position& pos) const {
    if (pos == nullptr) return nullptr;
    T* record = pos->record;
    pos = pos->prev;
    return record;
  }

  // Position of the first node holding record, searching from after `after` (nullptr:
  // from the head); nullptr when not found.
  Position Find(const T* record, Position after = nullptr) const {
    for (Node* node = after ? after->next : head_; node; node = node->next)
      if (node->record == record) return node;
    return nullptr;
  }

  T* GetAt(Position pos) const { return pos ? pos->record : nullptr; }
  // Replaces the record at pos: 1 done, -1 no position.
  int SetAt(Position pos, T* record) {
    if (pos == nullptr) return -1;
    pos->record = record;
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
  static Node* NewNode(T* record) {
    Node* node = new (std::nothrow) Node;  // owned by the list until FreeNode
    if (node) node->record = record;
    return node;
  }
  static void FreeNode(Node* node) { delete node; }

  Node* head_ = nullptr;
  int count_ = 0;
};

}  // namespace tevo::gateway
