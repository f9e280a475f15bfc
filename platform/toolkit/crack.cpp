/*
 * Gives a string variant's text directly and converts the others through VariantChangeType, with
 * empty text on failure.
 */
#include "platform/toolkit/crack.h"

CString CVrCrack::strVARIANT(const COleVariant& value) {
    if (value.vt == VT_BSTR) return value.GetString();
    COleVariant text;
    if (VariantChangeType(&text, &value, 0, VT_BSTR) != S_OK) return CString();
    return text.GetString();
}
