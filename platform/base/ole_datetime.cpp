/*
 * Converts between calendar fields and OLE day counts by way of whole days since 1970, shifted by
 * kOleEpoch. Setting and parsing a date end in VrPartsToOleDate, which checks the ranges; the
 * getters and Format decode m_dt afresh through VrOleDateToParts and depend on m_status being
 * valid. The installed clock is shared by the whole process.
 */
#include "platform/base/ole_datetime.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Days from 1970-01-01 to a civil date (proleptic Gregorian), after H. Hinnant.
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
    // Years are counted from March, so that a leap day comes last; January and February belong to
    // the year before.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // 1970-01-01 becomes year 1969, era 4, yoe 369, doy 306 and doe 135080; 4 * 146097 + 135080 -
    // 719468 is 0.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void civilFromDays(int64_t z, int& y, int& m, int& d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // The corrections take out leap days before dividing by 365. For the last day of an era,
    // 146096 - 100 + 4 - 1 = 145999 gives year 399; without the final term it would give 400.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(static_cast<int64_t>(yoe) + era * 400 + (m <= 2));
}

constexpr int64_t kOleEpoch = -25569;  // 1899-12-30 in days from 1970-01-01

bool isLeap(int y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int daysInMonth(int y, int m) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && isLeap(y) ? 29 : days[m - 1];
}

}  // namespace

bool VrPartsToOleDate(int year, int month, int day, int hour, int minute, int second, DATE& dt) {
    // The month is tested before daysInMonth runs, because that indexes its table with month - 1.
    if (year < 100 || year > 9999 || month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month) ||
        hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59)
        return false;
    int64_t days = daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) - kOleEpoch;
    double time = (hour * 3600.0 + minute * 60.0 + second) / 86400.0;
    // The time is added away from zero: 06:00 on 1899-12-29 is day -1 and is stored as -1.25, not
    // -0.75.
    dt = days >= 0 ? static_cast<double>(days) + time : static_cast<double>(days) - time;
    return true;
}

bool VrOleDateToParts(DATE dt, int& year, int& month, int& day, int& hour, int& minute, int& second) {
    // Written as a negated range test so that NaN, which fails both comparisons, is refused too.
    if (!(dt >= COleDateTime::kMinDate && dt <= COleDateTime::kMaxDate + 1e-6)) return false;
    double whole = std::trunc(dt);
    double frac = std::fabs(dt - whole);
    int64_t days = static_cast<int64_t>(whole);
    // Rounding can reach a full 86400 seconds, which no hour can hold, so it carries into the day:
    // 1.999999 reads as day 2, 00:00:00.
    auto secs = static_cast<int64_t>(std::llround(frac * 86400.0));
    if (secs >= 86400) {
        secs -= 86400;
        days += dt >= 0 ? 1 : -1;
    }
    civilFromDays(days + kOleEpoch, year, month, day);
    hour = static_cast<int>(secs / 3600);
    minute = static_cast<int>(secs / 60 % 60);
    second = static_cast<int>(secs % 60);
    return year >= 100 && year <= 9999;
}

DATE VrOleDateToWholeSecond(DATE dt) {
    if (!std::isfinite(dt)) return dt;
    const double whole = std::trunc(dt);
    // Cuts where VrOleDateToParts rounds: 0.6 s becomes 0 here and 1 there. The added millisecond
    // keeps a whole second whose binary fraction falls just short from dropping to the one before.
    const double seconds = std::floor(std::fabs(dt - whole) * 86400.0 + 1e-3);
    const double time = seconds / 86400.0;
    return dt >= 0 ? whole + time : whole - time;
}

COleDateTime::COleDateTime(time_t t) {
    struct tm tmv;
    if (!localtime_r(&t, &tmv)) {
        m_status = invalid;
        return;
    }
    SetDateTime(tmv.tm_year + 1900, tmv.tm_mon + 1, tmv.tm_mday, tmv.tm_hour, tmv.tm_min, tmv.tm_sec);
}

namespace {
VrClock g_clock = nullptr;
}

void VrSetClock(VrClock clock) {
    g_clock = clock;
}

COleDateTime COleDateTime::GetCurrentTime() {
    return COleDateTime(g_clock ? g_clock() : std::time(nullptr));
}

int COleDateTime::SetDateTime(int year, int month, int day, int hour, int minute, int second) {
    DATE dt = 0;
    // A refused date also clears m_dt, so no earlier value stays behind the invalid status.
    if (!VrPartsToOleDate(year, month, day, hour, minute, second, dt)) {
        m_dt = 0;
        m_status = invalid;
        return 1;
    }
    m_dt = dt;
    m_status = valid;
    return 0;
}

#define VR_DATE_PART(name, field)                                                        \
    int COleDateTime::name() const {                                                     \
        int y, mo, d, h, mi, s;                                                          \
        if (m_status != valid || !VrOleDateToParts(m_dt, y, mo, d, h, mi, s)) return -1; \
        return field;                                                                    \
    }
VR_DATE_PART(GetYear, y)
VR_DATE_PART(GetMonth, mo)
VR_DATE_PART(GetDay, d)
VR_DATE_PART(GetHour, h)
VR_DATE_PART(GetMinute, mi)
VR_DATE_PART(GetSecond, s)
#undef VR_DATE_PART

int COleDateTime::GetDayOfWeek() const {
    int y, mo, d, h, mi, s;
    if (m_status != valid || !VrOleDateToParts(m_dt, y, mo, d, h, mi, s)) return -1;
    // The remainder is negative before 1970, hence the added 7: day -1 gives (-1 + 7 + 4) % 7 + 1
    // = 4, a Wednesday.
    int64_t days = daysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d));
    // 1970-01-01 was a Thursday (5).
    return static_cast<int>(((days % 7) + 7 + 4) % 7) + 1;
}

int COleDateTime::GetDayOfYear() const {
    int y, mo, d, h, mi, s;
    if (m_status != valid || !VrOleDateToParts(m_dt, y, mo, d, h, mi, s)) return -1;
    return static_cast<int>(daysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d)) -
                            daysFromCivil(y, 1, 1)) +
           1;
}

CString COleDateTime::Format(const char* fmt) const {
    // Null is tested first, as the next check would answer it with the invalid text.
    if (m_status == null) return CString();
    int y, mo, d, h, mi, s;
    if (m_status != valid || !VrOleDateToParts(m_dt, y, mo, d, h, mi, s)) return CString("Invalid DateTime");
    if (!fmt) fmt = (h == 0 && mi == 0 && s == 0) ? "%Y-%m-%d" : "%Y-%m-%d %H:%M:%S";
    struct tm tmv {};
    tmv.tm_year = y - 1900;
    tmv.tm_mon = mo - 1;
    tmv.tm_mday = d;
    tmv.tm_hour = h;
    tmv.tm_min = mi;
    tmv.tm_sec = s;
    // strftime doesn't work out the weekday or day of the year itself; both count from 0 in tm.
    tmv.tm_wday = GetDayOfWeek() - 1;
    tmv.tm_yday = GetDayOfYear() - 1;
    char buf[512];
    // A result that doesn't fit the buffer makes strftime return 0, so the text comes back empty.
    size_t n = std::strftime(buf, sizeof buf, fmt, &tmv);
    return CString(buf, static_cast<int>(n));
}

bool COleDateTime::ParseDateTime(const char* text) {
    // Set first, so that each early return leaves the object invalid.
    m_status = invalid;
    m_dt = 0;
    if (!text) return false;
    while (*text == ' ' || *text == '\t') ++text;
    int y = 1899, mo = 12, d = 30, h = 0, mi = 0, s = 0, used = 0;
    const char* p = text;
    // %n stores the characters consumed and isn't counted in the result, so 3 means a whole date
    // matched.
    if (std::sscanf(p, "%4d-%2d-%2d%n", &y, &mo, &d, &used) == 3 ||
        std::sscanf(p, "%2d/%2d/%4d%n", &mo, &d, &y, &used) == 3) {
        p += used;
        while (*p == ' ' || *p == 'T') ++p;
    } else {
        // Failed attempts may have stored numbers: "06:30" puts 6 in y and then in mo. Restoring
        // day 0 makes a time alone a plain fraction.
        y = 1899, mo = 12, d = 30;
    }
    if (*p) {
        used = 0;
        int n = std::sscanf(p, "%2d:%2d:%2d%n", &h, &mi, &s, &used);
        if (n != 3) {
            s = 0;
            used = 0;
            n = std::sscanf(p, "%2d:%2d%n", &h, &mi, &used);
            if (n != 2) return false;
        }
        p += used;
        while (*p == ' ') ++p;
        if (*p) return false;
    } else if (p == text) {
        // Reached by empty or blank text; a date alone has moved p and passes with midnight.
        return false;
    }
    // The patterns check only the shape; "2021-02-29" matches but is refused here.
    return SetDateTime(y, mo, d, h, mi, s) == 0;
}
