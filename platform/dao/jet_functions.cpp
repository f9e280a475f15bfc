/*
 * Gives a SQLite connection the functions and aggregates that Jet expressions rely on.
 * JetRegisterFunctions binds the names, and statements using them can be prepared only after it
 * has run on that connection. A typical scalar function answers Null for a Null argument,
 * computes, and reports bad input through JetResultError. Exceptions from JetFit are caught inside
 * the callbacks, because they must not unwind through SQLite's C code. The aggregates keep their
 * state in memory that SQLite holds for one group between the step and final calls.
 */
#include "platform/dao/jet_functions.h"

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "platform/base/ole_datetime.h"
#include "platform/dao/dao_exception.h"
#include "platform/dao/dao_types.h"
#include "platform/dao/jet_error.h"
#include "platform/dao/jet_value.h"

namespace {

// One UTF-8 character at p (advances p).
unsigned Next(const char*& p) {
    // The caller must not stand on the closing zero, because this step would pass it.
    unsigned char c = static_cast<unsigned char>(*p++);
    if (c < 0x80) return c;
    int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    // The mask drops the length bits of the lead byte. For C3 A9 extra is 1, the mask 1F leaves 3,
    // and the next byte gives 3 * 64 + 41 = E9. The loop stops at a byte that does not continue
    // the character, so a cut-off sequence does not run past the closing zero.
    unsigned cp = c & (0x3F >> extra);
    for (int i = 0; i < extra && (static_cast<unsigned char>(*p) & 0xC0) == 0x80; ++i)
        cp = (cp << 6) | (static_cast<unsigned char>(*p++) & 0x3F);
    return cp;
}

// Only ASCII letters are folded; an accented capital and its small letter stay different.
unsigned Fold(unsigned c) {
    return c < 0x80 ? static_cast<unsigned>(std::tolower(static_cast<int>(c))) : c;
}

// One pattern element at p (a character, ?, # or a [set]) against the character at s; moves both past it.
bool MatchOne(const char*& p, const char*& s) {
    // Neither pointer may be at its end here. After a failed match both may have moved, which is
    // why Like hands in copies.
    unsigned sc = Next(s);
    if (*p == '?') {
        ++p;
        return true;
    }
    if (*p == '#') {
        ++p;
        return sc <= 0x7F && std::isdigit(static_cast<int>(sc));
    }
    if (*p == '[') {
        const char* q = p + 1;
        bool negate = *q == '!';
        if (negate) ++q;
        bool hit = false;
        bool first = true;
        // A bracket right after the opening (or after the !) counts as a member, so []a] matches ]
        // or a.
        while (*q && (*q != ']' || first)) {
            first = false;
            unsigned lo = Fold(Next(q));
            unsigned hi = lo;
            // A dash makes a range only between two characters; in [a-] it is an ordinary member.
            if (*q == '-' && q[1] && q[1] != ']') {
                ++q;
                hi = Fold(Next(q));
            }
            unsigned f = Fold(sc);
            // Both ends and the text are folded, so [A-Z] also takes small letters. A reversed
            // range such as [z-a] matches nothing.
            if (f >= lo && f <= hi) hit = true;
        }
        if (*q != ']') return false;  // an unclosed set matches nothing
        p = q + 1;
        return hit != negate;
    }
    return Fold(Next(p)) == Fold(sc);
}

// Every element but '*' takes exactly one character, so going back to the last '*' alone is enough: the
// match takes time in proportion to pattern times text, never exponential in the number of '*'.
bool Like(const char* p, const char* s) {
    // starP is the pattern after the last star and starS the text from which that rest was last
    // tried. For a*bc against abbc, the rest bc first fails at the second b; starS moves on by one
    // character and the second try succeeds.
    const char* starP = nullptr;
    const char* starS = nullptr;
    for (;;) {
        if (*p == '*') {
            while (*p == '*') ++p;
            // A star at the end takes whatever text is left.
            if (!*p) return true;
            starP = p;
            starS = s;
            continue;
        }
        if (*s && *p) {
            const char* p2 = p;
            const char* s2 = s;
            if (MatchOne(p2, s2)) {
                p = p2;
                s = s2;
                continue;
            }
        } else if (!*s && !*p) {
            return true;
        }
        // With no star to return to, or no text left for it to take, there is nothing more to try.
        if (!starP || !*starS) return false;
        // Lets the star swallow one more whole character, not one byte.
        Next(starS);
        p = starP;
        s = starS;
    }
}

void Fail(sqlite3_context* ctx, const CDaoException& e) {
    JetResultError(ctx, e.GetErrorCode(), e.GetMessageText().str());
}

// What Jet's expression service answers for a number that its result type cannot hold.
void Overflow(sqlite3_context* ctx) {
    JetResultError(ctx, 6, "Overflow");
}

// A conversion inside an expression overflows as an expression does, not as a field write.
void FailConversion(sqlite3_context* ctx, const CDaoException& e) {
    if (e.GetErrorCode() == jet_err::kOverflow) return Overflow(ctx);
    Fail(ctx, e);
}

JetValue Arg(sqlite3_value** argv, int i) {
    return JetReadValue(argv[i]);
}

bool ArgNull(sqlite3_value** argv, int i) {
    return sqlite3_value_type(argv[i]) == SQLITE_NULL;
}

// Like a column, the text is read before its length, and NULL gives an empty string.
std::string ArgText(sqlite3_value** argv, int i) {
    const unsigned char* t = sqlite3_value_text(argv[i]);
    return t ? std::string(reinterpret_cast<const char*>(t),
                           static_cast<size_t>(sqlite3_value_bytes(argv[i])))
             : std::string();
}

// SQLite evaluates X LIKE Y as like(Y, X), so the pattern is the first argument.
void LikeFn(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (ArgNull(argv, 0) || ArgNull(argv, 1)) return sqlite3_result_null(ctx);
    sqlite3_result_int(ctx, JetLike(ArgText(argv, 0).c_str(), ArgText(argv, 1).c_str()) ? 1 : 0);
}

// The arguments are value, type, size, flags and field name. The flags add up: 1 required, 2 zero
// length allowed, 4 key field, so 5 is a required key field.
void FitFn(sqlite3_context* ctx, int, sqlite3_value** argv) {
    JetFitSpec spec;
    spec.type = static_cast<short>(sqlite3_value_int(argv[1]));
    spec.size = sqlite3_value_int(argv[2]);
    int flags = sqlite3_value_int(argv[3]);
    spec.required = flags & 1;
    spec.allowZeroLength = flags & 2;
    spec.keyNotNull = flags & 4;
    spec.name = ArgText(argv, 4);
    JetValue v = Arg(argv, 0);
    try {
        JetFit(spec, v);
        JetResultValue(ctx, v);
    } catch (const CDaoException& e) {
        Fail(ctx, e);
    }
}

// Conversion functions: CLng, CStr, ... fit their argument to one Jet type.
template <short Type>
void ConvertFn(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (ArgNull(argv, 0)) {
        // Jet refuses a Null in a conversion.
        return JetResultError(ctx, 94, "Invalid use of Null");
    }
    // Only the type is set; the other rules keep the defaults of JetFitSpec.
    JetFitSpec spec;
    spec.type = Type;
    JetValue v = Arg(argv, 0);
    try {
        JetFit(spec, v);
        JetResultValue(ctx, v);
    } catch (const CDaoException& e) {
        FailConversion(ctx, e);
    }
}

double Num(sqlite3_value* v) {
    return sqlite3_value_double(v);
}

// The operands of \ and Mod, rounded to Longs as Jet rounds them (ties to even); false when one does not fit.
bool LongOperands(sqlite3_value** argv, int64_t& a, int64_t& b) {
    // In the default rounding mode 2.5 becomes 2 and 3.5 becomes 4. The range test below must
    // precede the casts, since converting a double that does not fit is undefined.
    double x = std::nearbyint(Num(argv[0])), y = std::nearbyint(Num(argv[1]));
    constexpr double lo = INT32_MIN, hi = INT32_MAX;
    if (!(x >= lo && x <= hi && y >= lo && y <= hi)) return false;  // NaN too
    a = static_cast<int64_t>(x);
    b = static_cast<int64_t>(y);
    return true;
}

void IdivFn(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (ArgNull(argv, 0) || ArgNull(argv, 1)) return sqlite3_result_null(ctx);
    int64_t a, b;
    if (!LongOperands(argv, a, b)) return Overflow(ctx);
    if (b == 0) return JetResultError(ctx, 11, "Division by zero");
    int64_t q = a / b;
    if (q > INT32_MAX) return Overflow(ctx);  // the lowest Long divided by -1
    sqlite3_result_int64(ctx, q);
}

void ModFn(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (ArgNull(argv, 0) || ArgNull(argv, 1)) return sqlite3_result_null(ctx);
    int64_t a, b;
    if (!LongOperands(argv, a, b)) return Overflow(ctx);
    if (b == 0) return JetResultError(ctx, 11, "Division by zero");
    // The result takes the sign of the first operand: -7 Mod 2 is -1.
    sqlite3_result_int64(ctx, a % b);
}

void PowFn(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (ArgNull(argv, 0) || ArgNull(argv, 1)) return sqlite3_result_null(ctx);
    double r = std::pow(Num(argv[0]), Num(argv[1]));
    if (std::isnan(r)) return JetResultError(ctx, 5, "Invalid procedure call");  // (-8) ^ (1 / 3)
    // A zero raised to a negative power comes out here too.
    if (std::isinf(r)) return Overflow(ctx);
    sqlite3_result_double(ctx, r);
}

// The result is the first argument, unless it is Null; then it is the second one, or an empty text
// when none was given.
void NzFn(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (!ArgNull(argv, 0)) return sqlite3_result_value(ctx, argv[0]);
    if (argc > 1) return sqlite3_result_value(ctx, argv[1]);
    sqlite3_result_text(ctx, "", 0, SQLITE_STATIC);
}

void IsNullFn(sqlite3_context* ctx, int, sqlite3_value** argv) {
    // True is -1, as for the word true in JetDefaultSql.
    sqlite3_result_int(ctx, ArgNull(argv, 0) ? -1 : 0);
}

// Byte offsets of the UTF-8 characters of s, with s.size() at the end.
std::vector<size_t> CharStarts(const std::string& s) {
    std::vector<size_t> at;
    // A UTF-8 character starts at a byte that is not of the form 10xxxxxx. Three bytes holding n
    // and é give the offsets 0, 1 and 3, so the number of characters is the size of the list less
    // one.
    for (size_t i = 0; i < s.size(); ++i)
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) at.push_back(i);
    at.push_back(s.size());
    return at;
}

void ResultText(sqlite3_context* ctx, const std::string& s) {
    // SQLite has to copy the text, because the string often dies as soon as the caller returns.
    sqlite3_result_text(ctx, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
}

void LenFn(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (ArgNull(argv, 0)) return sqlite3_result_null(ctx);
    sqlite3_result_int64(ctx, static_cast<int64_t>(CharStarts(ArgText(argv, 0)).size() - 1));
}

// Characters [first, first + count) of s, 0-based and clipped.
std::string Chars(const std::string& s, int64_t first, int64_t count) {
    std::vector<size_t> at = CharStarts(s);
    int64_t n = static_cast<int64_t>(at.size()) - 1;
    if (first < 0) first = 0;
    if (first > n) first = n;
    // A negative count means up to the end. Once clipped, first + count is at most n, which is a
    // valid position in the list.
    if (count < 0 || count > n - first) count = n - first;  // first + count could overflow
    return s.substr(at[static_cast<size_t>(first)],
                    at[static_cast<size_t>(first + count)] - at[static_cast<size_t>(first)]);
}

void LeftFn(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (ArgNull(argv, 0)) return sqlite3_result_null(ctx);
    int64_t n = sqlite3_value_int64(argv[1]);
    if (n < 0) return JetResultError(ctx, 5, "Invalid procedure call");
    ResultText(ctx, Chars(ArgText(argv, 0), 0, n));
}

void RightFn(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (ArgNull(argv, 0)) return sqlite3_result_null(ctx);
    std::string s = ArgText(argv, 0);
    int64_t n = sqlite3_value_int64(argv[1]);
    if (n < 0) return JetResultError(ctx, 5, "Invalid procedure call");
    int64_t len = static_cast<int64_t>(CharStarts(s).size()) - 1;
    // Right of "abcd" by 3 starts at 1. When the text is no longer than n it starts at 0 and Chars
    // clips the count.
    ResultText(ctx, Chars(s, len > n ? len - n : 0, n));
}

void MidFn(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (ArgNull(argv, 0)) return sqlite3_result_null(ctx);
    int64_t start = sqlite3_value_int64(argv[1]);
    // The -1 stands for a missing length and makes Chars take the rest: Mid("abcd", 3) has first 2
    // and gives "cd". A negative length given by the caller is refused on the next line.
    int64_t count = argc > 2 ? sqlite3_value_int64(argv[2]) : -1;
    if (start < 1 || (argc > 2 && count < 0)) return JetResultError(ctx, 5, "Invalid procedure call");
    ResultText(ctx, Chars(ArgText(argv, 0), start - 1, count));
}

// Only blanks are cut; tabs and line ends stay.
std::string TrimSpaces(const std::string& s, bool left, bool right) {
    size_t b = 0, e = s.size();
    if (left)
        while (b < e && s[b] == ' ') ++b;
    if (right)
        while (e > b && s[e - 1] == ' ') --e;
    return s.substr(b, e - b);
}

template <bool L, bool R>
void TrimFn(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (ArgNull(argv, 0)) return sqlite3_result_null(ctx);
    ResultText(ctx, TrimSpaces(ArgText(argv, 0), L, R));
}

void InstrFn(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    // With three arguments the start comes first and moves both texts along by one.
    int base = argc == 3 ? 1 : 0;
    int64_t start = argc == 3 ? sqlite3_value_int64(argv[0]) : 1;
    if (ArgNull(argv, base) || ArgNull(argv, base + 1)) return sqlite3_result_null(ctx);
    if (start < 1) return JetResultError(ctx, 5, "Invalid procedure call");
    std::string s = ArgText(argv, base), f = ArgText(argv, base + 1);
    // Both texts are lowered byte by byte, which keeps their lengths, so the offsets found below
    // hold for the original text as well.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (char& c : f) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::vector<size_t> at = CharStarts(s);
    // A start past the last character finds nothing. This also covers an empty text, even when the
    // text sought is empty.
    if (start > static_cast<int64_t>(at.size()) - 1) return sqlite3_result_int(ctx, 0);
    size_t pos = s.find(f, at[static_cast<size_t>(start - 1)]);
    if (pos == std::string::npos) return sqlite3_result_int(ctx, 0);
    // Turns the byte position back into a character position. In "été" the t is at byte 2, the
    // offsets are 0, 2, 3 and 5, so idx stops at 1 and the answer is 2. The closing offset ends
    // the loop at the latest.
    int64_t idx = 0;
    while (at[static_cast<size_t>(idx)] < pos) ++idx;
    sqlite3_result_int64(ctx, idx + 1);
}

// Null arrives as an empty text and gives 0.
void ValFn(sqlite3_context* ctx, int, sqlite3_value** argv) {
    std::string s = ArgText(argv, 0);
    // Blanks are dropped wherever they stand, so "1 2 3" reads as 123.
    std::string digits;
    for (char c : s)
        if (c != ' ' && c != '\t') digits += c;
    // The longest leading decimal number: strtod alone would also take "inf", "nan" and hex forms.
    auto digitsAt = [&](size_t i) {
        size_t j = i;
        while (j < digits.size() && std::isdigit(static_cast<unsigned char>(digits[j]))) ++j;
        return j - i;
    };
    size_t n = 0;
    if (n < digits.size() && (digits[n] == '+' || digits[n] == '-')) ++n;
    size_t whole = digitsAt(n), fraction = 0;
    n += whole;
    // The fraction is counted before n moves, so a point with no digits on either side is not
    // taken for a number.
    if (n < digits.size() && digits[n] == '.') fraction = digitsAt(n + 1);
    if (whole + fraction == 0) return sqlite3_result_double(ctx, 0);
    if (n < digits.size() && digits[n] == '.') n += 1 + fraction;
    if (n < digits.size() && (digits[n] == 'e' || digits[n] == 'E')) {
        size_t e = n + 1;
        if (e < digits.size() && (digits[e] == '+' || digits[e] == '-')) ++e;
        // An exponent counts only when digits follow it: "2e" and "2e+" both read as 2.
        if (size_t exponent = digitsAt(e)) n = e + exponent;
    }
    double d = std::strtod(digits.substr(0, n).c_str(), nullptr);
    // A text such as "1e999" has valid digits but goes beyond a double.
    if (std::isinf(d)) return Overflow(ctx);
    sqlite3_result_double(ctx, d);
}

void StrFn(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (ArgNull(argv, 0)) return sqlite3_result_null(ctx);
    double d = Num(argv[0]);
    // A number that is not negative gets a blank where the minus would stand, so 5 becomes " 5"
    // and -5 stays "-5".
    std::string r(d >= 0 ? 1 : 0, ' ');
    r += JetNumberText(d);
    ResultText(ctx, r);
}

void SpaceFn(sqlite3_context* ctx, int, sqlite3_value** argv) {
    int64_t n = sqlite3_value_int64(argv[0]);
    // The upper bound limits what one call can allocate. A Null count reads as 0 and gives an
    // empty text.
    if (n < 0 || n > 1000000) return JetResultError(ctx, 5, "Invalid procedure call");
    ResultText(ctx, std::string(static_cast<size_t>(n), ' '));
}

void DateTextFn(sqlite3_context* ctx, int, sqlite3_value** argv) {
    // Only numbers are taken as dates; text and Null go through unchanged.
    if (sqlite3_value_type(argv[0]) != SQLITE_FLOAT && sqlite3_value_type(argv[0]) != SQLITE_INTEGER)
        return sqlite3_result_value(ctx, argv[0]);
    ResultText(ctx, COleDateTime(Num(argv[0])).Format().str());
}

double NowOle() {
    return COleDateTime::GetCurrentTime().m_dt;
}

void NowFn(sqlite3_context* ctx, int, sqlite3_value**) {
    sqlite3_result_double(ctx, NowOle());
}
void DateFn(sqlite3_context* ctx, int, sqlite3_value**) {
    // The whole part of the date number is the day; TimeFn keeps the fraction, which is the time
    // of day.
    sqlite3_result_double(ctx, std::floor(NowOle()));
}
void TimeFn(sqlite3_context* ctx, int, sqlite3_value**) {
    double n = NowOle();
    sqlite3_result_double(ctx, n - std::floor(n));
}

template <int Part>
void DatePartFn(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (ArgNull(argv, 0)) return sqlite3_result_null(ctx);
    JetFitSpec spec;
    spec.type = dbDate;
    JetValue v = Arg(argv, 0);
    try {
        // Fitting to a date first lets the function take what a date field would take, and leaves
        // the date number in v.d.
        JetFit(spec, v);
    } catch (const CDaoException& e) {
        return FailConversion(ctx, e);
    }
    COleDateTime t(v.d);
    int r = 0;
    // Part is fixed for each registered name: 0 to 5 run from year to second, and another value
    // gives the weekday. JetRegisterFunctions must use the same numbers.
    switch (Part) {
        case 0:
            r = t.GetYear();
            break;
        case 1:
            r = t.GetMonth();
            break;
        case 2:
            r = t.GetDay();
            break;
        case 3:
            r = t.GetHour();
            break;
        case 4:
            r = t.GetMinute();
            break;
        case 5:
            r = t.GetSecond();
            break;
        default:
            r = t.GetDayOfWeek();
            break;
    }
    sqlite3_result_int(ctx, r);
}

template <int Kind>
void MathFn(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (ArgNull(argv, 0)) return sqlite3_result_null(ctx);
    double d = Num(argv[0]);
    // Jet has no infinite numbers: one that SQLite's arithmetic made is an overflow.
    if (!std::isfinite(d)) return Overflow(ctx);
    // Kind is tied to the names in JetRegisterFunctions. For -2.5, kind 0 (Int) gives -3 and kind
    // 1 (Fix) gives -2.
    switch (Kind) {
        case 0:
            return sqlite3_result_double(ctx, std::floor(d));
        case 1:
            return sqlite3_result_double(ctx, std::trunc(d));
        case 2:
            return sqlite3_result_int(ctx, d > 0 ? 1 : d < 0 ? -1 : 0);
        case 3:
            if (d < 0) return JetResultError(ctx, 5, "Invalid procedure call");
            return sqlite3_result_double(ctx, std::sqrt(d));
        default: {
            int64_t places = argc > 1 ? sqlite3_value_int64(argv[1]) : 0;
            if (places < 0 || places > 15) return JetResultError(ctx, 5, "Invalid procedure call");
            double f = std::pow(10.0, static_cast<double>(places));
            // A number too large to scale has no digits at those places.
            if (!std::isfinite(d * f)) return sqlite3_result_double(ctx, d);
            // Ties go to the even digit: 0.125 to two places becomes 12.5, then 12, then 0.12.
            return sqlite3_result_double(ctx, std::nearbyint(d * f) / f);
        }
    }
}

// StDev, StDevP, Var, VarP by Welford's sums.
struct Moments {
    int64_t n;
    double mean;
    double m2;
};

void MomentStep(sqlite3_context* ctx, int, sqlite3_value** argv) {
    // SQLite zeroes this memory on the first call for a group, so the count and sums need no
    // setup.
    auto* m = static_cast<Moments*>(sqlite3_aggregate_context(ctx, sizeof(Moments)));
    if (!m) return sqlite3_result_error_nomem(ctx);
    if (ArgNull(argv, 0)) return;
    double x = Num(argv[0]);
    ++m->n;
    // The difference must be taken before the mean moves, as m2 needs both the old and the new
    // mean. For 2 and 4, mean goes 2, 3 and m2 goes 0, 2; Var is then 2 / 1 = 2 and VarP 2 / 2 =
    // 1.
    double d = x - m->mean;
    m->mean += d / static_cast<double>(m->n);
    m->m2 += d * (x - m->mean);
}

template <bool Sample, bool Root>
void MomentFinal(sqlite3_context* ctx) {
    // A size of 0 asks for existing memory only, so a group without rows yields a null pointer,
    // counted as n = 0.
    auto* m = static_cast<Moments*>(sqlite3_aggregate_context(ctx, 0));
    int64_t n = m ? m->n : 0;
    // A single value leaves 0 for the sample forms, hence Null, but 1 for the population forms,
    // hence 0.
    int64_t div = Sample ? n - 1 : n;
    if (div < 1) return sqlite3_result_null(ctx);  // Jet: fewer than two values give Null
    double v = m->m2 / static_cast<double>(div);
    sqlite3_result_double(ctx, Root ? std::sqrt(v) : v);
}

// Holds the aggregate's own copy of a value; PickStep replaces it and PickFinal releases it.
struct Held {
    sqlite3_value* v;
};

template <bool Last>
void PickStep(sqlite3_context* ctx, int, sqlite3_value** argv) {
    auto* h = static_cast<Held*>(sqlite3_aggregate_context(ctx, sizeof(Held)));
    if (!h) return sqlite3_result_error_nomem(ctx);
    // For the first value a held copy ends the search. A held Null is also a copy, so a Null in
    // the first row is the answer.
    if (h->v && !Last) return;
    sqlite3_value_free(h->v);
    // The argument lives only for this call, so it has to be duplicated. Freeing the old copy
    // above does nothing when there is none.
    h->v = sqlite3_value_dup(argv[0]);
}

void PickFinal(sqlite3_context* ctx) {
    auto* h = static_cast<Held*>(sqlite3_aggregate_context(ctx, 0));
    if (!h || !h->v) return sqlite3_result_null(ctx);
    // SQLite takes its own copy of the result, so the held one can be freed right after.
    sqlite3_result_value(ctx, h->v);
    sqlite3_value_free(h->v);
    h->v = nullptr;
}

using Fn = void (*)(sqlite3_context*, int, sqlite3_value**);

// A deterministic function may be evaluated once and its result reused for the same arguments. The
// clock functions pass false, since their answer changes with time.
void Add(sqlite3* db, const char* name, int args, Fn fn, bool deterministic = true) {
    int flags = SQLITE_UTF8 | (deterministic ? SQLITE_DETERMINISTIC : 0);
    sqlite3_create_function_v2(db, name, args, flags, nullptr, fn, nullptr, nullptr, nullptr);
}

void AddAgg(sqlite3* db, const char* name, Fn step, void (*final)(sqlite3_context*)) {
    sqlite3_create_function_v2(db, name, 1, SQLITE_UTF8, nullptr, nullptr, step, final, nullptr);
}

}  // namespace

bool JetLike(const char* pattern, const char* text) {
    return Like(pattern, text);
}

// A name that takes an optional argument is registered once per count, because SQLite picks the
// function by name and number of arguments.
void JetRegisterFunctions(sqlite3* db) {
    // Takes the place of SQLite's built-in function, so the LIKE operator itself follows Jet's
    // wildcards.
    Add(db, "like", 2, LikeFn);
    Add(db, "jet_fit", 5, FitFn);
    Add(db, "jet_idiv", 2, IdivFn);
    Add(db, "jet_mod", 2, ModFn);
    Add(db, "jet_pow", 2, PowFn);
    Add(db, "jet_nz", 1, NzFn);
    Add(db, "jet_nz", 2, NzFn);
    Add(db, "jet_isnull", 1, IsNullFn);
    Add(db, "jet_len", 1, LenFn);
    Add(db, "jet_left", 2, LeftFn);
    Add(db, "jet_right", 2, RightFn);
    Add(db, "jet_mid", 2, MidFn);
    Add(db, "jet_mid", 3, MidFn);
    Add(db, "jet_trim", 1, TrimFn<true, true>);
    Add(db, "jet_ltrim", 1, TrimFn<true, false>);
    Add(db, "jet_rtrim", 1, TrimFn<false, true>);
    Add(db, "jet_instr", 2, InstrFn);
    Add(db, "jet_instr", 3, InstrFn);
    Add(db, "jet_cstr", 1, ConvertFn<dbMemo>);
    Add(db, "jet_clng", 1, ConvertFn<dbLong>);
    Add(db, "jet_cint", 1, ConvertFn<dbInteger>);
    Add(db, "jet_cbyte", 1, ConvertFn<dbByte>);
    Add(db, "jet_cdbl", 1, ConvertFn<dbDouble>);
    Add(db, "jet_csng", 1, ConvertFn<dbSingle>);
    Add(db, "jet_cbool", 1, ConvertFn<dbBoolean>);
    Add(db, "jet_cdate", 1, ConvertFn<dbDate>);
    Add(db, "jet_ccur", 1, ConvertFn<dbCurrency>);
    Add(db, "jet_val", 1, ValFn);
    Add(db, "jet_str", 1, StrFn);
    Add(db, "jet_space", 1, SpaceFn);
    Add(db, "jet_datetext", 1, DateTextFn);
    Add(db, "jet_now", 0, NowFn, false);
    Add(db, "jet_date", 0, DateFn, false);
    Add(db, "jet_time", 0, TimeFn, false);
    Add(db, "jet_year", 1, DatePartFn<0>);
    Add(db, "jet_month", 1, DatePartFn<1>);
    Add(db, "jet_day", 1, DatePartFn<2>);
    Add(db, "jet_hour", 1, DatePartFn<3>);
    Add(db, "jet_minute", 1, DatePartFn<4>);
    Add(db, "jet_second", 1, DatePartFn<5>);
    Add(db, "jet_weekday", 1, DatePartFn<6>);
    Add(db, "jet_int", 1, MathFn<0>);
    Add(db, "jet_fix", 1, MathFn<1>);
    Add(db, "jet_sgn", 1, MathFn<2>);
    Add(db, "jet_sqr", 1, MathFn<3>);
    Add(db, "jet_round", 1, MathFn<4>);
    Add(db, "jet_round", 2, MathFn<4>);
    AddAgg(db, "jet_stdev", MomentStep, MomentFinal<true, true>);
    AddAgg(db, "jet_stdevp", MomentStep, MomentFinal<false, true>);
    AddAgg(db, "jet_var", MomentStep, MomentFinal<true, false>);
    AddAgg(db, "jet_varp", MomentStep, MomentFinal<false, false>);
    AddAgg(db, "jet_first", PickStep<false>, PickFinal);
    AddAgg(db, "jet_last", PickStep<true>, PickFinal);
}
