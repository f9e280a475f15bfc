#pragma once
// OLE variant with the tags the engine uses. Conversions follow fixed C-locale rules (see docs/variant.md).
#include <cstdint>
#include <span>
#include <vector>

#include "platform/base/cstring.h"
#include "platform/base/ole_currency.h"
#include "platform/base/ole_datetime.h"

enum VARENUM : VARTYPE {
    VT_EMPTY = 0,
    VT_NULL = 1,
    VT_I2 = 2,
    VT_I4 = 3,
    VT_R4 = 4,
    VT_R8 = 5,
    VT_CY = 6,
    VT_DATE = 7,
    VT_BSTR = 8,
    VT_ERROR = 10,
    VT_BOOL = 11,
    VT_UI1 = 17,
    VT_INT = 22,
    VT_ARRAY = 0x2000,
};
// A string placed in a variant as single-byte text; here every string is UTF-8, so it is VT_BSTR.
constexpr VARTYPE VT_BSTRT = VT_BSTR;

// A length-prefixed byte string owned by the variant that holds it.
using BSTR = char*;
BSTR SysAllocStringByteLen(const char* s, UINT len);
BSTR SysAllocString(const char* s);
// Gives s (null for none) the len bytes of text in place of its own, reusing its block where it can; text
// must not lie in s. Answers the string, which may have moved.
BSTR SysReAllocStringByteLen(BSTR s, const char* text, UINT len);
void SysFreeString(BSTR s);
UINT SysStringByteLen(BSTR s);

// Bytes of a VT_ARRAY | VT_UI1 value.
struct SAFEARRAY {
    std::vector<uint8_t> bytes;
};

struct tagVARIANT {
    VARTYPE vt = VT_EMPTY;
    union {
        BYTE bVal;
        int16_t iVal;
        LONG lVal;
        float fltVal;
        double dblVal;
        VARIANT_BOOL boolVal;
        DATE date;
        CY cyVal;
        BSTR bstrVal;
        HRESULT scode;
        SAFEARRAY* parray;
    };
    tagVARIANT() : cyVal() {}
};
using VARIANT = tagVARIANT;

void VariantInit(VARIANT* v);
HRESULT VariantClear(VARIANT* v);
HRESULT VariantCopy(VARIANT* dst, const VARIANT* src);
// Converts src into dst (which may be src). S_OK, DISP_E_TYPEMISMATCH or DISP_E_OVERFLOW; dst keeps its value
// on failure. flags are accepted for the engine's calls and change nothing: the rules are locale-free.
HRESULT VariantChangeType(VARIANT* dst, const VARIANT* src, uint16_t flags, VARTYPE vt);

class COleVariant : public tagVARIANT {
public:
    COleVariant() = default;
    COleVariant(const VARIANT& src);
    COleVariant(const COleVariant& src) : COleVariant(static_cast<const VARIANT&>(src)) {}
    COleVariant(COleVariant&& src) noexcept;
    COleVariant(const char* s, VARTYPE vt = VT_BSTR);
    COleVariant(const CString& s);
    COleVariant(BYTE v);
    // VT_I2 or VT_BOOL.
    COleVariant(int16_t v, VARTYPE vt = VT_I2);
    // VT_I4, VT_BOOL or VT_ERROR.
    COleVariant(LONG v, VARTYPE vt = VT_I4);
    // The engine's 32-bit long literals (1L); the value must fit in 32 bits.
    COleVariant(long v, VARTYPE vt = VT_I4) : COleVariant(static_cast<LONG>(v), vt) {}
    COleVariant(float v);
    COleVariant(double v);
    COleVariant(const COleCurrency& v);
    COleVariant(const COleDateTime& v);
    COleVariant(std::span<const uint8_t> bytes);
    ~COleVariant() { Clear(); }

    COleVariant& operator=(const COleVariant& src);
    COleVariant& operator=(COleVariant&& src) noexcept;
    COleVariant& operator=(const VARIANT& src);
    COleVariant& operator=(const char* s);
    COleVariant& operator=(const CString& s) { return *this = s.c_str(); }
    COleVariant& operator=(LONG v);
    COleVariant& operator=(double v);

    bool operator==(const VARIANT& o) const;
    bool operator!=(const VARIANT& o) const { return !(*this == o); }
    // Exact for two COleVariants, so that C++20's reversed candidates leave no ambiguity.
    bool operator==(const COleVariant& o) const { return *this == static_cast<const VARIANT&>(o); }
    bool operator!=(const COleVariant& o) const { return !(*this == o); }

    void Clear();
    // Changes the type in place (or from src); throws COleException when the value does not convert.
    void ChangeType(VARTYPE vt, const VARIANT* src = nullptr);
    void SetString(const char* s, VARTYPE vt = VT_BSTR) { *this = s; (void)vt; }

    // The text of a VT_BSTR value (empty for any other type).
    CString GetString() const;
    // The bytes of a VT_ARRAY | VT_UI1 value (empty for any other type).
    std::span<const uint8_t> GetBytes() const;
};

// Reads a whole text as a C-locale decimal number: optional blanks and sign, digits with an optional point and
// exponent, optional blanks. No hex, inf or nan. False when the text is not wholly a number.
bool VrParseDecimal(const char* text, double& out);
