/*
 * Lets tests run the base classes without a database: a data source makes vector datasets, and a
 * dataset answers queries with recordsets that walk a list of IDs. Each fake puts what it makes
 * into the base's own list (m_Datasets, m_Recordsets), so the base code works on real entries. A
 * test fills m_live and m_fields first and queries afterwards. Most other overrides are stubs that
 * satisfy the abstract interface and report 0, null or an empty value.
 */
#pragma once
// Small in-memory engines over the bases, for the tests of the base classes.
#include <vector>

#include "platform/engine/dataset_vector.h"
#include "platform/engine/vr_data_source.h"
#include "platform/engine/vr_recordset.h"

namespace vrtest {

// A forward-only recordset over a fixed list of IDs. It carries no geometry, field values or
// edits: those calls return 0, or -1 where an ID or a count would be the answer, and change
// nothing.
class FakeRecordset : public CVrRecordset {
public:
    FakeRecordset(CDatasetVector* dataset, std::vector<long> ids)
        : CVrRecordset(dataset), m_ids(std::move(ids)) {}

    int DeleteAll() override { return 0; }
    // Value initialisation zeroes the VARIANT, which makes it VT_EMPTY, so the caller has nothing
    // to free.
    VARIANT Statistic(CString, long) override { return VARIANT(); }
    int Refresh() override { return 0; }
    int CopyField(const CString&, const CString&) override { return 0; }
    // Past the last record, and in an empty set, the answer is -1 instead of a read beyond the
    // vector.
    long GetID() override { return m_pos < m_ids.size() ? m_ids[m_pos] : -1; }
    int IsEmpty() override { return m_ids.empty(); }
    int IsBOF() override { return m_ids.empty(); }
    int IsEOF() override { return m_pos >= m_ids.size(); }
    void Close() override {}
    // This and the other getters with out parameters leave them as they were passed, so a test
    // must not read them after the 0.
    int GetGeometryDirect(CElemGeometry*&) override { return 0; }
    int GetGeometry(CElemGeometry*&) override { return 0; }
    int GetGeometryBounds(CRect2D&, double&, double&) override { return 0; }
    int GetFieldValue(long, COleVariant&) override { return 0; }
    int GetFieldValue(const CString&, COleVariant&) override { return 0; }
    int SetGeometry(CElemGeometry&) override { return 0; }
    int SetFieldValue(long, const CString&) override { return 0; }
    int SetFieldValue(const CString&, const CString&) override { return 0; }
    int SetFieldValue(long, const COleVariant&) override { return 0; }
    int SetFieldValue(const CString&, const COleVariant&) override { return 0; }
    int SetFieldValueNull(long) override { return 0; }
    int SetFieldValueNull(const CString&) override { return 0; }
    int FindFirst(const CString&) override { return 0; }
    int FindLast(const CString&) override { return 0; }
    int FindNext(const CString&) override { return 0; }
    int FindPrev(const CString&) override { return 0; }
    // MoveFirst and MoveNext alone change the position; the other moves, finds and seeks return 0
    // and stay where they are.
    int Move(long) override { return 0; }
    int MoveFirst() override {
        m_pos = 0;
        return !m_ids.empty();
    }
    int MoveLast() override { return 0; }
    int MoveNext() override {
        // The result says that the position advanced, not that a record is there. With IDs {4, 7}
        // the first call reaches 7, the second returns 1 but lands on the end, where IsEOF holds,
        // and the third returns 0.
        if (m_pos >= m_ids.size()) return 0;
        ++m_pos;
        return 1;
    }
    int MovePrev() override { return 0; }
    int MoveTo(long) override { return 0; }
    int SeekID(long) override { return 0; }
    CString GetFilter() override { return CString(); }
    long GetRecordCount() override { return static_cast<long>(m_ids.size()); }
    int GetFieldInfos(CVrFieldInfos&, CVrQueryDef::FIOptions) override { return 0; }
    int GetFieldInfo(long, CVrFieldInfo&, CVrQueryDef::FIOptions) override { return 0; }
    int GetFieldInfo(const CString&, CVrFieldInfo&, CVrQueryDef::FIOptions) override { return 0; }
    long GetFieldCount() override { return 0; }
    long Update() override { return -1; }
    int CancelUpdate() override { return 0; }
    int Edit() override { return 0; }
    short GetEditMode() override { return 0; }
    long AddNew(CElemGeometry*, int) override { return -1; }
    int Delete() override { return 0; }
    int FlushCurrentRecord() override { return 0; }
    int CanTransact() override { return 0; }
    int CanUpdate() override { return 0; }
    int CanAppend() override { return 0; }
    int ComputeBounds(CRect2D&, double&, double&) override { return 0; }
    CString GetRecordCheckedBy() override { return CString(); }

    // Shows a test the IDs a query picked, in order, without moving the current record.
    const std::vector<long>& ids() const { return m_ids; }

private:
    // The recordset's own copy, so changing the dataset's m_live after a query does not alter
    // recordsets already handed out.
    std::vector<long> m_ids;
    // Runs from 0 to m_ids.size(); the upper value is the end position, not a record.
    size_t m_pos = 0;
};

// A vector dataset holding a set of live IDs and a field list.
class FakeVector : public CDatasetVector {
public:
    FakeVector(CVrDataSource* ds, const CString& name, int32_t type) : CDatasetVector(ds) {
        SetName(name);
        m_DatasetInfo.SetDatasetType(type);
    }

    // The IDs that count as existing. Tests edit it directly; queries and GetObjectCount read it
    // afresh on each call.
    std::vector<long> m_live;
    // Answers GetFieldCount and the lookup of a field by name. The lookup by index and the listing
    // of all fields do not read it and return 0.
    CVrFieldInfos m_fields;

    long GetMetadataDescCount() override { return 0; }
    int GetMetadataDesc(long, CString&, CString&) override { return 0; }
    long AddMetadataDesc(CString, CString) override { return -1; }
    void ClearMetadataDesc() override {}
    int DeleteMetadataDesc(long) override { return 0; }
    int RegisterOption(uint32_t) override { return 0; }
    int UnRegisterOption(uint32_t) override { return 0; }
    int IsSupport(VrEngAction) override { return 0; }
    int Rename(const CString&) override { return 0; }
    long GetObjectCount() override { return static_cast<long>(m_live.size()); }
    int Open() override { return 1; }
    int IsOpen() override { return 1; }
    // Leaves m_live and m_fields alone, and IsOpen still answers 1 afterwards, so the dataset can
    // be queried again.
    void Close() override { ReleaseAllRecordsets(); }
    int SaveInfo() override { return 1; }
    COleDateTime GetDateLastUpdated() override { return COleDateTime(); }
    COleDateTime GetDateCreated() override { return COleDateTime(); }
    int CanUpdate() override { return 1; }
    int ComputeBounds() override { return 0; }
    int HasAbility(VrEngAbility) override { return 0; }

    int UpdateField(CString, COleVariant, CString) override { return 0; }
    int UpdateFieldEx(CString, CString, CString) override { return 0; }
    int CopyField(CString, CString) override { return 0; }
    int BuildSpatialIndex(const VrSpatialIndexInfo&) override { return 0; }
    int ReBuildSpatialIndex(int) override { return 0; }
    int UpDateSpatialIndex(int) override { return 0; }
    int DropSpatialIndex() override { return 0; }
    int IsSpatialIndexDirty() override { return 0; }
    long GetDirtyRecordCount() override { return 0; }
    int CreateIndex(const CString&, const CString&) override { return 0; }
    int DropIndex(const CString&) override { return 0; }
    // Type 0 stands for a dataset without geometry; any other type given to the constructor has
    // it.
    int HasGeometry() override { return GetType() != 0; }
    // The definition is attached to the recordset but not evaluated: whatever filter it holds,
    // every live ID comes back.
    CVrRecordset* Query(const CVrQueryDef& def) override { return HandOut(def, m_live); }
    CVrRecordset* QueryWithBounds(const CRect2D&, long, long) override { return nullptr; }
    CVrRecordset* QueryWithIDs(CString, long*, long, long, long) override { return nullptr; }
    CVrRecordset* QueryWithIDs(long* ids, long count, long options, long mode) override {
        // A negative count gives null, while a count of 0 gives an empty recordset.
        if (count < 0) return nullptr;
        std::vector<long> picked;
        // The result keeps the caller's order and repeats, and drops IDs that are not live: with
        // {1, 2, 3} live, asking for {3, 9, 3} gives {3, 3}.
        for (long i = 0; i < count; ++i)
            if (std::find(m_live.begin(), m_live.end(), ids[i]) != m_live.end()) picked.push_back(ids[i]);
        CVrQueryDef def;
        // The recordset gets a definition that marks it as a query by IDs with the caller's
        // options and mode; the IDs themselves are held only by the recordset.
        def.m_nType = CVrQueryDef::IDs;
        def.m_nOptions = options;
        def.m_nMode = mode;
        return HandOut(def, picked);
    }
    int CreateFields(const CVrFieldInfos&) override { return 0; }
    int CreateField(const CString&, short, long, long) override { return 0; }
    int CreateField(const CVrFieldInfo&) override { return 0; }
    int DeleteField(long) override { return 0; }
    int DeleteField(const CString&) override { return 0; }
    int GetFieldInfos(CVrFieldInfos&, int, CVrQueryDef::FIOptions) override { return 0; }
    int GetFieldInfo(long, CVrFieldInfo&, CVrQueryDef::FIOptions) override { return 0; }
    int GetFieldInfo(const CString& name, CVrFieldInfo& info, CVrQueryDef::FIOptions) override {
        const CVrFieldInfo* f = m_fields.GetFieldInfo(name);
        // An unknown name leaves info untouched.
        if (!f) return 0;
        info = *f;
        return 1;
    }
    int SetFieldInfo(long, CVrFieldInfo&) override { return 0; }
    int SetFieldInfo(const CString&, CVrFieldInfo&) override { return 0; }
    long GetFieldCount() override { return m_fields.GetSize(); }
    CVrIndexInfos* GetIndexInfos() override { return &m_IndexInfos; }
    int CalculateExtremum(const CString&, double&, double&) override { return 0; }
    int Truncate() override { return 0; }
    VARIANT Statistic(CString, long) override { return VARIANT(); }
    COleDateTime GetRegistSequenceTime() override { return COleDateTime(); }
    COleDateTime GetLUSequenceTime() override { return COleDateTime(); }
    CString GetFieldNameBySign(FieldSign) override { return CString(); }
    int SetFieldSign(CString, FieldSign) override { return 0; }
    int DeleteEvent() override { return 0; }
    int BuildEventGeometry() override { return 0; }
    int SaveEvent() override { return 0; }

    // The same object GetIndexInfos points to, so a test can set up indexes that the base code
    // then sees.
    CVrIndexInfos& indexes() { return m_IndexInfos; }

private:
    // The one place where recordsets are made. The definition is set before the recordset joins
    // m_Recordsets, and the pointer returned is the one listed there.
    CVrRecordset* HandOut(const CVrQueryDef& def, std::vector<long> ids) {
        auto* rs = new FakeRecordset(this, std::move(ids));
        rs->SetQueryDef(def);
        m_Recordsets.Add(rs);
        return rs;
    }
};

class FakeDataSource : public CVrDataSource {
public:
    FakeDataSource() { m_nEngineType = 99; }
    // A virtual call in a destructor stops at this class, so this Close is the one that runs,
    // while the object's own part still exists.
    ~FakeDataSource() override { Close(); }

    // Adds the dataset under whatever name it is given; the checks on names are made in
    // CreateDataset.
    FakeVector* AddVector(const CString& name, int32_t type) {
        auto* d = new FakeVector(this, name, type);
        m_Datasets.Add(d);
        return d;
    }
    // Replaces the whole word, including the notification bit that SetChangeNotification switches
    // by itself.
    void SetOptionsWord(uint32_t options) { m_nOptions = options; }

    void Execute(const CString&) override {}
    int RepairDatabase(const CString&, const CString&) override { return 0; }
    // CreateDatasetFrom uses this overload for a vector source, so on this fake it returns null
    // for one.
    CDatasetVector* CreateDataset(const CString&, const CElemDatasetInfo&) override { return nullptr; }
    CDatasetVector* CreateDataset(const CString& name, int32_t type, int32_t, const CRect2D&) override {
        // Null for a name that breaks the rules, is reserved or is already in m_Datasets.
        return IsAvailableDatasetName(name) ? AddVector(name, type) : nullptr;
    }
    int Create(const CString&, uint32_t, const CString&) override { return 0; }
    int Open(CVrDataSourceConnection*) override { return 0; }
    int Open(const CString&, int, int, int, int, const CString&) override { return 0; }
    int Open(const CString&, uint32_t, const CString&) override { return 0; }
    void Close() override { m_Datasets.ReleaseAll(); }
    int SaveInfo() override { return 0; }
    int ChangePassword(const CString&) override { return 0; }
    CString GetEngineName() override { return "fake"; }
    COleDateTime GetDateLastUpdated() override { return COleDateTime(); }
    COleDateTime GetDateCreated() override { return COleDateTime(); }
    int IsOpen() override { return 1; }
    int DeleteDataset(const CString& name) override { return m_Datasets.Release(GetDataset(name)); }
    CVrDataset* CopyDatasetLocal(CVrDataset*, const CString&, int, int32_t) override { return nullptr; }
    int QueryMetaData(std::vector<CString>&, std::vector<CString>&, int) override { return 0; }
    int Query(const CVrQueryDef&, const CString&) override { return 0; }
    int CloneSelf() override { return 1; }
    int Compact(int) override { return 0; }
    int HasAbility(VrEngAbility) const override { return 0; }
    int IsSupport(VrEngAction) override { return 0; }
    CString BuildFilter(const CString&, short, int, const COleVariant&, const COleVariant&) override {
        return CString();
    }
    int CompactDatabase(const char*, const char*, const char*, int) override { return 0; }
    int CompactDatabase(const char*, const char*, const char*, int, const char*) override { return 0; }
};

}  // namespace vrtest
