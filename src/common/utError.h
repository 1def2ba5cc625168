// The error that stops an action: it carries the Chinese message the operator sees.
#pragma once

#include <QString>
#include <stdexcept>

namespace tessaro {

class TessaroError : public std::runtime_error {
public:
  explicit TessaroError(const QString& message)
      : std::runtime_error(message.toStdString()), mMessage(message) {}

  //! The message as the operator reads it.
  const QString& message() const { return mMessage; }

private:
  QString mMessage;
};

}  // namespace tessaro
