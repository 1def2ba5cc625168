// The text input box: its dialog-unit layout, the selected default, and the text on OK only.
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "ClipFixtures.h"
#include "gui/pasdialogs.h"

namespace tessaro {
namespace {

// Checks the geometry of the prompt box and what PromptText returns for each way of closing it.
// The layout test derives cx and cy from the box's own font and converts dialog units, 4 to a
// character width and 8 to a height. Integer division must be done in the same order as in the
// dialog, or the pixels may differ by one.
TEST(PromptText, LayoutFollowsTheDialogUnitsOfItsFont) {
  TPromptTextDialog box("输入缓冲区大小单位米", "输入缓冲区大小单位米：", "10");
  EXPECT_EQ(box.font().family(), "宋体");
  EXPECT_EQ(box.font().pointSize(), 9);
  const QFontMetrics metrics(box.font());
  const int cx = metrics.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz") / 52;
  const int cy = metrics.height();
  EXPECT_EQ(box.width(), 180 * cx / 4);
  EXPECT_EQ(box.promptLabel()->pos(), QPoint(8 * cx / 4, 8 * cy / 8));
  EXPECT_TRUE(box.promptLabel()->wordWrap());
  EXPECT_EQ(box.edit()->width(), 164 * cx / 4);
  EXPECT_EQ(box.edit()->y(), box.promptLabel()->geometry().bottom() + 1 + 5);
  EXPECT_EQ(box.edit()->maxLength(), 255);
  EXPECT_EQ(box.edit()->selectedText(), "10");
  EXPECT_EQ(box.okButton()->geometry(),
            QRect(38 * cx / 4, box.edit()->geometry().bottom() + 1 + 15, 50 * cx / 4, 14 * cy / 8));
  EXPECT_EQ(box.cancelButton()->x(), 92 * cx / 4);
  EXPECT_TRUE(box.okButton()->isDefault());
  EXPECT_EQ(box.height(), box.okButton()->geometry().bottom() + 1 + 13);
}

TEST(PromptText, ReturnsTheTextOnOkAndNothingOtherwise) {
  // The handler is registered before PromptText because that call blocks until the box is closed.
  test::WhenModal<TPromptTextDialog>([](TPromptTextDialog* box) {
    box->edit()->setText("25");
    box->okButton()->click();
  });
  EXPECT_EQ(PromptText("标题", "提示", "10"), "25");
  test::WhenModal<TPromptTextDialog>([](TPromptTextDialog* box) { box->cancelButton()->click(); });
  // Cancelling gives an empty string, not the default "10".
  EXPECT_EQ(PromptText("标题", "提示", "10"), "");
  test::WhenModal<TPromptTextDialog>([](TPromptTextDialog* box) { box->reject(); });  // closed
  EXPECT_EQ(PromptText("标题", "提示", "10"), "");
}

}  // namespace
}  // namespace tessaro
