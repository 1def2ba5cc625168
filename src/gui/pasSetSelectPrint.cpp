/*
 * Builds a fixed-size dialog that collects a layer, a frame shape and a buffer distance; it does
 * no printing itself. SetLayerNames fills the layer box, the public controls hold the choices, and
 * BufferDistance turns the typed text into a number. The frame-parameters window is kept as a
 * plain pointer that is not deleted here, so it has to outlive the dialog.
 */
#include "gui/pasSetSelectPrint.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

#include "gui/utKgpubWidgets.h"
#include "gui/utRadioGroup.h"

namespace tessaro {

TFrmSelectPrint::TFrmSelectPrint(QWidget* frameParameters, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      mFrameParameters(frameParameters) {
  setObjectName(QStringLiteral("FrmSelectPrint"));
  setWindowTitle(QStringLiteral("设置选择打印参数"));
  setFont(QFont(QStringLiteral("宋体"), 9));

  auto* layerGroup = new QGroupBox(QStringLiteral("选择对象所在的图层"), this);
  cbLayer = new QComboBox(layerGroup);
  cbLayer->setObjectName(QStringLiteral("cbLayer"));
  cbLayer->setEditable(true);
  (new QVBoxLayout(layerGroup))->addWidget(cbLayer);

  RadioGroup1 = new TRadioGroup(QStringLiteral("打印方式"), {QStringLiteral("矩形"), QStringLiteral("梯形分幅")}, this);
  RadioGroup1->setObjectName(QStringLiteral("RadioGroup1"));
  RadioGroup1->setColumns(2);
  RadioGroup1->setItemIndex(0);

  auto* bufferGroup = new QGroupBox(QStringLiteral("缓冲区大小（0表示没有缓冲)"), this);
  edtnumbuffer = new QLineEdit(QStringLiteral("0"), bufferGroup);
  edtnumbuffer->setObjectName(QStringLiteral("edtnumbuffer"));
  InstallNumericKeyFilter(edtnumbuffer);
  auto* bufferRow = new QHBoxLayout(bufferGroup);
  bufferRow->addWidget(edtnumbuffer);
  bufferRow->addWidget(new QLabel(QStringLiteral("地图单位"), bufferGroup));

  Button3 = new QPushButton(QStringLiteral("打印参数"), this);
  Button3->setObjectName(QStringLiteral("Button3"));
  // Button3Click uses the window without testing it, so disabling the button is what keeps a null
  // pointer away from that code.
  Button3->setEnabled(mFrameParameters != nullptr);
  Button1 = new QPushButton(QStringLiteral("确定"), this);
  Button1->setObjectName(QStringLiteral("Button1"));
  Button1->setDefault(true);
  Button2 = new QPushButton(QStringLiteral("取消"), this);
  Button2->setObjectName(QStringLiteral("Button2"));
  connect(Button3, &QPushButton::clicked, this, &TFrmSelectPrint::Button3Click);
  connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
  connect(Button2, &QPushButton::clicked, this, &QDialog::reject);

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(Button3);
  buttons->addStretch();
  buttons->addWidget(Button1);
  buttons->addWidget(Button2);
  auto* column = new QVBoxLayout(this);
  column->addWidget(layerGroup);
  column->addWidget(RadioGroup1);
  column->addWidget(bufferGroup);
  column->addLayout(buttons);
  // The height is taken from the finished layouts, so this has to come after the last widget is
  // added.
  setFixedSize(360, sizeHint().height());
}

// An empty list leaves index -1, with no layer chosen. The box is editable, so its text may later
// differ from every listed name.
void TFrmSelectPrint::SetLayerNames(const QStringList& layerNames) {
  cbLayer->clear();
  cbLayer->addItems(layerNames);
  cbLayer->setCurrentIndex(layerNames.isEmpty() ? -1 : 0);
}

// Surrounding blanks are ignored: " 12.5 " gives 12.5. Empty text, "abc" and "inf" give 0, while a
// negative number is returned as it is.
double TFrmSelectPrint::BufferDistance() const {
  bool ok = false;
  const double value = edtnumbuffer->text().trimmed().toDouble(&ok);
  return ok && std::isfinite(value) ? value : 0;
}

void TFrmSelectPrint::Button3Click() {
  // Shown without waiting: its values are read when the frames are made. Modal itself, or this modal
  // dialog would block its input.
  if (!mFrameParameters->isVisible()) mFrameParameters->setWindowModality(Qt::ApplicationModal);
  // For a window that is already open these calls bring it to the front; its modality is left
  // alone then, because Qt applies a new modality only at the next show.
  mFrameParameters->show();
  mFrameParameters->raise();
  mFrameParameters->activateWindow();
}

}  // namespace tessaro
