#pragma once
// "File properties" and "Folder properties": the facts of one record, its category and
// its comment (user field).

#include <vector>

#include <QDialog>

class QComboBox;
class QLineEdit;

namespace tb {

class TCatalog;
class TcatItem;
class TcatNode;

class TRecordPropsDialog : public QDialog {
  Q_OBJECT
 public:
  TRecordPropsDialog(TCatalog& catalog, TcatItem* file, QWidget* parent = nullptr);
  TRecordPropsDialog(TCatalog& catalog, TcatNode* folder, QWidget* parent = nullptr);
  QComboBox* CategoryBox() const { return m_category; }
  QLineEdit* CommentBox() const { return m_comment; }
  // Whether categories were added (the category choices of the window need rebuilding).
  bool CategoriesAdded() const { return m_categoriesAdded; }
  void accept() override;

 private:
  void Build(const QString& caption, const QString& name, const QString& type,
             const QString& location, const QList<QPair<QString, QString>>& facts,
             uint32_t category, const QString& comment);
  void FillCategories(int current);
  void EditCategoryList();

  TCatalog& m_catalog;
  TcatItem* m_file = nullptr;
  TcatNode* m_folder = nullptr;
  QComboBox* m_category = nullptr;
  QLineEdit* m_comment = nullptr;
  bool m_categoriesAdded = false;
};

// "Properties" of several selected rows: sums, common location and type, and a category and
// comment for all of them.
class TMultiPropsDialog : public QDialog {
  Q_OBJECT
 public:
  TMultiPropsDialog(TCatalog& catalog, std::vector<TcatNode*> folders, std::vector<TcatItem*> files,
                    QWidget* parent = nullptr);
  QComboBox* CategoryBox() const { return m_category; }
  QLineEdit* CommentBox() const { return m_comment; }
  QString LocationText() const { return m_location; }
  QString TypeText() const { return m_type; }
  bool CategoriesAdded() const { return m_categoriesAdded; }
  void accept() override;

 private:
  TCatalog& m_catalog;
  std::vector<TcatNode*> m_folders;
  std::vector<TcatItem*> m_files;
  QComboBox* m_category = nullptr;
  QLineEdit* m_comment = nullptr;
  QString m_location, m_type, m_startCategory;
  bool m_categoriesAdded = false;
};

// "%s (%d bytes)" and "%s (%d seconds)".
QString SizeLine(uint64_t bytes);
QString TimeLine(uint32_t seconds, bool totals);

}  // namespace tb
