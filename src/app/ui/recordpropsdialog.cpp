#include "app/ui/recordpropsdialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/categoryedit.h"
#include "app/ui/categoryeditor.h"
#include "browse/ui/viewtexts.h"
#include "core/tcatalog.h"
#include "platform/prompter.h"
#include "platform/texts.h"

namespace tb {

namespace {
QString Dlg(int n) {
  return QString::fromStdString(DialogText(n));
}
QString Q(std::string_view s) {
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}
// "%s (%d ...)" with both values.
QString Line(int text, const QString& s, quint64 n) {
  QString out = Dlg(text);
  out.replace(QStringLiteral("%s"), s);
  out.replace(QStringLiteral("%d"), QString::number(n));
  return out;
}
}  // namespace

QString SizeLine(uint64_t bytes) {
  return Line(2350, SizeText(bytes), bytes);
}

QString TimeLine(uint32_t seconds, bool totals) {
  return Line(2351, totals ? TotalsText(seconds) : TimeText(seconds), seconds);
}

TRecordPropsDialog::TRecordPropsDialog(TCatalog& catalog, TcatItem* file, QWidget* parent)
    : QDialog(parent), m_catalog(catalog), m_file(file) {
  setObjectName(QStringLiteral("FilePropsDialog"));
  const QString location = file->Folder ? Q(file->Folder->Location()) : QString();
  Build(Dlg(2352), Q(file->FileName()), Dlg(2353), location,
        {{Dlg(2357), SizeLine(file->Size)},
         {Dlg(2358), DateTimeText(file->DateModified)},
         {Dlg(2359), TimeLine(file->Duration, false)}},
        file->Category, Q(file->UserField()));
}

TRecordPropsDialog::TRecordPropsDialog(TCatalog& catalog, TcatNode* folder, QWidget* parent)
    : QDialog(parent), m_catalog(catalog), m_folder(folder) {
  setObjectName(QStringLiteral("FolderPropsDialog"));
  const QString location = folder->Parent ? Q(folder->Parent->Location()) : QString();
  QString contains = Dlg(2361);
  contains.replace(contains.indexOf(QStringLiteral("%d")), 2, QString::number(folder->FileCount()));
  contains.replace(contains.indexOf(QStringLiteral("%d")), 2,
                   QString::number(folder->FolderCount()));
  Build(Dlg(2354), Q(folder->Name()), Dlg(2355), location,
        {{Dlg(2357), SizeLine(folder->TotalSize())},
         {Dlg(2359), TimeLine(folder->TotalDuration(), true)},
         {Dlg(2360), contains}},
        folder->Category, Q(folder->UserField()));
}

void TRecordPropsDialog::Build(const QString& caption, const QString& name, const QString& type,
                               const QString& location, const QList<QPair<QString, QString>>& facts,
                               uint32_t category, const QString& comment) {
  setWindowTitle(caption);
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  auto* nameBox = new QLineEdit(name, this);
  nameBox->setObjectName(QStringLiteral("EdtName"));
  nameBox->setReadOnly(true);
  form->addRow(nameBox);
  auto fact = [this, form](const QString& label, const QString& value) {
    auto* v = new QLabel(value, this);
    v->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    form->addRow(label, v);
  };
  fact(Dlg(1261), type);
  fact(Dlg(2356), location);
  for (const auto& [label, value] : facts) {
    fact(label, value);
  }
  auto* catRow = new QHBoxLayout;
  m_category = new QComboBox(this);
  m_category->setObjectName(QStringLiteral("CbCategory"));
  m_category->setEditable(true);
  m_category->setInsertPolicy(QComboBox::NoInsert);
  FillCategories(static_cast<int>(category));
  auto* more = new QPushButton(QStringLiteral("..."), this);
  more->setObjectName(QStringLiteral("BtnCategories"));
  more->setToolTip(Dlg(2340));
  more->setAutoDefault(false);
  catRow->addWidget(m_category, 1);
  catRow->addWidget(more);
  auto* catLabel = new QLabel(Dlg(2362), this);
  catLabel->setBuddy(m_category);
  form->addRow(catLabel, catRow);
  m_comment = new QLineEdit(comment, this);
  m_comment->setObjectName(QStringLiteral("EdtComments"));
  auto* commentLabel = new QLabel(Dlg(2363), this);
  commentLabel->setBuddy(m_comment);
  form->addRow(commentLabel, m_comment);
  layout->addLayout(form);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setText(Dlg(562));
  buttons->button(QDialogButtonBox::Cancel)->setText(Dlg(563));
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &TRecordPropsDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(more, &QPushButton::clicked, this, &TRecordPropsDialog::EditCategoryList);
  m_comment->setFocus();
  setMinimumWidth(440);
}

void TRecordPropsDialog::FillCategories(int current) {
  m_category->clear();
  for (const std::string& c : m_catalog.Categories) {
    m_category->addItem(QString::fromStdString(c));
  }
  m_category->setCurrentIndex(current < m_category->count() ? current : 0);
}

void TRecordPropsDialog::EditCategoryList() {
  const int before = m_category->currentIndex();
  const QString shown = m_category->currentText();
  const bool changed =
      EditCategories(m_catalog, before > 0 ? static_cast<uint32_t>(before) : 0u, this);
  const uint32_t stored = m_file ? m_file->Category : m_folder->Category;
  int pos = before;
  // The same position now holding another name: back to the record's own category.
  if (changed &&
      (pos >= static_cast<int>(m_catalog.Categories.size()) ||
       QString::fromStdString(m_catalog.Categories[static_cast<size_t>(pos)]) != shown)) {
    pos = static_cast<int>(stored);
  }
  FillCategories(pos);
  if (changed) {
    m_categoriesAdded = true;
  }
}

void TRecordPropsDialog::accept() {
  const uint32_t before = m_file ? m_file->Category : m_folder->Category;
  bool added = false;
  const uint32_t id = CategoryIdForText(m_catalog, m_category->currentText().toStdString(), &added);
  m_categoriesAdded = m_categoriesAdded || added;
  const std::string comment = m_comment->text().toStdString();
  if (m_file) {
    m_file->SetCategory(id);
    m_file->SetUserField(comment);
  } else {
    if (id != before) {
      const bool deep = Prompter().Ask(MessageText(11), DialogText(2364), TPromptIcon::Question,
                                       {TPromptAnswer::Yes, TPromptAnswer::No},
                                       TPromptAnswer::No) == TPromptAnswer::Yes;
      deep ? m_folder->SetCategoryDeep(id) : m_folder->SetCategory(id);
    }
    m_folder->SetUserField(comment);
  }
  QDialog::accept();
}

}  // namespace tb
