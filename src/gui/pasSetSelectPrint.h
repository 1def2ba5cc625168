// The select-print dialog: the layer whose selection is printed, rectangle or standard-sheet frames, and
// the buffer around the selection.
#pragma once

#include <QDialog>

class QComboBox;
class QLineEdit;
class QPushButton;

namespace tessaro {

class TRadioGroup;

class TFrmSelectPrint : public QDialog {
  Q_OBJECT
 public:
  //! \a frameParameters is the frame-parameters window that "打印参数" shows (nullptr: the button is
  //! disabled).
  explicit TFrmSelectPrint(QWidget* frameParameters = nullptr, QWidget* parent = nullptr);

  //! Fills cbLayer with \a layerNames and selects the first.
  void SetLayerNames(const QStringList& layerNames);

  //! The buffer distance in map units; a text that is not a number gives 0.
  double BufferDistance() const;

  QComboBox* cbLayer;
  TRadioGroup* RadioGroup1;
  QLineEdit* edtnumbuffer;
  QPushButton* Button3;
  QPushButton* Button1;
  QPushButton* Button2;

 private:
  void Button3Click();

  QWidget* mFrameParameters;
};

}  // namespace tessaro
