// PtrList: every operation against a plain model of the list.
#include "gateway/common/ptr_list.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tevo::gateway {
namespace {

struct Rec {
  int id;
};

using List = PtrList<Rec>;

// The records from head to tail, walking forward, then checked against the backward walk.
std::vector<int> Ids(const List& list) {
  std::vector<int> forward;
  // GetNext returns the record at p and moves p on, so the position is saved before the call. When
  // the loop ends p is null and last names the tail; for an empty list last stays null and the
  // backward loop does not run.
  List::Position last = nullptr;
  for (List::Position p = list.GetHeadPosition(); p;) {
    last = p;
    forward.push_back(list.GetNext(p)->id);
  }
  std::vector<int> backward;
  // This walk starts at the tail, so inserting at the front restores head-to-tail order: visiting
  // 1, 2, 3 builds 3, 2, 1.
  for (List::Position p = last; p;) backward.insert(backward.begin(), list.GetPrev(p)->id);
  EXPECT_EQ(forward, backward) << "links disagree";
  EXPECT_EQ(static_cast<int>(forward.size()), list.GetCount());
  return forward;
}

class PtrListTest : public ::testing::Test {
 protected:
  // A list holding 3, 2, 1 (added at the head in the order 1, 2, 3).
  void SetUp() override {
    // The id is the record's place in the array plus one: recs_[0] gets 1 and recs_[3] gets 4,
    // which is how an id in an expected list reads back as a record.
    for (Rec& r : recs_) r.id = static_cast<int>(&r - recs_) + 1;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(list_.AddHead(&recs_[i]), i + 1);
  }
  Rec recs_[6];
  List list_;
};

TEST_F(PtrListTest, OperationsAsTable) {
  // Each op starts from a list holding 3, 2, 1, so FindIndex(0) is id 3 and FindIndex(2) is id 1.
  // &r[3] and &r[4] are records not yet in the list, with ids 4 and 5.
  struct Case {
    std::string name;
    std::function<void(List&, Rec*)> op;
    std::vector<int> expected;
  };
  const std::vector<Case> cases = {
      {"add at head", [](List& l, Rec* r) { EXPECT_EQ(l.AddHead(&r[3]), 4); }, {4, 3, 2, 1}},
      {"insert before head",
       [](List& l, Rec* r) { EXPECT_EQ(l.GetAt(l.InsertBefore(l.GetHeadPosition(), &r[3])), &r[3]); },
       {4, 3, 2, 1}},
      {"insert before middle", [](List& l, Rec* r) { l.InsertBefore(l.FindIndex(1), &r[3]); }, {3, 4, 2, 1}},
      {"insert after last", [](List& l, Rec* r) { l.InsertAfter(l.FindIndex(2), &r[3]); }, {3, 2, 1, 4}},
      {"insert after head", [](List& l, Rec* r) { l.InsertAfter(l.GetHeadPosition(), &r[3]); }, {3, 4, 2, 1}},
      {"insert after no position fails",
       [](List& l, Rec* r) { EXPECT_EQ(l.InsertAfter(nullptr, &r[3]), nullptr); }, {3, 2, 1}},
      {"remove head", [](List& l, Rec* r) { EXPECT_EQ(l.RemoveHead(), &r[2]); }, {2, 1}},
      {"remove middle", [](List& l, Rec*) { EXPECT_EQ(l.RemoveAt(l.FindIndex(1)), 1); }, {3, 1}},
      {"remove last", [](List& l, Rec*) { EXPECT_EQ(l.RemoveAt(l.FindIndex(2)), 1); }, {3, 2}},
      {"remove at no position", [](List& l, Rec*) { EXPECT_EQ(l.RemoveAt(nullptr), -1); }, {3, 2, 1}},
      {"find then remove", [](List& l, Rec* r) { EXPECT_EQ(l.RemoveAt(l.Find(&r[1])), 1); }, {3, 1}},
      {"find missing", [](List& l, Rec* r) { EXPECT_EQ(l.Find(&r[5]), nullptr); }, {3, 2, 1}},
      {"set at", [](List& l, Rec* r) { EXPECT_EQ(l.SetAt(l.FindIndex(2), &r[4]), 1); }, {3, 2, 5}},
      {"set at no position", [](List& l, Rec* r) { EXPECT_EQ(l.SetAt(nullptr, &r[4]), -1); }, {3, 2, 1}},
      {"remove all keeps records", [](List& l, Rec*) { l.RemoveAll(0); }, {}},
      {"head after removing all",
       [](List& l, Rec*) {
         l.RemoveAll(0);
         EXPECT_EQ(l.GetHead(), nullptr);
         EXPECT_EQ(l.RemoveHead(), nullptr);
         EXPECT_EQ(l.GetHeadPosition(), nullptr);
       },
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case builds its own list, so an op that removes or replaces nodes cannot change what
    // the next case starts from. The records are shared, but no op writes to them.
    List list;
    for (int i = 0; i < 3; ++i) list.AddHead(&recs_[i]);
    c.op(list, recs_);
    EXPECT_EQ(Ids(list), c.expected);
  }
}

TEST_F(PtrListTest, PositionsAndLookups) {
  EXPECT_EQ(list_.GetHead(), &recs_[2]);
  EXPECT_EQ(list_.GetAt(list_.FindIndex(0)), &recs_[2]);
  EXPECT_EQ(list_.GetAt(list_.FindIndex(2)), &recs_[0]);
  EXPECT_EQ(list_.FindIndex(3), nullptr);
  EXPECT_EQ(list_.FindIndex(-1), nullptr);
  // Find from after a position skips the earlier nodes.
  list_.AddHead(&recs_[0]);  // 1, 3, 2, 1
  // recs_[0] is now listed twice, at index 0 and index 3, and a plain Find has to give the one
  // nearer the head.
  List::Position first = list_.Find(&recs_[0]);
  EXPECT_EQ(first, list_.GetHeadPosition());
  // The search begins behind the given position, not on it; otherwise it would return first again
  // and a caller could not step through duplicates.
  EXPECT_EQ(list_.Find(&recs_[0], first), list_.FindIndex(3));
  // GetNext / GetPrev from the ends run off to no position.
  List::Position p = list_.FindIndex(3);
  EXPECT_EQ(list_.GetNext(p), &recs_[0]);
  EXPECT_EQ(p, nullptr);
  p = list_.GetHeadPosition();
  EXPECT_EQ(list_.GetPrev(p), &recs_[0]);
  EXPECT_EQ(p, nullptr);
  // p is null here, and a further step from no position gives a null record.
  EXPECT_EQ(list_.GetNext(p), nullptr);
}

TEST(PtrListRelease, Mode999ReleasesEveryRecordOnce) {
  // Static because a member function of a local class may not use an automatic variable of the
  // enclosing function.
  static int released = 0;
  struct Counting {
    void operator()(Rec* r) const {
      ++released;
      delete r;
    }
  };
  OwningPtrList<Rec, Counting> list;
  for (int i = 0; i < 5; ++i) list.AddHead(std::unique_ptr<Rec, Counting>(new Rec{i}));
  list.RemoveAll(kReleaseRecords);
  EXPECT_EQ(released, 5);
  EXPECT_EQ(list.GetCount(), 0);
  // A record taken out of an owning list goes to the caller; one removed in place is freed.
  list.AddHead(std::unique_ptr<Rec, Counting>(new Rec{8}));
  list.AddHead(std::unique_ptr<Rec, Counting>(new Rec{9}));
  auto taken = list.RemoveHead();
  EXPECT_EQ(taken->id, 9);
  EXPECT_EQ(list.RemoveAt(list.GetHeadPosition()), 1);
  // Five releases came from RemoveAll and the sixth from record 8, removed in place. Record 9
  // still belongs to taken, so it has not been counted.
  EXPECT_EQ(released, 6);
  // A view leaves the records with their owner in any mode.
  Rec kept{7};
  PtrList<Rec> view;
  view.AddHead(&kept);
  view.RemoveAll(kReleaseRecords);
  EXPECT_EQ(view.GetCount(), 0);
  EXPECT_EQ(kept.id, 7);
}

TEST(PtrListRelease, ASharedRecordOutlivesItsRemovalWhileHeld) {
  SharedPtrList<Rec> list;
  list.AddHead(std::make_shared<const Rec>(Rec{1}));
  list.AddHead(std::make_shared<const Rec>(Rec{2}));
  // Both records were added at the head, so the order is 2, 1 and index 1 is the record with id 1.
  std::shared_ptr<const Rec> held = list.HoldAt(list.FindIndex(1));
  // The shared pointer from HoldAt is a temporary that ends with this statement, which leaves the
  // list as the only owner of record 2.
  std::weak_ptr<const Rec> other = list.HoldAt(list.GetHeadPosition());
  list.RemoveAll(0);
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(held->id, 1);   // still readable after the list let go
  EXPECT_TRUE(other.expired());  // nobody else held this one
}

}  // namespace
}  // namespace tevo::gateway
