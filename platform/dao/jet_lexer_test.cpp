#include "platform/dao/jet_lexer.h"

#include <gtest/gtest.h>

namespace {

// A quoted text, and a quoted or bracketed name, read back by the lexer as one token with the text given.
TEST(JetQuote, TextWithQuotesReadsBackAsOneString) {
    const CString text = "O'Brien's \"field\"";
    const std::vector<JetToken> t = JetTokenize(JetQuoteText(text).str() + " x");
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0].kind, JetTokKind::String);
    EXPECT_EQ(t[0].value.s, text.str());
}

TEST(JetQuote, BracketedNameReadsBackAsOneName) {
    const std::vector<JetToken> t = JetTokenize("SELECT " + JetBracket("Land use").str() + " FROM x");
    ASSERT_EQ(t.size(), 4u);
    EXPECT_EQ(t[1].kind, JetTokKind::Bracket);
    EXPECT_EQ(t[1].text, "Land use");
}

TEST(JetQuote, NameDoublesItsDoubleQuotes) {
    EXPECT_EQ(JetQuoteName("a\"b").str(), "\"a\"\"b\"");
    EXPECT_EQ(JetQuoteText("").str(), "''");
}

}  // namespace
