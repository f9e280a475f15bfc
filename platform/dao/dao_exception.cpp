/*
 * Turns a Jet error number into message text and throws it as an exception. VrThrowDao asks
 * VrDaoMessage for the text, which comes from a constant table or a generic fallback, and passes
 * it to the CDaoException constructor, which shortens it and stores it. GetErrorMessage later
 * copies that stored text into a caller's buffer, shortening it again if the buffer is smaller.
 * Both cuts go through one helper, so neither leaves half a character at the end.
 */
#include "platform/dao/dao_exception.h"

#include <cstring>

namespace {

// One table row. The text may hold one %s, which VrDaoMessage replaces by string search, not by
// printf, so a second %s would stay in the message as it is.
struct Message {
    long code;
    const char* text;
};

// The lookup is a linear scan that stops at the first match, so the ascending order is only for
// readers, and a second row with the same code would never be reached.
constexpr Message kMessages[] = {
    {3001, "Invalid argument."},
    {3010, "Table '%s' already exists."},
    {3011,
     "The Microsoft Jet database engine could not find the object '%s'. Make sure the object exists and "
     "that you spell its name and the path name correctly."},
    {3019, "Operation invalid without a current index."},
    {3020, "Update or CancelUpdate without AddNew or Edit."},
    {3021, "No current record."},
    {3022,
     "The changes you requested to the table were not successful because they would create duplicate "
     "values in the index, primary key, or relationship. Change the data in the field or fields that "
     "contain duplicate data, remove the index, or redefine the index to permit duplicate entries and "
     "try again."},
    {3024, "Could not find file '%s'."},
    {3027, "Cannot update. Database or object is read-only."},
    {3029, "Not a valid account name or password."},
    {3031, "Not a valid password."},
    {3043, "Disk or network error."},
    {3045, "Could not use '%s'; file already in use."},
    {3049,
     "Cannot open database '%s'. It may not be a database that your application recognizes, or the "
     "file may be corrupt."},
    {3058, "Index or primary key cannot contain a Null value."},
    {3061, "Too few parameters. Expected 1."},
    {3065, "Cannot execute a select query."},
    {3075, "Syntax error in query expression '%s'."},
    {3078,
     "The Microsoft Jet database engine cannot find the input table or query '%s'. Make sure it exists "
     "and that its name is spelled correctly."},
    {3085, "Undefined function '%s' in expression."},
    {3125,
     "'%s' is not a valid name. Make sure that it does not include invalid characters or punctuation "
     "and that it is not too long."},
    {3127,
     "The INSERT INTO statement contains the following unknown field name: '%s'. Make sure you have "
     "typed the name correctly, and try the operation again."},
    {3129, "Invalid SQL statement; expected 'DELETE', 'INSERT', 'PROCEDURE', 'SELECT', or 'UPDATE'."},
    {3134, "Syntax error in INSERT INTO statement."},
    {3142, "Characters found after end of SQL statement."},
    {3144, "Syntax error in UPDATE statement."},
    {3163,
     "The field is too small to accept the amount of data you attempted to add. Try inserting or "
     "pasting less data."},
    {3164, "Field cannot be updated."},
    {3167, "Record is deleted."},
    {3191, "Cannot define field more than once."},
    {3204, "Database already exists."},
    {3219, "Invalid operation."},
    {3251, "Operation is not supported for this type of object."},
    {3259, "Invalid field data type."},
    {3260, "Could not update; currently locked by another session on this machine."},
    {3264, "No field defined--cannot append TableDef or Index."},
    {3265, "Item not found in this collection."},
    {3280, "Cannot delete a field that is part of an index or is needed by the system."},
    {3283, "Primary key already exists."},
    {3284, "Index already exists."},
    {3290, "Syntax error in CREATE TABLE statement."},
    {3292, "Syntax error in field definition."},
    {3293, "Syntax error in ALTER TABLE statement."},
    {3295, "Syntax error in DROP TABLE or DROP INDEX."},
    {3314,
     "The field '%s' cannot contain a Null value because the Required property for this field is set "
     "to True. Enter a value in this field."},
    {3315, "Field '%s' cannot be a zero-length string."},
    {3343, "Unrecognized database format '%s'."},
    {3346, "Number of query values and destination fields are not the same."},
    {3349, "Numeric field overflow."},
    {3356,
     "You attempted to open a database that is already opened exclusively by another user. Try again "
     "when the database is available."},
    {3360, "Query is too complex."},
    {3367, "Cannot append. An object with that name already exists in the collection."},
    {3376, "Table '%s' does not exist."},
    {3380, "Field '%s' already exists in table."},
    {3420, "Object invalid or no longer set."},
    {3421, "Data type conversion error."},
    {3464, "Data type mismatch in criteria expression."},
    {3800, "'%s' is not an index in this table."},
};

// Longest prefix of s of at most max bytes that does not split a UTF-8 sequence.
std::string CutUtf8(const std::string& s, size_t max) {
    if (s.size() <= max) return s;
    // Here s is longer than max, so s[n] is a valid byte: the first one to be dropped. While it is
    // a continuation byte (10xxxxxx), the cut would split a character, so n moves back to the lead
    // byte. With max 255 and a two-byte character at offsets 254 and 255, n ends at 254 and the
    // whole character goes.
    size_t n = max;
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
    return s.substr(0, n);
}

}  // namespace

// m_pErrorInfo points into this same object, which is why the copy operations in the header set it
// anew instead of copying it.
CDaoException::CDaoException(long code, const CString& description) : m_pErrorInfo(&m_info) {
    m_info.m_lErrorCode = code;
    m_info.m_strSource = "DAO.Database";
    // The limit counts bytes, not characters. The table's text for 3022 is longer than that, so
    // the exception keeps only its beginning.
    m_info.m_strDescription = CString(CutUtf8(description.str(), 255));
}

// Returns false only when there is no room to write at all; a shortened message still counts as
// success.
bool CDaoException::GetErrorMessage(char* buf, UINT max) const {
    if (!buf || max == 0) return false;
    // One byte is kept for the terminator. The check above matters here, since max is unsigned and
    // 0 - 1 would wrap to a huge limit.
    std::string text = CutUtf8(m_info.m_strDescription.str(), max - 1);
    // The extra byte copies the terminating zero from c_str().
    std::memcpy(buf, text.c_str(), text.size() + 1);
    return true;
}

// Code 3010 with "T" gives "Table 'T' already exists."; 3265 with "F" gives "Item not found in
// this collection. (F)".
CString VrDaoMessage(long code, const CString& arg) {
    for (const Message& m : kMessages) {
        if (m.code != code) continue;
        std::string text = m.text;
        size_t at = text.find("%s");
        if (at != std::string::npos) {
            // An empty arg still replaces the marker, leaving empty quotes. Percent signs inside
            // arg stay literal.
            text.replace(at, 2, arg.str());
        } else if (!arg.IsEmpty()) {
            // Jet's text has no place for the name, so the name follows it: the caller sees what failed.
            text += code == jet_err::kTooFewParameters ? " Unknown name: " + arg.str() + "."
                                                       : " (" + arg.str() + ")";
        }
        return CString(text);
    }
    // Reached when no row has the code; arg is not used in this text.
    CString s;
    s.Format("Reserved error (%ld); there is no message for this error.", code);
    return s;
}

void VrThrowDao(long code, const CString& arg) {
    throw CDaoException(code, VrDaoMessage(code, arg));
}
