/*
 * Builds the same small tree before each test: four files in the root, one of them without tag
 * information, and a fifth two folders down. Sorted works on a fresh copy of the unsorted row
 * list, so one sort never affects the next.
 */
#pragma once
// A small catalog of files and folders for the row and File List tests.

#include <vector>

#include <gtest/gtest.h>

#include "../ui/catalogbuilder.h"
#include "browse/filerows.h"

namespace tb::test {

class FileRowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vol = test::AddVolume(catalog, "Disc");
    root = vol->RootFolder;
    sub = AddFolder(root, "Sub");
    deep = AddFolder(sub, "Deep");
    // The values run name, artist, album, title, track, size. Variable and file name are crossed:
    // a is "b.mp3" and b is "a.mp3".
    a = AddFile(root, {"b.mp3", "Queen", "Innuendo", "Zeta", 3, 3000});
    b = AddFile(root, {"a.mp3", "Abba", "Gold", "Alpha", kNoTrack, 1000});
    c = AddFile(root, {"c.mp3", "Muse", "", "Mid", 1, 2000});
    notag = AddFile(root, {"d.mp3", "AAA", "X", "T", 2, 500, 60, false});
    inDeep = AddFile(deep, {"e.mp3", "Deep", "", "", 9});
  }
  std::vector<TRowRef> Rows() {
    // deep and inDeep are left out.
    return {TRowRef(a), TRowRef(sub), TRowRef(b), TRowRef(c), TRowRef(notag)};
  }
  std::vector<TRowRef> Sorted(int column, Qt::SortOrder order) {
    std::vector<TRowRef> rows = Rows();
    SortRowRefs(rows, column, order);
    return rows;
  }

  TCatalog catalog;
  TSubCatalog* vol;
  TcatNode *root, *sub, *deep;
  TcatItem *a, *b, *c, *notag, *inDeep;
};

}  // namespace tb::test
