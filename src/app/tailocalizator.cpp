/*
 * Sets translated texts on the properties of a QObject tree, driven by a list of numbers and
 * dotted paths. Translate walks the list: Resolve finds the object, the number is looked up among
 * the Dialogs texts, ReadProperty fetches the old value, OnTranslate may change the new one and
 * WriteProperty stores it. An override of ReadProperty must cover what WriteProperty can set,
 * because an entry without an old value is skipped.
 */
#include "app/tailocalizator.h"

#include <deque>

#include <QMetaProperty>

#include "app/tlanguagefile.h"

namespace tb {

namespace {

// Compares name by name because Qt's own property lookup is case-sensitive. Inherited properties
// come first in the index order.
std::optional<QMetaProperty> FindProperty(const QObject* target, const QString& name) {
  const QMetaObject* meta = target->metaObject();
  for (int i = 0; i < meta->propertyCount(); ++i) {
    const QMetaProperty p = meta->property(i);
    if (QString::fromLatin1(p.name()).compare(name, Qt::CaseInsensitive) == 0) {
      return p;
    }
  }
  return std::nullopt;
}

}  // namespace

QObject* FindChildIgnoringCase(QObject* parent, const QString& name) {
  if (parent == nullptr || name.isEmpty()) {
    return nullptr;
  }
  // When several objects share the name, the one nearest to the parent wins. The parent itself is
  // not compared.
  std::deque<QObject*> queue(parent->children().begin(), parent->children().end());
  while (!queue.empty()) {
    QObject* o = queue.front();
    queue.pop_front();
    if (o->objectName().compare(name, Qt::CaseInsensitive) == 0) {
      return o;
    }
    for (QObject* c : o->children()) {
      queue.push_back(c);
    }
  }
  return nullptr;
}

TAILocalizator::TAILocalizator(QObject* window) : m_window(window) {}
TAILocalizator::~TAILocalizator() = default;

void TAILocalizator::SetProperties(const QStringList& lines) {
  // Replaces the whole list, including entries added with AddEntry.
  m_entries.clear();
  for (const QString& line : lines) {
    const QStringList fields = line.split(QLatin1Char(','));
    if (fields.size() < 2) {
      continue;
    }
    bool ok = false;
    const int number = fields[0].trimmed().toInt(&ok);
    const QString path = fields[1].trimmed();
    if (ok && !path.isEmpty()) {
      m_entries.push_back({number, path});
    }
  }
}

void TAILocalizator::AddEntry(int number, const QString& path) {
  m_entries.push_back({number, path});
}

void TAILocalizator::SetSeparator(const QString& separator) {
  // A separator that isn't blank is kept untrimmed. An empty one would make split cut between all
  // characters.
  m_separator = separator.trimmed().isEmpty() ? QStringLiteral(",") : separator;
}

QStringList TAILocalizator::SplitItems(const QString& value, const QString& separator) {
  QStringList items = value.split(separator);
  for (QString& item : items) {
    item = item.trimmed();
  }
  // Only one empty item at the end is dropped: with "~", "A~B~" gives A and B, while "A~~B" keeps
  // its empty middle item.
  if (!items.isEmpty() && items.last().isEmpty()) {
    items.removeLast();
  }
  return items;
}

QStringList TAILocalizator::MergeItems(const QStringList& old, const QStringList& translated) {
  // Old items One, Two, Three with translated Eins, Zwei give Eins, Zwei, Three; a longer
  // translation is kept whole.
  QStringList items = translated;
  for (qsizetype i = translated.size(); i < old.size(); ++i) {
    items.append(old[i]);
  }
  return items;
}

QObject* TAILocalizator::Resolve(const QString& path, QString* property) const {
  QObject* current = m_window;
  // "BtnOK.Caption" leaves BtnOK to search for and Caption as the property. Each part is searched
  // among all descendants of the one before, so levels in between may be left out.
  QStringList parts = path.split(QLatin1Char('.'));
  *property = parts.takeLast().trimmed();
  for (const QString& part : parts) {
    current = FindChildIgnoringCase(current, part.trimmed());
    if (current == nullptr) {
      return nullptr;
    }
  }
  return current;
}

std::optional<QString> TAILocalizator::ReadProperty(QObject* target,
                                                    const QString& property) const {
  const auto p = FindProperty(target, property);
  // A read-only property counts as missing, here as in WriteProperty.
  if (!p || !p->isWritable()) {
    return std::nullopt;
  }
  const QVariant v = p->read(target);
  if (p->metaType().id() == QMetaType::QStringList) {
    return v.toStringList().join(m_separator);
  }
  return v.toString();
}

bool TAILocalizator::WriteProperty(QObject* target, const QString& property, const QString& value) {
  const auto p = FindProperty(target, property);
  if (!p || !p->isWritable()) {
    return false;
  }
  switch (p->metaType().id()) {
    case QMetaType::QString:
      return p->write(target, value);
    case QMetaType::Int: {
      bool ok = false;
      const int n = value.trimmed().toInt(&ok);
      return ok && p->write(target, n);
    }
    case QMetaType::QStringList:
      return p->write(target,
                      MergeItems(p->read(target).toStringList(), SplitItems(value, m_separator)));
    default:
      return false;
  }
}

void TAILocalizator::Translate() {
  if (OnBeforeTranslation) {
    OnBeforeTranslation();
  }
  // One file for the whole run; a file given here is read apart from the program's.
  std::optional<TLanguageFile> own;
  if (!LanguageFile.isEmpty()) {
    // A separate file still uses the code page set for the program's language file.
    own.emplace(LanguageFile, CurrentLanguage().LegacyCodePage());
  }
  const TLanguageFile& file = own ? *own : CurrentLanguage();
  if (m_window) {
    for (const TTranslationEntry& e : m_entries) {
      QString property;
      QObject* target = Resolve(e.Path, &property);
      if (target == nullptr || property.isEmpty()) {
        continue;
      }
      auto value = file.Value(TextSection::Dialogs, e.Number);
      // Tested before OnTranslate runs, so a handler may still set an empty text.
      if (!value || value->isEmpty()) {
        continue;
      }
      const auto old = ReadProperty(target, property);
      if (!old) {
        continue;
      }
      QString text = *value;
      if (OnTranslate) {
        OnTranslate(target, property, *old, text);
      }
      WriteProperty(target, property, text);
    }
  }
  if (OnAfterTranslation) {
    OnAfterTranslation();
  }
}

void TAILocalizator::SetFileAndTranslate(const QString& path) {
  LanguageFile = path;
  Translate();
}

}  // namespace tb
