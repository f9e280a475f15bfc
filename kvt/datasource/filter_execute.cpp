// SQL filter predicates and statement execution on the attribute database.
#include <algorithm>
#include <string>
#include <string_view>

#include "kvt/datasource/kvt_datasource_plus.h"
#include "platform/engine/names.h"
#include "platform/toolkit/crack.h"
#include "platform/toolkit/error_msg.h"
#include "platform/toolkit/log_manage.h"

namespace {

constexpr const char* kDateFormat = "#%Y-%m-%d %H:%M:%S#";

bool IsQuotedType(short type) {
    return type == dbText || type == dbMemo || type == 18;
}

// The field as Jet writes a column: a name, or a table and a name joined by a period, each part bracketed
// ("Name", "[Name]", "t.Name", "[t].[Name]" give "[Name]" or "[t].[Name]"); empty when the text is anything
// else, so that no condition is built on a column the caller did not mean.
CString QualifiedName(const CString& field) {
    const std::string& s = field.str();
    std::string out;
    size_t i = 0;
    for (int parts = 1;; ++parts) {
        std::string_view part;
        if (i < s.size() && s[i] == '[') {
            size_t close = s.find(']', i + 1);
            if (close == std::string::npos) return CString();
            part = std::string_view(s).substr(i + 1, close - i - 1);
            i = close + 1;
        } else {
            size_t end = std::min(s.find('.', i), s.size());
            part = std::string_view(s).substr(i, end - i);
            i = end;
        }
        if (parts > 2 || !VrIsValidObjectName(part, kVrMaxFieldNameChars)) return CString();
        out += '[';
        out += part;
        out += ']';
        if (i == s.size()) return CString(out);
        if (s[i] != '.') return CString();
        out += '.';
        ++i;
    }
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
    const CString name = QualifiedName(field);
    if (name.IsEmpty()) {
        VrGetErrorMsgObj()->FormatMessage(13260, field);
        return CString();
    }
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
