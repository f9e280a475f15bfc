/*
 * Turns the tokens of a Jet SQL statement into SQLite text and a plan of the values to bind to it.
 * JetClassify strips a closing ';' and picks the kind, MaskState chooses the literals that become
 * parameters, and Translator emits atoms that InfixRewriter joins into the final text.
 * JetScanStatement makes the same choice straight from the text and builds a key without those
 * values, so statements differing only in them share a key. The plan names a literal by its
 * position among the bound ones, so mask, literals and plan must stem from the same tokens.
 * JetBindPlan finally applies sign and column fit.
 */
#include "platform/dao/jet_translate.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "platform/dao/dao_exception.h"
#include "platform/dao/dao_types.h"

namespace {

// Jet functions and the SQLite functions that compute them.
const std::unordered_map<std::string, const char*>& Functions() {
    // The keys are lower case and are looked up with JetKey text; a call to a function that has no
    // entry here is refused by EmitName. The jet_ names are not built into SQLite, so they must be
    // defined on the connection that prepares the translated text.
    static const std::unordered_map<std::string, const char*> m = {
        {"count", "count"},       {"sum", "sum"},           {"avg", "avg"},
        {"min", "min"},           {"max", "max"},           {"stdev", "jet_stdev"},
        {"stdevp", "jet_stdevp"}, {"var", "jet_var"},       {"varp", "jet_varp"},
        {"first", "jet_first"},   {"last", "jet_last"},     {"iif", "iif"},
        {"nz", "jet_nz"},         {"isnull", "jet_isnull"}, {"len", "jet_len"},
        {"left", "jet_left"},     {"right", "jet_right"},   {"mid", "jet_mid"},
        {"ucase", "upper"},       {"lcase", "lower"},       {"trim", "jet_trim"},
        {"ltrim", "jet_ltrim"},   {"rtrim", "jet_rtrim"},   {"instr", "jet_instr"},
        {"cstr", "jet_cstr"},     {"clng", "jet_clng"},     {"cint", "jet_cint"},
        {"cdbl", "jet_cdbl"},     {"csng", "jet_csng"},     {"cbool", "jet_cbool"},
        {"cdate", "jet_cdate"},   {"ccur", "jet_ccur"},     {"cbyte", "jet_cbyte"},
        {"val", "jet_val"},       {"str", "jet_str"},       {"now", "jet_now"},
        {"date", "jet_date"},     {"time", "jet_time"},     {"year", "jet_year"},
        {"month", "jet_month"},   {"day", "jet_day"},       {"hour", "jet_hour"},
        {"minute", "jet_minute"}, {"second", "jet_second"}, {"weekday", "jet_weekday"},
        {"abs", "abs"},           {"int", "jet_int"},       {"fix", "jet_fix"},
        {"sgn", "jet_sgn"},       {"sqr", "jet_sqr"},       {"round", "jet_round"},
        {"space", "jet_space"},
    };
    return m;
}

// Words passed to SQLite as keywords; any other bare word is a name.
bool IsKeyword(const std::string& k) {
    // A word in this list goes out unquoted, so adding one means that a column of that name can no
    // longer be written bare; it still works in brackets or after a table name.
    static const char* const kWords[] = {
        "select",   "from",    "where", "and",    "or",     "not",   "null",   "is",     "in",
        "like",     "between", "as",    "on",     "join",   "inner", "left",   "right",  "full",
        "outer",    "group",   "by",    "order",  "asc",    "desc",  "having", "union",  "all",
        "distinct", "insert",  "into",  "values", "update", "set",   "delete", "exists", "case",
        "when",     "then",    "else",  "end",    "cross",
    };
    for (const char* w : kWords)
        if (k == w) return true;
    return false;
}

// Atom kinds of the output, for the operator rewrite.
enum Ak : char { kValue = 'v', kFunc = 'f', kOp = 'o', kWord = 'k', kOpen = '(', kClose = ')', kOther = 'x' };

// The vectors run in parallel: kinds[i] tells InfixRewriter whether atoms[i] can be an operand, so
// both have to grow together through Add.
struct Out {
    std::vector<std::string> atoms;
    std::vector<char> kinds;
    void Add(std::string a, char k) {
        atoms.push_back(std::move(a));
        kinds.push_back(k);
    }
};

// The position may lie past the last token, when the statement stops too early; the error then
// carries an empty text.
[[noreturn]] void Syntax(long code, const std::vector<JetToken>& t, size_t at) {
    VrThrowDao(code, CString(at < t.size() ? t[at].text : std::string()));
}

// Rewrites "a <marker> b" into "fn ( a , b )" for Jet's operators that SQLite lacks, without moving an atom:
// each rewritten operation is noted as a group of atoms that later operations take as one operand, and the
// text is joined once, so that a long chain of operators costs time in proportion to its length.
class InfixRewriter {
public:
    // Keeps a reference to the atoms and sizes its tables by their present number, so the output
    // must be complete before this is built and must outlive it.
    explicit InfixRewriter(const Out& o)
        : m_o(o),
          m_match(o.atoms.size(), kNone),
          m_groupStart(o.atoms.size(), kNone),
          m_groupEnd(o.atoms.size(), kNone),
          m_prefix(o.atoms.size()),
          m_closes(o.atoms.size(), 0),
          m_comma(o.atoms.size(), 0) {
        std::vector<size_t> open;
        for (size_t i = 0; i < o.atoms.size(); ++i) {
            // Quoted names and inlined texts carry their quotes, so an atom that is exactly "(" or
            // ")" is a real bracket. One without a partner keeps kNone and is reported only if an
            // operand search runs into it.
            if (o.atoms[i] == "(") open.push_back(i);
            if (o.atoms[i] == ")" && !open.empty()) {
                m_match[i] = open.back();
                m_match[open.back()] = i;
                open.pop_back();
            }
        }
    }

    // With chain, the operands take in '*' and '/' around them, as Jet's '\' and Mod bind more loosely
    // than multiplication.
    void Rewrite(const char* marker, const char* fn, bool chain) {
        const std::vector<std::string>& a = m_o.atoms;
        for (size_t i = 0; i < a.size(); ++i) {
            if (a[i] != marker) continue;
            if (i == 0) VrThrowDao(jet_err::kSyntaxExpression);
            // A sign before the left operand is not part of it, so -2 ^ 2 becomes - jet_pow ( 2 ,
            // 2 ), which is -4. On the right, PrimaryEnd takes the signs in, as 2 ^ -1 needs them
            // inside the call.
            size_t ls = PrimaryStart(i - 1);
            while (chain && ls >= 2 && (a[ls - 1] == "*" || a[ls - 1] == "/")) ls = PrimaryStart(ls - 2);
            size_t re = PrimaryEnd(i + 1);
            while (chain && re + 2 < a.size() && (a[re + 1] == "*" || a[re + 1] == "/"))
                re = PrimaryEnd(re + 2);
            // The new group holds every group that starts or ends where it does.
            m_prefix[ls].push_back(fn);
            ++m_closes[re];
            m_comma[i] = 1;
            // Only the two outer ends of a group are marked, and the newest mark overwrites the
            // older one. Later passes start from the neighbours of an operator, so they land on an
            // end and jump over the whole group in one step.
            m_groupStart[re] = ls;
            m_groupEnd[ls] = re;
        }
    }

    std::string Join() const {
        std::string s;
        auto put = [&s](const char* text, size_t n) {
            if (!s.empty()) s += ' ';
            s.append(text, n);
        };
        for (size_t i = 0; i < m_o.atoms.size(); ++i) {
            // The function added last belongs to the outermost group, so it has to be written
            // first; hence the reverse order.
            for (auto f = m_prefix[i].rbegin(); f != m_prefix[i].rend(); ++f) {
                put(*f, std::strlen(*f));
                put("(", 1);
            }
            // The comma takes the operator's own place, so the operands and the '?' marks among
            // them keep their order in the text.
            if (m_comma[i])
                put(",", 1);
            else
                put(m_o.atoms[i].data(), m_o.atoms[i].size());
            for (int c = 0; c < m_closes[i]; ++c) put(")", 1);
        }
        return s;
    }

private:
    static constexpr size_t kNone = static_cast<size_t>(-1);

    // An unbalanced bracket has no partner; throwing here keeps kNone from being used as an index.
    size_t Partner(size_t i) const {
        if (m_match[i] == kNone) VrThrowDao(jet_err::kSyntaxExpression);
        return m_match[i];
    }

    // Start of the operand that ends at end (inclusive).
    size_t PrimaryStart(size_t end) const {
        // The group mark is tested first: its last atom may itself be a plain value or a ')', and
        // the tests below would then return only the tail of the operation.
        if (m_groupStart[end] != kNone) return m_groupStart[end];
        if (m_o.kinds[end] == kClose) {
            size_t s = Partner(end);
            // A call counts as one operand together with its name: for Len ( x ) ^ 2 the start is
            // the function atom, not the bracket.
            if (s > 0 && m_o.kinds[s - 1] == kFunc) --s;
            return s;
        }
        if (m_o.kinds[end] != kValue) VrThrowDao(jet_err::kSyntaxExpression);
        // Walks a dotted name back to its first part, so that for t . c the call opens before t
        // and not between the dot and c.
        size_t s = end;
        while (s >= 2 && m_o.atoms[s - 1] == "." && m_o.kinds[s - 2] == kValue) s -= 2;
        return s;
    }

    // End (inclusive) of the operand that starts at begin, with its unary signs.
    size_t PrimaryEnd(size_t begin) const {
        const std::vector<std::string>& a = m_o.atoms;
        while (begin < a.size() && (a[begin] == "-" || a[begin] == "+")) ++begin;
        // Catches an operator at the very end of the statement, as well as one followed by nothing
        // but signs.
        if (begin >= a.size()) VrThrowDao(jet_err::kSyntaxExpression);
        if (m_groupEnd[begin] != kNone) return m_groupEnd[begin];
        if (m_o.kinds[begin] == kOpen) return Partner(begin);
        // The operand runs to the bracket that closes the call, so everything between the
        // function's brackets is skipped without being looked at.
        if (m_o.kinds[begin] == kFunc) {
            if (begin + 1 >= a.size() || m_o.kinds[begin + 1] != kOpen)
                VrThrowDao(jet_err::kSyntaxExpression);
            return Partner(begin + 1);
        }
        if (m_o.kinds[begin] != kValue) VrThrowDao(jet_err::kSyntaxExpression);
        size_t e = begin;
        while (e + 2 < a.size() && a[e + 1] == "." && m_o.kinds[e + 2] == kValue) e += 2;
        return e;
    }

    const Out& m_o;
    std::vector<size_t> m_match;                     // the partner of each bracket
    std::vector<size_t> m_groupStart, m_groupEnd;    // the outermost group ending / starting at an atom
    std::vector<std::vector<const char*>> m_prefix;  // functions opening before an atom, innermost first
    std::vector<int> m_closes;                       // groups closing after an atom
    std::vector<char> m_comma;                       // an operator that became the comma of its call
};

// Used for literals that stay in the text, such as those of an ORDER BY. Their spelling therefore
// becomes part of the SQL.
std::string InlineLiteral(const JetToken& t) {
    if (t.kind == JetTokKind::String) return SqlQuoteText(t.value.s);
    if (t.value.kind == JetValue::Int) return std::to_string(t.value.i);
    char buf[40];
    // Seventeen significant digits are enough to read the same double back; 0.1 is written as
    // 0.10000000000000001.
    std::snprintf(buf, sizeof buf, "%.17g", t.value.d);
    return buf;
}

// Serves one statement: Run moves the plan out, and the atoms are not cleared. The tokens, mask
// and catalog are held by reference and must live until Run returns.
class Translator {
public:
    Translator(const std::vector<JetToken>& t, const std::vector<char>& mask, const JetCatalog& cat)
        : m_t(t), m_mask(mask), m_cat(cat) {
        // A mask of 0, 1, 0, 1 gives the ordinals -1, 0, -1, 1. The ordinals count in the same
        // order in which JetLiterals and JetScanStatement collect the values, which is what lets a
        // plan serve other literals.
        int n = 0;
        for (char c : mask) m_ordinal.push_back(c ? n++ : -1);
    }

    JetStatementPlan Run(JetStatementKind kind) {
        m_plan.kind = kind;
        // Sets the error code that the shared helpers raise for bad syntax, so it has to be chosen
        // before any of them runs.
        m_syntax = kind == JetStatementKind::Insert   ? jet_err::kSyntaxInsert
                   : kind == JetStatementKind::Update ? jet_err::kSyntaxUpdate
                                                      : jet_err::kSyntaxExpression;
        switch (kind) {
            case JetStatementKind::Select:
                Select(0, m_t.size(), true);
                break;
            case JetStatementKind::Insert:
                Insert();
                break;
            case JetStatementKind::Update:
                Update();
                break;
            case JetStatementKind::Delete:
                Delete();
                break;
            default:
                // Ddl ends here as well: JetClassify recognises it, but this class has no
                // translation for it.
                VrThrowDao(jet_err::kInvalidStatement);
        }
        InfixRewriter infix(m_out);
        infix.Rewrite("\x01pow", "jet_pow", false);
        infix.Rewrite("\x01idiv", "jet_idiv", true);
        infix.Rewrite("\x01mod", "jet_mod", true);
        m_plan.sql = infix.Join();
        return std::move(m_plan);
    }

private:
    // A hidden table gets the same error as one that does not exist. The reference points to what
    // the catalog returned, so it is good only while the catalog keeps it.
    const JetTable& TableAt(size_t i, long missing) {
        if (i >= m_t.size() || !JetIsName(m_t[i])) Syntax(m_syntax, m_t, i);
        const JetTable* tab = m_cat.Find(m_t[i].text);
        if (!tab || JetIsHiddenTable(m_t[i].text)) VrThrowDao(missing, CString(m_t[i].text));
        return *tab;
    }

    // A parameter bound from the literal at i (with a sign before it when negate).
    void AddParam(size_t i, bool negate, const JetFitSpec* spec) {
        // Parameters are pushed in the order in which their '?' marks are added, and JetBindPlan
        // relies on this when it binds entry p to position p + 1. Call this only for masked
        // literals, as the others have the ordinal -1.
        JetParamPlan p;
        p.token = m_ordinal[i];
        p.negate = negate;
        if (spec) {
            p.fit = true;
            p.spec = *spec;
        }
        m_plan.params.push_back(p);
        // Parameters are numbered by their order in the text: a numbered one ("?n") is looked up in a list
        // that grows with each, which makes a long In list quadratic.
        m_out.Add("?", kValue);
    }

    // Emits tokens [b, e) as an expression.
    void Emit(size_t b, size_t e) {
        for (size_t i = b; i < e; ++i) {
            const JetToken& t = m_t[i];
            switch (t.kind) {
                case JetTokKind::Number:
                case JetTokKind::String:
                case JetTokKind::Date:
                    if (m_mask[i]) {
                        AddParam(i, false, nullptr);
                        // Jet compares text without case even where no column lends its collation.
                        if (t.kind == JetTokKind::String) m_out.atoms.back() += " COLLATE NOCASE";
                    } else
                        m_out.Add(InlineLiteral(t), kValue);
                    break;
                // A bracketed token is taken as a name whatever it spells, so [select] or [date]
                // is neither a keyword nor a function.
                case JetTokKind::Bracket:
                    if (JetIsHiddenTable(t.text)) VrThrowDao(jet_err::kInputTableNotFound, CString(t.text));
                    m_out.Add(SqlQuoteName(t.text), kValue);
                    break;
                case JetTokKind::Name:
                    EmitName(i, e);
                    break;
                case JetTokKind::Symbol:
                    // '\' and '^' leave as markers that begin with a control byte, which no other
                    // atom does; Run turns them into calls once the whole statement is out.
                    if (t.text == "&")
                        m_out.Add("||", kOp);
                    else if (t.text == "\\")
                        m_out.Add("\x01idiv", kOp);
                    else if (t.text == "^")
                        m_out.Add("\x01pow", kOp);
                    else if (t.text == "(")
                        m_out.Add("(", kOpen);
                    else if (t.text == ")")
                        m_out.Add(")", kClose);
                    else if (t.text == "," || t.text == ".")
                        m_out.Add(t.text, kOther);
                    else if (t.text == ";")
                        Syntax(jet_err::kTextAfterEnd, m_t, i);
                    else
                        m_out.Add(t.text, kOp);
                    break;
            }
        }
    }

    void EmitName(size_t i, size_t e) {
        const JetToken& t = m_t[i];
        // The tests below depend on their order: qualified names are set apart first, then come
        // calls, words with a meaning of their own, and last plain names.
        std::string k = JetKey(t.text);
        // Next to a dot a word is part of a name even if it is reserved, so t.date and t.left stay
        // columns.
        bool qualified =
            (i > 0 && JetIsSymbol(m_t[i - 1], ".")) || (i + 1 < e && JetIsSymbol(m_t[i + 1], "."));
        bool call = i + 1 < e && JetIsSymbol(m_t[i + 1], "(");
        // Left( and Right( are Jet's functions; the words of LEFT JOIN are never followed by '('.
        if (!qualified && call && (!IsKeyword(k) || k == "left" || k == "right")) {
            auto f = Functions().find(k);
            // A keyword before a bracket, as in In ( or Exists (, does not get this far, so what
            // fails the lookup is an unknown function.
            if (f == Functions().end()) VrThrowDao(jet_err::kUndefinedFunction, CString(t.text));
            m_out.Add(f->second, kFunc);
            return;
        }
        if (!qualified) {
            // Jet's True is -1, not 1, so comparisons with stored Jet values need this number.
            if (k == "true") return m_out.Add("-1", kValue);
            if (k == "false") return m_out.Add("0", kValue);
            if (k == "mod") return m_out.Add("\x01mod", kOp);
            // SQLite has no such word, so it is dropped without an atom.
            if (k == "distinctrow") return;
            if (k == "null") return m_out.Add("NULL", kValue);
            if (IsKeyword(k)) return m_out.Add(k, kWord);
            // Select consumes the Top that follows the first SELECT itself. One met here stands
            // elsewhere, such as in a nested query, and is refused instead of being taken for a
            // column name.
            if (k == "top") Syntax(m_syntax, m_t, i);
        }
        if (JetIsHiddenTable(t.text)) VrThrowDao(jet_err::kInputTableNotFound, CString(t.text));
        m_out.Add(SqlQuoteName(t.text), kValue);
    }

    // SELECT over [b, e); top decides whether result types are recorded.
    void Select(size_t b, size_t e, bool top) {
        // Nothing but the leading words is handled here; FROM, WHERE and the rest pass through
        // Emit. SELECT TOP 5 a FROM t comes out as SELECT, the quoted a, FROM, the quoted t, LIMIT
        // 5.
        size_t i = b;
        if (i >= e || !JetIsWord(m_t[i], "select")) Syntax(m_syntax, m_t, i);
        m_out.Add("SELECT", kWord);
        ++i;
        if (i < e && (JetIsWord(m_t[i], "distinct") || JetIsWord(m_t[i], "distinctrow"))) {
            if (JetIsWord(m_t[i], "distinct")) m_out.Add("DISTINCT", kWord);
            ++i;
        }
        std::string limit;
        if (i < e && JetIsWord(m_t[i], "top")) {
            // The count must be a whole number written in the statement. MaskState leaves it
            // unbound, so it is part of the statement key and two different counts get two plans.
            if (i + 1 >= e || m_t[i + 1].kind != JetTokKind::Number || m_t[i + 1].value.kind != JetValue::Int)
                Syntax(m_syntax, m_t, i);
            if (i + 2 < e && JetIsWord(m_t[i + 2], "percent")) Syntax(m_syntax, m_t, i + 2);
            limit = std::to_string(m_t[i + 1].value.i);
            i += 2;
        }
        if (top) Hints(i, e);
        Emit(i, e);
        // The limit has to follow everything else, as SQLite takes it at the end of the statement
        // and Jet at the start.
        if (!limit.empty()) {
            m_out.Add("LIMIT", kWord);
            m_out.Add(limit, kValue);
        }
    }

    // Result types of the select list that starts at b.
    void Hints(size_t b, size_t e) {
        // The list is cut at commas outside brackets, up to the first FROM at that level. For a,
        // Round(b, 2) FROM t this gives two items, not three.
        std::vector<std::pair<size_t, size_t>> items;
        int depth = 0;
        size_t start = b, i = b;
        for (; i < e; ++i) {
            if (JetIsSymbol(m_t[i], "(")) ++depth;
            if (JetIsSymbol(m_t[i], ")")) --depth;
            if (depth != 0) continue;
            if (JetIsSymbol(m_t[i], ",")) {
                items.push_back({start, i});
                start = i + 1;
            }
            if (JetIsWord(m_t[i], "from")) break;
        }
        items.push_back({start, i});
        std::vector<const JetTable*> from;
        // A comma after FROM may also separate sort columns or arguments, so a name counts as a
        // table only if the catalog finds it.
        for (size_t k = i; k + 1 < e; ++k)
            if ((JetIsWord(m_t[k], "from") || JetIsWord(m_t[k], "join") || JetIsSymbol(m_t[k], ",")) &&
                JetIsName(m_t[k + 1]))
                if (const JetTable* t = m_cat.Find(m_t[k + 1].text)) from.push_back(t);
        std::vector<short> types;
        for (auto [s, f] : items) {
            // A star stands for an unknown number of columns, after which types could no longer be
            // matched by position, so no types are recorded at all. A '*' between two operands is
            // multiplication and does not count.
            for (size_t k = s; k < f; ++k)
                if (JetIsSymbol(m_t[k], "*") && (k == s || JetIsSymbol(m_t[k - 1], "."))) return;
            types.push_back(ItemType(s, f, from));
        }
        m_plan.resultTypes = std::move(types);
    }

    // The answer 0 means that no type is known. That is the result for expressions, and for
    // columns that none of the tables has.
    short ColumnType(size_t s, size_t f, const std::vector<const JetTable*>& from) {
        // c | t.c, the column's type
        std::string col, qual;
        if (f == s + 1 && JetIsName(m_t[s])) {
            col = m_t[s].text;
        } else if (f == s + 3 && JetIsName(m_t[s]) && JetIsSymbol(m_t[s + 1], ".") && JetIsName(m_t[s + 2])) {
            qual = m_t[s].text;
            col = m_t[s + 2].text;
        } else {
            return 0;
        }
        for (const JetTable* t : from) {
            // With a single table the qualifier is not compared, so that an alias works: in SELECT
            // x.a FROM t AS x the x matches no table name. With several tables it must match; an
            // unqualified column is taken from the first table that has it.
            if (!qual.empty() && VrCompareNoCase(t->name, qual) != 0 && from.size() > 1) continue;
            int fi = t->FindField(col);
            if (fi >= 0) return t->fields[static_cast<size_t>(fi)].type;
        }
        return 0;
    }

    short ItemType(size_t s, size_t f, const std::vector<const JetTable*>& from) {
        // Drop "AS alias" / trailing alias.
        for (size_t k = s; k < f; ++k)
            if (JetIsWord(m_t[k], "as")) f = k;
        if (f > s + 2 && m_t[s].kind == JetTokKind::Name && JetIsSymbol(m_t[s + 1], "(") &&
            JetIsSymbol(m_t[f - 1], ")")) {
            std::string fn = JetKey(m_t[s].text);
            if (fn == "count") return dbLong;
            if (fn == "avg" || fn == "stdev" || fn == "stdevp" || fn == "var" || fn == "varp")
                return dbDouble;
            if (fn == "now" || fn == "date" || fn == "cdate") return dbDate;
            // The argument lies between the brackets, from s + 2 up to f - 1, and has a type only
            // if it is a plain column. Count(*) has been answered above without it.
            short arg = ColumnType(s + 2, f - 1, from);
            if (fn == "min" || fn == "max" || fn == "first" || fn == "last") return arg;
            if (fn == "sum") {
                // A sum of any whole-number or Boolean column is reported as Long, wider than the
                // smaller of these columns; Currency keeps its type, and other known types become
                // Double.
                if (arg == dbBoolean || arg == dbByte || arg == dbInteger || arg == dbLong) return dbLong;
                if (arg == dbCurrency) return dbCurrency;
                return arg ? dbDouble : 0;
            }
            return 0;
        }
        return ColumnType(s, f, from);
    }

    // Emits the value expression [b, e) written to column c of tab, fitted to it.
    void EmitValue(size_t b, size_t e, const JetTable& tab, int c) {
        // Sets up one of two ways to fit a value. A lone literal is bound and fitted by
        // JetBindPlan, so the plan can be used again with another value; any other expression is
        // fitted by jet_fit while the statement runs.
        JetFitSpec spec = tab.FitSpec(c);
        if (static_cast<int>(c) == tab.RowidField() && tab.fields[static_cast<size_t>(c)].IsCounter())
            spec.keyNotNull = false;  // a Null counter takes the next number
        if (e == b + 1 && JetIsLiteral(m_t[b]) && m_mask[b]) return AddParam(b, false, &spec);
        // A negative number is two tokens, the sign and the literal. Folding them here lets -5
        // take the parameter path, with negate telling JetBindPlan to turn 5 into -5.
        if (e == b + 2 && JetIsSymbol(m_t[b], "-") && m_t[b + 1].kind == JetTokKind::Number && m_mask[b + 1])
            return AddParam(b + 1, true, &spec);
        if (e == b) Syntax(m_syntax, m_t, b);
        char head[64];
        // The flags are 1 for required, 2 for zero-length text allowed and 4 for a key that
        // refuses Null; a required key field without zero-length text gives 5. Insert writes the
        // same flags for its SELECT form, so the two must change together.
        std::snprintf(head, sizeof head, "%d , %ld , %d , ", spec.type, spec.size,
                      (spec.required ? 1 : 0) | (spec.allowZeroLength ? 2 : 0) | (spec.keyNotNull ? 4 : 0));
        m_out.Add("jet_fit", kFunc);
        m_out.Add("(", kOpen);
        Emit(b, e);
        m_out.Add(",", kOther);
        // Type, size, flags and name form a single atom of kind kOther, so the operator rewrite
        // cannot take any part of them as an operand.
        m_out.Add(std::string(head) + SqlQuoteText(spec.name), kOther);
        m_out.Add(")", kClose);
    }

    // Column named at i ("c", "[c]", "t.c"); returns its field index and moves i past it.
    int Column(size_t& i, size_t e, const JetTable& tab, long unknown) {
        // Of a qualified name only the last part is looked up. The index moves past the column
        // only on success, so on an error it still points at the token to report.
        if (i + 2 < e && JetIsName(m_t[i]) && JetIsSymbol(m_t[i + 1], ".") && JetIsName(m_t[i + 2])) i += 2;
        if (i >= e || !JetIsName(m_t[i])) Syntax(m_syntax, m_t, i);
        int f = tab.FindField(m_t[i].text);
        if (f < 0) VrThrowDao(unknown, CString(m_t[i].text));
        ++i;
        return f;
    }

    // End of the expression that starts at i: the next ',' at depth 0, or a word in stops, or e.
    size_t ExprEnd(size_t i, size_t e, std::initializer_list<const char*> stops) {
        int depth = 0;
        for (; i < e; ++i) {
            if (JetIsSymbol(m_t[i], "(")) ++depth;
            if (JetIsSymbol(m_t[i], ")")) {
                // A ')' that was not opened inside the expression ends it too; this is how the
                // last value of a VALUES list is found.
                if (depth == 0) return i;
                --depth;
            }
            // Commas and stop words count only outside brackets, so a WHERE in a bracketed
            // subquery does not end the value of a SET.
            if (depth) continue;
            if (JetIsSymbol(m_t[i], ",")) return i;
            for (const char* s : stops)
                if (JetIsWord(m_t[i], s)) return i;
        }
        return i;
    }

    void Update() {
        size_t e = m_t.size();
        const JetTable& tab = TableAt(1, jet_err::kInputTableNotFound);
        m_plan.table = tab.name;
        // SET must follow the table name directly, so an update over a join or with a table alias
        // is a syntax error.
        if (e < 3 || !JetIsWord(m_t[2], "set")) Syntax(m_syntax, m_t, 2);
        m_out.Add("UPDATE", kWord);
        m_out.Add(SqlQuoteName(tab.name), kValue);
        m_out.Add("SET", kWord);
        size_t i = 3;
        for (;;) {
            // Jet treats a name it does not know as a parameter without a value, hence this code
            // instead of one for a missing field.
            int c = Column(i, e, tab, jet_err::kTooFewParameters);
            if (i >= e || !JetIsSymbol(m_t[i], "=")) Syntax(m_syntax, m_t, i);
            m_out.Add(SqlQuoteName(tab.fields[static_cast<size_t>(c)].name), kValue);
            m_out.Add("=", kOp);
            size_t end = ExprEnd(i + 1, e, {"where"});
            EmitValue(i + 1, end, tab, c);
            i = end;
            if (i < e && JetIsSymbol(m_t[i], ",")) {
                m_out.Add(",", kOther);
                ++i;
                continue;
            }
            break;
        }
        // ExprEnd may also have stopped at a stray ')', so what follows the assignments is
        // checked. With no WHERE, i equals e and Emit adds nothing.
        if (i < e && !JetIsWord(m_t[i], "where")) Syntax(m_syntax, m_t, i);
        Emit(i, e);
    }

    void Delete() {
        size_t e = m_t.size(), i = 1;
        // Jet accepts DELETE * FROM t and DELETE t.* FROM t besides DELETE FROM t. SQLite knows
        // only the last, so the star and its qualifier are skipped.
        if (i < e && JetIsSymbol(m_t[i], "*"))
            ++i;
        else if (i + 2 < e && JetIsName(m_t[i]) && JetIsSymbol(m_t[i + 1], ".") &&
                 JetIsSymbol(m_t[i + 2], "*"))
            i += 3;
        if (i >= e || !JetIsWord(m_t[i], "from")) Syntax(m_syntax, m_t, i);
        const JetTable& tab = TableAt(i + 1, jet_err::kInputTableNotFound);
        m_plan.table = tab.name;
        m_out.Add("DELETE", kWord);
        m_out.Add("FROM", kWord);
        m_out.Add(SqlQuoteName(tab.name), kValue);
        i += 2;
        if (i < e && !JetIsWord(m_t[i], "where")) Syntax(m_syntax, m_t, i);
        Emit(i, e);
    }

    void Insert() {
        size_t e = m_t.size();
        // The length test also covers token 2, where the table name is read next.
        if (e < 3 || !JetIsWord(m_t[1], "into")) Syntax(m_syntax, m_t, 1);
        const JetTable& tab = TableAt(2, jet_err::kInputTableNotFound);
        m_plan.table = tab.name;
        size_t i = 3;
        std::vector<int> cols;
        if (i < e && JetIsSymbol(m_t[i], "(")) {
            ++i;
            for (;;) {
                int c = Column(i, e, tab, jet_err::kUnknownInsertField);
                // Naming a column twice is an error in Jet, so it is stopped here by field index,
                // which also catches spellings that lead to the same field.
                for (int k : cols)
                    if (k == c) VrThrowDao(jet_err::kFieldDefinedTwice);
                cols.push_back(c);
                if (i < e && JetIsSymbol(m_t[i], ",")) {
                    ++i;
                    continue;
                }
                if (i < e && JetIsSymbol(m_t[i], ")")) {
                    ++i;
                    break;
                }
                Syntax(m_syntax, m_t, i);
            }
        } else {
            // Without a column list the values go to all fields in table order, so their number
            // must equal the number of fields.
            for (size_t k = 0; k < tab.fields.size(); ++k) cols.push_back(static_cast<int>(k));
        }
        // Columns left out take their defaults; a required one without a default refuses the statement.
        int rowid = tab.RowidField();
        // A refusal is noted in the plan and not thrown, so translation goes on and a syntax error
        // further along is still raised. The loop stops at the first refused column; refuseText
        // has meaning only when refuseCode is set.
        for (size_t k = 0; k < tab.fields.size() && !m_plan.refuseCode; ++k) {
            bool listed = false;
            for (int c : cols) listed |= c == static_cast<int>(k);
            const JetField& f = tab.fields[k];
            if (listed || f.IsCounter() || !f.defaultValue.empty() || f.type == dbBoolean) continue;
            JetFitSpec spec = tab.FitSpec(static_cast<int>(k));
            // The key test comes before the required test, so a field that is both reports the
            // index error.
            if (spec.keyNotNull || static_cast<int>(k) == rowid)
                m_plan.refuseCode = jet_err::kIndexNull;
            else if (spec.required)
                m_plan.refuseCode = jet_err::kRequired;
            m_plan.refuseText = f.name;
        }
        std::string colList;
        for (size_t k = 0; k < cols.size(); ++k)
            colList += (k ? ", " : "") + SqlQuoteName(tab.fields[static_cast<size_t>(cols[k])].name);
        if (i < e && JetIsWord(m_t[i], "values")) {
            if (i + 1 >= e || !JetIsSymbol(m_t[i + 1], "(")) Syntax(m_syntax, m_t, i);
            // Table and column list travel as one atom, so their brackets stay out of the bracket
            // matching; the bracket of the values is an atom of its own.
            m_out.Add("INSERT INTO " + SqlQuoteName(tab.name) + " (" + colList + ") VALUES", kWord);
            m_out.Add("(", kOpen);
            i += 2;
            for (size_t k = 0;; ++k) {
                size_t end = ExprEnd(i, e, {});
                // Checked before cols[k] is read: with two columns and three values, k reaches 2
                // and the statement is refused. Too few values are noticed at the ')' below, where
                // k + 1 is still less than the number of columns.
                if (k >= cols.size()) VrThrowDao(jet_err::kValueCount);
                EmitValue(i, end, tab, cols[k]);
                i = end;
                if (i < e && JetIsSymbol(m_t[i], ",")) {
                    m_out.Add(",", kOther);
                    ++i;
                    continue;
                }
                if (i < e && JetIsSymbol(m_t[i], ")") && k + 1 == cols.size()) break;
                if (i < e && JetIsSymbol(m_t[i], ")")) VrThrowDao(jet_err::kValueCount);
                Syntax(m_syntax, m_t, i);
            }
            m_out.Add(")", kClose);
            if (i + 1 != e) Syntax(jet_err::kTextAfterEnd, m_t, i + 1);
            return;
        }
        if (i >= e || !JetIsWord(m_t[i], "select")) Syntax(m_syntax, m_t, i);
        // The rows of the SELECT are fitted column by column through a named subquery.
        std::string names;
        // The source columns are named c0, c1 and so on, so the outer SELECT can address them by
        // position even if they are expressions or share a name. SQLite itself refuses the
        // statement if the SELECT yields another number of columns.
        for (size_t k = 0; k < cols.size(); ++k)
            names += (k ? ", " : "") + std::string("c") + std::to_string(k);
        m_out.Add("WITH \"vr`src\" (" + names + ") AS", kWord);
        m_out.Add("(", kOpen);
        // No result types are recorded, as the rows go into the table and not to the caller.
        Select(i, e, false);
        m_out.Add(")", kClose);
        m_out.Add("INSERT INTO " + SqlQuoteName(tab.name) + " (" + colList + ") SELECT", kWord);
        for (size_t k = 0; k < cols.size(); ++k) {
            JetFitSpec spec = tab.FitSpec(cols[k]);
            // The same exception as in EmitValue: a Null for a counter that is the rowid must get
            // through, so that the next number is assigned.
            if (cols[k] == rowid && tab.fields[static_cast<size_t>(cols[k])].IsCounter())
                spec.keyNotNull = false;
            char head[96];
            std::snprintf(
                head, sizeof head, "jet_fit ( c%zu , %d , %ld , %d , ", k, spec.type, spec.size,
                (spec.required ? 1 : 0) | (spec.allowZeroLength ? 2 : 0) | (spec.keyNotNull ? 4 : 0));
            m_out.Add(std::string(k ? ", " : "") + head + SqlQuoteText(spec.name) + " )", kOther);
        }
        m_out.Add("FROM \"vr`src\"", kWord);
    }

    const std::vector<JetToken>& m_t;
    const std::vector<char>& m_mask;
    std::vector<int> m_ordinal;  // of each parameter literal among them
    const JetCatalog& m_cat;
    JetStatementPlan m_plan;
    Out m_out;
    long m_syntax = jet_err::kSyntaxExpression;
};

}  // namespace

// Changes the list by removing a closing ';', and anything after a ';' is an error, even a second
// one. The first token must be a bare word, so an empty statement or a bracketed first word is
// invalid.
JetStatementKind JetClassify(std::vector<JetToken>& t) {
    for (size_t i = 0; i < t.size(); ++i) {
        if (!JetIsSymbol(t[i], ";")) continue;
        if (i + 1 != t.size()) VrThrowDao(jet_err::kTextAfterEnd);
        t.pop_back();
        break;
    }
    if (t.empty() || t[0].kind != JetTokKind::Name) VrThrowDao(jet_err::kInvalidStatement);
    std::string k = JetKey(t[0].text);
    if (k == "select") return JetStatementKind::Select;
    if (k == "insert") return JetStatementKind::Insert;
    if (k == "update") return JetStatementKind::Update;
    if (k == "delete") return JetStatementKind::Delete;
    if (k == "create" || k == "alter" || k == "drop") return JetStatementKind::Ddl;
    VrThrowDao(jet_err::kInvalidStatement);
}

namespace {

// The bare word w (lower case) without case; the length goes first as most words differ in it.
bool IsWordOf(JetTokKind kind, std::string_view text, std::string_view w) {
    return kind == JetTokKind::Name && text.size() == w.size() && VrCompareNoCase(text, w) == 0;
}

bool IsLiteralKind(JetTokKind k) {
    return k == JetTokKind::Number || k == JetTokKind::String || k == JetTokKind::Date;
}

// Decides, token by token, which literals are bound as parameters.
struct MaskState {
    int depth = 0;
    int clauseDepth = -1;  // depth at which an ORDER BY or GROUP BY clause runs
    bool prevTop = false;
    bool prevOrderGroup = false;
    bool Feed(JetTokKind kind, std::string_view text) {
        if (kind == JetTokKind::Symbol && text.size() == 1) {
            if (text[0] == '(') ++depth;
            if (text[0] == ')') {
                // Tested before depth goes down, so the bracket that closes a subquery also ends
                // the clause running in it. Brackets opened within the clause are deeper and leave
                // it running: in ORDER BY Left(a, 3) the 3 stays text.
                if (depth == clauseDepth) clauseDepth = -1;
                --depth;
            }
        }
        bool isName = kind == JetTokKind::Name;
        if (isName) {
            if (prevOrderGroup && IsWordOf(kind, text, "by")) clauseDepth = depth;
            // HAVING and UNION end the clause only at its own depth; literals after them are bound
            // again.
            if (clauseDepth == depth && (IsWordOf(kind, text, "having") || IsWordOf(kind, text, "union")))
                clauseDepth = -1;
        }
        // Worked out before the two flags are updated, as they must still describe the previous
        // token here.
        bool masked = IsLiteralKind(kind) && clauseDepth < 0 && !prevTop;
        prevTop = isName && IsWordOf(kind, text, "top");
        prevOrderGroup = isName && (IsWordOf(kind, text, "order") || IsWordOf(kind, text, "group"));
        return masked;
    }
    bool Feed(const JetToken& t) { return Feed(t.kind, t.text); }
};

// Text of a token as it goes into a key: a quoted text by its value.
std::string_view KeyText(JetTokKind kind, std::string_view text, const JetValue& value) {
    return kind == JetTokKind::String ? std::string_view(value.s) : text;
}

// Writes one token of a key at d and returns the end; there must be room for its head and text.
char* KeyWrite(char* d, JetTokKind kind, std::string_view text, bool masked) {
    // Each token goes in as kind, length and text (a parameter with no text): a separator alone could be
    // spelled inside a bracketed name, so that one statement's key is another's.
    *d++ = static_cast<char>('0' + static_cast<int>(kind));
    // The largest length marks a parameter and keeps it apart from a token whose text is empty. A
    // masked literal takes 5 bytes whatever its value, while an unmasked one-letter name takes 6.
    uint32_t n = masked ? UINT32_MAX : static_cast<uint32_t>(text.size());
    // Copied bytewise, as the position in the key need not be aligned for a 32-bit number.
    std::memcpy(d, &n, sizeof n);
    d += sizeof n;
    if (!masked) {
        std::memcpy(d, text.data(), text.size());
        d += text.size();
    }
    return d;
}

constexpr size_t kKeyHead = 1 + sizeof(uint32_t);

void KeyAppend(std::string& key, const JetToken& t, bool masked) {
    std::string_view text = KeyText(t.kind, t.text, t.value);
    size_t at = key.size();
    // Makes room for the full text first and then cuts back to what was written, since a masked
    // token leaves its text out.
    key.resize(at + kKeyHead + text.size());
    key.resize(static_cast<size_t>(KeyWrite(key.data() + at, t.kind, text, masked) - key.data()));
}

}  // namespace

// Uses the same MaskState as JetScanStatement, so both pick the same literals from the same
// tokens; a rule added to only one of them would shift the ordinals in the plan.
std::vector<char> JetParamMask(const std::vector<JetToken>& t) {
    std::vector<char> mask(t.size(), 0);
    MaskState m;
    for (size_t i = 0; i < t.size(); ++i) mask[i] = m.Feed(t[i]);
    return mask;
}

// Goes through the same writer as JetScanStatement, so equal tokens give equal keys by either way.
std::string JetStatementKey(const std::vector<JetToken>& t, const std::vector<char>& mask) {
    std::string key;
    key.reserve(t.size() * 8);
    for (size_t i = 0; i < t.size(); ++i) KeyAppend(key, t[i], mask[i]);
    return key;
}

void JetScanStatement(std::string_view sql, std::string& key, std::vector<JetValue>& literals) {
    JetCheckStatementLength(sql);
    // Every token takes at least one byte of the text and puts its head and at most that many bytes of text
    // into the key, so this room is never outgrown.
    key.resize(sql.size() * (kKeyHead + 1));
    char* d = key.data();
    size_t count = 0;
    MaskState m;
    JetTokenView t;
    size_t i = 0;
    while (JetLexView(sql, i, t)) {
        bool masked = m.Feed(t.kind, t.text);
        d = KeyWrite(d, t.kind, KeyText(t.kind, t.text, t.value), masked);
        if (!masked) continue;
        // The slots of the last statement are kept, so their texts' storage serves again.
        if (count < literals.size())
            std::swap(literals[count], t.value);
        else
            literals.push_back(std::move(t.value));
        ++count;
    }
    // Cuts off the unused room, and the next line drops the values left over from a longer earlier
    // statement.
    key.resize(static_cast<size_t>(d - key.data()));
    literals.resize(count);
}

// The position of a value in the result is the ordinal that Translator gives to the same token.
std::vector<JetValue> JetLiterals(const std::vector<JetToken>& tokens, const std::vector<char>& mask) {
    std::vector<JetValue> out;
    for (size_t i = 0; i < tokens.size(); ++i)
        if (mask[i]) out.push_back(tokens[i].value);
    return out;
}

JetStatementPlan JetTranslate(const std::vector<JetToken>& tokens, const std::vector<char>& mask,
                              JetStatementKind kind, const JetCatalog& catalog) {
    return Translator(tokens, mask, catalog).Run(kind);
}

void JetBindPlan(sqlite3_stmt* stmt, const JetStatementPlan& plan, const std::vector<JetValue>& literals,
                 std::vector<JetValue>& bound) {
    bound.resize(plan.params.size());
    for (size_t p = 0; p < plan.params.size(); ++p) {
        const JetParamPlan& pp = plan.params[p];
        JetValue& v = bound[p];
        // Works on a copy, so the caller's literals stay as written. With fewer literals than the
        // plan refers to, at() throws instead of reading past the end.
        v = literals.at(static_cast<size_t>(pp.token));
        // The sign goes on before the fit, so that JetFit judges the value that will be stored:
        // for -5 it sees -5, not 5.
        if (pp.negate) {
            if (v.kind == JetValue::Int)
                v.i = -v.i;
            else
                v.d = -v.d;
        }
        if (pp.fit) JetFit(pp.spec, v);
        // SQLite counts parameters from 1, hence p + 1.
        JetBindValue(stmt, static_cast<int>(p + 1), v, false);
    }
}
