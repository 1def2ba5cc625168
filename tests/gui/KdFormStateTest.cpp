// Saving and restoring real windows through real settings files.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QSpinBox>
#include <QTabWidget>
#include <QTextEdit>
#include <QVBoxLayout>
#include <csignal>

#include "common/utError.h"
#include "gui/utFontButton.h"
#include "gui/utKdFormState.h"
#include "gui/utRadioGroup.h"
#include "support/RecordingUserInterface.h"
#include "support/TestFiles.h"

namespace tessaro {
namespace {

//! A window with one control of every kind the settings file keeps, some nested in pages and boxes.
struct TTestWindow {
  // Owns every control below through Qt's parent tree, so the plain pointers stay valid as long as
  // the window does.
  std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
  QLineEdit* edit;
  QPlainTextEdit* memo;
  QTextEdit* rich;
  QComboBox* combo;
  TRadioGroup* radio;
  QCheckBox* check;
  QSpinBox* spin;
  QDoubleSpinBox* doubleSpin;
  TFontButton* font;
  // Differs from font only in its tag, which keeps it out of the file.
  TFontButton* untagged;
  QLineEdit* onPage;
  QLineEdit* inScroll;
  // Has no object name, so no record could find it again and it is not saved.
  QLineEdit* unnamed;

  // The order in which the controls are made matters: the saved records follow it, and the tests
  // compare them by position.
  explicit TTestWindow(const QString& name = QStringLiteral("TFrmTest")) {
    window->setObjectName(name);
    auto* layout = new QVBoxLayout(window.get());
    edit = Named(new QLineEdit(window.get()), "edtMapNO");
    memo = Named(new QPlainTextEdit(window.get()), "memoLeft");
    rich = Named(new QTextEdit(window.get()), "reTitle");
    combo = Named(new QComboBox(window.get()), "cbZone");
    combo->addItems({QStringLiteral("3度分带法"), QStringLiteral("6度分带法")});
    radio =
        Named(new TRadioGroup(QStringLiteral("格网"),
                              {QStringLiteral("无"), QStringLiteral("方里网"), QStringLiteral("经纬网")}, window.get()),
              "rgGrid");
    radio->setItemIndex(0);
    auto* tabs = Named(new QTabWidget(window.get()), "pcMain");
    auto* page = Named(new QWidget, "tsTitle");
    tabs->addTab(page, QStringLiteral("标题"));
    auto* box = Named(new QGroupBox(QStringLiteral("比例尺"), page), "gbScale");
    check = Named(new QCheckBox(QStringLiteral("显示"), box), "chkscaleBarShow");
    spin = Named(new QSpinBox(box), "seScaleBarlen");
    // A spin box clamps to its range. With the default 0 to 99 the test value -25 would become 0.
    spin->setRange(-1000, 100000);
    doubleSpin = Named(new QDoubleSpinBox(box), "seBand");
    doubleSpin->setRange(-1e6, 1e6);
    // The default of two decimals would round the test value 12.125.
    doubleSpin->setDecimals(3);
    onPage = Named(new QLineEdit(page), "edtOnPage");
    font = Named(new TFontButton(QStringLiteral("字体"), TFontSpec(QStringLiteral("宋体"), 10), page), "btntlitle1");
    untagged = Named(new TFontButton(QStringLiteral("字体"), TFontSpec(QStringLiteral("宋体"), 10), page), "btnPlain");
    untagged->setProperty("tag", 0);
    auto* scroll = Named(new QScrollArea(window.get()), "sbPanel");
    // Left without a name on purpose of the nesting: the edit inside it must be found although its
    // direct parent has none.
    auto* content = new QWidget;
    inScroll = Named(new QLineEdit(content), "edtInScroll");
    scroll->setWidget(content);
    unnamed = new QLineEdit(window.get());
    // The list type is spelled out because the pointers have different types and no common one can
    // be deduced.
    for (QWidget* w : std::initializer_list<QWidget*>{edit, memo, rich, combo, radio, tabs, scroll, unnamed})
      layout->addWidget(w);
  }

  //! Values unlike the designed ones, with the texts the file must carry unchanged.
  void SetValues() {
    // A record is component, property and value separated by commas. Commas inside the value, even
    // two in a row, must not split it further.
    edit->setText(QStringLiteral("E45G095066,第二,,三"));
    // The line break at the end has to survive too, as a last <Br> in the record.
    memo->setPlainText(QStringLiteral("第一行\n第二行, 有逗号\n"));
    rich->setPlainText(QStringLiteral("标题\n副标题"));
    combo->setCurrentIndex(1);
    radio->setItemIndex(2);
    check->setChecked(true);
    spin->setValue(-25);
    doubleSpin->setValue(12.125);
    onPage->setText(QStringLiteral("页"));
    inScroll->setText(QStringLiteral("滚动"));
    font->setFontSpec(TFontSpec(QStringLiteral("黑体"), 10.5, true, true, QColor(10, 20, 30)));
    untagged->setFontSpec(TFontSpec(QStringLiteral("黑体"), 30));
    unnamed->setText(QStringLiteral("not saved"));
  }

  //! The current value of every saved control, as its record.
  QStringList Records() const {
    QStringList records;
    // Controls without a value record, such as the font buttons, are skipped, so position i here
    // is the i-th value record of a saved file.
    for (QObject* c : OwnedComponents(window.get()))
      if (const auto r = ValueRecordOf(c)) records << JoinValueRecord(*r);
    return records;
  }

 private:
  template <typename W>
  static W* Named(W* w, const char* name) {
    w->setObjectName(QString::fromLatin1(name));
    return w;
  }
};

// What the parser reports for one file, sorted by kind of event. Either complete is set or damage
// holds the parser's reason.
struct TWalk {
  QStringList windows, values, fonts;
  QString damage;
  bool complete = false;
};

// Runs the parser without any window, which shows what the file holds apart from what a load makes
// of it.
TWalk Walk(const QByteArray& bytes) {
  QBuffer in;
  in.setData(bytes);
  in.open(QIODevice::ReadOnly);
  TKdSettingsParser parser(in);
  TWalk walk;
  // The bound keeps a parser that never reports an end from hanging the test run.
  for (int guard = 0; guard < 100000; ++guard) {
    const TKdEvent e = parser.Next();
    if (e.kind == TKdEvent::Window) walk.windows << e.text;
    if (e.kind == TKdEvent::Value) walk.values << e.text;
    if (e.kind == TKdEvent::Font) walk.fonts << e.text;
    if (e.kind == TKdEvent::Damaged) walk.damage = e.text;
    if (e.kind == TKdEvent::FileEnd) walk.complete = true;
    if (e.kind == TKdEvent::Damaged || e.kind == TKdEvent::FileEnd) break;
  }
  return walk;
}

// A file that cannot be opened reads as empty bytes.
QByteArray ReadAll(const QString& path) {
  QFile f(path);
  f.open(QIODevice::ReadOnly);
  return f.readAll();
}

void WriteAll(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(bytes);
}

//! A file written item by item.
QByteArray HandWritten(const QStringList& strings) {
  QBuffer buffer;
  buffer.open(QIODevice::WriteOnly);
  // The program's own writer frames the items, so the files are well formed item by item while
  // their contents and order can be ones that a save would not produce.
  TKdItemWriter writer(buffer);
  for (const QString& s : strings) writer.WriteString(s);
  return buffer.data();
}

// A whole file is kStart, the window's name, its value records, kEnd, its font items, kEnd, then
// the same for further windows, and kEof at the end. The first kEnd closes the values and the
// second the fonts.
const QString kStart = QString::fromLatin1(kWindowMarker);
const QString kEnd = QString::fromLatin1(kSectionEndMarker);
const QString kEof = QString::fromLatin1(kFileEndMarker);

class KdStreamTest : public ::testing::Test {
 protected:
  test::RecordingUserInterface ui;
  test::TempFolder folder;
  // Members are initialised in the order of their declaration, so folder has to stand above path.
  QString path = folder.file(QStringLiteral("tessaro.set"));
};

TEST_F(KdStreamTest, EveryKindOfControlIsSavedAndRestored) {
  TTestWindow saved;
  saved.SetValues();
  // The constructor does the whole save; the object is not needed afterwards.
  TKdAppSaveSet({saved.window.get()}, path);

  const TWalk walk = Walk(ReadAll(path));
  EXPECT_TRUE(walk.complete);
  EXPECT_EQ(walk.windows, QStringList{QStringLiteral("TFrmTest")});
  // A combo box is stored as its index, '^' and its items, each followed by <Br>. Line breaks in
  // texts become <Br> as well.
  EXPECT_EQ(walk.values, (QStringList{
                             QStringLiteral("edtMapNO,Text,E45G095066,第二,,三"),
                             QStringLiteral("memoLeft,lines,第一行<Br>第二行, 有逗号<Br>"),
                             QStringLiteral("reTitle,Lines,标题<Br>副标题"),
                             QStringLiteral("cbZone,items,1^3度分带法<Br>6度分带法<Br>"),
                             QStringLiteral("rgGrid,itemindex,2"),
                             QStringLiteral("chkscaleBarShow,checked,True"),
                             QStringLiteral("seScaleBarlen,Value,-25"),
                             QStringLiteral("seBand,Value,12.125"),
                             QStringLiteral("edtOnPage,Text,页"),
                             QStringLiteral("edtInScroll,Text,滚动"),
                         }));
  EXPECT_EQ(walk.fonts, QStringList{QStringLiteral("btntlitle1")});  // only the button tagged 89

  TTestWindow restored;
  TKdAppGetSet loaded({restored.window.get()}, path);
  EXPECT_EQ(loaded.restoredWindows(), 1);
  EXPECT_TRUE(ui.messages.isEmpty());
  EXPECT_EQ(restored.Records(), saved.Records());
  // Two and not four: the stored items replace the designed ones and are not added to them.
  EXPECT_EQ(restored.combo->count(), 2);
  EXPECT_EQ(restored.combo->currentText(), QStringLiteral("6度分带法"));
  EXPECT_EQ(restored.memo->toPlainText(), saved.memo->toPlainText());
  EXPECT_TRUE(restored.unnamed->text().isEmpty());

  const TFontSpec& font = restored.font->fontSpec();
  EXPECT_EQ(font.font.family(), QStringLiteral("黑体"));
  EXPECT_DOUBLE_EQ(font.font.pointSizeF(), 10.5);
  EXPECT_TRUE(font.font.bold());
  EXPECT_TRUE(font.font.italic());
  EXPECT_EQ(font.color, QColor(10, 20, 30));
  // The saved window had 30 here. The designed 10 shows that the font never reached the file.
  EXPECT_DOUBLE_EQ(restored.untagged->fontSpec().font.pointSizeF(), 10);
}

TEST_F(KdStreamTest, RecordsAreAppliedByTheRulesOfTheirControl) {
  TTestWindow w;
  // Checked beforehand, so that the record "true" is seen to clear the box and not merely to be
  // ignored.
  w.check->setChecked(true);
  // Any value other than the default shows that the unreadable number left the control alone.
  w.spin->setValue(7);
  WriteAll(path, HandWritten({
                     kStart,
                     QStringLiteral("tfrmtest"),  // window names compare without letter case
                     QStringLiteral("cbZone,items,1^A<Br>B<Br>"),
                     QStringLiteral("memoLeft,lines,x<BR>y<br>z"),
                     QStringLiteral("reTitle,LINES,p<bR>q"),
                     QStringLiteral("chkscaleBarShow,checked,true"),  // only "True" checks
                     QStringLiteral("seScaleBarlen,Value,abc"),       // does not convert: skipped
                     QStringLiteral("seBand,value,2.5"),
                     QStringLiteral("EDTMAPNO,TEXT,a,b"),
                     QStringLiteral("rgGrid,ItemIndex,1"),
                     QStringLiteral("edtOnPage,Text"),  // fewer than two commas: ignored
                     QStringLiteral("nosuch,Text,x"),
                     QStringLiteral("edtInScroll,maxLength,5"),  // any other property by name
                     kEnd,
                     kEnd,
                     kEof,
                 }));
  TKdAppGetSet({w.window.get()}, path);
  EXPECT_TRUE(ui.messages.isEmpty());
  EXPECT_EQ(w.combo->count(), 2);
  EXPECT_EQ(w.combo->itemText(0), QStringLiteral("A"));
  EXPECT_EQ(w.combo->currentText(), QStringLiteral("B"));
  EXPECT_EQ(w.memo->toPlainText(), QStringLiteral("x\ny\nz"));
  EXPECT_EQ(w.rich->toPlainText(), QStringLiteral("p\nq"));
  EXPECT_FALSE(w.check->isChecked());
  EXPECT_EQ(w.spin->value(), 7);
  EXPECT_DOUBLE_EQ(w.doubleSpin->value(), 2.5);
  // Only the first two commas separate, so the value is "a,b". The component and property names
  // match without letter case.
  EXPECT_EQ(w.edit->text(), QStringLiteral("a,b"));
  EXPECT_EQ(w.radio->itemIndex(), 1);
  EXPECT_TRUE(w.onPage->text().isEmpty());
  EXPECT_EQ(w.inScroll->maxLength(), 5);
}

// The same window appears twice, and the second section works on what the first left. Three items,
// not five, show that its list replaces the earlier one.
TEST_F(KdStreamTest, ComboWithoutIndexAndWithABadIndex) {
  TTestWindow w;
  WriteAll(path,
           HandWritten({kStart, QStringLiteral("TFrmTest"), QStringLiteral("cbZone,items,P<Br>Q"), kEnd, kEnd, kStart,
                        QStringLiteral("TFrmTest"), QStringLiteral("cbZone,Items,x^R<Br>S<Br>T"), kEnd, kEnd, kEof}));
  TKdAppGetSet({w.window.get()}, path);
  EXPECT_EQ(w.combo->count(), 3);
  EXPECT_EQ(w.combo->currentText(), QStringLiteral("R"));  // not an integer: index 0
}

TEST_F(KdStreamTest, LongTextsComeBackCutTo32767Bytes) {
  TTestWindow saved;
  // One byte for each character, so the cut can be counted in letters.
  saved.memo->setPlainText(QString(40000, QLatin1Char('k')));
  TKdAppSaveSet({saved.window.get()}, path);
  TTestWindow restored;
  TKdAppGetSet({restored.window.get()}, path);
  // The record is "memoLeft,lines," + text: its first 32767 bytes come back.
  EXPECT_EQ(restored.memo->toPlainText(), QString(32767 - 15, QLatin1Char('k')));
}

TEST_F(KdStreamTest, SeveralWindowsInTheirOrder) {
  TTestWindow main(QStringLiteral("TFrmMain")), dialog(QStringLiteral("TFrmset")), tool(QStringLiteral("TFrmTkTool"));
  main.edit->setText(QStringLiteral("main"));
  dialog.edit->setText(QStringLiteral("dialog"));
  tool.edit->setText(QStringLiteral("tool"));
  // The dialog is now also a child of main's window. It is declared after main and therefore
  // destroyed first, which takes it out of the parent before the parent deletes its children.
  dialog.window->setParent(main.window.get(), Qt::Dialog);  // a window of its own, not part of main's
  // Braces are needed, since round brackets around QString() would declare a function. A window
  // without a name gets no section in the file.
  TTestWindow nameless{QString()};
  TKdAppSaveSet({main.window.get(), nameless.window.get(), dialog.window.get(), tool.window.get()}, path);
  EXPECT_EQ(Walk(ReadAll(path)).windows,
            (QStringList{QStringLiteral("TFrmMain"), QStringLiteral("TFrmset"), QStringLiteral("TFrmTkTool")}));
  // Each window contributes its own records once. If main's section also held the dialog's
  // controls, the count would be higher.
  EXPECT_EQ(Walk(ReadAll(path)).values.size(), 3 * main.Records().size());

  TTestWindow main2(QStringLiteral("TFrmMain")), dialog2(QStringLiteral("TFrmset")),
      tool2(QStringLiteral("TFrmTkTool"));
  TKdAppGetSet loaded({main2.window.get(), dialog2.window.get(), tool2.window.get()}, path);
  EXPECT_EQ(loaded.restoredWindows(), 3);
  EXPECT_EQ(main2.edit->text(), QStringLiteral("main"));
  EXPECT_EQ(dialog2.edit->text(), QStringLiteral("dialog"));
  EXPECT_EQ(tool2.edit->text(), QStringLiteral("tool"));
}

TEST_F(KdStreamTest, APageIsSavedWithItsDirectChildrenOnly) {
  TTestWindow w;
  w.SetValues();
  QWidget* page = w.window->findChild<QWidget*>(QStringLiteral("tsTitle"));
  auto buffer = std::make_unique<QBuffer>();
  buffer->open(QIODevice::WriteOnly);
  // The saver takes over the buffer, so this pointer is good only while save exists.
  QBuffer* written = buffer.get();
  TKdSaveSet save(std::move(buffer));
  save.SaveState(page);
  // SaveState writes the sections alone. The marker, a name and the end of file are put around
  // them so that the parser accepts the bytes.
  const TWalk walk = Walk(HandWritten({kStart, QStringLiteral("page")}) + written->data() + HandWritten({kEof}));
  EXPECT_EQ(walk.values, QStringList{QStringLiteral("edtOnPage,Text,页")});  // not the controls of gbScale
  EXPECT_EQ(walk.fonts, QStringList{QStringLiteral("btntlitle1")});
}

TEST_F(KdStreamTest, AWindowWithoutControlsStillHasItsSections) {
  QWidget empty;
  empty.setObjectName(QStringLiteral("TFrmEmpty"));
  TKdAppSaveSet({&empty}, path);
  // Both section ends are written even when nothing stands before them, so the layout is the same
  // for every window.
  EXPECT_EQ(ReadAll(path), HandWritten({kStart, QStringLiteral("TFrmEmpty"), kEnd, kEnd, kEof}));
}

TEST_F(KdStreamTest, LoadStopsQuietlyWhereThePartsSayItEnds) {
  // In the second case the load stops at the first window it cannot match and does not search on,
  // so TFrmTest further down stays untouched. In the third the values are already applied when the
  // font section turns out to name a control without a font.
  struct Case {
    const char* name;
    QStringList strings;
    bool editRestored;
  } cases[] = {
      {"end-of-file marker first",
       {kEof, kStart, QStringLiteral("TFrmTest"), QStringLiteral("edtMapNO,Text,x")},
       false},
      {"unknown window first",
       {kStart, QStringLiteral("TFrmGone"), kEnd, kEnd, kStart, QStringLiteral("TFrmTest"),
        QStringLiteral("edtMapNO,Text,x"), kEnd, kEnd, kEof},
       false},
      {"font section naming a line edit",
       {kStart, QStringLiteral("TFrmTest"), QStringLiteral("edtMapNO,Text,x"), kEnd, QStringLiteral("edtMapNO")},
       true},
  };
  for (const Case& c : cases) {
    TTestWindow w;
    // The bytes after the items are there to be left unread: going on into them must not turn a
    // quiet stop into a message. The length 4 is given because the text would otherwise end at its
    // first zero.
    WriteAll(path, HandWritten(c.strings) + QByteArray("\x3C\0\0\0", 4) + QByteArray(64, '\0'));
    ui.messages.clear();
    TKdAppGetSet loaded({w.window.get()}, path);
    // Zero even where the edit was restored: a window whose font section broke off is not counted.
    EXPECT_EQ(loaded.restoredWindows(), 0) << c.name;
    EXPECT_EQ(w.edit->text() == QStringLiteral("x"), c.editRestored) << c.name;
    EXPECT_TRUE(ui.messages.isEmpty()) << c.name;
  }
}

TEST_F(KdStreamTest, AFileTheProgramDidNotWriteIsSetAsideAndTheDesignedValuesKept) {
  QByteArray random(100 * 1024, Qt::Uninitialized);
  quint32 state = 12345;
  // A generator with a fixed start value, so every run sees the same bytes. The unsigned product
  // wraps by definition, and the top eight bits become the byte.
  for (char& c : random) c = char((state = state * 1103515245u + 12345u) >> 24);
  const struct {
    const char* name;
    QByteArray bytes;
  } cases[] = {
      {"random bytes", random},
      {"a text file", QByteArray("[General]\nkey=value\n")},
      {"items without the window marker", HandWritten({QStringLiteral("TFrmTest"), QStringLiteral("edtMapNO,Text,x")})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A folder for each case, so the numbering of the files set aside starts afresh.
    test::TempFolder here;
    const QString file = here.file(QStringLiteral("tessaro.set"));
    WriteAll(file, c.bytes);
    // Occupies the first name, so the file must move to ".unreadable2" and leave this one as it
    // is.
    WriteAll(file + QStringLiteral(".unreadable"), "an earlier one");
    TTestWindow w;
    w.edit->setText(QStringLiteral("designed"));
    ui.messages.clear();
    TKdAppGetSet loaded({w.window.get()}, file);
    EXPECT_EQ(w.edit->text(), QStringLiteral("designed"));
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_EQ(ReadAll(file + QStringLiteral(".unreadable2")), c.bytes);
    EXPECT_EQ(ReadAll(file + QStringLiteral(".unreadable")), QByteArray("an earlier one"));
    ASSERT_EQ(ui.messages.size(), 1);
    EXPECT_TRUE(ui.messages[0].contains(QStringLiteral("不是本程序写的设置文件"))) << ui.messages[0].toStdString();
    EXPECT_TRUE(ui.messages[0].contains(QStringLiteral("tessaro.set.unreadable2"))) << ui.messages[0].toStdString();
  }
}

TEST_F(KdStreamTest, AMissingFileKeepsTheDesignedValues) {
  TTestWindow w;
  w.edit->setText(QStringLiteral("designed"));
  // No file is a normal start and stays silent, whereas an existing file of zero bytes is reported
  // as cut short.
  TKdAppGetSet loaded({w.window.get()}, folder.file(QStringLiteral("none.set")));
  EXPECT_EQ(w.edit->text(), QStringLiteral("designed"));
  EXPECT_TRUE(ui.messages.isEmpty());
}

TEST_F(KdStreamTest, EveryTruncationRestoresWhatPrecedesTheCutAndSaysSoOnce) {
  TTestWindow saved;
  saved.SetValues();
  TKdAppSaveSet({saved.window.get()}, path);
  const QByteArray full = ReadAll(path);
  const TWalk complete = Walk(full);
  // Taken from an untouched window, these are the values that controls behind the cut must still
  // have.
  const QStringList designed = TTestWindow().Records();
  const QString cutPath = folder.file(QStringLiteral("cut.set"));

  // Every length is tried, from the empty file to the whole one, so cuts fall inside markers,
  // lengths and multi-byte characters as well as between items.
  for (int length = 0; length <= full.size(); ++length) {
    const QByteArray prefix = full.left(length);
    WriteAll(cutPath, prefix);
    // The parser tells how many records lie complete before the cut, and the expected state of the
    // window below is derived from that.
    const TWalk walk = Walk(prefix);
    ASSERT_EQ(walk.values, complete.values.mid(0, walk.values.size())) << length;  // no record repeated or made up

    TTestWindow w;
    ui.messages.clear();
    TKdAppGetSet loaded({w.window.get()}, cutPath);
    // The uncut file is the one length that must load without a message.
    if (length == full.size()) {
      EXPECT_TRUE(ui.messages.isEmpty());
      EXPECT_EQ(w.Records(), saved.Records());
      continue;
    }
    ASSERT_EQ(ui.messages.size(), 1) << length;
    EXPECT_TRUE(ui.messages[0].contains(QStringLiteral("此后的设置没有恢复"))) << length;
    EXPECT_TRUE(ui.messages[0].contains(walk.damage)) << length;
    const QStringList now = w.Records();
    for (int i = 0; i < now.size(); ++i) {
      // With three records before the cut, controls 0 to 2 have the saved values and the rest the
      // designed ones.
      const QString& expected = i < walk.values.size() ? complete.values[i] : designed[i];
      ASSERT_EQ(now[i], expected) << "cut at " << length << ", control " << i;
    }
    // A font is applied as a whole or not at all, exactly when its item was read completely.
    const bool fontRead = !walk.fonts.isEmpty();
    EXPECT_EQ(w.font->fontSpec().font.family() == QStringLiteral("黑体"), fontRead) << length;
  }
}

TEST_F(KdStreamTest, AFailedSaveKeepsThePreviousFileAndSaysWhy) {
  TTestWindow first;
  first.edit->setText(QStringLiteral("keep me"));
  TKdAppSaveSet({first.window.get()}, path);
  const QByteArray before = ReadAll(path);

  TTestWindow big;
  // About 30,000 bytes, well above the limit of 4,096 set below.
  big.memo->setPlainText(QString(30000, QLatin1Char('m')));
  // A file-size limit plays the full disk: writes past it fail.
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  // By default this signal ends the process. Ignored, it lets the write return an error that the
  // save can report.
  auto* oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  // Only the soft limit is lowered. The hard one stays, so the process may raise the limit again
  // afterwards.
  small.rlim_cur = 4096;
  setrlimit(RLIMIT_FSIZE, &small);
  QString message;
  try {
    TKdAppSaveSet({big.window.get()}, path);
  } catch (const TessaroError& e) {
    // The error is caught here so that the limit and the signal handler are put back before any
    // check runs.
    message = e.message();
  }
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);

  EXPECT_TRUE(message.startsWith(QStringLiteral("保存设置失败"))) << message.toStdString();
  EXPECT_EQ(ReadAll(path), before);
  // The half-written data must not stay behind under another name either.
  EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList{QStringLiteral("tessaro.set")});

  // An ordinary file where a folder is needed, so the path below it can be neither created nor
  // opened.
  const QString blocked = folder.file(QStringLiteral("a-file"));
  WriteAll(blocked, "x");
  EXPECT_THROW(TKdAppSaveSet({first.window.get()}, blocked + QStringLiteral("/tessaro.set")), TessaroError);
}

TEST(KdStreamPathTest, SettingsFileIsInTheUserDataFolder) {
  test::TempFolder home;
  const QByteArray old = qgetenv("XDG_DATA_HOME");
  qputenv("XDG_DATA_HOME", home.path().toUtf8());
  // The variable is read at the call, so pointing it at the temporary folder beforehand is enough
  // to move the path there.
  const QString path = SettingsFilePath();
  qputenv("XDG_DATA_HOME", old);
  EXPECT_EQ(path, home.path() + QStringLiteral("/tessaro/tessaro.set"));
}

}  // namespace
}  // namespace tessaro
