#pragma once
// Changes of table definitions: each keeps the SQLite table, its indexes and the catalogue in step, inside a
// savepoint so that a failure leaves all three as they were.
#include <string>

#include "platform/dao/jet_catalog.h"
#include "platform/dao/jet_lexer.h"

class CDaoDatabase;

namespace jet_schema {

// Checks and completes a field as Jet does before it joins a table (type, size, attributes, flags).
void NormalizeField(JetField& f);
void CreateTable(CDaoDatabase& db, JetTable def);
void DropTable(CDaoDatabase& db, const std::string& name, long missingCode);
void RenameTable(CDaoDatabase& db, const std::string& name, const std::string& newName);
void AddField(CDaoDatabase& db, const std::string& table, JetField f);
void DropField(CDaoDatabase& db, const std::string& table, const std::string& field);
// Gives a field a new definition; the values are converted as Jet converts them, and a value that does not
// convert refuses the whole change.
void AlterField(CDaoDatabase& db, const std::string& table, const std::string& field, JetField def);
void AddIndex(CDaoDatabase& db, const std::string& table, JetIndex ix);
void DropIndex(CDaoDatabase& db, const std::string& table, const std::string& index);
// Checks an index against its table as Jet does (names, fields, one primary index).
void CheckIndex(const JetTable& table, const JetIndex& ix);

}  // namespace jet_schema

// Runs a CREATE, ALTER or DROP statement of Jet's DDL.
void JetExecuteDdl(CDaoDatabase& db, const std::vector<JetToken>& tokens);
