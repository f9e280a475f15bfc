#pragma once
// The engine's base of a cursor over the records of one vector dataset. The virtual operations stand in
// the order of the engine's table; the library's recordsets implement them.
#include <memory>

#include "platform/base/ole_variant.h"
#include "platform/engine/engine_enums.h"
#include "platform/engine/field_info.h"
#include "platform/engine/query_def.h"
#include "platform/engine/spatial_relation.h"
#include "platform/toolkit/rect2d.h"

class CDatasetVector;
class CElemGeometry;

class CVrRecordset {
public:
    CVrRecordset() = default;
    explicit CVrRecordset(CDatasetVector* dataset) : m_pDataset(dataset) {}
    CVrRecordset(const CVrRecordset&) = delete;
    CVrRecordset& operator=(const CVrRecordset&) = delete;

    virtual ~CVrRecordset();
    virtual int DeleteAll() = 0;
    virtual VARIANT Statistic(CString field, long mode) = 0;
    virtual int Refresh() = 0;
    virtual int CopyField(const CString& source, const CString& target) = 0;
    virtual long GetID() = 0;
    virtual int IsEmpty() = 0;
    virtual int IsBOF() = 0;
    virtual int IsEOF() = 0;
    virtual void Close() = 0;
    virtual int GetGeometryDirect(CElemGeometry*& geometry) = 0;
    virtual int GetGeometry(CElemGeometry*& geometry) = 0;
    virtual int GetGeometryBounds(CRect2D& bounds, double& minZ, double& maxZ) = 0;
    virtual int GetFieldValue(long index, COleVariant& value) = 0;
    virtual int GetFieldValue(const CString& name, COleVariant& value) = 0;
    virtual int SetGeometry(CElemGeometry& geometry) = 0;
    virtual int SetFieldValue(long index, const CString& value) = 0;
    virtual int SetFieldValue(const CString& name, const CString& value) = 0;
    virtual int SetFieldValue(long index, const COleVariant& value) = 0;
    virtual int SetFieldValue(const CString& name, const COleVariant& value) = 0;
    virtual int SetFieldValueNull(long index) = 0;
    virtual int SetFieldValueNull(const CString& name) = 0;
    virtual int FindFirst(const CString& filter) = 0;
    virtual int FindLast(const CString& filter) = 0;
    virtual int FindNext(const CString& filter) = 0;
    virtual int FindPrev(const CString& filter) = 0;
    virtual int Move(long rows) = 0;
    virtual int MoveFirst() = 0;
    virtual int MoveLast() = 0;
    virtual int MoveNext() = 0;
    virtual int MovePrev() = 0;
    virtual int MoveTo(long ordinal) = 0;
    virtual int SeekID(long id) = 0;
    virtual CString GetFilter() = 0;
    virtual long GetRecordCount() = 0;
    virtual int GetFieldInfos(CVrFieldInfos& infos, CVrQueryDef::FIOptions level) = 0;
    virtual int GetFieldInfo(long index, CVrFieldInfo& info, CVrQueryDef::FIOptions level) = 0;
    virtual int GetFieldInfo(const CString& name, CVrFieldInfo& info, CVrQueryDef::FIOptions level) = 0;
    virtual long GetFieldCount() = 0;
    virtual long Update() = 0;
    virtual int CancelUpdate() = 0;
    virtual int Edit() = 0;
    virtual short GetEditMode() = 0;
    virtual long AddNew(CElemGeometry* geometry, int unused = 0) = 0;
    virtual int Delete() = 0;
    virtual int FlushCurrentRecord() = 0;
    virtual int CanTransact() = 0;
    virtual int CanUpdate() = 0;
    virtual int CanAppend() = 0;
    virtual int IsSupport(VrEngAction) { return 0; }
    virtual int ComputeBounds(CRect2D& bounds, double& minZ, double& maxZ) = 0;
    virtual int Lock() { return 0; }
    virtual int UnLock() { return 0; }
    virtual CString GetRecordCheckedBy() = 0;

    CDatasetVector* GetDataset() const { return m_pDataset; }

    // The query definition the recordset was opened with; the recordset keeps its own copy.
    void SetQueryDef(const CVrQueryDef& def) { m_QueryDef = def; }
    const CVrQueryDef& GetQueryDef() const { return m_QueryDef; }
    int GetType() const { return m_QueryDef.m_nType; }
    long GetOptions() const { return m_QueryDef.m_nOptions; }
    long GetMode() const { return m_QueryDef.m_nMode; }
    int HasGeometry() const { return m_QueryDef.HasGeometry(); }
    int HasAttribute() const { return m_QueryDef.HasAttribute(); }

    // Measuring values of the data source's coordinate system, set by the dataset that hands the recordset
    // out.
    void SetSpheroidAxis(double axis) { m_dSpheroidAxis = axis; }
    double GetSpheroidAxis() const { return m_dSpheroidAxis; }
    void SetCoordSysType(int32_t type) { m_nCoordSysType = type; }
    int32_t GetCoordSysType() const { return m_nCoordSysType; }
    void SetDistUnits(int32_t units) { m_nDistUnits = units; }
    int32_t GetDistUnits() const { return m_nDistUnits; }

    // Whether AddNew measures the lengths, areas and perimeters of new records. On by default, so that
    // the measured system fields hold true values; a host that loads in bulk may turn it off.
    void SetMeasure(int on) { m_nMeasure = on; }
    int GetMeasure() const { return m_nMeasure; }

    // Whether a geometry of this element type suits the dataset; 0 (no geometry) always passes, so that the
    // caller decides on null geometries.
    int IsGeometryTypeValid(int32_t& elementType) const;

    // Merges a record's bounds and z range into running ones; first starts them afresh.
    static void UnionBounds(CRect2D& bounds, double& minZ, double& maxZ, const CRect2D& recordBounds,
                            double recordMinZ, double recordMaxZ, int first);

    // Whether the record stands in the spatial relation queryType (10 to 31) with the query geometry.
    // The query geometry of this recordset's definition is prepared once and kept for the following calls.
    int IsInSpatialQuery(const CElemGeometry* query, const CElemGeometry* record, int queryType);
    // Prepares the query geometry of this recordset's definition for queryType, as IsInSpatialQuery does;
    // 0 when there is none, or it is empty, of a kind the relation cannot take or cannot be made valid.
    int PrepareSpatialQuery(int queryType);

protected:
    CVrQueryDef m_QueryDef;

private:
    // The prepared relation of the definition's own geometry, made again when the type changed.
    const CVrPreparedRelation& PreparedOwn(int queryType);

    CDatasetVector* m_pDataset = nullptr;
    double m_dSpheroidAxis = 6378137.0;
    int32_t m_nCoordSysType = 0;
    int32_t m_nDistUnits = 0;
    int m_nMeasure = 1;

    // The prepared query geometry and the geometry it was made from, held so its address stays its own.
    std::shared_ptr<const CElemGeometry> m_pPreparedFrom;
    int m_nPreparedType = 0;
    CVrPreparedRelation m_Prepared;
};
