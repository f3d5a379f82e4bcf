/*
 * Shows the properties of one record or of a selection, and writes the category and comment back
 * to the catalog on OK. The facts are read once, in the constructors, while the edited values stay
 * in the controls until accept() turns the category text into an id and stores it with the
 * comment. Category ids are positions in the catalog's Categories list, so the combo boxes list
 * the names in that same order. Both dialogs keep plain pointers to the records, which must
 * outlive them. Editing the category list from the single-record dialog acts on the catalog at
 * once, whether or not OK follows.
 */
#include "app/ui/recordpropsdialog.h"

#include <algorithm>
#include <cstdint>
#include <optional>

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
#include "browse/viewtexts.h"
#include "core/tcatalog.h"
#include "platform/prompter.h"
#include "platform/texts.h"

namespace tb {

namespace {
// The view need not end in a null byte, so its length is passed along with the pointer.
QString Q(std::string_view s) {
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}
// "%s (%d ...)" with both values.
QString Line(int text, const QString& s, quint64 n) {
  // The text goes in before the number, so s must not contain "%d" itself. With "%s (%d bytes)",
  // "A" and 5 the result is "A (5 bytes)".
  QString out = UiDialog(text);
  out.replace(QStringLiteral("%s"), s);
  out.replace(QStringLiteral("%d"), QString::number(n));
  return out;
}
}  // namespace

QString SizeLine(uint64_t bytes) {
  return Line(2350, SizeText(bytes), bytes);
}

// totals only picks the formatter for the readable part; the plain count of seconds follows it
// either way.
QString TimeLine(uint32_t seconds, bool totals) {
  return Line(2351, totals ? TotalsText(seconds) : TimeText(seconds), seconds);
}

// m_folder stays null here, and m_file stays null in the folder constructor. The other methods
// tell the two kinds of record apart by testing m_file.
TRecordPropsDialog::TRecordPropsDialog(TCatalog& catalog, TcatItem* file, QWidget* parent)
    : QDialog(parent), m_catalog(catalog), m_file(file) {
  setObjectName(QStringLiteral("FilePropsDialog"));
  // A file without a folder gets an empty location instead of a null dereference.
  const QString location = file->Folder ? Q(file->Folder->Location()) : QString();
  Build(UiDialog(2352), Q(file->FileName()), UiDialog(2353), location,
        {{UiDialog(2357), SizeLine(file->Size)},
         {UiDialog(2358), DateTimeText(file->DateModified)},
         {UiDialog(2359), TimeLine(file->Duration, false)}},
        file->Category, Q(file->UserField()));
}

TRecordPropsDialog::TRecordPropsDialog(TCatalog& catalog, TcatNode* folder, QWidget* parent)
    : QDialog(parent), m_catalog(catalog), m_folder(folder) {
  setObjectName(QStringLiteral("FolderPropsDialog"));
  // The location is where the folder lies, so it comes from the parent; a folder without one shows
  // an empty location.
  const QString location = folder->Parent ? Q(folder->Parent->Location()) : QString();
  QString contains = UiDialog(2361);
  // Each call replaces just the first "%d" left in the text, two characters long. With 12 files
  // and 3 folders the first pass puts in 12, and the second then finds the remaining mark for 3.
  // Replacing by pattern would put 12 in both places. The text must hold two marks, files first.
  contains.replace(contains.indexOf(QStringLiteral("%d")), 2, QString::number(folder->FileCount()));
  contains.replace(contains.indexOf(QStringLiteral("%d")), 2,
                   QString::number(folder->FolderCount()));
  Build(UiDialog(2354), Q(folder->Name()), UiDialog(2355), location,
        {{UiDialog(2357), SizeLine(folder->TotalSize())},
         {UiDialog(2359), TimeLine(folder->TotalDuration(), true)},
         {UiDialog(2360), contains}},
        folder->Category, Q(folder->UserField()));
}

// Lays out the controls for both constructors: name, type and location, then the facts in the
// order given, then the editable fields. It sets m_category and m_comment, which the other methods
// use without a null check, so it has to run in each constructor.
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
    // Lets the user select and copy the values, which a plain label does not allow.
    v->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    form->addRow(label, v);
  };
  fact(UiDialog(1261), type);
  fact(UiDialog(2356), location);
  for (const auto& [label, value] : facts) {
    fact(label, value);
  }
  auto* catRow = new QHBoxLayout;
  m_category = new QComboBox(this);
  m_category->setObjectName(QStringLiteral("CbCategory"));
  m_category->setEditable(true);
  // Typed text stays in the edit field and is not added as an item. A new name reaches the catalog
  // only in accept(), so Cancel leaves no trace of it.
  m_category->setInsertPolicy(QComboBox::NoInsert);
  FillCategories(static_cast<int>(category));
  auto* more = new QPushButton(QStringLiteral("..."), this);
  more->setObjectName(QStringLiteral("BtnCategories"));
  more->setToolTip(UiDialog(2340));
  // Push buttons in a dialog are auto-default, so without this Enter could open the category
  // editor instead of pressing OK.
  more->setAutoDefault(false);
  catRow->addWidget(m_category, 1);
  catRow->addWidget(more);
  auto* catLabel = new QLabel(UiDialog(2362), this);
  catLabel->setBuddy(m_category);
  form->addRow(catLabel, catRow);
  m_comment = new QLineEdit(comment, this);
  m_comment->setObjectName(QStringLiteral("EdtComments"));
  auto* commentLabel = new QLabel(UiDialog(2363), this);
  commentLabel->setBuddy(m_comment);
  form->addRow(commentLabel, m_comment);
  layout->addLayout(form);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setText(UiDialog(562));
  buttons->button(QDialogButtonBox::Cancel)->setText(UiDialog(563));
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &TRecordPropsDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(more, &QPushButton::clicked, this, &TRecordPropsDialog::EditCategoryList);
  m_comment->setFocus();
  setMinimumWidth(440);
}

// Rebuilds the list so that item positions equal category ids again. It needs m_category, so Build
// calls it only after creating the box.
void TRecordPropsDialog::FillCategories(int current) {
  m_category->clear();
  for (const std::string& c : m_catalog.Categories) {
    m_category->addItem(QString::fromStdString(c));
  }
  // An id beyond the list falls back to the first category: with 5 categories, 7 selects item 0,
  // while 4 is kept.
  m_category->setCurrentIndex(current < m_category->count() ? current : 0);
}

// Opens the category editor and then refills the box, since the editor may have changed names or
// positions. The name shown beforehand is kept to check whether the old position still means the
// same category.
void TRecordPropsDialog::EditCategoryList() {
  const int before = m_category->currentIndex();
  const QString shown = m_category->currentText();
  const bool changed =
      EditCategories(m_catalog, before > 0 ? static_cast<uint32_t>(before) : 0u, this);
  // Read after the editor has returned, so that a category changed on the record meanwhile would
  // be picked up.
  const uint32_t stored = m_file ? m_file->Category : m_folder->Category;
  int pos = before;
  // The same position now holding another name: back to the record's own category.
  if (changed &&
      (pos >= static_cast<int>(m_catalog.Categories.size()) ||
       QString::fromStdString(m_catalog.Categories[static_cast<size_t>(pos)]) != shown)) {
    // If position 3 showed "Jazz" and now holds "Rock", or no longer exists, keeping 3 would
    // silently choose another category on OK.
    pos = static_cast<int>(stored);
  }
  FillCategories(pos);
  if (changed) {
    // Set for whatever change the editor reports, not just for additions, and kept if the dialog
    // is then cancelled, because the catalog's list has already changed.
    m_categoriesAdded = true;
  }
}

void TRecordPropsDialog::accept() {
  const uint32_t before = m_file ? m_file->Category : m_folder->Category;
  bool added = false;
  // Works from the text rather than the item index, since the user may have typed a name that is
  // not in the list; added tells whether the catalog gained a category by it.
  const uint32_t id = CategoryIdForText(m_catalog, m_category->currentText().toStdString(), &added);
  // Combined with the old value, so that a change made earlier through the editor is not forgotten
  // when nothing is added here.
  m_categoriesAdded = m_categoriesAdded || added;
  const std::string comment = m_comment->text().toStdString();
  if (m_file) {
    m_file->SetCategory(id);
    m_file->SetUserField(comment);
  } else {
    // The question about the folder's contents comes up only when the category really changes, so
    // editing just the comment asks nothing. No is the default and changes this folder alone.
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

// Gathers sums and common values in one pass over the files and one over the folders, then builds
// the controls from them. A value that differs between the rows leaves its box empty.
TMultiPropsDialog::TMultiPropsDialog(TCatalog& catalog, std::vector<TcatNode*> folders,
                                     std::vector<TcatItem*> files, QWidget* parent)
    : QDialog(parent),
      m_catalog(catalog),
      m_folders(std::move(folders)),
      m_files(std::move(files)) {
  setObjectName(QStringLiteral("MultiPropsDialog"));
  // The text carries a menu mnemonic, and a window title would show its "&" literally.
  setWindowTitle(UiDialog(1234).remove(QLatin1Char('&')));
  // Both sums are 64-bit, as many 32-bit durations together can exceed 32 bits.
  uint64_t size = 0;
  uint64_t seconds = 0;
  // The common texts of the category and user-field columns, the common folder and type.
  std::optional<QString> category, comment;
  bool sameCategory = true, sameComment = true, sameFolder = true, sameType = true;
  const TcatNode* folder = nullptr;
  bool first = true;
  // Takes the first record as the reference and compares every later one with it. Once a flag is
  // false it stays false: comments "live", "live", "demo" end with sameComment false. Categories
  // are compared by name, and an id outside the list counts as an empty name.
  auto meet = [&](uint32_t cat, std::string_view user, const TcatNode* holder) {
    const QString c = cat < catalog.Categories.size() ? Q(catalog.Categories[cat]) : QString();
    const QString u = Q(user);
    if (first) {
      category = c;
      comment = u;
      folder = holder;
      first = false;
      return;
    }
    sameCategory = sameCategory && *category == c;
    sameComment = sameComment && *comment == u;
    sameFolder = sameFolder && folder == holder;
  };
  for (TcatItem* f : m_files) {
    size += f->Size;
    seconds += f->Duration;
    meet(f->Category, f->UserField(), f->Folder);
    sameType = sameType && f->FileType == m_files.front()->FileType;
  }
  for (TcatNode* n : m_folders) {
    size += n->TotalSize();
    seconds += n->TotalDuration();
    // A folder's holder is its parent, so a file and a subfolder lying side by side count as
    // having a common location.
    meet(n->Category, n->UserField(), n->Parent);
  }
  const auto nFiles = static_cast<qulonglong>(m_files.size());
  const auto nFolders = static_cast<qulonglong>(m_folders.size());
  // Rows may agree on having no holder at all; folder is then null and the general text is used.
  m_location = sameFolder && folder ? UiDialog(2380) + QLatin1Char(' ') + Q(folder->Location())
                                    : UiDialog(2381);
  QString counts;
  if (m_folders.empty()) {
    // File types matter only when no folder is selected; files together with folders always get
    // the mixed text.
    m_type = sameType ? UiDialog(2382) + QLatin1Char(' ') + UiDialog(2353) : UiDialog(2383);
    counts = UiDialog(2384).replace(QStringLiteral("%d"), QString::number(nFiles));
  } else if (m_files.empty()) {
    m_type = UiDialog(2382) + QLatin1Char(' ') + UiDialog(2355);
    counts = UiDialog(2385).replace(QStringLiteral("%d"), QString::number(nFolders));
  } else {
    m_type = UiDialog(2383);
    counts = UiDialog(2361);
    counts.replace(counts.indexOf(QStringLiteral("%d")), 2, QString::number(nFiles));
    counts.replace(counts.indexOf(QStringLiteral("%d")), 2, QString::number(nFolders));
  }
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  auto fact = [this, form](const QString& label, const QString& value) {
    auto* v = new QLabel(value, this);
    v->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    form->addRow(label, v);
  };
  fact(UiDialog(1261), m_type + QStringLiteral(", ") + counts);
  fact(UiDialog(2356), m_location);
  fact(UiDialog(2357), SizeLine(size));
  // TimeLine takes 32 bits, so a larger sum is held at the maximum; a plain cast would turn
  // 4294967296 seconds into 0.
  fact(UiDialog(2359),
       TimeLine(static_cast<uint32_t>(std::min<uint64_t>(seconds, UINT32_MAX)), true));
  m_category = new QComboBox(this);
  m_category->setObjectName(QStringLiteral("CbCategory"));
  m_category->setEditable(true);
  m_category->setInsertPolicy(QComboBox::NoInsert);
  for (const std::string& c : catalog.Categories) {
    m_category->addItem(Q(c));
  }
  // Adding the first item to an empty combo box selects it, which would show a category the rows
  // may not have.
  m_category->setCurrentIndex(-1);
  // Kept for accept(), which takes any other text in the box as a request to change the category.
  m_startCategory = sameCategory && category ? *category : QString();
  m_category->setEditText(m_startCategory);
  auto* catLabel = new QLabel(UiDialog(2362), this);
  catLabel->setBuddy(m_category);
  form->addRow(catLabel, m_category);
  m_comment = new QLineEdit(sameComment && comment ? *comment : QString(), this);
  m_comment->setObjectName(QStringLiteral("EdtComments"));
  auto* commentLabel = new QLabel(UiDialog(2363), this);
  commentLabel->setBuddy(m_comment);
  form->addRow(commentLabel, m_comment);
  layout->addLayout(form);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setText(UiDialog(562));
  buttons->button(QDialogButtonBox::Cancel)->setText(UiDialog(563));
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &TMultiPropsDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  setMinimumWidth(440);
}

// Changes only what the user touched: the category if its text differs from the start, the comment
// if it was edited. For rows in "Rock" and "Jazz" the box starts empty, and OK with it still empty
// leaves both as they are.
void TMultiPropsDialog::accept() {
  if (m_category->currentText() != m_startCategory) {
    bool added = false;
    const uint32_t id =
        CategoryIdForText(m_catalog, m_category->currentText().toStdString(), &added);
    m_categoriesAdded = added;
    bool deep = false;
    // One answer covers all selected folders, and a selection of files alone is not asked about.
    if (!m_folders.empty()) {
      deep = Prompter().Ask(MessageText(11), DialogText(2364), TPromptIcon::Question,
                            {TPromptAnswer::Yes, TPromptAnswer::No},
                            TPromptAnswer::No) == TPromptAnswer::Yes;
    }
    for (TcatItem* f : m_files) {
      f->SetCategory(id);
    }
    for (TcatNode* n : m_folders) {
      deep ? n->SetCategoryDeep(id) : n->SetCategory(id);
    }
  }
  // Only a comment the user typed is given to every row: an untouched empty box (the rows
  // had different comments) must not wipe them.
  if (m_comment->isModified()) {
    // A box typed in and then emptied counts as modified too, so this is how the comments of all
    // rows are cleared.
    const std::string text = m_comment->text().toStdString();
    for (auto it = m_folders.rbegin(); it != m_folders.rend(); ++it) {
      (*it)->SetUserField(text);
    }
    for (auto it = m_files.rbegin(); it != m_files.rend(); ++it) {
      (*it)->SetUserField(text);
    }
  }
  QDialog::accept();
}

}  // namespace tb
