#pragma once
// The journal of pre-images in the attribute database. A row changed or deleted between two saves first
// leaves its values, once per save, in a journal table that mirrors its dataset's table, tagged with the
// number of the save it belongs to. The store carries the number of the last save it committed: an open for
// writing puts back the rows of a later save (the store never committed their records) and drops the rest.
#include "kvt/format/store_names.h"
#include "platform/base/cstring.h"

class CDaoDatabase;

namespace kvtvec {

// The map and the journal tables, which no dataset may take.
bool IsJournalTableName(const CString& name);

// Keeps, in the current transaction, the pre-images of the rows of table that filter (a Jet condition), or
// the ID when it is above 0, selects and that hold none yet for save. Throws the database's exception.
void JournalRows(CDaoDatabase& db, const CString& table, long save, const CString& filter, long id);
// Notes, in the current transaction, that the row of id of table was not there at the save: the journal
// row of an absent row carries the save's number negated and no values. Throws the database's exception.
void JournalAbsentRow(CDaoDatabase& db, const CString& table, long save, long id);
// Drops every pre-image of saves up to committed.
void ClearJournals(CDaoDatabase& db, long committed);
// Puts back the pre-images of saves after committed (and removes the rows they note as absent), then empties
// the journals; the count of rows put back or removed.
long RestoreJournals(CDaoDatabase& db, long committed);
// Follows a rename of a dataset table.
void RenameJournalOwner(CDaoDatabase& db, const CString& from, const CString& to);

}  // namespace kvtvec
