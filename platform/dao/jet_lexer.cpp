#include "platform/dao/jet_lexer.h"

#include <cctype>

#include "platform/base/ole_datetime.h"
#include "platform/dao/dao_exception.h"

namespace {

bool NameStart(unsigned char c) { return std::isalpha(c) || c == '_' || c >= 0x80; }
bool NameChar(unsigned char c) { return std::isalnum(c) || c == '_' || c >= 0x80; }

[[noreturn]] void Bad(std::string_view sql, size_t at) {
    VrThrowDao(jet_err::kSyntaxExpression, CString(std::string(sql.substr(at, 40))));
}

}  // namespace

std::vector<JetToken> JetTokenize(std::string_view sql) {
    std::vector<JetToken> out;
    size_t i = 0, n = sql.size();
    while (i < n) {
        unsigned char c = static_cast<unsigned char>(sql[i]);
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            ++i;
            continue;
        }
        JetToken t{JetTokKind::Symbol, std::string(), JetValue(), i};
        if (c == '\'' || c == '"') {
            std::string s;
            size_t j = i + 1;
            for (;; ++j) {
                if (j >= n || sql[j] == '\0') Bad(sql, i);
                if (sql[j] == static_cast<char>(c)) {
                    if (j + 1 < n && sql[j + 1] == static_cast<char>(c)) {
                        s += static_cast<char>(c);
                        ++j;
                        continue;
                    }
                    break;
                }
                s += sql[j];
            }
            t.kind = JetTokKind::String;
            t.text = std::string(sql.substr(i, j + 1 - i));
            t.value = JetValue::FromText(std::move(s));
            i = j + 1;
        } else if (c == '[') {
            size_t j = sql.find(']', i + 1);
            if (j == std::string_view::npos || j == i + 1) Bad(sql, i);
            t.kind = JetTokKind::Bracket;
            t.text = std::string(sql.substr(i + 1, j - i - 1));
            i = j + 1;
        } else if (c == '#') {
            size_t j = sql.find('#', i + 1);
            if (j == std::string_view::npos) Bad(sql, i);
            std::string body(sql.substr(i + 1, j - i - 1));
            COleDateTime d;
            if (!d.ParseDateTime(body.c_str())) Bad(sql, i);
            t.kind = JetTokKind::Date;
            t.text = std::string(sql.substr(i, j + 1 - i));
            t.value = JetValue::FromDate(d.m_dt);
            i = j + 1;
        } else if (std::isdigit(c) || (c == '.' && i + 1 < n && std::isdigit(static_cast<unsigned char>(sql[i + 1])))) {
            size_t j = i;
            bool real = false;
            while (j < n && std::isdigit(static_cast<unsigned char>(sql[j]))) ++j;
            if (j < n && sql[j] == '.') {
                real = true;
                ++j;
                while (j < n && std::isdigit(static_cast<unsigned char>(sql[j]))) ++j;
            }
            if (j < n && (sql[j] == 'e' || sql[j] == 'E')) {
                size_t k = j + 1;
                if (k < n && (sql[k] == '+' || sql[k] == '-')) ++k;
                if (k < n && std::isdigit(static_cast<unsigned char>(sql[k]))) {
                    real = true;
                    j = k;
                    while (j < n && std::isdigit(static_cast<unsigned char>(sql[j]))) ++j;
                }
            }
            if (j < n && NameChar(static_cast<unsigned char>(sql[j]))) Bad(sql, i);
            t.kind = JetTokKind::Number;
            t.text = std::string(sql.substr(i, j - i));
            double d = 0;
            VrParseDecimal(t.text.c_str(), d);
            if (!real && t.text.size() <= 18)
                t.value = JetValue::FromInt(std::stoll(t.text));
            else
                t.value = JetValue::FromReal(d);
            i = j;
        } else if (NameStart(c)) {
            size_t j = i + 1;
            while (j < n && NameChar(static_cast<unsigned char>(sql[j]))) ++j;
            t.kind = JetTokKind::Name;
            t.text = std::string(sql.substr(i, j - i));
            i = j;
        } else {
            if ((c == '<' || c == '>') && i + 1 < n && (sql[i + 1] == '=' || (c == '<' && sql[i + 1] == '>'))) {
                t.text = std::string(sql.substr(i, 2));
                i += 2;
            } else if (std::string_view("=<>+-*/\\^&(),.;").find(static_cast<char>(c)) != std::string_view::npos) {
                t.text = std::string(1, static_cast<char>(c));
                ++i;
            } else {
                Bad(sql, i);
            }
        }
        out.push_back(std::move(t));
    }
    return out;
}

bool JetIsWord(const JetToken& t, const char* kw) {
    return t.kind == JetTokKind::Name && VrCompareNoCase(t.text, kw) == 0;
}

bool JetIsSymbol(const JetToken& t, const char* sym) { return t.kind == JetTokKind::Symbol && t.text == sym; }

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
