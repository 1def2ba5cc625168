// The error that stops an action, and the status of one item whose failure does not stop its caller: both
// carry the Chinese message the operator sees.
#pragma once

#include <QString>
#include <stdexcept>

namespace tessaro {

class TessaroError : public std::runtime_error {
 public:
  explicit TessaroError(const QString& message) : std::runtime_error(message.toStdString()), mMessage(message) {}

  //! The message as the operator reads it.
  const QString& message() const { return mMessage; }

 private:
  QString mMessage;
};

//! What an operation on one item reports when a bad item must not stop its caller: good, or the
//! operator's message why the item failed. True when good. The lower layers return it; the program
//! layers decide whether and how to show the reason.
class TItemStatus {
 public:
  //! A good item.
  TItemStatus() = default;
  //! A failed item; \a reason is the operator's message, empty only where the operation fails without
  //! telling the operator (a blank input, say).
  static TItemStatus Failed(const QString& reason) {
    TItemStatus status;
    status.mFailed = true;
    status.mReason = reason;
    return status;
  }

  explicit operator bool() const { return !mFailed; }
  //! Why the item failed; empty for a good item.
  const QString& reason() const { return mReason; }

 private:
  bool mFailed = false;
  QString mReason;
};

}  // namespace tessaro
