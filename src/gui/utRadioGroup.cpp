/*
 * Shows a list of texts as radio buttons in a grid, with a button group whose ids are the item
 * indices, so the checked id is the chosen index. Changing the items or columns destroys and
 * recreates the buttons, after which the caller of Rebuild checks the earlier index again.
 */
#include "gui/utRadioGroup.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QRadioButton>

namespace tessaro {

TRadioGroup::TRadioGroup(QWidget* parent) : QGroupBox(parent) {
  mGroup = new QButtonGroup(this);
  mLayout = new QGridLayout(this);
  connect(mGroup, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
    // A new choice toggles two buttons; only the one that becomes checked is reported.
    if (checked) emit itemIndexChanged(id);
  });
}

TRadioGroup::TRadioGroup(const QString& caption, const QStringList& items, QWidget* parent) : TRadioGroup(parent) {
  setTitle(caption);
  setItems(items);
}

int TRadioGroup::itemIndex() const {
  return mGroup->checkedId();
}

void TRadioGroup::setItemIndex(int index) {
  if (index == itemIndex()) return;
  if (QAbstractButton* b = mGroup->button(index)) {
    b->setChecked(true);
    return;
  }
  // An exclusive group cannot uncheck its last button.
  mGroup->setExclusive(false);
  for (QAbstractButton* b : mGroup->buttons()) b->setChecked(false);
  mGroup->setExclusive(true);
  // The handler in the constructor ignores unchecking, so -1 has to be signalled here.
  emit itemIndexChanged(-1);
}

void TRadioGroup::setItems(const QStringList& items) {
  const int keep = itemIndex();
  mItems = items;
  Rebuild();
  if (keep >= 0 && keep < mItems.size()) mGroup->button(keep)->setChecked(true);
}

void TRadioGroup::setColumns(int columns) {
  mColumns = std::max(1, columns);
  const int keep = itemIndex();
  Rebuild();
  if (keep >= 0) mGroup->button(keep)->setChecked(true);
}

QRadioButton* TRadioGroup::button(int index) const {
  return qobject_cast<QRadioButton*>(mGroup->button(index));
}

void TRadioGroup::Rebuild() {
  for (QAbstractButton* b : mGroup->buttons()) {
    mGroup->removeButton(b);
    delete b;
  }
  // Rounded up: 5 items in 2 columns give 3 rows, so items 0 to 2 fill the first column and 3 and
  // 4 the second.
  const int rows = (mItems.size() + mColumns - 1) / mColumns;
  for (int i = 0; i < mItems.size(); ++i) {
    auto* b = new QRadioButton(mItems[i], this);
    mGroup->addButton(b, i);
    mLayout->addWidget(b, rows > 0 ? i % rows : 0, rows > 0 ? i / rows : 0);
  }
}

}  // namespace tessaro
