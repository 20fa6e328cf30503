#pragma once

#include <QString>

namespace pebblenook::app {

// A length in seconds as clock text: "m:ss" below an hour, "h:mm:ss" from one hour up,
// rounded to the nearest second (halves away from zero); hours do not wrap at 24.
// A negative length is written with a leading "-"; a length that is not a number,
// infinite, or too large to count in whole seconds reads "--:--".
QString fmtDuration(double seconds);

} // namespace pebblenook::app
