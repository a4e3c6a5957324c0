// A local date and time as the platform's clock gives it: the request's time stamp and the
// journal's are made from it.
#pragma once

namespace vendilox {

struct TDateTime {
    int Year = 0;  // four digits
    int Month = 0;
    int Day = 0;
    int Hour = 0;  // 0 to 23
    int Minute = 0;
    int Second = 0;
    int Millisecond = 0;  // 0 to 999: the request leaves it out, the journal's time stamps need it
};

}  // namespace vendilox
