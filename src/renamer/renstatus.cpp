/*
 * Turns the numeric result codes of items and of the extract template into numbered user texts,
 * through two independent switches that change nothing. Code 0 gives an empty string, and a code
 * without a case of its own falls back to text 115.
 */
#include "renamer/renstatus.h"

#include "core/tcatalog.h"
#include "platform/texts.h"
#include "renamer/trenitem.h"

namespace tb::renamer {

std::string RenameStatusText(const TRenItem& item) {
  switch (item.Status) {
    case 0:
      return {};
    case kRenReady:
      return StringText(119);
    case kRenRenamed:
      return StringText(120);
    case kRenNoFields:
      return StringText(121);
    case kRenInvalidName:
      return StringText(122);
    case kRenExists:
      return StringText(123);
    case kRenDuplicate:
      return StringText(124);
    case kRenSourceMissing: {
      TSubCatalog* v = item.Item != nullptr ? item.Item->Volume() : nullptr;
      // Text 126 needs a linked record whose volume exists and reports itself unavailable; an item
      // without a record or volume gets 125.
      return StringText(v != nullptr && !v->IsAvailable() ? 126 : 125);
    }
    default:
      return StringText(115);
  }
}

std::string ExtractStatusText(int status) {
  switch (status) {
    case 0:
      return {};
    case kTemplateValid:
      return StringText(119);
    case 37:
    case 39:
      return StringText(131);
    case 38:
      return StringText(132);
    case 41:
      return StringText(133);
    default:
      return StringText(115);
  }
}

}  // namespace tb::renamer
