/*
 * Picks between a value's floor and the next integer by the fraction above the floor.
 */
#include "geodesy/utRounding.h"

#include <cmath>

namespace tessaro {

double RoundHalfEven(double x) {
  const double lower = std::floor(x);
  const double fraction = x - lower;
  if (fraction < 0.5) return lower;
  if (fraction > 0.5) return lower + 1.0;
  // Infinities and NaN also land here, their fraction being NaN; −2.5 has lower −3, odd, giving
  // −2.
  return std::fmod(lower, 2.0) == 0.0 ? lower : lower + 1.0;
}

}  // namespace tessaro
