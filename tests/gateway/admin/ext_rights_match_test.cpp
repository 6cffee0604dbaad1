/*
 * Searches one small list of extended-right records by domain, name and type, and checks which
 * record comes back and how the caller's position moves. The position goes in as the index to
 * start from and comes back one past the hit, so repeated calls with the same variable walk
 * through duplicates.
 */
#include "gateway/admin/ext_rights_match.h"

#include <gtest/gtest.h>

#include "rights_fixture.h"

namespace tevo::gateway::admin {
namespace {

using testing::ExtRight;

TEST(FindExtRight, MatchesAllThreeFieldsExactlyAndWalksOn) {
  store::ExtRightList list;
  list.AddTail(ExtRight("HALVIK", "FTP_A_QS", "04", '1'));
  list.AddTail(ExtRight("HALVIK", "FTP_A_QS", "03", '0'));
  list.AddTail(ExtRight("HALVIK", "FTP_A_QS", "04", '3'));
  list.AddTail(ExtRight("HALVIK", "FTP_SG", "04", '1'));

  std::size_t position = 0;
  auto first = FindExtRight(list, "HALVIK", "FTP_A_QS", "04", &position);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->FileOp, '1');
  EXPECT_EQ(position, 1u);
  auto second = FindExtRight(list, "HALVIK", "FTP_A_QS", "04", &position);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->FileOp, '3');
  EXPECT_EQ(position, 3u);
  // Only the FTP_SG record at index 3 is left, so the walk ends with null and the position stays
  // at 3.
  EXPECT_EQ(FindExtRight(list, "HALVIK", "FTP_A_QS", "04", &position), nullptr);
  EXPECT_EQ(position, 3u);

  // Case, padding and each field count.
  for (auto [d, n, t] : {std::tuple{"halvik", "FTP_A_QS", "04"},
                         std::tuple{"HALVIK          ", "FTP_A_QS", "04"},
                         std::tuple{"HALVIK", "FTP_A_Q", "04"}, std::tuple{"HALVIK", "FTP_A_QS", "4"},
                         std::tuple{"YYTMGR", "FTP_A_QS", "04"}}) {
    std::size_t from = 0;
    EXPECT_EQ(FindExtRight(list, d, n, t, &from), nullptr) << d << "|" << n << "|" << t;
  }
  std::size_t from = 0;
  EXPECT_NE(FindExtRight(list, "HALVIK", "FTP_SG", "04", &from), nullptr);
}

}  // namespace
}  // namespace tevo::gateway::admin
