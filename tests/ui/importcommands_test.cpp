#include "app/ui/importcommands.h"

#include <gtest/gtest.h>

namespace tb {
namespace {

TEST(QtFileFilter, WindowsFiltersBecomeQtFilters) {
  struct TCase {
    const char* Windows;
    const char* Qt;
  };
  const TCase cases[] = {
      {"MP3 Database (*.tbn)|*.tbn", "MP3 Database (*.tbn)"},
      {"Supportted Files|*.tbn;*.txt|MP3 Database (*.tbn)|*.tbn|Text files (*.txt)|*.txt",
       "Supportted Files (*.tbn *.txt);;MP3 Database (*.tbn);;Text files (*.txt)"},
      // The patterns after the bar count, not the ones a translator wrote in the label.
      {"Textdateien (*.text)|*.txt", "Textdateien (*.txt)"},
      {"no bar at all", "no bar at all"},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(QtFileFilter(QString::fromUtf8(c.Windows)), QString::fromUtf8(c.Qt)) << c.Windows;
  }
}

}  // namespace
}  // namespace tb
