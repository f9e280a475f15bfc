/*
 * Turns an open pair into a map from dataset name to text, and gathers what does not agree in a
 * problems string. State walks the listed datasets, sends each to DatasetState or RasterState, and
 * then checks the pair as a whole; Leftovers is a separate check of the database's tables and
 * journals. Most disagreements are appended to the string and the walk goes on, so one run can
 * show several. Encode and Decode carry the map as a single string. Hashes stand in for geometry
 * and pixels to keep the text short.
 */
#pragma once
// The whole state of an open pair as text, dataset by dataset, for tests that compare what a reopen shows
// with what was saved: each dataset's kind, user fields and indexes, every record with its geometry and
// values, and the retired versions of a dataset with history. Building it checks that rows and records
// agree and that nothing is left that no dataset owns.
#include <cstdint>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "kvt/datasource/testing/dataset_dump.h"
#include "kvt/datasource/testing/datasource_probe.h"
#include "kvt/format/store_names.h"
#include "kvt/raster/kvt_dataset_raster_plus.h"
#include "kvt/vector/edit_journal.h"
#include "kvt/vector/kvt_dataset_vector_plus.h"
#include "platform/base/cstring.h"
#include "platform/dao/dao_tabledef.h"
#include "platform/dao/jet_lexer.h"
#include "platform/dao/jet_query.h"
#include "platform/element/element.h"
#include "platform/element/geometry.h"
#include "platform/engine/vr_recordset.h"
#include "platform/storage/folder.h"

namespace dstest {

// Each byte is xored in before the multiplication, so the order of bytes matters; overflow wraps,
// as unsigned arithmetic does. Nothing is seeded per run, so hashes made in different processes
// can be compared. Empty input gives the start value.
inline uint64_t Hash(const std::vector<uint8_t>& bytes) {
    uint64_t hash = 1469598103934665603ull;
    for (uint8_t b : bytes) hash = (hash ^ b) * 1099511628211ull;
    return hash;
}

// Reads the first column of the first row as a long. Without a row it gives -1, which no COUNT(*)
// can give, so a caller that compares it with a real count sees a mismatch.
inline long Count(CDaoDatabase& db, const std::string& sql) {
    CJetQuery q(db, sql.c_str());
    return q.Step() ? q.GetValue(0).lVal : -1;
}

// The columns that keep history are told from user fields by name, without regard to case.
// DatasetState leaves them out of the field list and so out of each record's values.
inline bool IsSequenceField(const CString& name) {
    for (const char* field : {kvtfmt::kSeqStart, kvtfmt::kSeqEnd, kvtfmt::kSeqState, kvtfmt::kSeqOrgID})
        if (name.CompareNoCase(field) == 0) return true;
    return false;
}

// What one dataset holds: its kind, user fields and indexes, then every record with its geometry and values,
// and for a dataset with history its retired versions. What does not agree goes to problems.
inline std::string DatasetState(Probe& ds, CKvtDatasetVectorPlus& d, std::string& problems) {
    const std::string name = d.GetName().str();
    std::ostringstream out;
    out << "type " << d.GetType();
    CVrFieldInfos fields;
    if (!d.GetFieldInfos(fields, 1, CVrQueryDef::Primary)) problems += name + ": no fields; ";
    std::vector<CString> user;
    for (const CVrFieldInfo& f : fields) {
        if (IsSequenceField(f.m_strName)) continue;
        out << " " << f.m_strName.str() << ":" << f.m_nType;
        user.push_back(f.m_strName);
    }
    // The set sorts the indexes, so the order in which the dataset lists them makes no difference.
    // The order of fields within an index does count: "ix(A,B,)" and "ix(B,A,)" differ.
    std::set<std::string> indexes;
    if (const CVrIndexInfos* infos = d.GetIndexInfos())
        for (const CVrIndexInfo& i : *infos) {
            std::string text = i.m_strName.str() + "(";
            for (const CString& f : i.m_strFields) text += f.str() + ",";
            indexes.insert(text + ")");
        }
    out << " indexes";
    for (const std::string& i : indexes) out << " " << i;
    out << " spatial " << d.IsSpatialIndexDirty() << ";";

    CVrQueryDef def;
    if (!d.HasGeometry()) def.m_nOptions = CVrQueryDef::Attribute;
    CVrRecordset* rs = d.Query(def);
    // Without a recordset the text ends here, with kind, fields and indexes only, and the checks
    // below are skipped.
    if (!rs) {
        problems += name + ": no query; ";
        return out.str();
    }
    const bool spatial = d.HasGeometry() != 0;
    std::set<long> walked;
    CElemGeometry* g = nullptr;
    for (rs->MoveFirst(); !rs->IsEOF(); rs->MoveNext()) {
        const long id = rs->GetID();
        out << " " << id;
        // A repeated ID is still written out, but walked holds it once, so the comparisons with
        // counts and rows below use distinct records.
        if (!walked.insert(id).second) problems += name + ": a record twice; ";
        if (spatial) {
            std::vector<uint8_t> bytes;
            if (rs->GetGeometry(g) && g)
                g->AppendData(bytes);
            else
                problems += name + ": geometry of " + std::to_string(id) + " does not read; ";
            // When the geometry does not read, bytes is empty and the hash of nothing is written,
            // so each record keeps the same layout. The stream goes back to decimal because the
            // IDs and values that follow share it.
            out << "/" << std::hex << Hash(bytes) << std::dec;
        }
        for (const CString& f : user) {
            COleVariant v;
            if (!rs->GetFieldValue(f, v)) problems += name + ": a value does not read; ";
            out << "," << Text(v);
        }
    }
    delete g;
    d.ReleaseRecordset(rs);
    if (long(walked.size()) != d.GetObjectCount())
        problems += name + ": " + std::to_string(walked.size()) + " records walked, " +
                    std::to_string(d.GetObjectCount()) + " counted; ";

    long retired = 0;
    // Retired versions are rows whose state column is 0. The query puts the ID in column 0 and the
    // original ID in column 1, so user field i is column i + 2: the third field, i = 2, is read
    // from column 4.
    if (d.HasFlag(CElemDatasetInfo::kOptSequence)) {
        std::string columns;
        for (const CString& f : user) columns += ", " + JetBracket(f).str();
        CJetQuery q(
            ds.m_Database,
            ("SELECT " + JetBracket(kvtfmt::kIDField).str() + ", " + JetBracket(kvtfmt::kSeqOrgID).str() +
             columns + " FROM " + JetBracket(d.GetName()).str() + " WHERE " +
             JetBracket(kvtfmt::kSeqState).str() + " = 0 ORDER BY " + JetBracket(kvtfmt::kIDField).str())
                .c_str());
        out << " retired";
        for (; q.Step(); ++retired) {
            out << " " << Text(q.GetValue(0)) << "<" << Text(q.GetValue(1));
            for (size_t i = 0; i < user.size(); ++i) out << "," << Text(q.GetValue(int(i) + 2));
        }
    }
    const long rows = Count(ds.m_Database, "SELECT COUNT(*) FROM " + JetBracket(d.GetName()).str());
    // Each row must be either a walked record or a retired version: 5 records and 2 retired
    // versions need 7 rows. Without history retired stays 0, so rows and records must match one to
    // one.
    if (rows != long(walked.size()) + retired)
        problems +=
            name + ": " + std::to_string(rows) + " rows for " + std::to_string(walked.size()) + " records; ";

    // The spatial index answers the records the walk found.
    if (spatial) {
        // The check holds only for datasets whose records lie within -10 to 200 on both axes; a
        // record outside would count as not found. A null recordset leaves found empty, which is a
        // problem as soon as one record was walked.
        CVrRecordset* hits = d.QueryWithBounds(CRect2D(-10, -10, 200, 200), CVrQueryDef::Both, 0);
        std::set<long> found;
        if (hits) {
            for (hits->MoveFirst(); !hits->IsEOF(); hits->MoveNext()) found.insert(hits->GetID());
            d.ReleaseRecordset(hits);
        }
        if (found != walked) problems += name + ": the bounds query finds other records; ";
    }
    return out.str();
}

// A raster's blocks and those of each pyramid tier, by hash.
inline std::string RasterState(CKvtDatasetRasterPlus& r) {
    // Hashing the dump, header included, keeps raw pixel bytes out of the state, where a "|" would
    // break the form that Encode writes.
    const std::string blocks = Dump(r);
    std::string out = "raster " + std::to_string(Hash(std::vector<uint8_t>(blocks.begin(), blocks.end())));
    for (CKvtDatasetRasterPlus* tier : r.GetTiers()) {
        const std::string tierBlocks = Dump(*tier);
        out += " tier " + std::to_string(Hash(std::vector<uint8_t>(tierBlocks.begin(), tierBlocks.end())));
    }
    r.Close();
    return out;
}

using PairState = std::map<std::string, std::string>;

// The state of the open pair, dataset by dataset, with the checks that no dataset owns nothing left behind.
inline PairState State(Probe& ds, std::string& problems) {
    PairState state;
    std::set<std::string> listed;
    for (int i = 0; i < ds.GetDatasetCount(); ++i) {
        auto* d = dynamic_cast<CKvtDatasetVectorPlus*>(ds.GetDatasetAt(i));
        const std::string name = ds.GetDatasetAt(i)->GetName().str();
        // The name is listed before the dataset is opened, so one that does not open is reported
        // for that and not again as a stray folder below.
        listed.insert(name);
        // Rasters are handled first, since d is null for them and the next test would report them
        // as not opening.
        if (auto* r = dynamic_cast<CKvtDatasetRasterPlus*>(ds.GetDatasetAt(i))) {
            state[name] = RasterState(*r);
            continue;
        }
        if (!d || !d->Open()) {
            problems += "a listed dataset does not open: " + name + "; ";
            continue;
        }
        state[name] = DatasetState(ds, *d, problems);
        d->Close();
    }
    // CheckOpenPair opens each vector dataset anew, after the loop above has closed it.
    problems += dstest::CheckOpenPair(ds);
    std::set<std::string> folders;
    for (int i = 0; i < ds.m_pDatasetsFolder->GetSubFolderCount(); ++i)
        folders.insert(ds.m_pDatasetsFolder->GetSubFolder(i)->GetName().str());
    // The sets must be equal, so a listed dataset without a folder is reported here as well as a
    // folder without a dataset.
    if (folders != listed) problems += "folders that are no listed datasets; ";
    return state;
}

// Tables of the database that no dataset owns, and journal rows left after an open for writing.
inline std::string Leftovers(Probe& ds) {
    std::set<std::string> owned;
    for (int i = 0; i < ds.GetDatasetCount(); ++i) {
        auto* d = dynamic_cast<CKvtDatasetVectorPlus*>(ds.GetDatasetAt(i));
        if (!d) continue;
        // Names are compared in upper case. A dataset Roads owns ROADS, ROADS_NODE and
        // ROADS_TINVERTEX, whether or not the last two exist; rasters add no names.
        CString upper = d->GetName();
        upper.MakeUpper();
        owned.insert(upper.str());
        for (const char* suffix : {"_NODE", "_TINVERTEX"}) owned.insert(upper.str() + suffix);
    }
    std::string out;
    for (short i = 0; i < ds.m_Database.GetTableDefCount(); ++i) {
        CDaoTableDefInfo info;
        ds.m_Database.GetTableDefInfo(i, info);
        CString upper = info.m_strName;
        upper.MakeUpper();
        // Journal tables pass here by name alone; the loop below looks at whether they hold rows.
        if (owned.count(upper.str()) || kvtvec::IsJournalTableName(info.m_strName) ||
            upper == "VRFIELDINFO" || upper == "VRPAIRINFO" || upper == "VRPENDINGRECORDS")
            continue;
        out += "a table no dataset owns: " + info.m_strName.str() + "; ";
    }
    // A pair whose datasets never kept history has no list of journals.
    if (!ds.m_Database.GetCatalog().Find(kvtfmt::kJournalTable)) return out;
    CJetQuery journals(ds.m_Database, CString("SELECT JournalName FROM [") + kvtfmt::kJournalTable + "]");
    while (journals.Step()) {
        const std::string table = journals.GetValue(0).GetString().str();
        // Testing for other than 0 also reports a count of -1, when the query gave no row.
        if (Count(ds.m_Database, "SELECT COUNT(*) FROM " + JetBracket(table.c_str()).str()) != 0)
            out += "journal rows left in " + table + "; ";
    }
    return out;
}

// Gives "A=x|B=y|", in name order, so equal states give equal strings. Nothing is escaped: a name
// must hold neither "=" nor "|", and a text no "|". A text may hold "=", since Decode splits at
// the first one after the name.
inline std::string Encode(const PairState& state) {
    std::string out;
    for (const auto& [name, text] : state) out += name + "=" + text + "|";
    return out;
}

// An entry counts only with its closing "|", so a string cut short loses its last, partial entry:
// "A=x|B=y" gives A alone. Empty text gives an empty map.
inline PairState Decode(const std::string& text) {
    PairState state;
    size_t at = 0;
    while (at < text.size()) {
        const size_t eq = text.find('=', at), bar = text.find('|', eq);
        if (eq == text.npos || bar == text.npos) break;
        state[text.substr(at, eq - at)] = text.substr(eq + 1, bar - eq - 1);
        at = bar + 1;
    }
    return state;
}

}  // namespace dstest
