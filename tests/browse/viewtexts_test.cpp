#include "browse/viewtexts.h"

#include <QLocale>
#include <gtest/gtest.h>

namespace tb {
namespace {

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
  EXPECT_EQ(FillPattern(QStringLiteral("%s (%s) in %d file(s), 100%%"),
                        {QStringLiteral("1 KB"), QStringLiteral("0:01m"), QStringLiteral("3")}),
            QStringLiteral("1 KB (0:01m) in 3 file(s), 100%"));
  EXPECT_EQ(SelectionText(1048577, 3600, 2, 1),
            QStringLiteral("1.00 MB (1:00 h) in 2 file(s), 1 folder(s) selected"));
}

}  // namespace
}  // namespace tb
