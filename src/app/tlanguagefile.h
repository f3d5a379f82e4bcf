#pragma once
// Language files: INI files with the sections Dialogs, Strings and Messages whose keys are
// text numbers. Read as UTF-8 (a BOM, also UTF-16's, is honoured); a file that is not valid
// UTF-8 is decoded from the legacy code page. Values follow the translators' conventions:
// the two characters "\n" are a line break, a leading "~New~" marks an entry still to be
// translated and is dropped.

#include <mutex>
#include <optional>

#include <QByteArray>
#include <QHash>
#include <QString>

#include "platform/texts.h"

namespace tb {

// The texts of one language file.
struct TLanguageTexts {
  QHash<int, QString> Dialogs;
  QHash<int, QString> Strings;
  QHash<int, QString> Messages;

  const QHash<int, QString>& Section(TextSection s) const;
};

// Parses the bytes of a language file (Windows private-profile rules: names of sections
// compared ignoring case, first key wins, ";" starts a comment line, values trimmed and
// stripped of enclosing quotes). Keys that are not decimal numbers are ignored.
TLanguageTexts ParseLanguageFile(const QByteArray& bytes, const QString& legacyCodePage);

// The value conventions applied to a raw value.
QString ApplyValueConventions(QString raw);

// Decodes text bytes: UTF-8 (or UTF-16 with a BOM), else the legacy code page.
QString DecodeText(const QByteArray& bytes, const QString& legacyCodePage);

// One language file. Every lookup sees the file's current contents: it is parsed again
// whenever its size, time or identity changed since the last lookup. Thread-safe.
class TLanguageFile {
 public:
  explicit TLanguageFile(QString path = {},
                         QString legacyCodePage = QStringLiteral("windows-1252"));
  void SetPath(const QString& path);
  QString Path() const;
  void SetLegacyCodePage(const QString& codePage);
  QString LegacyCodePage() const;

  // The value of section/number after the conventions; nullopt when the key (or the file)
  // is missing. A key with an empty value gives an empty text.
  std::optional<QString> Value(TextSection section, int number) const;
  QString Text(TextSection section, int number, const QString& builtin) const;
  QString DialogText(int number, const QString& builtin) const {
    return Text(TextSection::Dialogs, number, builtin);
  }
  QString StringText(int number, const QString& builtin) const {
    return Text(TextSection::Strings, number, builtin);
  }
  QString MessageText(int number, const QString& builtin) const {
    return Text(TextSection::Messages, number, builtin);
  }

  static constexpr qint64 kMaxFileBytes = 16 * 1024 * 1024;

 private:
  void Refresh() const;  // with m_mutex held
  mutable std::mutex m_mutex;
  QString m_path;
  QString m_codePage;
  mutable QByteArray m_stamp;  // identity, size and time of the parsed file
  mutable TLanguageTexts m_texts;
};

// The language file the whole program uses: the lookups of platform/texts.h (DialogText,
// StringText, MessageText) answer from it once installed. An empty path uses no file.
void InstallLanguageFile(const QString& path, const QString& legacyCodePage);
TLanguageFile& CurrentLanguage();

}  // namespace tb
