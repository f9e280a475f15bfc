#include "platform/dao/jet_lexer.h"

#include <charconv>
#include <cstdlib>

#include "platform/base/ole_datetime.h"
#include "platform/dao/dao_exception.h"

namespace {

bool Digit(unsigned char c) {
    return c >= '0' && c <= '9';
}
bool NameStart(unsigned char c) {
    return (c | 0x20) >= 'a' && (c | 0x20) <= 'z' ? true : c == '_' || c >= 0x80;
}
bool NameChar(unsigned char c) {
    return NameStart(c) || Digit(c);
}

[[noreturn]] void Bad(std::string_view sql, size_t at) {
    VrThrowDao(jet_err::kSyntaxExpression, CString(std::string(sql.substr(at, 40))));
}

}  // namespace

bool JetLexNext(std::string_view sql, size_t& i, JetToken& t) {
    size_t n = sql.size();
    while (i < n && (sql[i] == ' ' || sql[i] == '\t' || sql[i] == '\r' || sql[i] == '\n')) ++i;
    if (i >= n) return false;
    unsigned char c = static_cast<unsigned char>(sql[i]);
    t.kind = JetTokKind::Symbol;
    t.text.clear();
    t.value.kind = JetValue::Null;
    t.value.isDate = false;
    t.value.s.clear();
    t.pos = i;
    if (c == '\'' || c == '"') {
        std::string& s = t.value.s;
        s.clear();
        size_t j = i + 1;
        for (;;) {
            // Runs up to the next quote go in whole; a doubled quote stands for one.
            size_t run = j;
            while (run < n && sql[run] != static_cast<char>(c) && sql[run] != '\0') ++run;
            if (run >= n || sql[run] == '\0') Bad(sql, i);
            s.append(sql.data() + j, run - j);
            j = run;
            if (j + 1 < n && sql[j + 1] == static_cast<char>(c)) {
                s += static_cast<char>(c);
                j += 2;
                continue;
            }
            break;
        }
        t.kind = JetTokKind::String;  // the text is in value only
        t.value.kind = JetValue::Text;
        i = j + 1;
    } else if (c == '[') {
        size_t j = sql.find(']', i + 1);
        if (j == std::string_view::npos || j == i + 1) Bad(sql, i);
        t.kind = JetTokKind::Bracket;
        t.text.assign(sql.substr(i + 1, j - i - 1));
        i = j + 1;
    } else if (c == '#') {
        size_t j = sql.find('#', i + 1);
        if (j == std::string_view::npos) Bad(sql, i);
        std::string body(sql.substr(i + 1, j - i - 1));
        COleDateTime d;
        if (!d.ParseDateTime(body.c_str())) Bad(sql, i);
        t.kind = JetTokKind::Date;
        t.text.assign(sql.substr(i, j + 1 - i));
        t.value.kind = JetValue::Real;
        t.value.isDate = true;
        t.value.d = d.m_dt;
        i = j + 1;
    } else if (Digit(c) || (c == '.' && i + 1 < n && Digit(static_cast<unsigned char>(sql[i + 1])))) {
        size_t j = i;
        bool real = false;
        while (j < n && Digit(static_cast<unsigned char>(sql[j]))) ++j;
        if (j < n && sql[j] == '.') {
            real = true;
            ++j;
            while (j < n && Digit(static_cast<unsigned char>(sql[j]))) ++j;
        }
        if (j < n && (sql[j] == 'e' || sql[j] == 'E')) {
            size_t k = j + 1;
            if (k < n && (sql[k] == '+' || sql[k] == '-')) ++k;
            if (k < n && Digit(static_cast<unsigned char>(sql[k]))) {
                real = true;
                j = k;
                while (j < n && Digit(static_cast<unsigned char>(sql[j]))) ++j;
            }
        }
        if (j < n && NameChar(static_cast<unsigned char>(sql[j]))) Bad(sql, i);
        t.kind = JetTokKind::Number;
        t.text.assign(sql.substr(i, j - i));
        if (!real && t.text.size() <= 18) {
            int64_t v = 0;
            for (char ch : t.text) v = v * 10 + (ch - '0');
            t.value.kind = JetValue::Int;
            t.value.i = v;
        } else {
            t.value.kind = JetValue::Real;
            // from_chars rounds as strtod does and is far cheaper; strtod still decides out-of-range values.
            const char* b = t.text.data();
            auto [end, ec] = std::from_chars(b, b + t.text.size(), t.value.d);
            if (ec != std::errc() || end != b + t.text.size()) t.value.d = std::strtod(b, nullptr);
        }
        i = j;
    } else if (NameStart(c)) {
        size_t j = i + 1;
        while (j < n && NameChar(static_cast<unsigned char>(sql[j]))) ++j;
        t.kind = JetTokKind::Name;
        t.text.assign(sql.substr(i, j - i));
        i = j;
    } else {
        if ((c == '<' || c == '>') && i + 1 < n && (sql[i + 1] == '=' || (c == '<' && sql[i + 1] == '>'))) {
            t.text.assign(sql.substr(i, 2));
            i += 2;
        } else if (std::string_view("=<>+-*/\\^&(),.;").find(static_cast<char>(c)) !=
                   std::string_view::npos) {
            t.text.assign(1, static_cast<char>(c));
            ++i;
        } else {
            Bad(sql, i);
        }
    }
    return true;
}

std::vector<JetToken> JetTokenize(std::string_view sql) {
    std::vector<JetToken> out;
    out.reserve(sql.size() / 3 + 4);
    size_t i = 0;
    JetToken t{JetTokKind::Symbol, std::string(), JetValue(), 0};
    while (JetLexNext(sql, i, t)) out.push_back(std::move(t));
    return out;
}

bool JetIsWord(const JetToken& t, const char* kw) {
    return t.kind == JetTokKind::Name && VrCompareNoCase(t.text, kw) == 0;
}

bool JetIsSymbol(const JetToken& t, const char* sym) {
    return t.kind == JetTokKind::Symbol && t.text == sym;
}

std::string SqlQuoteName(std::string_view name) {
    std::string s = "\"";
    for (char c : name) {
        if (c == '"') s += '"';
        s += c;
    }
    return s + "\"";
}

std::string SqlQuoteText(std::string_view text) {
    std::string s = "'";
    for (char c : text) {
        if (c == '\'') s += '\'';
        s += c;
    }
    return s + "'";
}
