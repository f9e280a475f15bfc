#pragma once
// The library's cursor over the records of one vector dataset. It joins the dataset's ID/position index
// and geometry, reached through a filter bitmap of one bit per index entry, with the attribute table,
// reached through an embedded DAO cursor that navigation keeps on the same VrID.
#include <cstdint>
#include <memory>
#include <vector>

#include "kvt/format/store_names.h"
#include "kvt/vector/kvt_dataset_vector_plus.h"
#include "kvt/vector/record_store.h"
#include "platform/base/cstring.h"
#include "platform/base/ole_variant.h"
#include "platform/dao/recordset.h"
#include "platform/element/geometry_record.h"
#include "platform/element/point3d.h"
#include "platform/engine/field_info.h"
#include "platform/engine/long_array.h"
#include "platform/engine/query_def.h"
#include "platform/engine/vr_recordset.h"
#include "platform/toolkit/rect2d.h"

class CDaoTableDef;
class CElemGeometry;
class CGeoTriangle;

class CKvtRecordsetPlus : public CVrRecordset {
public:
    // Attribute cursor kinds: a table cursor on VrId_Index, or a cursor on composed SQL of the bounds, ID
    // and spatial openings, or of a general query. Only table against the others changes behaviour.
    enum CursorKind : int32_t { kTableCursor = 1, kSpatialSqlCursor = 2, kGeneralSqlCursor = 4 };
    // Edit modes (low byte of the state word).
    enum EditMode : unsigned char { kEditNone = 0, kEditAttributes = 1, kEditAdd = 2, kEditGeometry = 3 };
    // Bits of the state word above the edit mode.
    static constexpr uint32_t kFirstChanged = 0x100;
    static constexpr uint32_t kLastChanged = 0x200;
    static constexpr uint32_t kEmptyChanged = 0x400;
    static constexpr uint32_t kSendMessage = 0x10000;
    static constexpr uint32_t kReadNodeColor = 0x20000;
    // Positions of a bitmap are fixed in steps of this many.
    static constexpr int32_t kFilterStep = 10000;
    // The change message sent to the main window.
    static constexpr unsigned kChangeMessage = 3024;
    enum ChangeAction : int32_t {
        kActionAdded = 0,
        kActionGeometry = 1,
        kActionAttributes = 2,
        kActionDeleted = 3
    };
    // What lParam of the change message points to, valid only while the message is handled.
    struct ChangeNotice {
        CString datasetName;
        int32_t action;
    };

    CKvtRecordsetPlus();
    explicit CKvtRecordsetPlus(CKvtDatasetVectorPlus* dataset);
    ~CKvtRecordsetPlus() override;

    // --- Virtual operations, in the order of the engine's table ---
    int DeleteAll() override;
    VARIANT Statistic(CString field, long mode) override;
    int Refresh() override;
    int CopyField(const CString& source, const CString& target) override;
    long GetID() override;
    int IsEmpty() override;
    int IsBOF() override;
    int IsEOF() override;
    void Close() override;
    int GetGeometryDirect(CElemGeometry*& geometry) override;
    int GetGeometry(CElemGeometry*& geometry) override;
    int GetGeometryBounds(CRect2D& bounds, double& minZ, double& maxZ) override;
    int GetFieldValue(long index, COleVariant& value) override;
    int GetFieldValue(const CString& name, COleVariant& value) override;
    // Takes a copy of the geometry: the caller's may be changed or freed before Update.
    int SetGeometry(CElemGeometry& geometry) override;
    int SetFieldValue(long index, const CString& value) override;
    int SetFieldValue(const CString& name, const CString& value) override;
    int SetFieldValue(long index, const COleVariant& value) override;
    int SetFieldValue(const CString& name, const COleVariant& value) override;
    int SetFieldValueNull(long index) override;
    int SetFieldValueNull(const CString& name) override;
    int FindFirst(const CString& criteria) override;
    int FindLast(const CString& criteria) override;
    int FindNext(const CString& criteria) override;
    int FindPrev(const CString& criteria) override;
    int Move(long rows) override;
    int MoveFirst() override;
    int MoveLast() override;
    int MoveNext() override;
    int MovePrev() override;
    int MoveTo(long ordinal) override;
    int SeekID(long id) override;
    CString GetFilter() override;
    long GetRecordCount() override;
    int GetFieldInfos(CVrFieldInfos& infos, CVrQueryDef::FIOptions level) override;
    int GetFieldInfo(long index, CVrFieldInfo& info, CVrQueryDef::FIOptions level) override;
    int GetFieldInfo(const CString& name, CVrFieldInfo& info, CVrQueryDef::FIOptions level) override;
    long GetFieldCount() override;
    long Update() override;
    int CancelUpdate() override;
    int Edit() override;
    short GetEditMode() override { return static_cast<short>(m_nState & 0xFF); }
    // The geometry stays the caller's and is read by Update: it must live unchanged until then.
    long AddNew(CElemGeometry* geometry, int unused = 0) override;
    int Delete() override;
    int FlushCurrentRecord() override;
    int CanTransact() override;
    int CanUpdate() override;
    int CanAppend() override;
    int ComputeBounds(CRect2D& bounds, double& minZ, double& maxZ) override;
    CString GetRecordCheckedBy() override { return CString(); }

    // --- State word ---
    void SetEditMode(unsigned char mode) { m_nState = (m_nState & ~0xFFu) | mode; }
    uint32_t GetFirstChanged() const { return m_nState & kFirstChanged; }
    void SetFirstChanged(int on) { SetStateBit(kFirstChanged, on); }
    uint32_t GetLastChanged() const { return m_nState & kLastChanged; }
    void SetLastChanged(int on) { SetStateBit(kLastChanged, on); }
    uint32_t GetEmptyChanged() const { return m_nState & kEmptyChanged; }
    void SetEmptyChanged(int on) { SetStateBit(kEmptyChanged, on); }
    uint32_t GetSendMessageToSurvey() const { return m_nState & kSendMessage; }
    void SetSendMessageToSurvey(int on) { SetStateBit(kSendMessage, on); }
    uint32_t GetNeedReadNodeColor() const { return m_nState & kReadNodeColor; }
    void SetNeedReadNodeColor(int on) { SetStateBit(kReadNodeColor, on); }

    // --- Opening ---
    // Opens the recordset for the definition; nonzero on success. The dataset constructs a new recordset
    // for each query and deletes one whose Create failed.
    int Create(const CVrQueryDef& def);
    // Records whose key field has one of the values, looked up in chunks of about 100.
    int CreateWithIDs(CString keyField, long* values, long count, long options, long mode);
    // Whether the open attribute cursor has a column of that name.
    int HasField(CString name);

    // The dataset this recordset walks (the engine base's pointer, as the library's class).
    CKvtDatasetVectorPlus* GetKvtDataset() const { return static_cast<CKvtDatasetVectorPlus*>(GetDataset()); }
    // The recordset over the TIN's vertex child, or null.
    CKvtRecordsetPlus* GetTinRecordset() const { return m_pTinRecordset.get(); }

    // Called by the dataset after it was truncated, and by navigation when the last record went.
    void ResetAfterEmpty();

    // --- Bulk-load text exports, from the current record to the end; 1, or 0 when the file cannot be
    // written, a value cannot be carried, or the user cancelled (no file is left under path then) ---
    int Export2Txt(CString path, double cell, CString separator, long unused);
    int ExportSqlPlusTxt(CString path, long& count, CRect2D& bounds, CString separator, long unused,
                         int showProgress);
    int ExportSybaseTxt(CString path, long& count, CRect2D& bounds, CString separator, long unused);
    // Records the last export left out because their geometry could not be read.
    long GetExportSkipped() const { return m_nExportSkipped; }

protected:
    friend class CKvtDatasetVectorPlus;

    // --- Object and state ---
    int IsOpen();
    // IsBOF and IsEOF of a recordset known to be open.
    int AtBOF();
    int AtEOF();
    int InitSpatialFilterFlag();
    int SetSpatialFilterFlag(long position, int on);
    int GetSpatialFilterFlag(long position);
    // Makes the bitmap hold position (appends through any recordset may pass its capacity); 0 with error
    // 31333 recorded when it cannot grow.
    int EnsureSpatialFilterCapacity(long position);
    // Sets the bit of position and keeps count and bounds; 1 when the bit was newly set.
    int AddToFilter(long position);
    // AddToFilter for every entry of the index whose ID is not deleted: the entries read in blocks, the
    // bitmap set a word at a time.
    void AddLiveEntries();
    // Places the attribute cursor on the row whose ID field equals id: a keyed lookup where the cursor
    // allows one, else a search from the current row that wraps around.
    int SeekVrID(long id);

    // --- Opening ---
    int CreateWithGeneral(const CVrQueryDef& def);
    int CreateWithIDs(long* ids, long count, long options, long mode);
    int CreateQueryAll(const CVrQueryDef& def);
    int IsQueryAll(const CVrQueryDef& def);
    int CanOpenTableMode();
    // Bounds, IDs within bounds and spatial relations.
    int CreateWithBounds(const CRect2D& bounds, long options, long mode, CString filter, CString order);
    int CreateWithIDsAndBounds(long* ids, long count, const CRect2D& bounds, long options, long mode);
    int CreateWithSpatialQuery(const CVrQueryDef& def);
    void CheckCertainKeys(CVrLongArray& candidates, int filtered, long* ids, long idCount);
    void CheckMaybeKeys(CVrLongArray& candidates, CRect2D& bounds, int filtered, long* ids, long idCount);
    static int FindSortedID(long* ids, long key, int lo, int hi);
    // Opens the attribute cursor on the stored definition's statement and reads its VrIDs, ascending.
    int OpenAttributeList(std::vector<long>& ids);
    // No position selected: count 0, no lowest or highest position.
    void ResetSelection();
    // The rectangle holds the dataset's bounds, so every record is a candidate.
    bool CoversDataset(const CRect2D& bounds);
    // Adds the candidates of both trees for the rectangle, certain ones and bounds-tested maybe ones.
    void GatherFromTrees(CRect2D& bounds, int filtered, long* ids, long idCount);
    // Places the attribute cursor after a spatial opening: table mode where it may, the cursor that the
    // attribute condition opened, or a new one on the statement. 0 when the lowest record is not found.
    int PlaceSpatialCursor(bool conditionCursor, bool ordered);

    // --- SQL ---
    CString BuildSql(const CVrQueryDef& def);

    // --- Geometry records ---
    int GetGeometryDirectly(long offset, CElemGeometry*& geometry);
    int GetGeometryBoundsDirectly(long offset, CRect2D& bounds, double& minZ, double& maxZ);
    int GetTinVertexFromNo(long vertexNo, CPoint3D* vertex, float* normals, unsigned long& color);
    int AppendTinVertex(CGeoTriangle* triangle, long* vertexNos);

    // --- Storing added and edited records ---
    int UpdateAfterAddNew();
    int UpdateAfterEditOfGeometry();
    long CompressGeometryData(int& zipped, long& length);
    // The geometry an add or edit stores: the edited one, or for a triangle of a TIN the vertex numbers of
    // its vertices, appended to the vertex child (held in holder). Null when there is nothing to store.
    const CElemGeometry* GeometryToStore(std::unique_ptr<CElemGeometry>& holder);
    // Widens the dataset's bounds (and z range for the kinds that have one) with the edited geometry.
    void WidenDatasetBounds(const CElemGeometry& geometry);
    // Takes back the row of a new or restored record whose geometry or entry the store refused.
    void RemoveRow(long id);

    // --- Adding, editing, deleting ---
    int Restore(const long& id, CElemGeometry* geometry, CDaoRecordset* undo);
    // Tells the main window of the change, when change notification is on.
    void SendChangeMessage(long id, int32_t action);
    // Whether AddNew and SetGeometry take a geometry of this element type for the dataset.
    bool AcceptsGeometry(int32_t elementType) const;
    // The measured system fields of a line (VrLength) or region (VrPerimeter, VrArea) of the edited kind.
    void MeasureLine(const CElemGeometry& geometry, double& spheroidal, double& planar) const;
    void MeasureRegion(const CElemGeometry& geometry, double& perimeter, double& area,
                       double& planarPerimeter) const;

    // --- Statistics and field copy ---
    static int ChangeVariantType(COleVariant& value, short fieldType);

    // Whether the recordset walks the bitmap (geometry, no sort on the cursor) or the attribute cursor.
    bool InBitmapOrder() const { return HasGeometry() && m_DaoRecordset.m_strSort.IsEmpty(); }
    // Closes the attribute cursor and binds it to the dataset's database for a new open; throws
    // CDaoException without one.
    CKvtDatasetVectorPlus* PrepareCursor();
    // Opens the attribute cursor as a table cursor on VrId_Index (kind 1, ID field "VrID").
    void OpenTableMode();
    // Opens the attribute cursor on composed SQL with the open type and sets the ID field name.
    void OpenSqlCursor(int openType, const CString& sql, int32_t kind);
    // The ID field of the cursor's current row; throws CDaoException.
    long ReadCursorID();
    // Places the attribute cursor on the record at the current position (table cursor: Seek; else
    // SeekVrID, after one step in the direction of a move); 1 when found or without attributes.
    int PlaceCursor(int step = 0);
    // Before a walk in direction dir places the cursor on the current record: when the attribute cursor
    // has not read its row, the rows of the records that follow in the bitmap are read with it.
    void ReadAheadFrom(int dir);
    // The current position from the ID of the cursor's row; 0 when that ID has no position. Throws
    // CDaoException.
    int PositionFromCursor();
    // The start of every move: 0 when not open; a pending edit cancelled; 1 when an emptied recordset was
    // reset; -1 to go on.
    int BeginMove();
    // One step in the bitmap to the next set bit in direction dir (1 or -1), the cursor placed.
    int Step(int dir);
    // MoveFirst (last false) and MoveLast.
    int MoveToEnd(bool last);
    // MoveNext (dir 1) and MovePrev (dir -1).
    int MoveOne(int dir);
    // The first set position in [from, last] (the last in [first, from]), or -1.
    long NextSetPosition(long from, long last);
    long PrevSetPosition(long from, long first);
    // The search of the Find family in one DAO direction.
    int Find(long direction, const CString& criteria);
    // The common test of the value setters: open (or editing) and reading attributes.
    int CanWriteValues();
    // Sets a value on the column: text in the cursor's string form, any other value as it is.
    int SetValueAt(int index, const COleVariant& value);
    // After a measure field of an event was set while not adding: its geometry follows the new measure.
    void RebuildEventOnMeasure(long index, const COleVariant& value);
    // The cursor stands on rows outside the bitmap (a filtered bounds cursor).
    bool IsFilteredBoundsCursor() const;
    // The attribute database the dataset's table lives in; null without one.
    CDaoDatabase* GetDatabase() const;
    // The format of the dataset's geometry records.
    CGeoRecordFormat RecordFormat() const;

    // --- Fields, in the order of the object ---
    CDaoRecordset m_DaoRecordset;
    std::unique_ptr<CKvtRecordsetPlus> m_pTinRecordset;
    std::unique_ptr<uint8_t[]> m_pFilterFlag;
    int32_t m_nFilterFlagLength = 0;  // bytes
    int32_t m_nCurrentPos = 0;
    int32_t m_nRecordCount = 0;
    int32_t m_nMinPos = 2147483647;
    int32_t m_nMaxPos = -1;
    int32_t m_nOrdinal = 0;
    CVrFieldInfos m_FieldInfos;
    CElemGeometry* m_pEditGeometry = nullptr;  // the caller's after AddNew, m_EditCopy after SetGeometry
    std::unique_ptr<CElemGeometry> m_EditCopy;
    std::vector<uint8_t> m_WorkBuffer;  // compressed payloads of records being written
    int32_t m_nCursorKind = kTableCursor;
    CString m_strIDFieldName = kvtfmt::kIDField;
    uint32_t m_nState = 0;
    std::unique_ptr<CDaoTableDef> m_pTempTableDef;
    // The database's change count when the temporary table was filled.
    int64_t m_nTempTableChanges = 0;
    // Reader and writer of geometry records, with their own work buffers, and the dataset's format.
    CGeoRecordIO m_RecordIO;
    // The dataset's geometry records on its Geometry stream; RecordStore() points it at the dataset.
    CKvtRecordStore m_RecordStore;
    CKvtRecordStore& RecordStore();

private:
    void SetStateBit(uint32_t bit, int on) { m_nState = on ? (m_nState | bit) : (m_nState & ~bit); }
    int CreateStaticTable();
    // Whether the recordset's records are other than the attribute rows its filter selects (records chosen
    // by geometry or bounds, or a record history), so that statistics run on a temporary copy of them and a
    // field copy goes record by record.
    bool UsesStaticTable() const;
    // Closes the temporary table and removes it from the database.
    void DropStaticTable();
    // Places the attribute cursor on the row of the ID unless it stands there; false when it has none.
    bool CursorStandsOn(long id);
    int GetLogLevel();
    int WriteLog(CString action, int result, CString errorText);

    // The three text exports share one walk; form picks the columns and the text rule.
    enum class ExportForm { Plain, Oracle, Sybase };
    struct ExportLine;
    int ExportText(const CString& path, double cell, const CString& separator, ExportForm form, bool progress,
                   long* count);
    // The geometry columns of the current record; false when its geometry cannot be read.
    bool AppendGeometryColumns(ExportLine& line, CElemGeometry*& geometry, double cell);
    // The attribute columns; false when a value cannot be carried by the form.
    bool AppendFieldColumns(ExportLine& line, const std::vector<long>& fields);

    long m_nExportSkipped = 0;

    // The field infos of the open cursor (none without attributes).
    void LoadFieldInfos();
    // The column of a field name, -1 when there is none. Names are kept as they were asked for, so that a
    // walk that reads the same fields of every record searches the fields once for each name.
    int FieldIndex(const CString& name);
    struct AskedField {
        std::string name;
        int index;
    };
    std::vector<AskedField> m_askedFields;
};
