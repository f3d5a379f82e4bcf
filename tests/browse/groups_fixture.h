#pragma once
// Four files in two folders with artists, titles and categories that differ only by case.

#include <gtest/gtest.h>

#include "../ui/catalogbuilder.h"

namespace tb::test {

class GroupsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TSubCatalog* v = test::AddVolume(catalog, "Disc");
    TcatNode* f = AddFolder(v->RootFolder, "F");
    catalog.Categories.push_back("Rock");
    f->Category = 1;
    q1 = AddFile(f, {"1.mp3", "Queen", "Innuendo", "abba"});
    q2 = AddFile(f, {"2.mp3", "queen", "", "ABC"});
    e1 = AddFile(v->RootFolder, {"3.mp3", "Muse", "Origin", "éclair"});
    e2 = AddFile(v->RootFolder, {"4.mp3", "", "Origin", "Éclair"});
    e2->Category = 1;
  }
  TCatalog catalog;
  TcatItem *q1, *q2, *e1, *e2;
};

}  // namespace tb::test
