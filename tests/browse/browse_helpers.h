/*
 * Declares a file description with usable defaults and a builder that puts such files into its own
 * catalog, so that a test spells out just the values it is about.
 */
#pragma once
// Small in-memory catalogs for the finder tests.

#include <string>

#include "core/tcatalog.h"

namespace tb::browse::testing {

struct TFileSpec {
  std::string Name{};
  std::string Title{}, Artist{}, Album{}, Comment{}, User{};
  uint32_t Size = 1000;
  uint16_t Bitrate = 128;
  uint16_t SampleRate = 44100;
  uint8_t Channels = 2;
  uint32_t Category = 0;
  double Date = 45000.0;
};

class TTestCatalog {
 public:
  TTestCatalog();
  // Owns everything added, so the returned pointers die with this object.
  TCatalog Cat;
  TSubCatalog* AddVolume(const std::string& name);
  TcatNode* AddFolder(TcatNode* parent, const std::string& name, const std::string& user = {},
                      uint32_t category = 0);
  TcatItem* AddFile(TcatNode* folder, const TFileSpec& spec);
};

}  // namespace tb::browse::testing
