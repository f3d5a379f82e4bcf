/*
 * Drives the file-operation windows without a user: the question window, the progress window and
 * the copy/move destination form. Timers, a scripted prompter and a replaced AskQuestion callback
 * supply the answers, so calls that wait for a window to close return by themselves. The tests
 * that touch the disk work in a temporary folder which is removed when the test ends. They check
 * the files that result as well as the questions and messages raised on the way.
 */
#include <filesystem>
#include <fstream>

#include <QComboBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include "core/tcatalog.h"
#include "fileops/tcatfileop.h"
#include "fileops/ui/tcopymoveform.h"
#include "fileops/ui/tfileopform.h"
#include "fileops/ui/tfoerrorform.h"
#include "platform/texts.h"
#include "scriptedprompter.h"
#include "volumes/tdmthread.h"

namespace tb::fileops {
namespace {

namespace fs = std::filesystem;

struct TTempDir {
  TTempDir() {
    std::string p = (fs::temp_directory_path() / "tbfoui-XXXXXX").string();
    // mkdtemp replaces the XXXXXX inside p's own buffer, so p already holds the created name when
    // the slash is added. Path ends in a slash for callers to append to, and is empty when the
    // folder could not be made.
    Path = ::mkdtemp(p.data()) ? p + "/" : std::string();
  }
  ~TTempDir() {
    std::error_code ec;
    // With an error_code, remove_all reports a file system error instead of throwing it out of a
    // destructor, which would end the program.
    fs::remove_all(Path, ec);
  }
  std::string Path;
};

void Write(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  // The temporary stream closes at the end of this statement, so the bytes are written out before
  // the caller goes on.
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(FileOpQuestion, ButtonsFollowTheKind) {
  TFOErrorForm failed(kAskCopyFailed, "/m/a.mp3");
  std::vector<std::string> names;
  for (auto* b : failed.findChildren<QPushButton*>()) {
    names.push_back(b->objectName().toStdString());
  }
  EXPECT_EQ(names, (std::vector<std::string>{"BtnSkip", "BtnSkipAll", "BtnRetry", "BtnAbort"}));
  EXPECT_EQ(failed.findChild<QLineEdit*>(QStringLiteral("EdtRename")), nullptr);
}

TEST(FileOpQuestion, RenameRefusesBadNamesAndStaysOpen) {
  test::TScriptedPrompter prompter;
  TFOErrorForm exists(kAskTargetExists, "/m/out/a.mp3");
  auto* edit = exists.findChild<QLineEdit*>(QStringLiteral("EdtRename"));
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(edit->text(), QStringLiteral("a.mp3"));
  std::string text = "/m/out/a.mp3";
  int answer = -1;
  // Queued before Ask, because Ask does not return until the window closes; the lambda then runs
  // while the window is open. The first name holds a colon and is refused, the second closes the
  // window.
  QTimer::singleShot(0, &exists, [&] {
    edit->setText(QStringLiteral("b:c.mp3"));
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_TRUE(exists.isVisible());  // refused, still open
    edit->setText(QStringLiteral("b.mp3"));
    QTest::keyClick(edit, Qt::Key_Return);
  });
  answer = exists.Ask(text);
  EXPECT_EQ(answer, kRename);
  // Only the file name is replaced and the folder stays: /m/out/a.mp3 with b.mp3 typed gives
  // /m/out/b.mp3.
  EXPECT_EQ(text, "/m/out/b.mp3");
  ASSERT_EQ(prompter.Shown.size(), 1u);
  EXPECT_EQ(prompter.Shown[0], MessageText(13) + "|" + MessageText(24));
}

TEST(FileOpProgress, RunsTheCopyAndAsksThroughTheWindow) {
  TTempDir dir;
  TCatalog catalog;
  auto v = std::make_unique<TSubCatalog>();
  v->Catalog = &catalog;
  v->SetRootPath(dir.Path + "src/");
  v->Name = "Src";
  TSubCatalog* vol = catalog.AddVolume(std::move(v));
  for (const char* n : {"a.mp3", "b.mp3"}) {
    auto i = std::make_unique<TcatItem>();
    i->SetFileName(n);
    vol->RootFolder->AddFile(std::move(i));
    // Each source file contains its own name, so a finished copy can be told from the "old" bytes
    // that one target starts with.
    Write(dir.Path + "src/" + n, n);
  }
  // Only b.mp3 exists at the target beforehand, so exactly one question is expected, and a.mp3
  // must be copied without one.
  Write(dir.Path + "out/b.mp3", "old");
  vol::TDMThread monitor(nullptr, false);
  TcatFileOp op(&monitor);
  op.FilesToDo = vol->RootFolder->Files;
  TFileOpForm form(op, TFileOpKind::Copy, dir.Path + "out/", false);
  std::vector<int> kinds;
  // Answers in place of the question window and records each kind, so exec can run to its end
  // unattended.
  form.AskQuestion = [&](int kind, std::string&) {
    kinds.push_back(kind);
    return int(kOverwrite);
  };
  EXPECT_EQ(form.exec(), QDialog::Accepted);
  EXPECT_EQ(kinds, std::vector<int>{kAskTargetExists});
  EXPECT_EQ(Read(dir.Path + "out/a.mp3"), "a.mp3");
  EXPECT_EQ(Read(dir.Path + "out/b.mp3"), "b.mp3");
  auto* bar = form.findChild<QProgressBar*>(QStringLiteral("ProgressBar"));
  EXPECT_EQ(bar->value(), bar->maximum());
  EXPECT_EQ(op.DoneFiles.size(), 2u);
}

TEST(CopyMoveForm, CreatesAMissingFolderOrRefusesABadOne) {
  TTempDir dir;
  test::TScriptedPrompter prompter;
  TCatalog catalog;
  struct {
    std::string Typed;
    bool Closes;
    bool SyntaxMessage;
  } cases[] = {
      {dir.Path + "new/deeper", true, false},
      {"relative/folder", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Typed);
    // Set afresh for each case, so neither a leftover answer nor an earlier message carries over
    // into the next one.
    prompter.Answers = {TPromptAnswer::Yes};
    prompter.Shown.clear();
    TCopyMoveForm form(catalog, QStringLiteral("/src/"), {QStringLiteral("/old/")}, {}, nullptr);
    form.DestinationBox()->setCurrentText(QString::fromStdString(c.Typed));
    form.Choose(2);
    // Kind takes the value given to Choose once the destination is accepted; after a refusal it
    // stays 0.
    EXPECT_EQ(form.Kind(), c.Closes ? 2 : 0);
    EXPECT_EQ(
        !prompter.Shown.empty() && prompter.Shown[0].find(MessageText(25)) != std::string::npos,
        c.SyntaxMessage);
    if (c.Closes) {
      EXPECT_TRUE(fs::is_directory(c.Typed));
      // The destination gains a closing slash, while the history keeps the path as typed and puts
      // it before the older entry.
      EXPECT_EQ(form.Destination(), c.Typed + "/");
      EXPECT_EQ(form.History(),
                (QStringList{QString::fromStdString(c.Typed), QStringLiteral("/old/")}));
    }
  }
}

}  // namespace
}  // namespace tb::fileops
