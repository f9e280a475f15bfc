#pragma once
// The engine's base of a dataset, vector or raster. The virtual operations stand in the order of the
// engine's table; the library's datasets implement them.
#include "platform/base/ole_datetime.h"
#include "platform/element/dataset_info.h"
#include "platform/engine/engine_enums.h"
#include "platform/toolkit/rect2d.h"

class CVrDataSource;

// Settings of a dataset's spatial index.
struct VrSpatialIndexInfo {
    int m_nKind = 2;   // 2: static R-tree with a quad tree of later changes
    int m_nLevel = 5;  // depth of the quad tree

    bool operator==(const VrSpatialIndexInfo&) const = default;
};

class CVrDataset {
public:
    CVrDataset() = default;
    explicit CVrDataset(CVrDataSource* dataSource) : m_pDataSource(dataSource) {}
    CVrDataset(const CVrDataset&) = delete;
    CVrDataset& operator=(const CVrDataset&) = delete;

    virtual ~CVrDataset() = default;
    virtual long GetMetadataDescCount() = 0;
    virtual int GetMetadataDesc(long index, CString& name, CString& value) = 0;
    virtual long AddMetadataDesc(CString name, CString value) = 0;
    virtual void ClearMetadataDesc() = 0;
    virtual int DeleteMetadataDesc(long index) = 0;
    virtual int RegisterOption(uint32_t options) = 0;
    virtual int UnRegisterOption(uint32_t options) = 0;
    virtual int IsSupport(VrEngAction action) = 0;
    virtual int Rename(const CString& name) = 0;
    virtual long GetObjectCount() = 0;
    virtual CRect2D GetBounds() { return m_DatasetInfo.GetBounds(); }
    virtual int Open() = 0;
    virtual int IsOpen() = 0;
    virtual void Close() = 0;
    [[nodiscard]] virtual int SaveInfo() = 0;
    virtual COleDateTime GetDateLastUpdated() = 0;
    virtual COleDateTime GetDateCreated() = 0;
    virtual int CanUpdate() = 0;
    virtual int ComputeBounds() = 0;
    virtual void SetBounds(const CRect2D& bounds);
    virtual int HasAbility(VrEngAbility ability) = 0;

    CVrDataSource* GetDataSource() const { return m_pDataSource; }
    void SetDataSource(CVrDataSource* dataSource) { m_pDataSource = dataSource; }
    const CString& GetName() const { return m_strName; }
    void SetName(const CString& name) { m_strName = name; }
    // The table's name as the attribute database reports it.
    const CString& GetTableName() const { return m_strTableName; }
    void SetTableName(const CString& name) { m_strTableName = name; }
    const CString& GetDescription() const { return m_strDescription; }
    void SetDescription(const CString& text) { m_strDescription = text; }

    CElemDatasetInfo& GetDatasetInfo() { return m_DatasetInfo; }
    const CElemDatasetInfo& GetDatasetInfo() const { return m_DatasetInfo; }
    int32_t GetType() const { return m_DatasetInfo.GetDatasetType(); }
    // Whether the dataset options hold any of the bits.
    int HasFlag(uint32_t option) const { return m_DatasetInfo.HasOption(option) ? 1 : 0; }
    int HasStyle() const { return m_DatasetInfo.GetStyleFlag() ? 1 : 0; }

    const VrSpatialIndexInfo& GetSpatialIndexInfo() const { return m_SpatialIndexInfo; }
    void SetSpatialIndexInfo(const VrSpatialIndexInfo& info) { m_SpatialIndexInfo = info; }

    int IsModified() const { return m_bModified ? 1 : 0; }
    void SetModifiedFlag(int modified = 1) { m_bModified = modified != 0; }

protected:
    CVrDataSource* m_pDataSource = nullptr;
    CString m_strName;
    CString m_strTableName;
    CString m_strDescription;
    CElemDatasetInfo m_DatasetInfo;
    VrSpatialIndexInfo m_SpatialIndexInfo;

private:
    bool m_bModified = false;
};
