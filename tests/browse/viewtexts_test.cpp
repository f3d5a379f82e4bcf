/*
 * Checks the texts shown for sizes, times, names and selections, and the ranking of collation
 * keys. The text tests run tables of inputs around the borders between formats, while KeyRanks is
 * compared with a plain sort of generated keys. The default QLocale is process-wide, so a test
 * that changes it has to put the C locale back for the tests after it.
 */
#include "browse/viewtexts.h"

#include <algorithm>
#include <string>
#include <vector>

#include <QLocale>
#include <gtest/gtest.h>

namespace tb {
namespace {

// A unit lasts up to and including 1024 of it, so 1048576 bytes are still 1024 KB and one byte
// more gives 1.00 MB. KB are cut to whole numbers, 2047 bytes to 1, yet a single byte already
// shows as 1 KB.
TEST(ViewTexts, SizeTextAtTheUnitBorders) {
  QLocale::setDefault(QLocale::c());
  struct {
    uint64_t bytes;
    const char* text;
  } cases[] = {
      {0, "0 KB"},
      {1, "1 KB"},
      {1024, "1 KB"},
      {1025, "1 KB"},
      {2047, "1 KB"},
      {1048576, "1024 KB"},
      {1048577, "1.00 MB"},
      {1572864, "1.50 MB"},
      {1073741824, "1024.00 MB"},
      {1073741825, "1.00 GB"},
      {5ull * 1073741824, "5.00 GB"},  // above 4 GiB
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(SizeText(c.bytes), QString::fromLatin1(c.text));
  }
}

TEST(ViewTexts, SizeTextUsesTheLocaleDecimalSeparator) {
  QLocale::setDefault(QLocale(QLocale::German));
  EXPECT_EQ(SizeText(1572864), QStringLiteral("1,50 MB"));
  QLocale::setDefault(QLocale::c());
}

// TimeText does not go over to hours: 3725 seconds stay 62:05. TotalsText changes at 3600 seconds
// to hours and rounded minutes, so 3700 seconds, about 61.67 minutes, become 62 and read 1:02 h.
TEST(ViewTexts, TimesAndTotals) {
  struct {
    uint32_t seconds;
    const char* time;
    const char* totals;
  } cases[] = {
      {0, "0:00", "0:00m"},      {59, "0:59", "0:59m"},     {225, "3:45", "3:45m"},
      {3599, "59:59", "59:59m"}, {3600, "60:00", "1:00 h"}, {3725, "62:05", "1:02 h"},
      {3690, "61:30", "1:02 h"},  // 61.5 minutes: the half goes to the even 62
      {3630, "60:30", "1:00 h"},  // 60.5 minutes: to the even 60
      {3700, "61:40", "1:02 h"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seconds);
    EXPECT_EQ(TimeText(c.seconds), QString::fromLatin1(c.time));
    EXPECT_EQ(TotalsText(c.seconds), QString::fromLatin1(c.totals));
  }
}

TEST(ViewTexts, NameWithoutExtensionAndPatterns) {
  EXPECT_EQ(NameWithoutExtension("a.b.mp3"), "a.b");
  EXPECT_EQ(NameWithoutExtension("noext"), "noext");
  EXPECT_EQ(NameWithoutExtension(".hidden"), "");
  // Both %s and %d take the next argument in order, and %% gives one percent sign.
  EXPECT_EQ(FillPattern(QStringLiteral("%s (%s) in %d file(s), 100%%"),
                        {QStringLiteral("1 KB"), QStringLiteral("0:01m"), QStringLiteral("3")}),
            QStringLiteral("1 KB (0:01m) in 3 file(s), 100%"));
  EXPECT_EQ(SelectionText(1048577, 3600, 2, 1),
            QStringLiteral("1.00 MB (1:00 h) in 2 file(s), 1 folder(s) selected"));
}

TEST(KeyRanks, AgreeWithASortOfTheKeysAtEveryDepth) {
  // Keys of a three-letter alphabet sharing long prefixes, so that ties reach past 16 and
  // 32 bytes; some keys repeat, some are prefixes of others, one is empty.
  std::vector<std::string> texts = {"",
                                    "\x01",
                                    std::string(16, '\x02'),
                                    std::string(17, '\x02'),
                                    std::string(32, '\x02'),
                                    std::string(33, '\x02')};
  // The fixed seed gives the same keys in every run, so a failing index can be reproduced.
  uint32_t x = 99;
  for (int i = 0; i < 3000; ++i) {
    x = x * 1103515245u + 12345u;
    const size_t prefix = (x >> 8) % 40;
    std::string t(prefix, '\x03');
    for (int k = static_cast<int>((x >> 16) % 4); k > 0; --k) {
      x = x * 1103515245u + 12345u;
      t += static_cast<char>(1 + (x >> 20) % 3);
    }
    texts.push_back(t);
  }
  texts.push_back(texts[100]);
  TCollationKeys keys;
  // Key i spans Offsets[i] to Offsets[i + 1], so there is one offset more than there are keys, and
  // the empty first key gives 0 twice.
  keys.Offsets.push_back(0);
  for (const std::string& t : texts) {
    keys.Bytes += t;
    keys.Offsets.push_back(keys.Bytes.size());
  }
  std::vector<std::string> distinct = texts;
  std::sort(distinct.begin(), distinct.end());
  distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
  const std::vector<uint32_t> ranks = KeyRanks(keys);
  ASSERT_EQ(ranks.size(), texts.size());
  for (size_t i = 0; i < texts.size(); ++i) {
    // A rank is the position among the distinct keys, so equal keys share one and no number is
    // skipped.
    const auto expected =
        std::lower_bound(distinct.begin(), distinct.end(), texts[i]) - distinct.begin();
    ASSERT_EQ(ranks[i], static_cast<uint32_t>(expected)) << i;
  }
}

}  // namespace
}  // namespace tb
