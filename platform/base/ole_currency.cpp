/*
 * Writes a currency as text by integer arithmetic and reads one back through a double.
 */
#include "platform/base/ole_currency.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "platform/base/ole_variant.h"

CString COleCurrency::Format() const {
    if (m_status == null) return CString();
    if (m_status != valid) return CString("Invalid Currency");
    int64_t v = m_cur.int64;
    bool neg = v < 0;
    // Negated as unsigned, because the lowest int64 has no positive counterpart.
    uint64_t a = neg ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    CString s;
    s.Format("%s%llu.%04llu", neg ? "-" : "", static_cast<unsigned long long>(a / 10000),
             static_cast<unsigned long long>(a % 10000));
    // The point stops the zeros: 100000 gives "10.0000", then "10." and "10".
    s.TrimRight('0');
    s.TrimRight('.');
    return s;
}

bool COleCurrency::ParseCurrency(const char* text) {
    m_status = invalid;
    if (!text) return false;
    // The variant's number rules: no hex, inf or nan.
    double v;
    // The limit keeps v * 10000 within int64.
    if (!VrParseDecimal(text, v) || std::fabs(v) > 922337203685477.0) return false;
    m_cur.int64 = std::llround(v * 10000.0);
    m_status = valid;
    return true;
}
