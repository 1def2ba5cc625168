// The message of an action that stops, for checks of the Chinese error texts.
#pragma once

#include <QString>
#include <functional>

#include "common/utError.h"

namespace tessaro::test {

//! The message of the TessaroError \a action throws; empty when it throws none.
inline QString MessageOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const TessaroError& e) {
    return e.message();
  }
  return QString();
}

}  // namespace tessaro::test
