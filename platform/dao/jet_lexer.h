#pragma once
// Tokens of a Jet SQL text: names, bracketed names, numbers, quoted texts, #dates# and symbols.
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/cstring.h"
#include "platform/dao/jet_value.h"

enum class JetTokKind { Name, Bracket, Number, String, Date, Symbol };

struct JetToken {
    JetTokKind kind;
    std::string text;  // the name, the symbol, or the literal as written
    JetValue value;    // literals only
    size_t pos = 0;    // byte offset in the statement
};

// The longest statement taken: what one statement may cost is bounded by its length, as every step from
// the text to SQLite's plan takes time in proportion to it. A longer one is refused with 3360.
constexpr size_t kJetMaxStatementBytes = size_t(4) << 20;
// Throws 3360 for a statement longer than kJetMaxStatementBytes.
void JetCheckStatementLength(std::string_view sql);

// Splits a statement into tokens; throws CDaoException 3075 on an unterminated quote, bracket or date, a date
// that does not read, or a character that Jet does not know.
std::vector<JetToken> JetTokenize(std::string_view sql);

// Reads the token that starts at or after i into t and moves i past it; false at the end of the text.
bool JetLexNext(std::string_view sql, size_t& i, JetToken& t);

// A token whose text views the statement (empty for a quoted text: its value is in value.s).
struct JetTokenView {
    JetTokKind kind = JetTokKind::Symbol;
    std::string_view text;
    JetValue value;
    size_t pos = 0;
};
// JetLexNext without the copy of the text.
bool JetLexView(std::string_view sql, size_t& i, JetTokenView& t);

// The token is the bare word kw (without case).
bool JetIsWord(const JetToken& t, const char* kw);
bool JetIsSymbol(const JetToken& t, const char* sym);
inline bool JetIsLiteral(const JetToken& t) {
    return t.kind == JetTokKind::Number || t.kind == JetTokKind::String || t.kind == JetTokKind::Date;
}
inline bool JetIsName(const JetToken& t) {
    return t.kind == JetTokKind::Name || t.kind == JetTokKind::Bracket;
}

// SQLite forms of a name and a text.
std::string SqlQuoteName(std::string_view name);
std::string SqlQuoteText(std::string_view text);
// Jet forms of a text and a name, the same as SQLite's, and of a bracketed name; names bracketed here passed
// the object-name rules, which exclude brackets.
CString JetQuoteText(const CString& text);
CString JetQuoteName(const CString& name);
CString JetBracket(const CString& name);
