#pragma once
#include <ctime>

#include "platform/base/ole_datetime.h"

namespace vrtest {

// Holds the time COleDateTime::GetCurrentTime answers at a moment the test sets and steps, for as long as
// it lives; record history stamps versions to the second, and a test should not wait for seconds to pass.
class TestClock {
public:
    // Starts at the local time given.
    TestClock(int year, int month, int day, int hour, int minute, int second) {
        std::tm t{};
        t.tm_year = year - 1900;
        t.tm_mon = month - 1;
        t.tm_mday = day;
        t.tm_hour = hour;
        t.tm_min = minute;
        t.tm_sec = second;
        t.tm_isdst = -1;
        s_now = std::mktime(&t);
        VrSetClock(&Read);
    }
    ~TestClock() { VrSetClock(nullptr); }
    TestClock(const TestClock&) = delete;
    TestClock& operator=(const TestClock&) = delete;

    void Advance(int seconds) { s_now += seconds; }
    COleDateTime Now() const { return COleDateTime(s_now); }

private:
    static time_t Read() { return s_now; }
    static inline time_t s_now = 0;
};

}  // namespace vrtest
