#include "platform/base/ole_variant.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "platform/base/exception.h"

// ---- BSTR: [uint32 length][bytes][NUL] ----

BSTR SysAllocStringByteLen(const char* s, UINT len) {
    // The extra byte holds the closing NUL, which the stored length does not count. The caller
    // gets a pointer past the prefix, so the block can be released by SysFreeString but not by
    // free on that pointer.
    auto* block = static_cast<char*>(std::malloc(sizeof(uint32_t) + static_cast<size_t>(len) + 1));
    if (!block) throw std::bad_alloc();
    std::memcpy(block, &len, sizeof len);
    char* text = block + sizeof(uint32_t);
    if (s && len) std::memcpy(text, s, len);
    text[len] = '\0';
    return text;
}

BSTR SysAllocString(const char* s) {
    return SysAllocStringByteLen(s, s ? static_cast<UINT>(std::strlen(s)) : 0);
}

BSTR SysReAllocStringByteLen(BSTR s, const char* text, UINT len) {
    if (!s) return SysAllocStringByteLen(text, len);
    // A text no longer than the one held takes its block as it is: values read one after another into one
    // variant then cost no allocation.
    if (len <= SysStringByteLen(s)) {
        if (text && len) std::memmove(s, text, len);
        s[len] = '\0';
        // The prefix records the text, not the room in the block. After 10 bytes are cut to 4, a
        // text of 8 goes to realloc although it would have fitted.
        std::memcpy(s - sizeof(uint32_t), &len, sizeof len);
        return s;
    }
    auto* block = static_cast<char*>(std::realloc(s - sizeof(uint32_t), sizeof(uint32_t) + size_t(len) + 1));
    // A failed realloc leaves the old block alive and s unchanged, so the caller still owns a
    // valid string when this throws.
    if (!block) throw std::bad_alloc();
    std::memcpy(block, &len, sizeof len);
    char* out = block + sizeof(uint32_t);
    if (text && len) std::memcpy(out, text, len);
    out[len] = '\0';
    return out;
}

void SysFreeString(BSTR s) {
    if (s) std::free(s - sizeof(uint32_t));
}

UINT SysStringByteLen(BSTR s) {
    if (!s) return 0;
    uint32_t len;
    std::memcpy(&len, s - sizeof(uint32_t), sizeof len);
    return len;
}

// ---- plain variant functions ----

void VariantInit(VARIANT* v) {
    v->vt = VT_EMPTY;
    v->cyVal = CY();
}

// Frees by tag, so the tag and the union must agree before the call. Ending as VT_EMPTY makes a
// second clear harmless.
HRESULT VariantClear(VARIANT* v) {
    if (v->vt == VT_BSTR) SysFreeString(v->bstrVal);
    if (v->vt == (VT_ARRAY | VT_UI1)) delete v->parray;
    VariantInit(v);
    return S_OK;
}

HRESULT VariantCopy(VARIANT* dst, const VARIANT* src) {
    // Copying a value onto itself would otherwise allocate a duplicate just to replace the
    // original.
    if (dst == src) return S_OK;
    // The copy is complete before dst is cleared, so an allocation that throws leaves dst as it
    // was. A null string in src becomes an allocated string of length 0.
    VARIANT tmp;
    tmp.vt = src->vt;
    if (src->vt == VT_BSTR)
        tmp.bstrVal = SysAllocStringByteLen(src->bstrVal, SysStringByteLen(src->bstrVal));
    else if (src->vt == (VT_ARRAY | VT_UI1))
        tmp.parray = new SAFEARRAY(*src->parray);
    else
        tmp.cyVal = src->cyVal;  // the widest member carries every scalar
    VariantClear(dst);
    *dst = tmp;
    return S_OK;
}

// Checks the grammar by hand before strtod sees the text. "5.", ".5" and " -1e3 " pass; ".", "1e"
// and "1 2" do not. out is written on success alone.
bool VrParseDecimal(const char* text, double& out) {
    if (!text) return false;
    const char* p = text;
    while (*p == ' ' || *p == '\t') ++p;
    const char* start = p;
    if (*p == '+' || *p == '-') ++p;
    bool digits = false;
    while (*p >= '0' && *p <= '9') ++p, digits = true;
    if (*p == '.') {
        ++p;
        while (*p >= '0' && *p <= '9') ++p, digits = true;
    }
    // Digits on either side of the point will do, but a sign or a point by itself is no number.
    if (!digits) return false;
    if (*p == 'e' || *p == 'E') {
        const char* e = p + 1;
        if (*e == '+' || *e == '-') ++e;
        if (!(*e >= '0' && *e <= '9')) return false;
        while (*e >= '0' && *e <= '9') ++e;
        p = e;
    }
    const char* end = p;
    while (*p == ' ' || *p == '\t') ++p;
    if (*p) return false;
    std::string number(start, end);
    errno = 0;
    double v = std::strtod(number.c_str(), nullptr);  // the C locale is never changed by this process
    // A well-formed text can still be too large for a double: "1e400" becomes infinity and is
    // refused here.
    if (!std::isfinite(v)) return false;
    out = v;
    return true;
}

namespace {

// OLE rounds to even when a real becomes an integer.
bool roundToInteger(double v, double lo, double hi, int64_t& out) {
    if (!std::isfinite(v)) return false;
    double r = std::nearbyint(v);  // default rounding mode: to nearest, ties to even
    if (r < lo || r > hi) return false;
    out = static_cast<int64_t>(r);
    return true;
}

CString realText(double v, int digits) {
    // Negative zero also compares equal to 0 and so prints without a sign.
    if (v == 0) return "0";
    CString s;
    s.Format("%.*g", digits, v);
    return s;
}

// The value as a double, for the numeric targets. false: no number (NULL, text that is not a number).
HRESULT toDouble(const VARIANT& v, double& out) {
    switch (v.vt) {
        case VT_EMPTY:
            out = 0;
            return S_OK;
        case VT_UI1:
            out = v.bVal;
            return S_OK;
        case VT_I2:
            out = v.iVal;
            return S_OK;
        case VT_I4:
            out = v.lVal;
            return S_OK;
        case VT_R4:
            out = v.fltVal;
            return S_OK;
        case VT_R8:
            out = v.dblVal;
            return S_OK;
        case VT_DATE:
            out = v.date;
            return S_OK;
        case VT_BOOL:
            // True counts as -1, so a VT_BOOL turned into VT_I2 gives -1 and one turned into
            // VT_UI1 overflows.
            out = v.boolVal ? -1 : 0;
            return S_OK;
        case VT_CY:
            // Currency is held in ten-thousandths: a stored 12345 reads as 1.2345.
            out = static_cast<double>(v.cyVal.int64) / 10000.0;
            return S_OK;
        case VT_BSTR: {
            if (VrParseDecimal(v.bstrVal, out)) return S_OK;
            return DISP_E_TYPEMISMATCH;
        }
        default:
            return DISP_E_TYPEMISMATCH;
    }
}

HRESULT toText(const VARIANT& v, CString& out) {
    switch (v.vt) {
        case VT_EMPTY:
            out = "";
            return S_OK;
        case VT_UI1:
            out.Format("%u", v.bVal);
            return S_OK;
        case VT_I2:
            out.Format("%d", v.iVal);
            return S_OK;
        case VT_I4:
            out.Format("%d", v.lVal);
            return S_OK;
        // Seven digits hide the noise of widening a float: 0.1f prints as "0.1", where 15 digits
        // would show 0.100000001490116.
        case VT_R4:
            out = realText(v.fltVal, 7);
            return S_OK;
        case VT_R8:
            out = realText(v.dblVal, 15);
            return S_OK;
        case VT_BOOL:
            out = v.boolVal ? "-1" : "0";
            return S_OK;
        case VT_CY:
            out = COleCurrency(v.cyVal).Format();
            return S_OK;
        case VT_DATE: {
            COleDateTime dt(v.date);
            if (dt.GetStatus() != COleDateTime::valid) return DISP_E_OVERFLOW;
            out = dt.Format();
            return S_OK;
        }
        case VT_BSTR:
            out = CString(v.bstrVal, static_cast<int>(SysStringByteLen(v.bstrVal)));
            return S_OK;
        default:
            return DISP_E_TYPEMISMATCH;
    }
}

// Fills out for a target type that differs from the source's. The tag is set before the value is
// known, so out means something only when S_OK comes back; its string is allocated as the last
// step, and a failure has nothing to free.
HRESULT convert(const VARIANT& src, VARTYPE vt, VARIANT& out) {
    // Null turns into no other type, not even text or VT_EMPTY, whereas an empty source gives ""
    // or 0.
    if (src.vt == VT_NULL) {
        if (vt == VT_NULL) return S_OK;
        return DISP_E_TYPEMISMATCH;
    }
    out.vt = vt;
    if (vt == VT_EMPTY || vt == VT_NULL) return S_OK;
    if (vt == VT_BSTR) {
        CString text;
        HRESULT hr = toText(src, text);
        if (hr != S_OK) return hr;
        out.bstrVal = SysAllocStringByteLen(text.c_str(), static_cast<UINT>(text.GetLength()));
        return S_OK;
    }
    // The two words are matched in any case and with blanks trimmed. Other text falls through to
    // the numeric route, where "2" is true and "yes" is a type mismatch.
    if (vt == VT_BOOL && src.vt == VT_BSTR) {
        CString t(src.bstrVal);
        t.Trim();
        if (t.CompareNoCase("true") == 0 || t.CompareNoCase("false") == 0) {
            out.boolVal = t.CompareNoCase("true") == 0 ? VARIANT_TRUE : VARIANT_FALSE;
            return S_OK;
        }
    }
    if (vt == VT_DATE && src.vt == VT_BSTR) {
        COleDateTime dt;
        double number;
        if (dt.ParseDateTime(src.bstrVal)) {
            out.date = dt.m_dt;
            return S_OK;
        }
        if (!VrParseDecimal(src.bstrVal, number)) return DISP_E_TYPEMISMATCH;
    }
    if (src.vt == (VT_ARRAY | VT_UI1)) return DISP_E_TYPEMISMATCH;
    double d;
    HRESULT hr = toDouble(src, d);
    if (hr != S_OK) return hr;
    int64_t i;
    switch (vt) {
        case VT_UI1:
            if (!roundToInteger(d, 0, 255, i)) return DISP_E_OVERFLOW;
            out.bVal = static_cast<BYTE>(i);
            return S_OK;
        case VT_I2:
            if (!roundToInteger(d, -32768, 32767, i)) return DISP_E_OVERFLOW;
            out.iVal = static_cast<int16_t>(i);
            return S_OK;
        case VT_I4:
            // Both bounds are exact as doubles, so the comparison itself loses nothing.
            if (!roundToInteger(d, -2147483648.0, 2147483647.0, i)) return DISP_E_OVERFLOW;
            out.lVal = static_cast<LONG>(i);
            return S_OK;
        case VT_R4:
            // Checked before the cast, since a finite double beyond the float range has no defined
            // result.
            if (std::fabs(d) > std::numeric_limits<float>::max()) return DISP_E_OVERFLOW;
            out.fltVal = static_cast<float>(d);
            return S_OK;
        case VT_R8:
            out.dblVal = d;
            return S_OK;
        case VT_BOOL:
            // No rounding happens here, so 0.4 is true.
            out.boolVal = d != 0 ? VARIANT_TRUE : VARIANT_FALSE;
            return S_OK;
        case VT_CY:
            // The bound is the largest whole amount that still fits once scaled: times 10000 it is
            // 9223372036854770000, just under the int64_t maximum of 9223372036854775807.
            if (!(std::fabs(d) <= 922337203685477.0)) return DISP_E_OVERFLOW;  // NaN too
            out.cyVal.int64 = static_cast<int64_t>(std::nearbyint(d * 10000.0));
            return S_OK;
        case VT_DATE:
            // Written as a negated range so that NaN, which fails both comparisons, is refused as
            // well.
            if (!(d >= COleDateTime::kMinDate && d <= COleDateTime::kMaxDate)) return DISP_E_OVERFLOW;
            out.date = d;
            return S_OK;
        default:
            return DISP_E_TYPEMISMATCH;
    }
}

}  // namespace

HRESULT VariantChangeType(VARIANT* dst, const VARIANT* src, uint16_t /*flags*/, VARTYPE vt) {
    if (!dst || !src) return E_INVALIDARG;
    // Equal types skip convert and get a deep copy. This is also how values that convert refuses,
    // such as byte arrays and VT_ERROR, pass through unchanged.
    if (src->vt == vt) return VariantCopy(dst, src);
    VARIANT out;
    HRESULT hr = convert(*src, vt, out);
    if (hr != S_OK) return hr;
    // src may be dst, so the old value has to live until convert has finished reading it.
    VariantClear(dst);
    *dst = out;
    return S_OK;
}

// ---- COleVariant ----

COleVariant::COleVariant(const VARIANT& src) {
    // The base constructor has already made this VT_EMPTY, so the clearing inside VariantCopy
    // finds nothing to free.
    VariantCopy(this, &src);
}

COleVariant::COleVariant(COleVariant&& src) noexcept {
    static_cast<VARIANT&>(*this) = static_cast<VARIANT&>(src);
    // The source must forget the pointer it gave away, or both destructors would free the same
    // block.
    VariantInit(&src);
}

// The type argument is not looked at: the result is VT_BSTR whatever is passed, and a null s gives
// an empty string.
COleVariant::COleVariant(const char* s, VARTYPE) {
    vt = VT_BSTR;
    bstrVal = SysAllocString(s);
}

COleVariant::COleVariant(const CString& s) {
    vt = VT_BSTR;
    bstrVal = SysAllocStringByteLen(s.c_str(), static_cast<UINT>(s.GetLength()));
}

COleVariant::COleVariant(BYTE v) {
    vt = VT_UI1;
    bVal = v;
}

COleVariant::COleVariant(int16_t v, VARTYPE type) {
    if (type == VT_BOOL) {
        vt = VT_BOOL;
        // Any nonzero value is stored as VARIANT_TRUE, which lets operator== compare two booleans
        // by their bits.
        boolVal = v ? VARIANT_TRUE : VARIANT_FALSE;
    } else {
        vt = VT_I2;
        iVal = v;
    }
}

// A type other than VT_BOOL or VT_ERROR is taken as VT_I4.
COleVariant::COleVariant(LONG v, VARTYPE type) {
    if (type == VT_BOOL) {
        vt = VT_BOOL;
        boolVal = v ? VARIANT_TRUE : VARIANT_FALSE;
    } else if (type == VT_ERROR) {
        vt = VT_ERROR;
        scode = v;
    } else {
        vt = VT_I4;
        lVal = v;
    }
}

COleVariant::COleVariant(float v) {
    vt = VT_R4;
    fltVal = v;
}

COleVariant::COleVariant(double v) {
    vt = VT_R8;
    dblVal = v;
}

COleVariant::COleVariant(const COleCurrency& v) {
    vt = VT_CY;
    cyVal = v.m_cur;
}

COleVariant::COleVariant(const COleDateTime& v) {
    vt = VT_DATE;
    date = v.m_dt;
}

COleVariant::COleVariant(std::span<const uint8_t> bytes) {
    vt = VT_ARRAY | VT_UI1;
    parray = new SAFEARRAY{std::vector<uint8_t>(bytes.begin(), bytes.end())};
}

COleVariant& COleVariant::operator=(const COleVariant& src) {
    VariantCopy(this, &src);
    return *this;
}

COleVariant& COleVariant::operator=(COleVariant&& src) noexcept {
    // Without this test a self-move would free the value and then take back the emptied variant.
    if (this != &src) {
        Clear();
        static_cast<VARIANT&>(*this) = static_cast<VARIANT&>(src);
        VariantInit(&src);
    }
    return *this;
}

COleVariant& COleVariant::operator=(const VARIANT& src) {
    VariantCopy(this, &src);
    return *this;
}

COleVariant& COleVariant::operator=(const char* s) {
    const auto len = static_cast<UINT>(s ? std::strlen(s) : 0);
    if (vt == VT_BSTR && bstrVal) {
        // A text in place of a text keeps its block, unless the new text is a part of the old.
        const auto at = reinterpret_cast<uintptr_t>(s), old = reinterpret_cast<uintptr_t>(bstrVal);
        // The closing NUL counts as part of the old text: with "abc" held, a pointer to offset 3
        // is still inside and takes the route below.
        if (at < old || at > old + SysStringByteLen(bstrVal)) {
            bstrVal = SysReAllocStringByteLen(bstrVal, s, len);
            return *this;
        }
    }
    // s may point into the text held now, so it is copied before Clear frees that text. An
    // allocation that throws also leaves the old value in place.
    BSTR b = SysAllocStringByteLen(s, len);
    Clear();
    vt = VT_BSTR;
    bstrVal = b;
    return *this;
}

COleVariant& COleVariant::operator=(LONG v) {
    // The tag is about to change, and a string or array held until now would be lost without this.
    Clear();
    vt = VT_I4;
    lVal = v;
    return *this;
}

COleVariant& COleVariant::operator=(double v) {
    Clear();
    vt = VT_R8;
    dblVal = v;
    return *this;
}

// Compares without converting: a VT_I2 of 5 differs from a VT_I4 of 5. Two nulls are equal, text
// is compared byte by byte with case, and a tag not listed equals nothing, itself included.
bool COleVariant::operator==(const VARIANT& o) const {
    if (vt != o.vt) return false;
    switch (vt) {
        case VT_EMPTY:
        case VT_NULL:
            return true;
        case VT_UI1:
            return bVal == o.bVal;
        case VT_I2:
            return iVal == o.iVal;
        case VT_I4:
            return lVal == o.lVal;
        case VT_ERROR:
            return scode == o.scode;
        case VT_R4:
            return fltVal == o.fltVal;
        case VT_R8:
            return dblVal == o.dblVal;
        case VT_DATE:
            return date == o.date;
        case VT_BOOL:
            return boolVal == o.boolVal;
        case VT_CY:
            return cyVal.int64 == o.cyVal.int64;
        case VT_BSTR:
            return SysStringByteLen(bstrVal) == SysStringByteLen(o.bstrVal) &&
                   std::memcmp(bstrVal, o.bstrVal, SysStringByteLen(bstrVal)) == 0;
        case VT_ARRAY | VT_UI1:
            return parray->bytes == o.parray->bytes;
        default:
            return false;
    }
}

void COleVariant::Clear() {
    VariantClear(this);
}

// With no src the variant converts itself. When it throws, the value held before is still there.
void COleVariant::ChangeType(VARTYPE type, const VARIANT* src) {
    HRESULT hr = VariantChangeType(this, src ? src : this, 0, type);
    if (hr != S_OK) throw COleException(hr);
}

CString COleVariant::GetString() const {
    if (vt != VT_BSTR) return CString();
    return CString(bstrVal, static_cast<int>(SysStringByteLen(bstrVal)));
}

// The span looks into this variant's own array, so it is valid until the variant is assigned,
// cleared, converted or destroyed.
std::span<const uint8_t> COleVariant::GetBytes() const {
    if (vt != (VT_ARRAY | VT_UI1)) return {};
    return parray->bytes;
}
