// Rounding to n decimals: the n-decimal number nearest to the exact binary
// value of the input, exact halves to the even last digit. The one home of
// this rule; properties use n = 2, mass fractions n = 4.
#pragma once

#include "base/export.h"

namespace caselift {

// Fails with caselift::Error for a value that is not finite.
CASELIFT_API double round_decimals(double value, int decimals);

}  // namespace caselift
