#pragma once
// Text forms of engine values.
#include "platform/base/ole_variant.h"

class CVrCrack {
public:
    // The text of a variant by the variant conversion rules (docs/variant.md): numbers in the C locale,
    // booleans "-1"/"0", dates "yyyy-mm-dd[ hh:mm:ss]", currency with up to four decimals. Empty, Null,
    // byte arrays and values that do not convert give the empty text.
    static CString strVARIANT(const COleVariant& value);
};
