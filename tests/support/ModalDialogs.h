// Answers a modal dialog of the code under test as soon as it is shown.
#pragma once

#include <QApplication>
#include <QTimer>
#include <functional>

namespace tessaro::test {

//! Runs \a answer on the next modal dialog of type \a T.
template <class T>
void WhenModal(std::function<void(T*)> answer) {
  auto* poll = new QTimer;
  poll->setInterval(5);
  QObject::connect(poll, &QTimer::timeout, [poll, answer] {
    if (auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget())) {
      poll->stop();
      poll->deleteLater();
      answer(dialog);
    }
  });
  poll->start();
}

}  // namespace tessaro::test
