/*
 * Decodes and parses language files and serves their texts by section and number. Value takes the
 * lock, lets Refresh parse the file again if it changed on disk, and looks the number up; the
 * parsed maps hold raw values, and ApplyValueConventions runs on each one handed out. m_mutex
 * guards the path, code page, stamp and texts. InstallLanguageFile points the shared
 * CurrentLanguage at a file and registers a text lookup that reads from it.
 */
#include "app/tlanguagefile.h"

#include <sys/stat.h>

#include <QFile>
#include <QStringDecoder>

namespace tb {

const QHash<int, QString>& TLanguageTexts::Section(TextSection s) const {
  switch (s) {
    case TextSection::Dialogs:
      return Dialogs;
    case TextSection::Strings:
      return Strings;
    case TextSection::Messages:
      return Messages;
  }
  return Dialogs;
}

// Byte order marks decide first, then strict UTF-8, and the legacy code page comes last, because a
// single-byte code page accepts nearly any bytes and would hide valid UTF-8.
QString DecodeText(const QByteArray& bytes, const QString& legacyCodePage) {
  if (bytes.startsWith("\xEF\xBB\xBF")) {
    return QString::fromUtf8(bytes.constData() + 3, bytes.size() - 3);
  }
  if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
    QStringDecoder utf16(bytes.startsWith("\xFF\xFE") ? QStringConverter::Utf16LE
                                                      : QStringConverter::Utf16BE);
    return utf16(bytes.mid(2));
  }
  // Stateless makes a sequence cut off at the end count as an error instead of waiting for more
  // bytes.
  QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
  QString text = utf8(bytes);
  if (!utf8.hasError()) {
    return text;
  }
  QStringDecoder legacy(legacyCodePage.toLatin1().constData());
  if (!legacy.isValid()) {
    legacy = QStringDecoder("windows-1252");
  }
  if (legacy.isValid()) {
    return legacy(bytes);
  }
  // Latin-1 maps every byte to a character, so this last step can't fail.
  return QString::fromLatin1(bytes);
}

QString ApplyValueConventions(QString raw) {
  if (raw.startsWith(QLatin1String("~New~"))) {
    raw.remove(0, 5);
  }
  // A backslash followed by the letter n in the file becomes a real line break.
  raw.replace(QLatin1String("\\n"), QLatin1String("\n"));
  return raw;
}

TLanguageTexts ParseLanguageFile(const QByteArray& bytes, const QString& legacyCodePage) {
  TLanguageTexts texts;
  const QString text = DecodeText(bytes, legacyCodePage);
  QHash<int, QString>* section = nullptr;
  qsizetype pos = 0;
  while (pos <= text.size()) {
    qsizetype end = text.indexOf(QLatin1Char('\n'), pos);
    if (end < 0) {
      end = text.size();
    }
    const QString line = text.mid(pos, end - pos).trimmed();
    // After a last line without a newline, end is text.size(), so pos passes it and the loop ends.
    pos = end + 1;
    if (line.isEmpty() || line.startsWith(QLatin1Char(';'))) {
      continue;
    }
    if (line.startsWith(QLatin1Char('['))) {
      const qsizetype close = line.indexOf(QLatin1Char(']'));
      // For "[Dialogs]" close is 8, so 7 characters are taken; without a closing bracket the rest
      // of the line is the name.
      const QString name = line.mid(1, close < 0 ? -1 : close - 1).trimmed();
      if (name.compare(QLatin1String("Dialogs"), Qt::CaseInsensitive) == 0) {
        section = &texts.Dialogs;
      } else if (name.compare(QLatin1String("Strings"), Qt::CaseInsensitive) == 0) {
        section = &texts.Strings;
      } else if (name.compare(QLatin1String("Messages"), Qt::CaseInsensitive) == 0) {
        section = &texts.Messages;
      } else {
        // Entries under an unknown heading are dropped until a known one follows.
        section = nullptr;
      }
      continue;
    }
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    if (section == nullptr || eq <= 0) {
      continue;
    }
    const QString key = line.left(eq).trimmed();
    bool ok = false;
    const int number = key.toInt(&ok, 10);
    // toInt accepts a sign, so signed keys are refused separately. Of duplicate numbers in a
    // section the first one stays.
    if (!ok || key.startsWith(QLatin1Char('+')) || key.startsWith(QLatin1Char('-')) ||
        section->contains(number)) {
      continue;
    }
    QString value = line.mid(eq + 1).trimmed();
    // Quotes keep spaces at the ends of a value, as trimming happens before they are removed. The
    // size test stops a lone quote from matching itself.
    if (value.size() >= 2 &&
        (value.front() == QLatin1Char('"') || value.front() == QLatin1Char('\'')) &&
        value.back() == value.front()) {
      value = value.mid(1, value.size() - 2);
    }
    section->insert(number, value);
  }
  return texts;
}

TLanguageFile::TLanguageFile(QString path, QString legacyCodePage)
    : m_path(std::move(path)), m_codePage(std::move(legacyCodePage)) {}

void TLanguageFile::SetPath(const QString& path) {
  std::lock_guard lock(m_mutex);
  m_path = path;
  m_stamp.clear();
  m_texts = {};
}

QString TLanguageFile::Path() const {
  std::lock_guard lock(m_mutex);
  return m_path;
}

void TLanguageFile::SetLegacyCodePage(const QString& codePage) {
  std::lock_guard lock(m_mutex);
  m_codePage = codePage;
  // The same bytes may decode differently now, so the empty stamp forces a new read at the next
  // lookup.
  m_stamp.clear();
}

QString TLanguageFile::LegacyCodePage() const {
  std::lock_guard lock(m_mutex);
  return m_codePage;
}

// The caller must hold m_mutex. Each lookup costs a stat call, but the file is read again only
// when the stamp differs.
void TLanguageFile::Refresh() const {
  QByteArray stamp;
  struct stat st {};
  if (!m_path.isEmpty() && ::stat(QFile::encodeName(m_path).constData(), &st) == 0 &&
      S_ISREG(st.st_mode)) {
    stamp = QByteArray::number(qulonglong(st.st_dev)) + ':' +
            QByteArray::number(qulonglong(st.st_ino)) + ':' +
            QByteArray::number(qlonglong(st.st_size)) + ':' +
            QByteArray::number(qlonglong(st.st_mtim.tv_sec)) + '.' +
            QByteArray::number(qlonglong(st.st_mtim.tv_nsec)) + ':' +
            QByteArray::number(qlonglong(st.st_ctim.tv_nsec));
  }
  // An empty stamp means no regular file was found; it never counts as unchanged, so old texts are
  // dropped.
  if (stamp == m_stamp && !stamp.isEmpty()) {
    return;
  }
  // The stamp was taken before reading, so a change made during the read shows up as a new stamp
  // at the next lookup.
  m_stamp = stamp;
  m_texts = {};
  if (stamp.isEmpty() || st.st_size > kMaxFileBytes) {
    return;
  }
  QFile file(m_path);
  if (file.open(QIODevice::ReadOnly)) {
    m_texts = ParseLanguageFile(file.read(kMaxFileBytes), m_codePage);
  }
}

std::optional<QString> TLanguageFile::Value(TextSection section, int number) const {
  std::lock_guard lock(m_mutex);
  Refresh();
  const auto& map = m_texts.Section(section);
  auto it = map.constFind(number);
  if (it == map.constEnd()) {
    return std::nullopt;
  }
  return ApplyValueConventions(*it);
}

QString TLanguageFile::Text(TextSection section, int number, const QString& builtin) const {
  return Value(section, number).value_or(builtin);
}

TLanguageFile& CurrentLanguage() {
  static TLanguageFile file;
  return file;
}

void InstallLanguageFile(const QString& path, const QString& legacyCodePage) {
  TLanguageFile& lang = CurrentLanguage();
  lang.SetLegacyCodePage(legacyCodePage);
  lang.SetPath(path);
  // The lookup asks CurrentLanguage on each call, so it follows later path changes; texts are
  // passed on as UTF-8.
  SetTextLookup([](TextSection section, int number) -> std::optional<std::string> {
    if (auto v = CurrentLanguage().Value(section, number)) {
      return v->toStdString();
    }
    return std::nullopt;
  });
}

}  // namespace tb
