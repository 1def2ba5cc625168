// Rounding shared by the coordinate texts and the zone arithmetic.
#pragma once

namespace tessaro {

//! \a x (any finite value, no unit) rounded to the nearest integer, halves to the even one, whatever the
//! current rounding mode. Infinities and NaN come back as they are.
double RoundHalfEven(double x);

}  // namespace tessaro
