/*
 * Checks the number key filter, alignment by tag, read-only switching and the browse dialogs on
 * live Qt widgets. The filter is tried in two ways: called directly with a key passed by
 * reference, where a null QChar afterwards means the key was swallowed, and through key events on
 * an edit it is installed on. A browse call blocks in its modal dialog, so each test first queues
 * an answer on a timer, which fires inside the dialog's event loop. The clipboard outlives a
 * single test, so the tests that fill it clear it again.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <functional>
#include <memory>

#include "gui/utKgpubWidgets.h"
#include "support/TestFiles.h"

namespace tessaro {
namespace {

TEST(NumericKeyFilter, KeepsOnlyKeysOfANumber) {
  // A row holds the text, the caret position, the key and whether the key survives. A minus passes
  // at caret 0 of "12" but not of "-12", which already has one.
  const struct {
    const char* text;
    int caret;
    char16_t key;
    bool passes;
  } cases[] = {
      {"12", 2, u'7', true},
      {"12", 2, u'.', true},
      {"1.2", 3, u'.', false},  // second point
      {"", 0, u'-', true},
      {"12", 0, u'-', true},
      {"12", 1, u'-', false},  // minus after the first character
      {"-12", 0, u'-', false},
      {"12", 2, u'a', false},
      {"12", 2, u' ', false},
      {"12", 2, u'+', false},
      {"12", 2, u'e', false},
      {"12", 2, u'米', false},
      {"12", 2, keychar::kBackspace, true},
      {"12", 2, keychar::kEnter, true},
      {"12", 2, keychar::kSelectAll, true},
      {"12", 2, keychar::kCopy, true},
      {"12", 2, keychar::kCut, true},
      {"12", 2, 26, false},  // Ctrl+Z
      {"12", 2, 27, false},  // Escape's character
  };
  for (const auto& c : cases) {
    QLineEdit edit(QString::fromUtf8(c.text));
    edit.setCursorPosition(c.caret);
    QChar key(c.key);
    NumericKeyFilter(&edit, key);
    EXPECT_EQ(key, c.passes ? QChar(c.key) : QChar()) << "text " << c.text << " key " << int(c.key);
    // The filter only judges the key and leaves the editing to the widget, so even a passing
    // Backspace or Cut must not change the text here.
    EXPECT_EQ(edit.text(), QString::fromUtf8(c.text));
  }
}

TEST(NumericKeyFilter, MinusChecksTheStartOfTheSelection) {
  QLineEdit edit(QStringLiteral("123"));
  edit.setSelection(3, -3);  // all selected, caret at the end
  QChar key(u'-');
  NumericKeyFilter(&edit, key);
  // The selection spans positions 0 to 3 and a typed key replaces it, so the minus would become
  // the first character.
  EXPECT_EQ(key, QChar(u'-'));
}

TEST(NumericKeyFilter, PasteReplacesTheWholeTextByTheNumber) {
  // An accepted number is written back in its shortest form, so "12.50" becomes "12.5". Text that
  // is no number keeps "99" and still swallows the key, while an empty clipboard lets the key
  // through.
  const struct {
    const char* clipboard;
    const char* expected;  // edit text afterwards
    bool keyPasses;
  } cases[] = {
      {"12.50", "12.5", false}, {" -3.0\n", "-3", false}, {"1e3", "1000", false}, {"0.1", "0.1", false},
      {"abc", "99", false},     {"12.5米", "99", false},  {"inf", "99", false},   {"", "99", true},
      {"1,000", "99", false},   {"2,500.5", "99", false},  // no thousands separators
  };
  QClipboard* clipboard = QGuiApplication::clipboard();
  for (const auto& c : cases) {
    clipboard->setText(QString::fromUtf8(c.clipboard));
    QLineEdit edit(QStringLiteral("99"));
    // With the caret between the two nines an ordinary paste of 12.5 would give "912.59", which
    // tells insertion apart from replacing the whole text.
    edit.setCursorPosition(1);
    QChar key(keychar::kPaste);
    NumericKeyFilter(&edit, key);
    EXPECT_EQ(edit.text(), QString::fromUtf8(c.expected)) << c.clipboard;
    EXPECT_EQ(key, c.keyPasses ? QChar(keychar::kPaste) : QChar()) << c.clipboard;
  }
  clipboard->clear();
}

TEST(TNumericKeyFilter, FiltersWhatIsTypedIntoALineEdit) {
  QLineEdit edit;
  InstallNumericKeyFilter(&edit);
  // The letters, the second point and the minus behind "1.23" are dropped one by one, while the
  // digits around them still arrive.
  QTest::keyClicks(&edit, QStringLiteral("a1.2.3-x"));
  EXPECT_EQ(edit.text(), QStringLiteral("1.23"));

  QTest::keyClick(&edit, Qt::Key_Home);
  QTest::keyClick(&edit, Qt::Key_Minus);
  EXPECT_EQ(edit.text(), QStringLiteral("-1.23"));

  // Backspace turns "-1.23" into "-1.2", Left steps before the 2 and Delete removes it.
  QTest::keyClick(&edit, Qt::Key_End);
  QTest::keyClick(&edit, Qt::Key_Backspace);
  QTest::keyClick(&edit, Qt::Key_Left);
  QTest::keyClick(&edit, Qt::Key_Delete);
  EXPECT_EQ(edit.text(), QStringLiteral("-1.")) << "Backspace, arrows and Delete keep working";

  QGuiApplication::clipboard()->setText(QStringLiteral("12.50"));
  QTest::keyClick(&edit, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(edit.text(), QStringLiteral("12.5"));
  QGuiApplication::clipboard()->setText(QStringLiteral("abc"));
  QTest::keyClick(&edit, Qt::Key_Insert, Qt::ShiftModifier);
  EXPECT_EQ(edit.text(), QStringLiteral("12.5")) << "Shift+Insert pastes through the same filter";
  QGuiApplication::clipboard()->clear();
}

TEST(RightAlignTagged, AlignsOnlyWidgetsTaggedOne) {
  QWidget window;
  // The tagged edit and the spin box sit inside this group, so the alignment has to reach deeper
  // than the window's direct children.
  auto* group = new QGroupBox(&window);
  auto* taggedEdit = new QLineEdit(group);
  auto* plainEdit = new QLineEdit(&window);
  auto* otherTag = new QLineEdit(&window);
  auto* spin = new QDoubleSpinBox(group);
  auto* memo = new QTextEdit(QStringLiteral("制图单位"), &window);
  auto* plainMemo = new QPlainTextEdit(QStringLiteral("测绘"), &window);
  for (QWidget* w : std::initializer_list<QWidget*>{taggedEdit, spin, memo, plainMemo}) w->setProperty("tag", 1);
  // A different value shows that the tag must equal 1, not merely exist.
  otherTag->setProperty("tag", 2);

  RightAlignTagged(&window);

  EXPECT_TRUE(taggedEdit->alignment() & Qt::AlignRight);
  EXPECT_TRUE(spin->alignment() & Qt::AlignRight);
  EXPECT_FALSE(plainEdit->alignment() & Qt::AlignRight);
  EXPECT_FALSE(otherTag->alignment() & Qt::AlignRight);
  // QTextEdit reports the alignment of the current paragraph, and this one was there before the
  // call.
  EXPECT_TRUE(memo->alignment() & Qt::AlignRight) << "existing paragraph";
  // QPlainTextEdit has no alignment of its own, so it is read from the document's default text
  // option.
  EXPECT_TRUE(plainMemo->document()->defaultTextOption().alignment() & Qt::AlignRight);
}

TEST(SetGroupReadOnly, SwitchesDirectChildrenWithAReadOnlyProperty) {
  QGroupBox group;
  auto* edit = new QLineEdit(&group);
  auto* memo = new QPlainTextEdit(&group);
  auto* spin = new QSpinBox(&group);
  auto* button = new QPushButton(&group);
  auto* inner = new QWidget(&group);
  auto* nested = new QLineEdit(inner);
  // This is the application's palette for line edits, which colours set on the edit itself do not
  // alter, so it serves as the reference both before and after switching.
  const QPalette standard = QApplication::palette(edit);

  SetGroupReadOnly(&group, true);
  EXPECT_TRUE(edit->isReadOnly());
  EXPECT_TRUE(memo->isReadOnly());
  EXPECT_TRUE(spin->isReadOnly());
  EXPECT_FALSE(nested->isReadOnly()) << "only direct children";
  EXPECT_EQ(edit->palette().color(QPalette::Base), standard.color(QPalette::ToolTipBase));
  EXPECT_EQ(spin->palette().color(QPalette::Base), standard.color(QPalette::ToolTipBase));
  // A button has no read-only property, so its colour must stay.
  EXPECT_EQ(button->palette().color(QPalette::Base), standard.color(QPalette::Base));

  SetGroupReadOnly(&group, false);
  EXPECT_FALSE(edit->isReadOnly());
  EXPECT_FALSE(memo->isReadOnly());
  EXPECT_EQ(edit->palette().color(QPalette::Base), standard.color(QPalette::Base));
}

// Runs \a answer on the next file dialog once it is up.
void AnswerNextFileDialog(std::function<void(QFileDialog*)> answer) {
  // The timer has no parent and outlives this call. It polls every 10 ms and deletes itself after
  // the answer or after 500 misses, about five seconds.
  auto* timer = new QTimer;
  // The counter is shared through a pointer because the lambda is not mutable and could not change
  // a captured int.
  auto attempts = std::make_shared<int>(0);
  QObject::connect(timer, &QTimer::timeout, [timer, attempts, answer] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!dialog && ++*attempts < 500) return;
    // Stopped before answering, so that a further timeout cannot answer twice. The deletion is
    // deferred because this code runs inside the timer's own signal.
    timer->stop();
    timer->deleteLater();
    if (dialog) answer(dialog);
  });
  timer->start(10);
}

void WriteFile(const QString& path) {
  QFile file(path);
  // ASSERT_TRUE leaves only this helper, so the calling test carries on after a failure.
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("x");
}

TEST(BrowseFile, OpenDialogStartsAtTheEditTextAndFillsTheEdit) {
  test::TempFolder temp;
  const QString start = temp.file(QStringLiteral("start.shp"));
  const QString chosen = temp.file(QStringLiteral("图幅.shp"));
  WriteFile(start);
  WriteFile(chosen);
  QLineEdit edit(start);

  QString shownDirectory;
  QStringList shownFilters;
  // The lambda writes to locals by reference, which works because BrowseOpenFile returns only
  // after the dialog has closed.
  AnswerNextFileDialog([&](QFileDialog* dialog) {
    shownDirectory = dialog->directory().absolutePath();
    shownFilters = dialog->nameFilters();
    // selectFile leaves the name field alone while it has the focus, which it gets when the window is
    // activated: take the focus away first, or the choice depends on timing.
    dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->clearFocus();
    dialog->selectFile(chosen);
    static_cast<QDialog*>(dialog)->accept();  // QFileDialog::accept is protected
  });
  EXPECT_TRUE(BrowseOpenFile(&edit, QStringLiteral("Shape文件|*.shp|所有文件|*.*")));
  EXPECT_EQ(edit.text(), chosen);
  EXPECT_EQ(shownDirectory, QDir(temp.path()).absolutePath());
  // Each "name|pattern" pair of the filter string becomes one Qt filter, "name (pattern)".
  EXPECT_EQ(shownFilters, (QStringList{QStringLiteral("Shape文件 (*.shp)"), QStringLiteral("所有文件 (*.*)")}));

  AnswerNextFileDialog([](QFileDialog* dialog) { dialog->reject(); });
  EXPECT_FALSE(BrowseOpenFile(&edit, QStringLiteral("Shape文件|*.shp")));
  EXPECT_EQ(edit.text(), chosen);
}

TEST(BrowseFile, SaveDialogReplacesTheExtension) {
  test::TempFolder temp;
  QLineEdit edit(temp.file(QStringLiteral("old.gdb")));
  AnswerNextFileDialog([&](QFileDialog* dialog) {
    dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->clearFocus();  // as above
    dialog->selectFile(temp.file(QStringLiteral("frames.txt")));
    static_cast<QDialog*>(dialog)->accept();  // QFileDialog::accept is protected
  });
  BrowseSaveFile(&edit, QStringLiteral("文件地理数据库|*.gdb"), QStringLiteral(".gdb"));
  // The extension is replaced, not appended: "frames.txt" becomes "frames.gdb" and not
  // "frames.txt.gdb".
  EXPECT_EQ(edit.text(), temp.file(QStringLiteral("frames.gdb")));

  AnswerNextFileDialog([](QFileDialog* dialog) { dialog->reject(); });
  BrowseSaveFile(&edit, QStringLiteral("文件地理数据库|*.gdb"), QStringLiteral(".gdb"));
  // Cancelling keeps the path chosen before.
  EXPECT_EQ(edit.text(), temp.file(QStringLiteral("frames.gdb")));
}

}  // namespace
}  // namespace tessaro
