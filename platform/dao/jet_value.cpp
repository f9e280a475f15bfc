/*
 * Values pass through JetValue on every way in or out: variants and SQLite values are turned into
 * one, JetFit shapes it for a column, and it is then bound, returned from an SQL function or
 * turned back into a variant. JetFit leaves the kind that JetStorageClass names for the column's
 * type, which is what a STRICT table asks for. SQLite's classes hold no dates, currencies or
 * booleans, so the way back needs the Jet type beside the value. The functions share no state;
 * what cannot be converted on a write is thrown as a Jet error through VrThrowDao.
 */
#include "platform/dao/jet_value.h"

#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "platform/dao/dao_exception.h"
#include "platform/dao/dao_types.h"

namespace {

// Counts characters by skipping UTF-8 continuation bytes (10xxxxxx), so a two-byte letter counts
// once. The size of a Text column is checked with this, while Binary sizes are checked in bytes.
size_t Utf8Length(const std::string& s) {
    size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

bool EqualsNoCase(const std::string& a, const char* b) {
    return VrCompareNoCase(a, b) == 0;
}

// Reads a text as a number the way Jet converts text on a write.
bool TextToNumber(const std::string& s, double& out) {
    return VrParseDecimal(s.c_str(), out);
}

// The noreturn mark on this and Overflow lets value-returning callers such as NumberOf end in a
// call without a return after it.
[[noreturn]] void Mismatch() {
    VrThrowDao(jet_err::kTypeMismatch);
}
[[noreturn]] void Overflow() {
    VrThrowDao(jet_err::kOverflow);
}

// Gives any number, or text that stands for one, as a double. Text is tried as a decimal first and
// then as a yes/no word, where the true words give -1, the value a Yes/No field stores. Null and
// Blob are a type mismatch.
double NumberOf(const JetValue& v) {
    switch (v.kind) {
        case JetValue::Int:
            return static_cast<double>(v.i);
        case JetValue::Real:
            return v.d;
        case JetValue::Text: {
            double d;
            if (TextToNumber(v.s, d)) return d;
            if (EqualsNoCase(v.s, "true") || EqualsNoCase(v.s, "yes") || EqualsNoCase(v.s, "on")) return -1;
            if (EqualsNoCase(v.s, "false") || EqualsNoCase(v.s, "no") || EqualsNoCase(v.s, "off")) return 0;
            Mismatch();
        }
        default:
            Mismatch();
    }
}

// Leaves v as an Int within lo and hi, or throws. An Int is compared as it is, without a detour
// through double, which could not hold every 64-bit value exactly.
void FitInteger(JetValue& v, int64_t lo, int64_t hi) {
    if (v.kind == JetValue::Int) {
        if (v.i < lo || v.i > hi) Overflow();
        return;
    }
    double d = NumberOf(v);
    // A text that reads as an infinity or NaN is a type mismatch; a Real with such a value goes on
    // and fails the range test as an overflow.
    if (v.kind == JetValue::Text && !std::isfinite(d)) Mismatch();
    // Rounding comes before the range test: 2.5 gives 2 and 3.5 gives 4, while 255.5 becomes 256
    // and overflows a Byte.
    double r = std::nearbyint(d);  // ties to even, as Jet rounds
    // The test is written as a negated "in range" so that NaN, for which every comparison is
    // false, is refused before the cast to an integer.
    if (!(r >= static_cast<double>(lo) && r <= static_cast<double>(hi))) Overflow();
    v = JetValue::FromInt(static_cast<int64_t>(r));
}

// Accepts 36 characters in the 8-4-4-4-12 grouping, bare or in braces (38), with hex digits of
// either case.
bool IsGuidText(const std::string& s) {
    std::string t = s;
    if (t.size() == 38 && t.front() == '{' && t.back() == '}') t = t.substr(1, 36);
    if (t.size() != 36) return false;
    for (size_t i = 0; i < 36; ++i) {
        bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? t[i] != '-' : !std::isxdigit(static_cast<unsigned char>(t[i]))) return false;
    }
    return true;
}

// Brings both accepted spellings to one form, upper case in braces, so that equal GUIDs are equal
// as stored text. It expects a text that IsGuidText has passed, since it goes by the length alone.
std::string GuidForm(const std::string& s) {
    std::string t = s.size() == 38 ? s.substr(1, 36) : s;
    for (char& c : t) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return "{" + t + "}";
}

}  // namespace

std::string JetNumberText(double d) {
    // Whole numbers below 1e15 are written as plain digits. The magnitude test also keeps
    // infinities, which equal their own rounding, away from the integer cast.
    if (std::nearbyint(d) == d && std::fabs(d) < 1e15) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(d));
        return buf;
    }
    char buf[40];
    // Fifteen significant digits hide binary noise: 0.1 + 0.2 is written as 0.3. From 1e15 on,
    // whole numbers come here too, so 1e15 gives 1e+15.
    std::snprintf(buf, sizeof buf, "%.15g", d);
    return buf;
}

void JetFit(const JetFitSpec& spec, JetValue& v, short srcType) {
    if (v.kind == JetValue::Null) {
        // The order of these tests decides the outcome: a key column refuses Null first, and a
        // Yes/No column turns it into 0 before Required is looked at, so Required does not refuse
        // a Null there.
        if (spec.keyNotNull) VrThrowDao(jet_err::kIndexNull);
        if (spec.type == dbBoolean) {  // a Yes/No field holds no Null
            v = JetValue::FromInt(0);
            return;
        }
        if (spec.required) VrThrowDao(jet_err::kRequired, spec.name.c_str());
        return;
    }
    switch (spec.type) {
        case dbBoolean:
            if (v.kind == JetValue::Blob) Mismatch();
            v = JetValue::FromInt(NumberOf(v) != 0 ? -1 : 0);
            return;
        case dbByte:
            if (v.kind == JetValue::Blob) Mismatch();
            FitInteger(v, 0, 255);
            return;
        case dbInteger:
            if (v.kind == JetValue::Blob) Mismatch();
            FitInteger(v, -32768, 32767);
            return;
        case dbLong:
            if (v.kind == JetValue::Blob) Mismatch();
            FitInteger(v, INT32_MIN, INT32_MAX);
            return;
        case dbCurrency: {
            if (v.kind == JetValue::Blob) Mismatch();
            double d = NumberOf(v);
            // The bound keeps the amount times 10000 within 64 bits, which JetToVariant relies on
            // when it builds the scaled integer.
            if (!(std::fabs(d) <= 922337203685477.0)) Overflow();
            // Rounds to the four decimals a currency has: 1.23456 becomes 12345.6, then 12346, and
            // is stored as 1.2346.
            v = JetValue::FromReal(std::nearbyint(d * 10000.0) / 10000.0);
            return;
        }
        case dbSingle: {
            if (v.kind == JetValue::Blob) Mismatch();
            double d = NumberOf(v);
            if (!(std::fabs(d) <= FLT_MAX)) Overflow();
            // The trip through float drops the digits a Single cannot hold, so 0.1 is stored as
            // about 0.100000001.
            v = JetValue::FromReal(static_cast<double>(static_cast<float>(d)));
            return;
        }
        case dbDouble: {
            if (v.kind == JetValue::Blob) Mismatch();
            double d = NumberOf(v);
            if (!std::isfinite(d)) Overflow();
            v = JetValue::FromReal(d);
            return;
        }
        case dbDate: {
            double d = 0;
            if (v.kind == JetValue::Text) {
                // A text that reads as a number is taken as the date's serial value; only other
                // texts are parsed as a date.
                if (!TextToNumber(v.s, d)) {
                    COleDateTime t;
                    if (!t.ParseDateTime(v.s.c_str())) Mismatch();
                    d = t.m_dt;
                }
            } else if (v.kind == JetValue::Int) {
                d = static_cast<double>(v.i);
            } else if (v.kind == JetValue::Real) {
                d = v.d;
            } else {
                Mismatch();
            }
            if (!(d >= COleDateTime::kMinDate && d <= COleDateTime::kMaxDate)) Overflow();
            v = JetValue::FromDate(d);
            return;
        }
        case dbText:
        case dbMemo: {
            if (v.kind == JetValue::Int) {
                v = JetValue::FromText(std::to_string(v.i));
            } else if (v.kind == JetValue::Real) {
                // A value read back from SQLite has lost its date mark, so srcType is the other
                // way to learn that the number is a date. Without either it is written as a plain
                // number.
                v = JetValue::FromText((v.isDate || srcType == dbDate) ? COleDateTime(v.d).Format().str()
                                                                       : JetNumberText(v.d));
            } else if (v.kind == JetValue::Blob) {
                Mismatch();
            }
            // The length checks come after the conversion, so a number written into a text column
            // is measured by its digits.
            if (v.s.empty() && !spec.allowZeroLength) VrThrowDao(jet_err::kZeroLength, spec.name.c_str());
            if (spec.type == dbText && spec.size > 0 && Utf8Length(v.s) > static_cast<size_t>(spec.size))
                VrThrowDao(jet_err::kFieldTooSmall);
            return;
        }
        case dbBinary:
        case dbLongBinary:
            // Text is relabelled without touching its bytes, and the size below is then counted in
            // bytes.
            if (v.kind == JetValue::Text) v.kind = JetValue::Blob;
            if (v.kind != JetValue::Blob) Mismatch();
            if (spec.type == dbBinary && spec.size > 0 && v.s.size() > static_cast<size_t>(spec.size))
                VrThrowDao(jet_err::kFieldTooSmall);
            return;
        case dbGUID:
            if (v.kind != JetValue::Text || !IsGuidText(v.s)) Mismatch();
            v.s = GuidForm(v.s);
            return;
        default:
            Mismatch();
    }
}

// The range test relies on the numeric order of the DAO type constants, with dbGUID standing
// outside the run.
bool JetIsValidType(short type) {
    return (type >= dbBoolean && type <= dbMemo) || type == dbGUID;
}

long JetFieldSize(short type, long given) {
    switch (type) {
        case dbBoolean:
        case dbByte:
            return 1;
        case dbInteger:
            return 2;
        case dbLong:
        case dbSingle:
            return 4;
        case dbCurrency:
        case dbDouble:
        case dbDate:
            return 8;
        case dbGUID:
            return 16;
        case dbText:
            return given > 0 ? given : 50;
        case dbBinary:
            return given > 0 ? given : 255;
        default:
            // Memo and LongBinary have no fixed width and report 0, as does an unknown type.
            return 0;
    }
}

long JetFieldAttributes(short type, long given) {
    bool variable = type == dbText || type == dbMemo || type == dbBinary || type == dbLongBinary;
    long a = (variable ? dbVariableField : dbFixedField) | dbUpdatableField;
    // The auto-increment bit is kept for a Long only and dropped silently for other types.
    if (type == dbLong && (given & dbAutoIncrField)) a |= dbAutoIncrField;
    return a;
}

const char* JetStorageClass(short type) {
    switch (type) {
        case dbBoolean:
        case dbByte:
        case dbInteger:
        case dbLong:
            return "INTEGER";
        case dbCurrency:
        case dbSingle:
        case dbDouble:
        case dbDate:
            return "REAL";
        case dbBinary:
        case dbLongBinary:
            return "BLOB";
        // Text, Memo and GUID are all stored as text; an unknown type lands here too.
        default:
            return "TEXT";
    }
}

const char* JetTypeName(short type) {
    switch (type) {
        case dbBoolean:
            return "BIT";
        case dbByte:
            return "BYTE";
        case dbInteger:
            return "SHORT";
        case dbLong:
            return "LONG";
        case dbCurrency:
            return "CURRENCY";
        case dbSingle:
            return "SINGLE";
        case dbDouble:
            return "DOUBLE";
        case dbDate:
            return "DATETIME";
        case dbBinary:
            return "BINARY";
        case dbText:
            return "TEXT";
        case dbLongBinary:
            return "LONGBINARY";
        case dbMemo:
            return "MEMO";
        case dbGUID:
            return "GUID";
        default:
            return "";
    }
}

void JetBindValue(sqlite3_stmt* stmt, int index, const JetValue& v, bool copy) {
    // With SQLITE_STATIC, SQLite keeps a pointer into v.s, so v may be neither changed nor moved
    // while it is bound; a short text may lie inside the string object itself. SQLITE_TRANSIENT
    // makes SQLite take its own copy.
    auto how = copy ? SQLITE_TRANSIENT : SQLITE_STATIC;
    switch (v.kind) {
        case JetValue::Null:
            sqlite3_bind_null(stmt, index);
            break;
        case JetValue::Int:
            sqlite3_bind_int64(stmt, index, v.i);
            break;
        case JetValue::Real:
            sqlite3_bind_double(stmt, index, v.d);
            break;
        case JetValue::Text:
            sqlite3_bind_text(stmt, index, v.s.data(), static_cast<int>(v.s.size()), how);
            break;
        case JetValue::Blob:
            sqlite3_bind_blob(stmt, index, v.s.data(), static_cast<int>(v.s.size()), how);
            break;
    }
}

// Writes only the member that belongs to the new kind; i, d and s may still hold an earlier value,
// so readers must go by kind.
void JetReadValueInto(sqlite3_value* v, JetValue& x) {
    x.isDate = false;
    switch (sqlite3_value_type(v)) {
        case SQLITE_INTEGER:
            x.kind = JetValue::Int;
            x.i = sqlite3_value_int64(v);
            break;
        case SQLITE_FLOAT:
            x.kind = JetValue::Real;
            x.d = sqlite3_value_double(v);
            break;
        case SQLITE_TEXT:
            x.kind = JetValue::Text;
            x.s.assign(reinterpret_cast<const char*>(sqlite3_value_text(v)),
                       static_cast<size_t>(sqlite3_value_bytes(v)));
            break;
        case SQLITE_BLOB: {
            x.kind = JetValue::Blob;
            const void* p = sqlite3_value_blob(v);
            int n = sqlite3_value_bytes(v);
            // SQLite gives a null pointer for a zero-length blob; the bytes of the value read
            // before must then be cleared.
            if (p && n > 0)
                x.s.assign(static_cast<const char*>(p), static_cast<size_t>(n));
            else
                x.s.clear();
            break;
        }
        default:
            x.kind = JetValue::Null;
            break;
    }
}

JetValue JetReadValue(sqlite3_value* v) {
    JetValue x;
    JetReadValueInto(v, x);
    return x;
}

JetValue JetReadColumn(sqlite3_stmt* stmt, int column) {
    return JetReadValue(sqlite3_column_value(stmt, column));
}

void JetResultValue(sqlite3_context* ctx, const JetValue& v) {
    switch (v.kind) {
        case JetValue::Null:
            sqlite3_result_null(ctx);
            break;
        case JetValue::Int:
            sqlite3_result_int64(ctx, v.i);
            break;
        case JetValue::Real:
            sqlite3_result_double(ctx, v.d);
            break;
        case JetValue::Text:
            // Copied because SQLite uses the result after the function has returned, when v may be
            // gone.
            sqlite3_result_text(ctx, v.s.data(), static_cast<int>(v.s.size()), SQLITE_TRANSIENT);
            break;
        case JetValue::Blob:
            sqlite3_result_blob(ctx, v.s.data(), static_cast<int>(v.s.size()), SQLITE_TRANSIENT);
            break;
    }
}

// Each shortcut must give just what JetToVariant gives for the same value and type; the rest is
// handed to it.
void JetToVariantInto(const JetValue& v, short jetType, COleVariant& out) {
    // The common kinds go straight into out, without a variant made and copied for each value.
    switch (v.kind) {
        case JetValue::Text:
            out = v.s.c_str();
            return;
        case JetValue::Null:
            // Clear lets go of a text the variant held before the type is overwritten.
            out.Clear();
            out.vt = VT_NULL;
            return;
        case JetValue::Int:
            // A Long outside 32 bits takes no shortcut: 2147483648 goes on to JetToVariant and
            // comes out as a Double.
            if (jetType == dbLong && v.i >= INT32_MIN && v.i <= INT32_MAX) {
                out = static_cast<LONG>(v.i);
                return;
            }
            if (jetType == dbDouble) {
                out = static_cast<double>(v.i);
                return;
            }
            break;
        case JetValue::Real:
            if (jetType == dbDouble) {
                out = v.d;
                return;
            }
            break;
        default:
            break;
    }
    out = JetToVariant(v, jetType);
}

COleVariant JetToVariant(const JetValue& v, short jetType) {
    COleVariant out;
    if (v.kind == JetValue::Null) {
        out.vt = VT_NULL;
        return out;
    }
    double d = v.kind == JetValue::Int ? static_cast<double>(v.i) : v.d;
    bool numeric = v.kind == JetValue::Int || v.kind == JetValue::Real;
    // Text and Blob ignore the column type: 0 matches no case, so they go straight to the second
    // switch. So do numbers in a column whose type is unknown or not numeric.
    switch (numeric ? jetType : 0) {
        case dbBoolean:
            return COleVariant(static_cast<int16_t>(d != 0 ? -1 : 0), VT_BOOL);
        // A value the column's type cannot hold (a damaged file, a sum past the range) comes as a Double.
        case dbByte:
            // The open bounds admit all that truncates into the range: 255.9 gives 255 and -0.5
            // gives 0, while 300 stays a Double.
            if (d > -1 && d < 256) return COleVariant(static_cast<BYTE>(d));
            return COleVariant(d);
        case dbInteger:
            if (d > INT16_MIN - 1 && d < INT16_MAX + 1) return COleVariant(static_cast<int16_t>(d));
            return COleVariant(d);
        case dbLong:
            // Only an Int becomes a Long; a Real such as 2.5 in a Long column keeps its fraction
            // as a Double.
            if (v.kind == JetValue::Int && v.i >= INT32_MIN && v.i <= INT32_MAX)
                return COleVariant(static_cast<LONG>(v.i));
            return COleVariant(d);
        case dbCurrency: {
            if (!(std::fabs(d) <= 922337203685477.0)) return COleVariant(d);  // NaN too
            CY cy;
            cy.int64 = static_cast<int64_t>(std::nearbyint(d * 10000.0));
            return COleVariant(COleCurrency(cy));
        }
        case dbSingle:
            return COleVariant(static_cast<float>(d));
        case dbDouble:
            return COleVariant(d);
        case dbDate:
            return COleVariant(COleDateTime(d));
        default:
            break;
    }
    switch (v.kind) {
        case JetValue::Int:
            if (v.i >= INT32_MIN && v.i <= INT32_MAX) return COleVariant(static_cast<LONG>(v.i));
            return COleVariant(static_cast<double>(v.i));
        case JetValue::Real:
            // Without a column type that decides, the date mark alone tells a date from a plain
            // number.
            return v.isDate ? COleVariant(COleDateTime(v.d)) : COleVariant(v.d);
        case JetValue::Text:
            return COleVariant(v.s.c_str());
        default:
            return COleVariant(
                std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(v.s.data()), v.s.size()));
    }
}

// Any non-zero boolean becomes -1, and both empty and null variants become Null. A variant type
// not listed is a type mismatch.
JetValue JetFromVariant(const VARIANT& v) {
    switch (v.vt) {
        case VT_BOOL:
            return JetValue::FromInt(v.boolVal ? -1 : 0);
        case VT_UI1:
            return JetValue::FromInt(v.bVal);
        case VT_I2:
            return JetValue::FromInt(v.iVal);
        case VT_I4:
            return JetValue::FromInt(v.lVal);
        case VT_R4:
            return JetValue::FromReal(v.fltVal);
        case VT_R8:
            return JetValue::FromReal(v.dblVal);
        case VT_CY:
            return JetValue::FromReal(static_cast<double>(v.cyVal.int64) / 10000.0);
        case VT_DATE:
            return JetValue::FromDate(v.date);
        case VT_BSTR: {
            if (!v.bstrVal) return JetValue::FromText(std::string());
            // The length comes from the BSTR itself, so a zero byte within the text does not end
            // it.
            return JetValue::FromText(std::string(v.bstrVal, SysStringByteLen(v.bstrVal)));
        }
        case VT_ARRAY | VT_UI1: {
            JetValue x;
            x.kind = JetValue::Blob;
            if (v.parray) x.s.assign(v.parray->bytes.begin(), v.parray->bytes.end());
            return x;
        }
        case VT_NULL:
        case VT_EMPTY:
            return JetValue();
        default:
            VrThrowDao(jet_err::kTypeMismatch);
    }
}

// The result suits JetFit's srcType, where 0 means the source type is not known; null and empty
// variants give 0.
short JetTypeOfVariant(VARTYPE vt) {
    switch (vt) {
        case VT_BOOL:
            return dbBoolean;
        case VT_UI1:
            return dbByte;
        case VT_I2:
            return dbInteger;
        case VT_I4:
            return dbLong;
        case VT_CY:
            return dbCurrency;
        case VT_R4:
            return dbSingle;
        case VT_R8:
            return dbDouble;
        case VT_DATE:
            return dbDate;
        case VT_BSTR:
            return dbText;
        case VT_ARRAY | VT_UI1:
            return dbLongBinary;
        default:
            return 0;
    }
}
