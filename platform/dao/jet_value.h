#pragma once
// Values on their way between Jet's types, SQLite's storage classes and COleVariant.
#include <sqlite3.h>

#include <cstdint>
#include <string>

#include "platform/base/ole_variant.h"

struct JetValue {
    enum Kind : uint8_t { Null, Int, Real, Text, Blob };
    Kind kind = Null;
    bool isDate = false;  // a Real that came from a date literal or a date variant
    int64_t i = 0;
    double d = 0.0;
    std::string s;  // text or bytes

    static JetValue FromInt(int64_t v) {
        JetValue x;
        x.kind = Int;
        x.i = v;
        return x;
    }
    static JetValue FromReal(double v) {
        JetValue x;
        x.kind = Real;
        x.d = v;
        return x;
    }
    static JetValue FromDate(double v) {
        JetValue x = FromReal(v);
        x.isDate = true;
        return x;
    }
    static JetValue FromText(std::string v) {
        JetValue x;
        x.kind = Text;
        x.s = std::move(v);
        return x;
    }
};

// What a column takes: its Jet type and the properties that refuse a value.
struct JetFitSpec {
    short type = 0;
    long size = 0;
    bool required = false;
    bool allowZeroLength = true;
    bool keyNotNull = false;  // the column is the table's key: a Null is refused as Jet refuses it in a key
    std::string name;
};

// Converts v in place to what a column of spec takes, as Jet converts on a write; throws CDaoException with
// Jet's error (3314, 3315, 3163, 3349, 3464, 3058) when it does not fit. srcType is the Jet type the value
// comes from when known (0 otherwise); it decides how a date becomes text.
void JetFit(const JetFitSpec& spec, JetValue& v, short srcType = 0);

bool JetIsValidType(short type);
// Width that Jet reports for a type; for Text and Binary the given size (Text 0 means 50).
long JetFieldSize(short type, long given);
// Attributes as Jet reports them: fixed or variable, updatable, plus the auto-increment bit when asked for.
long JetFieldAttributes(short type, long given);
// SQLite storage class of a type in a STRICT table.
const char* JetStorageClass(short type);
// Name of a type as Jet's DDL writes it.
const char* JetTypeName(short type);

// SQLite side.
// copy false binds text and bytes in place: v must then outlive the statement's use of them.
void JetBindValue(sqlite3_stmt* stmt, int index, const JetValue& v, bool copy = true);
JetValue JetReadValue(sqlite3_value* v);
// The same into x, keeping the capacity of its text, for readers that reuse one value.
void JetReadValueInto(sqlite3_value* v, JetValue& x);
JetValue JetReadColumn(sqlite3_stmt* stmt, int column);
void JetResultValue(sqlite3_context* ctx, const JetValue& v);

// COleVariant side. A value of a column is given the variant type of the column's Jet type.
COleVariant JetToVariant(const JetValue& v, short jetType);
// The same into out, keeping the block of a text it holds for a text, for readers that reuse one variant.
void JetToVariantInto(const JetValue& v, short jetType, COleVariant& out);
JetValue JetFromVariant(const VARIANT& v);
// Jet type that a variant type stands for (0 when none).
short JetTypeOfVariant(VARTYPE vt);

// Text of a number as Jet writes it into a text column.
std::string JetNumberText(double d);
