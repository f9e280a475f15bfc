#pragma once
// The engine's base of a vector dataset: attribute fields, indexes, queries handing out recordsets, the
// spatial index and event settings. The virtual operations follow those of CVrDataset in the order of the
// engine's table.
#include <vector>

#include "platform/base/ole_variant.h"
#include "platform/engine/datasets.h"
#include "platform/engine/event_property.h"
#include "platform/engine/field_info.h"
#include "platform/engine/index_info.h"
#include "platform/engine/query_def.h"
#include "platform/engine/vr_dataset.h"

class CVrRecordset;

class CDatasetVector : public CVrDataset {
public:
    enum FieldSign { SignNone = 0, SignNodeID = 1, SignFNode = 2, SignTNode = 3, SignEdgeID = 4 };

    using CVrDataset::CVrDataset;
    ~CDatasetVector() override;

    virtual int UpdateField(CString field, COleVariant value, CString filter) = 0;
    virtual int UpdateFieldEx(CString field, CString expression, CString filter) = 0;
    virtual int CopyField(CString source, CString target) = 0;
    [[nodiscard]] virtual int BuildSpatialIndex(const VrSpatialIndexInfo& settings) = 0;
    [[nodiscard]] virtual int ReBuildSpatialIndex(int unused) = 0;
    virtual int UpDateSpatialIndex(int unused) = 0;
    virtual int DropSpatialIndex() = 0;
    virtual int IsSpatialIndexDirty() = 0;
    virtual long GetDirtyRecordCount() = 0;
    virtual int CreateIndex(const CString& fields, const CString& name) = 0;
    virtual int DropIndex(const CString& name) = 0;
    virtual int HasGeometry() = 0;
    virtual CVrRecordset* Query(const CVrQueryDef& def) = 0;
    virtual CVrRecordset* QueryWithBounds(const CRect2D& bounds, long options, long mode) = 0;
    virtual CVrRecordset* QueryWithIDs(CString keyField, long* values, long count, long options,
                                       long mode) = 0;
    virtual CVrRecordset* QueryWithIDs(long* ids, long count, long options, long mode) = 0;
    virtual int CreateFields(const CVrFieldInfos& infos) = 0;
    virtual int CreateField(const CString& name, short type, long size, long attributes) = 0;
    virtual int CreateField(const CVrFieldInfo& info) = 0;
    virtual int DeleteField(long index) = 0;
    virtual int DeleteField(const CString& name) = 0;
    virtual int GetFieldInfos(CVrFieldInfos& infos, int noSystemFields, CVrQueryDef::FIOptions level) = 0;
    virtual int GetFieldInfo(long index, CVrFieldInfo& info, CVrQueryDef::FIOptions level) = 0;
    virtual int GetFieldInfo(const CString& name, CVrFieldInfo& info, CVrQueryDef::FIOptions level) = 0;
    virtual int SetFieldInfo(long index, CVrFieldInfo& info) = 0;
    virtual int SetFieldInfo(const CString& name, CVrFieldInfo& info) = 0;
    virtual long GetFieldCount() = 0;
    virtual CVrIndexInfos* GetIndexInfos() = 0;
    virtual int CalculateExtremum(const CString& field, double& minimum, double& maximum) = 0;
    virtual int Truncate() = 0;
    virtual VARIANT Statistic(CString field, long mode) = 0;
    virtual COleDateTime GetRegistSequenceTime() = 0;
    virtual COleDateTime GetLUSequenceTime() = 0;
    virtual CDatasetVector* GetParentDataset() { return nullptr; }
    // A recordset of the dataset's records that are not in the given one (with its options), handed out
    // like a query's; null when there is none to make.
    virtual CVrRecordset* GetIDComplementSet(CVrRecordset* recordset);
    // The dataset's IDs that are not in ids, ascending; 1, or 0 when the dataset cannot be read.
    virtual int GetIDComplementSet(const std::vector<uint32_t>& ids, std::vector<uint32_t>& out);
    virtual CString GetFieldNameBySign(FieldSign sign) = 0;
    virtual int SetFieldSign(CString field, FieldSign sign) = 0;
    // Makes the dataset an event table located on a route dataset; 1, or 0 when the dataset is no
    // attribute table or the settings do not name a route dataset and the fields of the event kind.
    virtual int AddEvent(const CVrEventProperty& property);
    virtual int DeleteEvent() = 0;
    // An attribute table whose event settings name a route dataset (of type 35) that is there.
    virtual int IsEventTable();
    virtual int BuildEventGeometry() = 0;
    virtual int SaveEvent() = 0;
    virtual int GetEventType() { return m_EventProperty.m_nEventType; }
    // Adds every record of the recordset (of another dataset), geometry and the values of the fields both
    // tables have, as new records of this one through a recordset of its own; the records get this
    // dataset's next IDs. With showProgress a cancellable dialog shows the count. Nonzero when every record
    // was added; 0 (the records added before stay) on failure or cancel. The text and rectangle are unused.
    virtual int Append(CVrRecordset* recordset, int showProgress, const CString& unused,
                       const CRect2D& unusedBounds);

    // Whether a new field may take the name: the rules of object names (at most 64 characters), not a
    // system field's name, not the name of a field of the table (without case).
    int IsAvailableFieldName(const CString& name);

    // The recordsets handed out; the list owns them.
    CVrRecordsets& GetRecordsets() { return m_Recordsets; }
    // Deletes a recordset handed out by this dataset; 0 when it is not one of them.
    int ReleaseRecordset(CVrRecordset* recordset);
    void ReleaseAllRecordsets() { m_Recordsets.ReleaseAll(); }

    // The depth of quad tree that suits the dataset's object count: about 64 objects to a cell of evenly
    // spread records; 0 for a dataset without objects.
    virtual int RecommendSpatialIndexLevel();

    const CVrEventProperty& GetEventProperty() const { return m_EventProperty; }
    // The description of the first index whose first key field is the field, without case; null when none.
    const CVrIndexInfo* GetIndexInfoByFieldName(const CString& field) const;

protected:
    CVrRecordsets m_Recordsets;
    CVrIndexInfos m_IndexInfos;
    CVrEventProperty m_EventProperty;

private:
    // The IDs of every record, ascending; false when they cannot be read.
    bool AllIDs(std::vector<uint32_t>& ids, long options);
};
