// Feeds arbitrary bytes to the language file reader; the first byte picks the legacy code
// page. Every value found must keep within what the input could decode to.
#include <cstddef>
#include <cstdint>

#include <QByteArray>

#include "app/tlanguagefile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) {
    return 0;
  }
  const QString codePage =
      (data[0] & 1) ? QStringLiteral("windows-1251") : QStringLiteral("windows-1252");
  const QByteArray bytes(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
  const tb::TLanguageTexts texts = tb::ParseLanguageFile(bytes, codePage);
  for (tb::TextSection s :
       {tb::TextSection::Dialogs, tb::TextSection::Strings, tb::TextSection::Messages}) {
    for (const QString& value : texts.Section(s)) {
      // A value is a slice of one line, in UTF-16 units at most one per input byte.
      if (value.size() > bytes.size() || tb::ApplyValueConventions(value).size() > value.size()) {
        __builtin_trap();
      }
    }
  }
  return 0;
}
