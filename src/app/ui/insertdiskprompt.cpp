/*
 * Shows a modal box while a disc is awaited and ends in one of two ways: a timer sees that the
 * wait is over and accepts the box, or the user closes it and the wait is cancelled.
 */
#include "app/ui/insertdiskprompt.h"

#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include "browse/viewtexts.h"

namespace tb {

void TInsertDiskPrompt::WaitForDisk(std::string_view caption, std::string_view text,
                                    vol::TWaitClass& wait) {
  // An open modal dialog is preferred as owner, so the box appears above it; with no active window
  // the box has no parent.
  QWidget* owner = QApplication::activeModalWidget() ? QApplication::activeModalWidget()
                                                     : QApplication::activeWindow();
  QDialog box(owner);
  box.setObjectName(QStringLiteral("InsertDiskForm"));
  box.setWindowTitle(Utf8(caption));
  auto* layout = new QVBoxLayout(&box);
  auto* row = new QHBoxLayout;
  auto* icon = new QLabel;
  icon->setPixmap(box.style()->standardIcon(QStyle::SP_DriveCDIcon).pixmap(32, 32));
  row->addWidget(icon, 0, Qt::AlignTop);
  auto* label = new QLabel(Utf8(text));
  label->setObjectName(QStringLiteral("LblText"));
  row->addWidget(label, 1);
  layout->addLayout(row);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  auto* minimise = new QPushButton(UiDialog(1283));
  auto* cancel = new QPushButton(UiDialog(563));
  cancel->setObjectName(QStringLiteral("BtnCancel"));
  cancel->setDefault(true);
  buttons->addWidget(minimise);
  buttons->addWidget(cancel);
  layout->addLayout(buttons);
  QObject::connect(cancel, &QPushButton::clicked, &box, &QDialog::reject);
  QObject::connect(minimise, &QPushButton::clicked, &box, [&box] {
    // Without a parent there is no window to minimise and the click does nothing.
    if (QWidget* w = box.parentWidget() ? box.parentWidget()->window() : nullptr) {
      w->showMinimized();
    }
  });
  // The box closes itself when the waiting ends (the disc came).
  QTimer poll;
  poll.setInterval(100);
  QObject::connect(&poll, &QTimer::timeout, &box, [&] {
    if (!wait.Waiting()) {
      box.accept();
    }
  });
  // Must come before exec() runs the timer, because a poll that finds no wait under way closes the
  // box as if the disc had come.
  wait.StartWaiting();
  poll.start();
  // Cancel, Esc and the window's close button all end here.
  if (box.exec() != QDialog::Accepted) {
    // Closed only after the waiting thread has ended.
    wait.CancelWaiting();
  }
  poll.stop();
}

}  // namespace tb
