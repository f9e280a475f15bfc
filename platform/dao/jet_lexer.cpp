/*
 * Cuts a Jet statement into tokens in one forward pass and decodes literals on the way, and also
 * writes texts and names back in quoted form. One routine does the reading: it takes the caller's
 * offset, picks a branch by the token's first character and leaves the offset just past the token.
 * The copying reader, the viewing reader and the whole-statement splitter all rest on it, so a
 * change to the token rules reaches all three. Text that forms no token ends in an exception.
 */
#include "platform/dao/jet_lexer.h"

#include <charconv>
#include <cstdlib>

#include "platform/base/ole_datetime.h"
#include "platform/dao/dao_exception.h"

namespace {

bool Digit(unsigned char c) {
    return c >= '0' && c <= '9';
}
// Setting bit 0x20 folds ASCII capitals onto small letters, so one range test serves both. Bytes
// from 0x80 up count as letters, which keeps multi-byte characters whole inside a name.
bool NameStart(unsigned char c) {
    return (c | 0x20) >= 'a' && (c | 0x20) <= 'z' ? true : c == '_' || c >= 0x80;
}
bool NameChar(unsigned char c) {
    return NameStart(c) || Digit(c);
}
// Quotes, '[' and '#' are absent because Lex branches on them earlier. A character missing here,
// such as '!', is refused.
bool SymbolChar(unsigned char c) {
    switch (c) {
        case '=':
        case '<':
        case '>':
        case '+':
        case '-':
        case '*':
        case '/':
        case '\\':
        case '^':
        case '&':
        case '(':
        case ')':
        case ',':
        case '.':
        case ';':
            return true;
        default:
            return false;
    }
}

// The error carries at most 40 bytes from the start of the offending token; at must lie within
// sql.
[[noreturn]] void Bad(std::string_view sql, size_t at) {
    VrThrowDao(jet_err::kSyntaxExpression, CString(std::string(sql.substr(at, 40))));
}

}  // namespace

namespace {

// The lexer itself; text views sql (empty for a quoted text, whose value is in value.s).
inline bool Lex(std::string_view sql, size_t& i, JetTokKind& kind, std::string_view& text, JetValue& value,
                size_t& pos) {
    size_t n = sql.size();
    while (i < n && (sql[i] == ' ' || sql[i] == '\t' || sql[i] == '\r' || sql[i] == '\n')) ++i;
    // At the end only i has moved; the caller's token still holds its previous content.
    if (i >= n) return false;
    unsigned char c = static_cast<unsigned char>(sql[i]);
    // Callers reuse one token for many calls, so leftovers of the last one are reset before a
    // branch fills it.
    kind = JetTokKind::Symbol;
    text = std::string_view();
    value.kind = JetValue::Null;
    value.isDate = false;
    value.s.clear();
    pos = i;
    // Both quote characters open a text, and only the same one closes it. 'it''s' is read as the
    // run it, a single quote for the doubled pair, then the run s.
    if (c == '\'' || c == '"') {
        std::string& s = value.s;
        s.clear();
        size_t j = i + 1;
        for (;;) {
            // Runs up to the next quote go in whole; a doubled quote stands for one.
            size_t run = j;
            while (run < n && sql[run] != static_cast<char>(c) && sql[run] != '\0') ++run;
            // A zero byte inside a text is refused just like a missing closing quote.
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
        kind = JetTokKind::String;  // the text is in value only
        value.kind = JetValue::Text;
        i = j + 1;
    } else if (c == '[') {
        // The first ']' ends the name, as there is no escape for it, and an empty [] is refused.
        size_t j = sql.find(']', i + 1);
        if (j == std::string_view::npos || j == i + 1) Bad(sql, i);
        kind = JetTokKind::Bracket;
        text = sql.substr(i + 1, j - i - 1);
        i = j + 1;
    } else if (c == '#') {
        size_t j = sql.find('#', i + 1);
        if (j == std::string_view::npos) Bad(sql, i);
        std::string body(sql.substr(i + 1, j - i - 1));
        COleDateTime d;
        if (!d.ParseDateTime(body.c_str())) Bad(sql, i);
        kind = JetTokKind::Date;
        // The text keeps both # signs, while the value is the date as a double, marked by isDate.
        text = sql.substr(i, j + 1 - i);
        value.kind = JetValue::Real;
        value.isDate = true;
        value.d = d.m_dt;
        // A dot starts a number only before a digit, so the dot in T.F stays a symbol.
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
            // k looks ahead, and the exponent is taken only once a digit is found. In 1e+ the
            // number stops before the e, and the check below then refuses it.
            size_t k = j + 1;
            if (k < n && (sql[k] == '+' || sql[k] == '-')) ++k;
            if (k < n && Digit(static_cast<unsigned char>(sql[k]))) {
                real = true;
                j = k;
                while (j < n && Digit(static_cast<unsigned char>(sql[j]))) ++j;
            }
        }
        // A number may not run straight into a name: 12abc is an error, not two tokens.
        if (j < n && NameChar(static_cast<unsigned char>(sql[j]))) Bad(sql, i);
        kind = JetTokKind::Number;
        text = sql.substr(i, j - i);
        // Eighteen digits always fit int64_t, whereas nineteen may not, so longer ones become
        // Real. A minus sign is a token of its own, so v is never negative.
        if (!real && text.size() <= 18) {
            int64_t v = 0;
            for (char ch : text) v = v * 10 + (ch - '0');
            value.kind = JetValue::Int;
            value.i = v;
        } else {
            value.kind = JetValue::Real;
            // from_chars rounds as strtod does and is far cheaper; strtod still decides out-of-range values.
            const char* b = text.data();
            auto [end, ec] = std::from_chars(b, b + text.size(), value.d);
            if (ec != std::errc() || end != b + text.size())
                value.d = std::strtod(std::string(text).c_str(), nullptr);
        }
        i = j;
    } else if (NameStart(c)) {
        size_t j = i + 1;
        while (j < n && NameChar(static_cast<unsigned char>(sql[j]))) ++j;
        kind = JetTokKind::Name;
        text = sql.substr(i, j - i);
        i = j;
    } else {
        // The pairs <=, >= and <> must be tried before single symbols, or they would split in two.
        if ((c == '<' || c == '>') && i + 1 < n && (sql[i + 1] == '=' || (c == '<' && sql[i + 1] == '>'))) {
            text = sql.substr(i, 2);
            i += 2;
        } else if (SymbolChar(c)) {
            text = sql.substr(i, 1);
            ++i;
        } else {
            Bad(sql, i);
        }
    }
    return true;
}

}  // namespace

bool JetLexNext(std::string_view sql, size_t& i, JetToken& t) {
    std::string_view text;
    if (!Lex(sql, i, t.kind, text, t.value, t.pos)) return false;
    t.text.assign(text);
    return true;
}

// t.text points into sql, so it is valid only as long as the statement's buffer.
bool JetLexView(std::string_view sql, size_t& i, JetTokenView& t) {
    return Lex(sql, i, t.kind, t.text, t.value, t.pos);
}

// The limit itself, 4194304 bytes, still passes. JetLexNext and JetLexView do not make this check.
void JetCheckStatementLength(std::string_view sql) {
    if (sql.size() > kJetMaxStatementBytes) VrThrowDao(jet_err::kTooComplex);
}

std::vector<JetToken> JetTokenize(std::string_view sql) {
    JetCheckStatementLength(sql);
    std::vector<JetToken> out;
    out.reserve(sql.size() / 3 + 4);
    size_t i = 0;
    // Reusing t after its strings were moved out works because each successful read assigns the
    // text and clears value.s.
    JetToken t{JetTokKind::Symbol, std::string(), JetValue(), 0};
    while (JetLexNext(sql, i, t)) out.push_back(std::move(t));
    return out;
}

// A bracketed [Select] is not a word, so reserved words can serve as names in brackets.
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

// Doubling the inner quote keeps it from ending the literal: O'Brien becomes 'O''Brien'.
std::string SqlQuoteText(std::string_view text) {
    std::string s = "'";
    for (char c : text) {
        if (c == '\'') s += '\'';
        s += c;
    }
    return s + "'";
}

CString JetQuoteText(const CString& text) {
    return CString(SqlQuoteText(text.str()));
}
CString JetQuoteName(const CString& name) {
    return CString(SqlQuoteName(name.str()));
}
// Nothing is escaped here: a ']' in the name would end it early when Lex reads it back.
CString JetBracket(const CString& name) {
    return "[" + name + "]";
}
