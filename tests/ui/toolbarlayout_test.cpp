/*
 * Checks how a toolbar layout is turned into 32-bit integers and read back. Each button has a
 * one-based entry whose sign says shown or hidden, and three more integers follow, the last two
 * being the label mode and the icon size. Parsing takes a design layout as its starting point, so
 * stored data changes only the buttons it names.
 */
#include "app/toolbarlayout.h"

#include <QtEndian>
#include <gtest/gtest.h>

#include "app/commands.h"

namespace tb {
namespace {

// Builds stored data by hand, four little-endian bytes per value on any host.
QByteArray Bytes(const std::vector<int32_t>& v) {
  QByteArray b;
  for (int32_t x : v) {
    char c[4];
    qToLittleEndian<qint32>(x, c);
    b.append(c, 4);
  }
  return b;
}

TEST(ToolbarLayout, TheDesignStateIsWrittenAsTwentyFiveIntegers) {
  const std::vector<int32_t> expected{1,  2,  3,  -4,  -5, 6,   7,   8,   -9,  10, 11, 12, -13,
                                      14, 15, 16, -17, 18, -19, -20, -21, -22, 1,  0,  0};
  EXPECT_EQ(ToolbarLayoutValues(DefaultToolbarLayout()), expected);
  EXPECT_EQ(ToolbarLayoutBytes(DefaultToolbarLayout()).size(), 100);
  EXPECT_EQ(MainToolbarButtons()[11], std::string("aEditIDEdit"));
}

TEST(ToolbarLayout, StoredValuesAreCheckedAndAppliedByEntry) {
  const TToolbarLayout design = DefaultToolbarLayout();
  struct TCase {
    const char* What;
    std::vector<int32_t> Values;
    bool Accepted;
  };
  // The last three integers are not button entries: {1, 2, 1, 4, 0} has entries 1 and 2, then 1,
  // label mode 4 and icon size 0.
  const TCase cases[] = {
      {"12 bytes", {1, 0, 0}, false},
      {"label mode 4", {1, 2, 1, 4, 0}, false},
      {"icon size 2", {1, 2, 1, 0, 2}, false},
      {"negative label mode as unsigned", {1, 1, -1, 0}, false},
      {"four integers", {1, 1, 3, 1}, true},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(ParseToolbarLayout(Bytes(c.Values), design).has_value(), c.Accepted) << c.What;
  }
  // -12 hides "ID3 Editor..."; 0 and 99 change nothing; unnamed buttons keep their state.
  auto l = ParseToolbarLayout(Bytes({-12, 0, 99, 4, 1, 2, 1}), design);
  ASSERT_TRUE(l);
  EXPECT_FALSE(l->Shown[11]);
  EXPECT_TRUE(l->Shown[3]);   // "&Information", hidden by default, shown by entry 4
  EXPECT_FALSE(l->Shown[4]);  // not named: as designed
  EXPECT_TRUE(l->Shown[0]);
  EXPECT_EQ(l->LabelMode, 2);
  EXPECT_EQ(l->IconSize, 1);
  // Bytes beyond the last whole integer are ignored.
  QByteArray odd = ToolbarLayoutBytes(design);
  odd.append('\x7f');
  auto again = ParseToolbarLayout(odd, design);
  ASSERT_TRUE(again);
  EXPECT_EQ(ToolbarLayoutValues(*again), ToolbarLayoutValues(design));
}

}  // namespace
}  // namespace tb
