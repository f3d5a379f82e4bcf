#include "app/ui/customizetoolbar.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/commands.h"
#include "browse/viewtexts.h"
#include "platform/texts.h"

namespace tb {

namespace {}  // namespace

TCustomizeToolbarDialog::TCustomizeToolbarDialog(const TToolbarLayout& current,
                                                 TCommandRegistry& commands,
                                                 std::function<void(const TToolbarLayout&)> apply,
                                                 std::function<bool()> toolbarShown,
                                                 std::function<void(bool)> showToolbar,
                                                 QWidget* parent)
    : QDialog(parent),
      m_original(current),
      m_originalVisible(toolbarShown()),
      m_apply(std::move(apply)),
      m_showToolbar(std::move(showToolbar)) {
  setObjectName(QStringLiteral("CustomizeToolbarDialog"));
  setWindowTitle(UiDialog(1180));
  auto* layout = new QVBoxLayout(this);
  m_list = new QListWidget(this);
  m_list->setObjectName(QStringLiteral("LbButtons"));
  m_filling = true;
  const std::vector<const char*> buttons = MainToolbarButtons();
  for (size_t i = 0; i < buttons.size(); ++i) {
    QAction* a = commands.Action(buttons[i]);
    QString caption = a ? a->text() : QString::fromLatin1(buttons[i]);
    caption.remove(caption.indexOf(QLatin1Char('&')), caption.contains(QLatin1Char('&')) ? 1 : 0);
    auto* item = new QListWidgetItem(a ? a->icon() : QIcon(), caption, m_list);
    item->setToolTip(a ? a->toolTip() : QString());
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    item->setCheckState(i < current.Shown.size() && current.Shown[i] ? Qt::Checked : Qt::Unchecked);
  }
  m_list->setCurrentRow(0);
  layout->addWidget(m_list, 1);
  m_visible = new QCheckBox(UiDialog(1182), this);
  m_visible->setObjectName(QStringLiteral("ChbVisible"));
  m_visible->setChecked(m_originalVisible);
  layout->addWidget(m_visible);
  auto* form = new QFormLayout;
  m_labels = new QComboBox(this);
  m_labels->setObjectName(QStringLiteral("CbTextOptions"));
  m_labels->addItems(UiDialog(1184).split(QLatin1Char('~')));
  m_labels->setCurrentIndex(current.LabelMode);
  m_icons = new QComboBox(this);
  m_icons->setObjectName(QStringLiteral("CbIconOptions"));
  m_icons->addItems(UiDialog(1186).split(QLatin1Char('~')));
  m_icons->setCurrentIndex(current.IconSize);
  auto* l1 = new QLabel(UiDialog(1183), this);
  l1->setBuddy(m_labels);
  auto* l2 = new QLabel(UiDialog(1185), this);
  l2->setBuddy(m_icons);
  form->addRow(l1, m_labels);
  form->addRow(l2, m_icons);
  layout->addLayout(form);
  auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  box->button(QDialogButtonBox::Ok)->setText(UiDialog(562));
  box->button(QDialogButtonBox::Cancel)->setText(UiDialog(563));
  QPushButton* reset = box->addButton(UiDialog(1181), QDialogButtonBox::ResetRole);
  reset->setObjectName(QStringLiteral("BtnReset"));
  layout->addWidget(box);
  m_filling = false;

  connect(m_list, &QListWidget::itemChanged, this, &TCustomizeToolbarDialog::Changed);
  connect(m_labels, &QComboBox::currentIndexChanged, this, &TCustomizeToolbarDialog::Changed);
  connect(m_icons, &QComboBox::currentIndexChanged, this, &TCustomizeToolbarDialog::Changed);
  connect(m_visible, &QCheckBox::clicked, this, [this](bool on) { m_showToolbar(on); });
  connect(reset, &QPushButton::clicked, this, &TCustomizeToolbarDialog::Reset);
  connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(box, &QDialogButtonBox::rejected, this, &TCustomizeToolbarDialog::reject);
  resize(380, 520);
}

TToolbarLayout TCustomizeToolbarDialog::Layout() const {
  TToolbarLayout l;
  for (int i = 0; i < m_list->count(); ++i) {
    l.Shown.push_back(m_list->item(i)->checkState() == Qt::Checked);
  }
  l.Visible = m_visible->isChecked();
  l.LabelMode = m_labels->currentIndex();
  l.IconSize = m_icons->currentIndex();
  return l;
}

void TCustomizeToolbarDialog::Changed() {
  if (!m_filling) {
    m_apply(Layout());
  }
}

void TCustomizeToolbarDialog::Reset() {
  const TToolbarLayout d = DefaultToolbarLayout();
  m_filling = true;
  for (int i = 0; i < m_list->count() && i < static_cast<int>(d.Shown.size()); ++i) {
    m_list->item(i)->setCheckState(d.Shown[static_cast<size_t>(i)] ? Qt::Checked : Qt::Unchecked);
  }
  m_filling = false;
  Changed();
}

void TCustomizeToolbarDialog::reject() {
  m_apply(m_original);
  m_showToolbar(m_originalVisible);
  QDialog::reject();
}

}  // namespace tb
