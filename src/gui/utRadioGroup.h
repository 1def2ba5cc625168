// A captioned group of radio buttons with one chosen item, addressed by its index.
#pragma once

#include <QGroupBox>
#include <QStringList>

class QButtonGroup;
class QGridLayout;
class QRadioButton;

namespace tessaro {

class TRadioGroup : public QGroupBox {
  Q_OBJECT
  //! Index of the checked item, -1 when none is checked; the property the settings file saves.
  Q_PROPERTY(int itemIndex READ itemIndex WRITE setItemIndex NOTIFY itemIndexChanged USER true)
  Q_PROPERTY(QStringList items READ items WRITE setItems)
  Q_PROPERTY(int columns READ columns WRITE setColumns)

 public:
  explicit TRadioGroup(QWidget* parent = nullptr);
  TRadioGroup(const QString& caption, const QStringList& items, QWidget* parent = nullptr);

  int itemIndex() const;
  //! Checks item \a index; an index outside the items checks none.
  void setItemIndex(int index);

  QStringList items() const { return mItems; }
  //! Replaces the items; the checked index is kept when it is still valid.
  void setItems(const QStringList& items);

  int columns() const { return mColumns; }
  //! Lays the items out in \a columns columns (at least 1), filled column by column.
  void setColumns(int columns);

  //! The radio button of item \a index, or nullptr.
  QRadioButton* button(int index) const;

 signals:
  void itemIndexChanged(int index);

 private:
  void Rebuild();

  QStringList mItems;
  int mColumns = 1;
  QButtonGroup* mGroup = nullptr;
  QGridLayout* mLayout = nullptr;
};

}  // namespace tessaro
