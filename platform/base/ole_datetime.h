#pragma once
// OLE date: days since 1899-12-30 as a double, the fraction being the time of day (local time).
// Negative values count days before the epoch with a positive time fraction, as OLE does.
#include <ctime>

#include "platform/base/cstring.h"

class COleDateTime {
public:
    enum DateTimeStatus { valid = 0, invalid = 1, null = 2 };

    COleDateTime() = default;  // valid, 1899-12-30 00:00:00
    COleDateTime(DATE dt) : m_dt(dt), m_status(dt >= kMinDate && dt <= kMaxDate ? valid : invalid) {}
    COleDateTime(int year, int month, int day, int hour, int minute, int second) {
        SetDateTime(year, month, day, hour, minute, second);
    }
    explicit COleDateTime(time_t t);

    // Now, to the second, from the clock VrSetClock installed (the system's by default).
    static COleDateTime GetCurrentTime();

    // 0 on success; invalid status (and 1) when a field is out of range, as the class library answers.
    int SetDateTime(int year, int month, int day, int hour, int minute, int second);
    int SetDate(int year, int month, int day) { return SetDateTime(year, month, day, 0, 0, 0); }
    void SetStatus(DateTimeStatus s) { m_status = s; }
    DateTimeStatus GetStatus() const { return m_status; }

    int GetYear() const;
    int GetMonth() const;
    int GetDay() const;
    int GetHour() const;
    int GetMinute() const;
    int GetSecond() const;
    int GetDayOfWeek() const;  // 1 Sunday .. 7 Saturday
    int GetDayOfYear() const;

    // Text of the date with strftime conversions (%Y %m %d %H %M %S %y %j %%...); the default form is
    // "%Y-%m-%d %H:%M:%S" without the time part when it is midnight. Invalid answers "Invalid DateTime",
    // null an empty text.
    CString Format(const char* fmt = nullptr) const;
    // Reads "yyyy-mm-dd[ hh:nn[:ss]]", "mm/dd/yyyy[ hh:nn[:ss]]" or "hh:nn[:ss]"; false and invalid on
    // failure.
    bool ParseDateTime(const char* text);

    operator DATE() const { return m_dt; }
    bool operator==(const COleDateTime& o) const { return m_dt == o.m_dt && m_status == o.m_status; }
    bool operator!=(const COleDateTime& o) const { return !(*this == o); }
    bool operator<(const COleDateTime& o) const { return m_dt < o.m_dt; }
    bool operator>(const COleDateTime& o) const { return m_dt > o.m_dt; }
    bool operator<=(const COleDateTime& o) const { return m_dt <= o.m_dt; }
    bool operator>=(const COleDateTime& o) const { return m_dt >= o.m_dt; }

    // Year 100 .. 9999-12-31 23:59:59
    static constexpr DATE kMinDate = -657434.0;
    static constexpr DATE kMaxDate = 2958465.99999;

    DATE m_dt = 0.0;
    DateTimeStatus m_status = valid;
};

// Installs the clock that COleDateTime::GetCurrentTime reads; null puts the system's back. Record history
// stamps versions to the second, so tests of it step a clock of their own instead of waiting.
using VrClock = time_t (*)();
void VrSetClock(VrClock clock);

// Broken-down parts of an OLE date (rounded to the second); false when out of range.
bool VrOleDateToParts(DATE dt, int& year, int& month, int& day, int& hour, int& minute, int& second);
// The OLE date cut back to the start of its second (within a millisecond, so that a date made from whole
// seconds stays as it is).
DATE VrOleDateToWholeSecond(DATE dt);
// OLE date of the parts; false when a part is out of range.
bool VrPartsToOleDate(int year, int month, int day, int hour, int minute, int second, DATE& dt);
