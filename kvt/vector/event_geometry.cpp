// Event tables: point and line events placed on the measured lines of a route dataset, built for the whole
// table into its own Geometry, Index and IndexTree streams, or for one event after one of its measures
// changed.
#include <cmath>
#include <memory>
#include <vector>

#include "kvt/format/index_entry.h"
#include "kvt/format/store_names.h"
#include "kvt/format/stream_io.h"
#include "kvt/format/system_fields.h"
#include "kvt/vector/kvt_dataset_vector_plus.h"
#include "kvt/vector/record_store.h"
#include "platform/base/cstring.h"
#include "platform/dao/dao_database.h"
#include "platform/dao/dao_exception.h"
#include "platform/dao/dao_tabledef.h"
#include "platform/dao/jet_lexer.h"
#include "platform/dao/recordset.h"
#include "platform/element/geo_line.h"
#include "platform/element/geo_point.h"
#include "platform/element/headers.h"
#include "platform/engine/vr_recordset.h"
#include "platform/storage/folder.h"
#include "platform/storage/stream.h"
#include "platform/toolkit/error_msg.h"

using namespace kvtfmt;

namespace {

// Null, empty or blank text: the event cannot be placed.
bool Missing(const COleVariant& v) {
    return v.vt == VT_NULL || v.vt == VT_EMPTY || (v.vt == VT_BSTR && v.GetString().IsEmpty());
}

// A finite double from the value; false for a missing value or one that does not convert.
bool AsDouble(COleVariant v, double& out) {
    // The value is taken by copy, so the conversion leaves the caller's variant as it was. out is
    // written before the finite test, so it means something only after a true return: an infinite
    // value ends up in out and still gives false.
    if (Missing(v)) return false;
    try {
        v.ChangeType(VT_R8);
    } catch (const COleException&) {
        return false;
    }
    out = v.dblVal;
    return std::isfinite(out);
}

// Serves for the route number of an event and, in BuildEvents, for the event's own ID. On false
// out keeps what the caller put there.
bool AsRouteID(COleVariant v, int32_t& out) {
    if (Missing(v)) return false;
    try {
        v.ChangeType(VT_I4);
    } catch (const COleException&) {
        return false;
    }
    out = v.lVal;
    return true;
}

// The route lines of a route dataset, fetched by route ID. The last one is held while the events that
// follow name the same route, so that events ordered by route fetch each route once.
class RouteLines {
public:
    // Holds the dataset by reference, so routes has to outlive this object.
    RouteLines(CDatasetVector& routes, const CString& idField) : m_routes(routes), m_idField(idField) {}

    // The route's line, or null when no route has that ID or its geometry is not a measured line.
    const CGeoLineM* Get(int32_t id) {
        // m_held, not m_line, tells whether an answer is known. A route that gave no line is
        // remembered as null, so three events in a row on such a route cost one query, not three.
        if (m_held && id == m_id) return m_line.get();
        // Frees the line handed out before. A pointer from Get is good until a call with a
        // different ID, so a caller must finish with one route before asking for the next.
        m_line.reset();
        m_held = true;
        m_id = id;
        ++m_queries;
        CVrQueryDef def;
        def.m_nType = CVrQueryDef::General;
        def.m_nOptions = CVrQueryDef::Both;
        def.m_strFilter.Format("%s = %d", JetBracket(m_idField).c_str(), id);
        CVrRecordset* rs = m_routes.Query(def);
        if (!rs) return nullptr;
        CElemGeometry* g = nullptr;
        // The geometry that comes back belongs to this code: a measured line passes to m_line, and
        // anything else is deleted on the spot.
        if (rs->MoveFirst() && rs->GetGeometry(g) && g) {
            if (auto* line = dynamic_cast<CGeoLineM*>(g))
                m_line.reset(line);
            else
                delete g;
        } else {
            delete g;
        }
        m_routes.ReleaseRecordset(rs);
        return m_line.get();
    }
    // Counts the queries tried, with those that found no line among them; an answer from the held
    // line does not count.
    long Queries() const { return m_queries; }

private:
    CDatasetVector& m_routes;
    CString m_idField;
    bool m_held = false;
    int32_t m_id = 0;
    std::unique_ptr<CGeoLineM> m_line;
    long m_queries = 0;
};

// The part of the route between two measures: falling measures give it against the route's direction, and
// measures reaching past the route cut it at its ends.
bool CutLine(const CGeoLineM& route, double from, double to, CGeoLineM& line) {
    // A clipped answer is as good as a full one here: on a route measured 0 to 10, an event from 5
    // to 12 becomes the part from 5 to 10. A result with fewer than two points is no line and
    // counts as not placed.
    const int answer = route.GetLineMAtM(line, from, to, 0.0);
    if (answer != CGeoLineM::kPlaced && answer != CGeoLineM::kClipped) return false;
    return line.GetPointCount() >= 2;
}

// Unlike CutLine, takes no clipped answer: on a route measured 0 to 10, measure 11 gives no point
// rather than the end of the route. A positive offset lies to the right of the route's direction,
// so measure 5 with offset 1 on a route running along x from the origin gives (5, -1).
bool PlacePoint(const CGeoLineM& route, double m, double offset, CGeoPoint& point) {
    if (route.GetPointAtM(point, m, offset) != CGeoLineM::kPlaced) return false;
    return std::isfinite(point.GetPoint().x) && std::isfinite(point.GetPoint().y);
}

}  // namespace

int CKvtDatasetVectorPlus::DeleteEvent() {
    return 0;
}

int CKvtDatasetVectorPlus::SaveEvent() {
    return 0;
}

// Hands back the route dataset opened and ready to query, or null. It also opens this dataset when
// it is closed, and does so before asking for its type, since both builders go on to use its table
// and streams.
CDatasetVector* CKvtDatasetVectorPlus::EventRoutes() {
    CDatasetVector* routes = m_EventProperty.GetRouteDataset();
    if (!routes || routes->GetType() != CElemDatasetInfo::LineM) return nullptr;
    if (!IsOpen()) Open();
    if (!IsOpen() || GetType() != CElemDatasetInfo::Tabular) return nullptr;
    routes->Open();
    return routes->IsOpen() ? routes : nullptr;
}

// Answers 1 when the build ran to its end, even if some events could not be placed, and 0 when
// there is no route dataset, the kind is neither point nor line, or a step failed.
int CKvtDatasetVectorPlus::BuildEventGeometry() {
    if (!m_EventProperty.GetRouteDataset()) return 0;
    const int kind = m_EventProperty.m_nEventType;
    if (kind == CVrEventProperty::PointEvent) return BuildPointEventGeometry();
    if (kind == CVrEventProperty::LineEvent) return BuildLineEventGeometry();
    return 0;
}

int CKvtDatasetVectorPlus::BuildPointEventGeometry() {
    return BuildEvents(false);
}

int CKvtDatasetVectorPlus::BuildLineEventGeometry() {
    return BuildEvents(true);
}

// Throws away the event geometry and both index streams, then sets up empty ones. Handles are
// closed and the trees in memory dropped before the streams are removed, because they describe
// data that is about to go.
bool CKvtDatasetVectorPlus::RenewEventStreams(const CRect2D& routeBounds) {
    // Goes through the addresses of the members so that each is set to null as well as closed.
    // SizeEventIndex refuses to work while m_pIndexFile is null.
    for (CVrssFile** f : {&m_pGeometryFile, &m_pIndexTreeFile, &m_pIndexFile}) {
        if (*f) (*f)->Close();
        *f = nullptr;
    }
    FreeIndexTable();
    m_QTreeManager.Delete();
    m_RTree.Destroy();
    for (const char* name : {kIndexTreeStream, kIndexStream, kGeometryStream}) m_pFolder->RemoveElement(name);
    if (!m_pFolder->CreateFile(kGeometryStream, m_pGeometryFile)) {
        m_pGeometryFile = nullptr;
        return false;
    }
    if (!WriteFileHeader(*m_pGeometryFile, CElemFileHeader(kGeometryMagic, CElemFileHeader::kVersion5002003,
                                                           1, CElemFileHeader().m_nCount)))
        return false;
    // The extent of the events is not known yet, so the trees are laid out over the routes they
    // will lie on.
    m_DatasetInfo.SetIndexBounds(routeBounds);
    if (!InitialSpatialIndex()) return false;
    m_QTreeManager.SetEntireBounds(routeBounds);
    return true;
}

// Gathers the absent fields first and creates them afterwards, so a repeated build finds both
// present and leaves the table alone. A field of the same name counts as present whatever its
// type.
bool CKvtDatasetVectorPlus::AddLineEventFields() {
    struct Wanted {
        const char* name;
        short type;
        long size;
    };
    std::vector<CDaoFieldInfo> missing;
    for (const Wanted& w :
         {Wanted{kvtfmt::kLengthField, dbDouble, 8}, Wanted{kvtfmt::kTopoErrorField, dbLong, 4}}) {
        CVrFieldInfo known;
        if (GetFieldInfo(CString(w.name), known, CVrQueryDef::All)) continue;
        CDaoFieldInfo f;
        f.m_strName = w.name;
        f.m_nType = w.type;
        f.m_lSize = w.size;
        // The table may already hold rows, and a new field's default does not fill those, so the
        // field has to accept null.
        f.m_bRequired = FALSE;
        f.m_strDefaultValue = "0";
        missing.push_back(f);
    }
    if (missing.empty()) return true;
    CDaoTableDef* table = GetTableDef();
    if (!table) return false;
    try {
        for (CDaoFieldInfo& f : missing) table->CreateField(f);
    } catch (const CDaoException& e) {
        CatchDaoError(e);
        return false;
    }
    return true;
}

// Makes the index exactly entries long, growing it with empty entries or cutting it. m_nIndexCount
// must match the stream on entry, and it changes only after every write succeeded, so a false
// return leaves the old count.
bool CKvtDatasetVectorPlus::SizeEventIndex(int32_t entries, bool rewriteHeader) {
    if (!m_pIndexFile) return false;
    if (rewriteHeader) {
        if (m_pIndexFile->Seek(0, CVrssFile::begin) < 0 ||
            !WriteFileHeader(*m_pIndexFile,
                             CElemFileHeader(kIndexMagic, CElemFileHeader::kVersion5002003, 0, entries)))
            return false;
    }
    const LONGLONG from = m_nIndexCount;
    // With 9 entries present and 12 wanted, positions 9, 10 and 11 are filled, which belong to the
    // IDs 10, 11 and 12.
    if (entries > from) {
        // New entries hold {-1, -1}: no ID, no record.
        std::vector<uint8_t> none(size_t(entries - from) * kIndexEntryBytes);
        for (size_t at = 0; at < none.size(); at += kIndexEntryBytes)
            EncodeIndexEntry(&none[at], IndexEntry());
        if (m_pIndexFile->Seek(IndexEntryAt(from), CVrssFile::begin) < 0 ||
            m_pIndexFile->Write(none.data(), UINT(none.size())) != none.size())
            return false;
    }
    if (!m_pIndexFile->SetLength(IndexEntryAt(entries))) return false;
    m_nIndexCount = entries;
    return true;
}

// Places every event of the table in one pass over its rows. A row that cannot be placed is passed
// over and does not fail the build; a failure to write a record or an index entry ends it with 0.
int CKvtDatasetVectorPlus::BuildEvents(bool line) {
    CDatasetVector* routes = EventRoutes();
    CDaoDatabase* db = GetDatabase();
    // Tested before RenewEventStreams, which removes the existing geometry: a build refused here
    // has changed no stream.
    if (!routes || !db || !m_pFolder || !CanUpdate()) return 0;
    const CVrEventProperty& ev = m_EventProperty;
    const CRect2D routeBounds = routes->GetBounds();
    if (!RenewEventStreams(routeBounds)) return 0;
    if (line && !AddLineEventFields()) return 0;

    const CString table = JetBracket(GetTableName());
    const CString routeID = JetBracket(ev.m_strRouteIDField);
    CDaoRecordset rs(db);
    try {
        // Every row starts as not located and the loop sets the mark to 0 for those it places.
        // Rows the query below leaves out therefore keep -1 without being visited.
        db->Execute("Update " + table + " Set " + JetBracket(kUserIDField) + " = -1 ", dbFailOnError);
        // The subquery drops events whose route does not exist, so no query is spent on them. The
        // order by route is what lets RouteLines answer from its held line: twelve events on five
        // routes take five queries.
        rs.Open(AFX_DAO_USE_DEFAULT_TYPE, "SELECT * FROM " + table + " where " + routeID + " in (select " +
                                              JetBracket(ev.m_strRouteRouteIDField) + " from " +
                                              JetBracket(routes->GetTableName()) + ") Order by " + routeID);
    } catch (const CDaoException& e) {
        CatchDaoError(e);
        return 0;
    }

    const long objects = GetObjectCount();
    // With the count at 0, SizeEventIndex takes the index as empty and writes every entry as
    // unused. The size comes from the number of rows, not from the highest ID; a located event
    // with a higher ID makes the index grow in the loop.
    m_nIndexCount = 0;
    m_nLiveCount = 0;
    if (objects < 0 || objects > INT32_MAX / 8 || !SizeEventIndex(int32_t(objects), line) ||
        !m_pIndexFile->Flush())
        return 0;

    CKvtRecordStore store(this);
    RouteLines lines(*routes, ev.m_strRouteRouteIDField);
    CGeoPoint point;
    CGeoLineM cut;
    long located = 0;
    try {
        for (; !rs.IsEOF(); rs.MoveNext()) {
            double from = 0, to = 0, offset = 0;
            int32_t route = 0;
            if (line) {
                if (!AsDouble(rs.GetFieldValue(ev.m_strFromMeasureField.c_str()), from) ||
                    !AsDouble(rs.GetFieldValue(ev.m_strToMeasureField.c_str()), to))
                    continue;
            } else {
                if (!AsDouble(rs.GetFieldValue(ev.m_strMeasureField.c_str()), from)) continue;
                // No offset field means offset 0, but a named field without a value in this row
                // leaves the event unplaced.
                if (!ev.m_strOffsetField.IsEmpty() &&
                    !AsDouble(rs.GetFieldValue(ev.m_strOffsetField.c_str()), offset))
                    continue;
            }
            if (!AsRouteID(rs.GetFieldValue(ev.m_strRouteIDField.c_str()), route)) continue;
            const CGeoLineM* routeLine = lines.Get(route);
            if (!routeLine) continue;
            // Points at cut or point, which are reused from row to row, so it is good for this
            // turn of the loop only.
            const CElemGeometry* placed = nullptr;
            if (line) {
                if (CutLine(*routeLine, from, to, cut)) placed = &cut;
            } else if (PlacePoint(*routeLine, from, offset, point)) {
                placed = &point;
            }
            if (!placed) continue;

            COleVariant idValue = rs.GetFieldValue(kvtfmt::kIDField);
            int32_t id = 0;
            // The ID decides the index position, id - 1, so an ID below 1 has no place to go.
            if (!AsRouteID(idValue, id) || id < 1) continue;
            try {
                rs.Edit();
                if (line) rs.SetFieldValue(kvtfmt::kLengthField, COleVariant(cut.GetLength()));
                rs.SetFieldValue(kvtfmt::kUserIDField, COleVariant(int16_t(0)));
                rs.Update();
            } catch (const CDaoException& e) {
                CatchDaoError(e);
                // A point whose row refused the mark stays unplaced; a line keeps its geometry all the same.
                if (rs.GetEditMode() != dbEditNone) rs.CancelUpdate();
                if (!line) continue;
            }

            long at = -1;
            // The record is written before the entry that names it. If a later step fails, the
            // stream holds a record nobody names, never an entry that leads to no record.
            if (!store.Append(*placed, at)) return 0;
            // IDs may have gaps: with 9 entries, ID 12 makes the index 12 long and leaves the
            // entries of 10 and 11 empty.
            if (id > m_nIndexCount && !SizeEventIndex(id, false)) return 0;
            if (!SetGeoPosByIndex(id - 1, at)) return 0;
            m_QTreeManager.Add(m_QTreeManager.GetIndex(placed->GetBounds()), id - 1);
            ++m_nLiveCount;
            ++located;
        }
        rs.Close();
    } catch (const CDaoException& e) {
        CatchDaoError(e);
        return 0;
    }
    // Counts the rows the query left out as well as those passed over in the loop: 12 rows with 7
    // placed give 5.
    m_nUnlocatedEvents = objects - located;
    m_nEventRouteQueries = lines.Queries();
    SetModifiedFlag();
    // Cut lines lie on their routes, so the routes' bounds hold them. Points can stand off their
    // route by the offset, so for them the bounds are worked out afresh and the index is built
    // again on those.
    if (line) {
        SetBounds(routeBounds);
        return 1;
    }
    ComputeBounds();
    return BuildSpatialIndex(VrSpatialIndexInfo()) ? 1 : 0;
}

// Places one event again with value in place of what its row holds for field; the other inputs
// come from the row. A missing row gives 1 for line events, as there is nothing to do, and 0 for
// point events.
int CKvtDatasetVectorPlus::BuildSingleEventGetmetry(long id, double value, CString& field) {
    CDatasetVector* routes = EventRoutes();
    CDaoDatabase* db = GetDatabase();
    if (!routes || !db || !m_pGeometryFile || !m_pIndexFile || id < 1 || id > INT32_MAX) return 0;
    const CVrEventProperty& ev = m_EventProperty;
    const bool line = GetEventType() != CVrEventProperty::PointEvent;

    double from = 0, to = 0, offset = 0;
    int32_t route = 0;
    CString sql;
    sql.Format("SELECT * FROM %s Where [%s] = %ld", JetBracket(GetTableName()).c_str(), kIDField, id);
    try {
        CDaoRecordset rs(db);
        rs.Open(AFX_DAO_USE_DEFAULT_TYPE, sql);
        if (rs.IsEOF()) return line ? 1 : 0;
        // Names are matched without regard to case, so "m" finds the field "M". With a stored span
        // of 5 to 8, field M2 and value 15 give the part from 5 to 15.
        auto measure = [&](const CString& name, double& out) {
            if (field.CompareNoCase(name) == 0) {
                out = value;
                return std::isfinite(value);
            }
            return AsDouble(rs.GetFieldValue(name.c_str()), out);
        };
        if (line) {
            if (!measure(ev.m_strFromMeasureField, from) || !measure(ev.m_strToMeasureField, to)) return 0;
        } else {
            if (!measure(ev.m_strMeasureField, from)) return 0;
            if (!ev.m_strOffsetField.IsEmpty() &&
                !AsDouble(rs.GetFieldValue(ev.m_strOffsetField.c_str()), offset))
                return 0;
        }
        if (!AsRouteID(rs.GetFieldValue(ev.m_strRouteIDField.c_str()), route)) return 0;
        rs.Close();
    } catch (const CDaoException& e) {
        CatchDaoError(e);
        return 0;
    }

    RouteLines lines(*routes, ev.m_strRouteRouteIDField);
    const CGeoLineM* routeLine = lines.Get(route);
    // A line event whose route is gone fails here and keeps its old geometry. A point event goes
    // on with nothing placed, and PlaceOneEvent then takes its geometry away.
    if (!routeLine && line) return 0;
    CGeoPoint point;
    CGeoLineM cut;
    const CElemGeometry* placed = nullptr;
    if (routeLine) {
        if (line) {
            if (CutLine(*routeLine, from, to, cut)) placed = &cut;
        } else if (PlacePoint(*routeLine, from, offset, point)) {
            placed = &point;
        }
    }
    return PlaceOneEvent(id, placed) ? 1 : 0;
}

// Brings record, index entry, trees and live count into line with placed, where null means the
// event has no geometry now. The event is removed, added, or rewritten, depending on placed and on
// whether its entry names a record.
bool CKvtDatasetVectorPlus::PlaceOneEvent(long id, const CElemGeometry* placed) {
    const long n = IdToIndexPos(id);
    long storedID = -1, at = -1;
    GetIDandGeoPos(n, storedID, at);
    CKvtRecordStore store(this);
    CRect2D oldBounds;
    double lo = 0, hi = 0;
    // No record can start inside the file header, so a smaller offset, such as the -1 of an empty
    // entry, means nothing is stored.
    const bool stored = at >= long(CElemFileHeader::kSize);
    // Read before anything is written: the trees find the event by its old bounds, and a rewrite
    // in place would overwrite them.
    if (stored) store.ReadBounds(at, oldBounds, lo, hi);

    if (!placed) {
        // Nothing placed before and nothing now: already as wanted, so this is a success.
        if (!stored || storedID < 0) return true;
        // The row stays, so its entry loses the offset as well: a reader must not find the old record. The
        // offset goes first: refused, the event keeps its geometry whole.
        if (!SetGeoPosByIndex(n, -1)) return false;
        m_QTreeManager.Delete(m_QTreeManager.GetIndex(oldBounds), n);
        m_RTree.Delete(oldBounds, n);
        // The mark is for readers of the stream alone; the entry without an offset names no record.
        (void)store.SetHeaderFlags(at, CElemRecordHeader::kSuperseded, true);
        SetModifiedFlag();
        // Refused, the entry stays live without an offset: counted, in no tree, and naming no record.
        if (!DeleteIDandPos(id)) return false;
        --m_nLiveCount;
        return true;
    }
    if (!stored || storedID < 0) {
        // The entry must exist before its offset can be set, so the index grows first.
        if (id > m_nIndexCount && !SizeEventIndex(int32_t(id), false)) return false;
        if (!store.Append(*placed, at)) return false;
        if (!SetGeoPosByIndex(n, at)) return false;
        ++m_nLiveCount;
    } else {
        // Rewrite may change at: a geometry that no longer fits moves to the end of the stream,
        // while one that fits stays where it was. The old offset is kept for undoing the flag.
        const long oldAt = at;
        if (!store.Rewrite(*placed, at)) return false;
        // Refused, the entry still names the old record, which the move marked no longer current.
        if (!SetGeoPosByIndex(n, at)) {
            (void)store.SetHeaderFlags(oldAt, CElemRecordHeader::kSuperseded, false);
            return false;
        }
        // Done only once the entry is written, so that a refusal above leaves the trees still
        // matching the old geometry.
        m_QTreeManager.Delete(m_QTreeManager.GetIndex(oldBounds), n);
        m_RTree.Delete(oldBounds, n);
    }
    m_QTreeManager.Add(m_QTreeManager.GetIndex(placed->GetBounds()), n);
    SetModifiedFlag();
    return true;
}
