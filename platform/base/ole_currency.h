/*
 * Pairs a scaled integer amount with a status, so that an invalid or null currency can be passed
 * around like any other.
 */
#pragma once
// Currency: a 64-bit integer in units of 1/10000.
#include "platform/base/cstring.h"

struct CY {
    int64_t int64 = 0;
};

class COleCurrency {
public:
    enum CurrencyStatus { valid = 0, invalid = 1, null = 2 };

    COleCurrency() = default;
    COleCurrency(CY cy) : m_cur(cy) {}
    COleCurrency(int64_t units, int64_t fraction) { SetCurrency(units, fraction); }

    // The fraction counts ten-thousandths and is added with its own sign: 12.5 is (12, 5000) and
    // -1.5 is (-1, -5000).
    void SetCurrency(int64_t units, int64_t fraction) { m_cur.int64 = units * 10000 + fraction; m_status = valid; }
    CurrencyStatus GetStatus() const { return m_status; }
    void SetStatus(CurrencyStatus s) { m_status = s; }
    // Fixed form with four decimals trimmed of trailing zeros, C locale: "12.5", "-0.0001".
    CString Format() const;
    bool ParseCurrency(const char* text);
    // Does not look at the status.
    double ToDouble() const { return static_cast<double>(m_cur.int64) / 10000.0; }

    // Nulls holding different amounts are unequal.
    bool operator==(const COleCurrency& o) const { return m_cur.int64 == o.m_cur.int64 && m_status == o.m_status; }
    bool operator!=(const COleCurrency& o) const { return !(*this == o); }

    CY m_cur;
    CurrencyStatus m_status = valid;
};
