// SQL filter predicates and statement execution on the attribute database.
#include "kvt/datasource/kvt_datasource_plus.h"
#include "platform/toolkit/crack.h"
#include "platform/toolkit/log_manage.h"

namespace {

constexpr const char* kDateFormat = "#%Y-%m-%d %H:%M:%S#";

bool IsQuotedType(short type) {
    return type == dbText || type == dbMemo || type == 18;
}

// The field as a bracketed Jet name; empty when the name cannot be one. A name the caller already
// bracketed is kept.
CString BracketName(const CString& field) {
    CString name = field;
    if (name.GetLength() >= 2 && name[0] == '[' && name[name.GetLength() - 1] == ']')
        name = name.Mid(1, name.GetLength() - 2);
    if (name.IsEmpty() || name.FindOneOf("[]") >= 0) return CString();
    return "[" + name + "]";
}

// The text of a value that goes into the statement; false when it cannot go in safely.
bool ValueText(const CString& text, bool quoted, CString& out) {
    if (quoted) {
        out = text;
        out.Replace("'", "''");
        return true;
    }
    // Unquoted, only a number can stand: not a text that is none, nor a NaN, an infinity or a date.
    double number = 0;
    if (text.IsEmpty() || !VrParseDecimal(text, number)) return false;
    out = text;
    out.Trim();
    return true;
}

}  // namespace

CString CKvtDataSourcePlus::BuildFilter(const CString& field, short type, int op, const COleVariant& value1,
                                        const COleVariant& value2) {
    const CString name = BracketName(field);
    if (name.IsEmpty()) return CString();
    CString result;
    if (op == 8 || op == 9) {
        if (value1.vt != VT_EMPTY && value1.vt != VT_NULL) return CString();
        result.Format(op == 8 ? " (%s IS NULL) " : " (%s IS NOT NULL) ", name.c_str());
        return result;
    }
    if (op < 1 || op > 10) return CString();
    const bool quoted = IsQuotedType(type);
    if (op == 10 && !quoted) return CString();

    CString text1, text2;
    bool second = true;
    if (value1.vt == VT_DATE) {
        text1 = COleDateTime(value1.date).Format(kDateFormat);
        COleVariant date;
        if (value2.vt == VT_DATE) {
            text2 = COleDateTime(value2.date).Format(kDateFormat);
        } else if (VariantChangeType(&date, &value2, 0, VT_DATE) == S_OK) {
            text2 = COleDateTime(date.date).Format(kDateFormat);
        } else {
            second = false;
        }
    } else {
        text1 = CVrCrack::strVARIANT(value1);
        text2 = CVrCrack::strVARIANT(value2);
    }

    // A date literal is complete as it stands; every other value must read as what the type expects.
    CString v1, v2;
    if (value1.vt == VT_DATE && !quoted) {
        v1 = text1;
        v2 = text2;
        if (v1.IsEmpty() || (op == 7 && v2.IsEmpty())) return CString();
    } else {
        if (!ValueText(text1, quoted, v1)) return CString();
        if (op == 7 && !ValueText(text2, quoted, v2)) return CString();
    }
    if (op == 7 && !second) return CString();

    static const char* const kQuoted[] = {"",
                                          " (%s='%s') ",
                                          " (%s<>'%s') ",
                                          " (%s>'%s') ",
                                          " (%s<'%s') ",
                                          " (%s>='%s') ",
                                          " (%s<='%s') ",
                                          " (%s BETWEEN '%s' and '%s') ",
                                          "",
                                          "",
                                          " (%s like '%s') "};
    static const char* const kPlain[] = {"",          " (%s=%s) ",  " (%s<>%s) ", " (%s>%s) ",
                                         " (%s<%s) ", " (%s>=%s) ", " (%s<=%s) ", " (%s BETWEEN %s and %s) "};
    const char* pattern = quoted ? kQuoted[op] : kPlain[op];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
    result.Format(pattern, name.c_str(), v1.c_str(), v2.c_str());
#pragma GCC diagnostic pop
    return result;
}

int CKvtDataSourcePlus::ExecuteStatement(const CString& sql) {
    if (sql.IsEmpty() || !IsOpen()) return 0;
    try {
        m_Database.Execute(sql, dbFailOnError);
    } catch (const CDaoException& e) {
        char message[256] = {0};
        e.GetErrorMessage(message, sizeof message);
        VrGetLogManageObj()->StoreItem(message, 4);
        return 0;
    }
    return 1;
}

void CKvtDataSourcePlus::Execute(const CString& sql) {
    ExecuteStatement(sql);
}
