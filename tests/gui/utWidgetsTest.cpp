// The radio group, the font button and the desktop program's message boxes on real widgets.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <stdexcept>

#include "common/utError.h"
#include "gui/utDesktopInterface.h"
#include "gui/utFontButton.h"
#include "gui/utRadioGroup.h"
#include "support/RecordingUserInterface.h"

namespace tessaro {
namespace {

// The index, the checked button and the change signal must agree whichever way the choice is made.
// -1 means that no button is checked.
TEST(RadioGroupTest, ItemIndexChecksOneButtonOrNone) {
  TRadioGroup group(QStringLiteral("格网"), {QStringLiteral("无"), QStringLiteral("方里网"), QStringLiteral("经纬网")});
  EXPECT_EQ(group.itemIndex(), -1);
  std::vector<int> changes;
  QObject::connect(&group, &TRadioGroup::itemIndexChanged, [&changes](int i) { changes.push_back(i); });

  group.setItemIndex(2);
  EXPECT_EQ(group.itemIndex(), 2);
  EXPECT_TRUE(group.button(2)->isChecked());
  // Takes the route of a real click rather than setItemIndex, and must also uncheck button 2.
  group.button(0)->click();  // the operator's choice is the index too
  EXPECT_EQ(group.itemIndex(), 0);
  EXPECT_FALSE(group.button(2)->isChecked());
  // There are three items, so 7 is out of range and clears the choice.
  group.setItemIndex(7);
  EXPECT_EQ(group.itemIndex(), -1);
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(group.button(i)->isChecked());
  // One signal for each change: 2 from the call, 0 from the click, -1 from the index out of range.
  EXPECT_EQ(changes, (std::vector<int>{2, 0, -1}));

  // The settings file reaches it as a Qt property.
  EXPECT_TRUE(group.setProperty("itemIndex", 1));
  EXPECT_EQ(group.property("itemIndex").toInt(), 1);
  group.setItems({QStringLiteral("a"), QStringLiteral("b")});
  // New items keep the index while it still fits: 1 is valid with two items, but with a single
  // item it falls back to -1.
  EXPECT_EQ(group.itemIndex(), 1);
  group.setItems({QStringLiteral("a")});
  EXPECT_EQ(group.itemIndex(), -1);
}

TEST(FontButtonTest, CarriesItsFontAndTheSavedTag) {
  const TFontSpec fontSpec(QStringLiteral("宋体"), 15, true, false, QColor(200, 10, 20));
  TFontButton button(QStringLiteral("字体"), fontSpec);
  EXPECT_EQ(button.property("tag").toInt(), 89);
  EXPECT_EQ(button.fontSpec(), fontSpec);
  EXPECT_EQ(button.font().pointSizeF(), 15);  // the caption shows the chosen font
  EXPECT_TRUE(button.font().bold());
  EXPECT_EQ(button.palette().color(QPalette::ButtonText), QColor(200, 10, 20));
}

TEST(FontButtonTest, TheCaptionIsDrawnInTheChosenFace) {
  QWidget page;
  // The page has a font of its own, which a button ignoring its chosen face could fall back to.
  // Both buttons would then look the same.
  page.setFont(QFont(QStringLiteral("宋体"), 9));
  QImage drawn[2];
  const QString faces[2] = {QStringLiteral("宋体"), QStringLiteral("黑体")};
  for (int i = 0; i < 2; ++i) {
    auto* button = new TFontButton(&page);
    button->setText(QStringLiteral("字体"));
    // Only the face differs between the two drawings; text, size 12 and the 90 by 30 area are
    // equal. The comparison needs the two faces to resolve to different glyphs on the machine.
    button->setFontSpec(TFontSpec(faces[i], 12));
    button->resize(90, 30);
    page.show();
    QApplication::processEvents();
    drawn[i] = button->grab().toImage();
  }
  EXPECT_NE(drawn[0], drawn[1]);
}

//! Answers the next message box with Enter, after noting its default button and caption.
struct BoxSeen {
  QString caption;
  QString text;
  // Remains NoButton when the box has no default button.
  QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
};
// Must be called before the box is opened, because opening it blocks the caller. The timer fires
// in the box's own event loop. seen is held by reference and must live until then.
void PressEnterOnNextBox(BoxSeen& seen) {
  QTimer::singleShot(0, [&seen] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    seen.caption = box->windowTitle();
    seen.text = box->text();
    if (box->defaultButton()) seen.defaultButton = box->standardButton(box->defaultButton());
    // Clicks the default button, which is what Enter would choose, or OK when no default is set.
    box->defaultButton() ? box->defaultButton()->click() : box->button(QMessageBox::Ok)->click();
  });
}

TEST(DesktopInterfaceTest, QuestionsPreselectCancel) {
  TDesktopInterface ui;
  BoxSeen seen;
  PressEnterOnNextBox(seen);
  // The false result comes from the preselected Cancel, so pressing Enter without reading does not
  // confirm the question.
  EXPECT_FALSE(ui.AskOkCancel(QStringLiteral("你确定终止吗"), QStringLiteral("终止")));
  EXPECT_EQ(seen.caption, QStringLiteral("终止"));
  EXPECT_EQ(seen.text, QStringLiteral("你确定终止吗"));
  EXPECT_EQ(seen.defaultButton, QMessageBox::Cancel);

  PressEnterOnNextBox(seen);
  // No caption is given here, yet the box must still show one.
  ui.ShowMessage(QStringLiteral("保存失败"), QString(), MessageIcon::Warning);
  EXPECT_EQ(seen.text, QStringLiteral("保存失败"));
  EXPECT_FALSE(seen.caption.isEmpty());
}

TEST(DesktopInterfaceTest, AGuardedActionSaysWhatFailedBeforeALibrarysWords) {
  test::RecordingUserInterface ui;
  // An action that ends normally returns true and adds no message, so only the two failures appear
  // in the list below. The text of a TessaroError is shown as it is, while another standard
  // exception gets a sentence in front that says the action was not completed.
  EXPECT_TRUE(RunGuarded([] {}));
  EXPECT_FALSE(RunGuarded([] { throw TessaroError(QStringLiteral("图幅号不能空")); }));
  EXPECT_FALSE(RunGuarded([] { throw std::runtime_error("syntax error, unexpected $end"); }));
  EXPECT_EQ(ui.messages, (QStringList{QStringLiteral("图幅号不能空"),
                                      QStringLiteral("操作没有完成，出现意外错误：syntax error, unexpected $end")}));
}

TEST(DesktopInterfaceTest, AShortMessageIsWideEnoughForItsTitle) {
  // The text is very short in both cases, so the title decides the width. The long title exceeds
  // what the text alone would need.
  for (const QString& title : {QStringLiteral("Tessaro"), QStringLiteral("打开文件/home/operator/maps/sheets.gpkg")}) {
    QMessageBox box(QMessageBox::Information, title, QStringLiteral("完成"), QMessageBox::Ok);
    // Measured before fitting, so that the last check can tell that FitBoxToTitle did not make the
    // box narrower.
    const int bare = box.sizeHint().width();
    FitBoxToTitle(box);
    box.show();
    // Asks Qt for the font it uses for title bars, as the normal widget font could give another
    // text width.
    const QFontMetrics metrics(QApplication::font("QMdiSubWindowTitleBar"));
    EXPECT_GT(box.width(), metrics.horizontalAdvance(title) + 96) << title.toStdString();
    EXPECT_GE(box.width(), bare);
  }
}

}  // namespace
}  // namespace tessaro
