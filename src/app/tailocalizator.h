#pragma once
// Per-window translation lists: a window declares entries "number,path" (a Dialogs number
// and a property path such as "Caption", "BtnOK.Caption", "RgAction.Items", "aFileNew.Hint");
// a translation run sets each property from the language file. Unknown objects or
// properties and empty values are skipped. List values are split at the separator into
// trimmed items; a translation with fewer items keeps the list's remaining items.
//
// This class knows plain QObject properties (text, integer and string-list properties found
// by name ignoring case). TWidgetLocalizator (app/ui) adds the widgets' captions, hints
// and item lists.

#include <functional>
#include <optional>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

namespace tb {

struct TTranslationEntry {
  int Number = 0;
  QString Path;
};

class TAILocalizator {
 public:
  // `window` is the root of the paths (not owned; usually the window holding this object).
  explicit TAILocalizator(QObject* window);
  virtual ~TAILocalizator();
  TAILocalizator(const TAILocalizator&) = delete;
  TAILocalizator& operator=(const TAILocalizator&) = delete;

  // Path of the language file; empty: the program's current language file.
  QString LanguageFile;

  // The translation list as lines "number,path"; empty or malformed lines are ignored.
  void SetProperties(const QStringList& lines);
  void AddEntry(int number, const QString& path);
  const std::vector<TTranslationEntry>& Entries() const { return m_entries; }

  const QString& Separator() const { return m_separator; }
  void SetSeparator(const QString& separator);  // empty or blank gives ","

  std::function<void()> OnBeforeTranslation;
  std::function<void()> OnAfterTranslation;
  // Called for each property before it is set; may change newValue.
  std::function<void(QObject* component, const QString& property, const QString& oldValue,
                     QString& newValue)>
      OnTranslate;

  // One translation run over the list.
  void Translate();
  void SetFileAndTranslate(const QString& path);

  // The object named by `path`'s parts before the last "." (the window for a bare property),
  // and the property name. Null when an object is not found.
  QObject* Resolve(const QString& path, QString* property) const;

  QObject* Window() const { return m_window; }

  // List helpers: items of a translated value, and the list they give over `old`.
  static QStringList SplitItems(const QString& value, const QString& separator);
  static QStringList MergeItems(const QStringList& old, const QStringList& translated);

 protected:
  // The property's current value as text (lists joined with the separator); nullopt when
  // the object has no such property.
  virtual std::optional<QString> ReadProperty(QObject* target, const QString& property) const;
  // Sets the property from the translated text; false when it has no such property.
  virtual bool WriteProperty(QObject* target, const QString& property, const QString& value);

 private:
  QPointer<QObject> m_window;
  std::vector<TTranslationEntry> m_entries;
  QString m_separator = QStringLiteral("~");
};

// Finds a descendant of `parent` by object name, ignoring letter case (breadth first).
QObject* FindChildIgnoringCase(QObject* parent, const QString& name);

}  // namespace tb
