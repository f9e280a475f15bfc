#pragma once
// The engine's base of a data source. The host creates a library's data source and drives it through
// these virtual operations, which stand in the order of the engine's table. The base owns the members
// every data source shares: options word, names, connection copy, coordinate system, log level,
// password, dataset list, information records and the modified flag.
#include <memory>
#include <vector>

#include "platform/base/ole_datetime.h"
#include "platform/base/ole_variant.h"
#include "platform/element/datasource_info.h"
#include "platform/element/projection_info.h"
#include "platform/engine/connection.h"
#include "platform/engine/datasets.h"
#include "platform/engine/engine_enums.h"
#include "platform/projection/coord_sys.h"
#include "platform/toolkit/rect2d.h"

class CVrDataset;
class CDatasetVector;
class CDatasetRaster;
struct tagPALETTEENTRY;
class CElemDatasetInfo;
class CVrQueryDef;

class CVrDataSource {
public:
    // Bits of the options word.
    static constexpr uint32_t kOptReadOnly = 0x01;
    static constexpr uint32_t kOptExclusive = 0x02;
    static constexpr uint32_t kOptTransacted = 0x04;
    static constexpr uint32_t kOptProtected = 0x08;
    static constexpr uint32_t kOptNotify = 0x10;

    CVrDataSource();
    CVrDataSource(const CVrDataSource&) = delete;
    CVrDataSource& operator=(const CVrDataSource&) = delete;

    // A derived data source closes (and so releases its datasets) in its own destructor: a dataset that
    // closes needs the whole data source, which is gone by the time this runs.
    virtual ~CVrDataSource();
    virtual void Execute(const CString& sql) = 0;
    virtual int RepairDatabase(const CString& path, const CString& password) = 0;
    virtual CDatasetVector* CreateDataset(const CString& name, const CElemDatasetInfo& info) = 0;
    virtual CDatasetVector* CreateDataset(const CString& name, int32_t type, int32_t options,
                                          const CRect2D& bounds) = 0;
    // A raster dataset (types 81 to 85), open; null when refused. An engine without rasters answers null.
    virtual CDatasetRaster* CreateDataset(const CString& /*name*/, int32_t /*type*/,
                                          const std::vector<tagPALETTEENTRY>& /*palette*/,
                                          int32_t /*pixelFormat*/, long /*width*/, long /*height*/,
                                          long /*blockSide*/, long /*options*/, int32_t /*encoding*/) {
        return nullptr;
    }
    virtual int Create(const CString& path, uint32_t options, const CString& password) = 0;
    virtual int Open(CVrDataSourceConnection* connection) = 0;
    virtual int Open(const CString& path, int readOnly, int exclusive, int ignored, int encrypt,
                     const CString& password) = 0;
    virtual int Open(const CString& path, uint32_t options, const CString& password) = 0;
    virtual void Close() = 0;
    [[nodiscard]] virtual int SaveInfo() = 0;
    virtual int ChangePassword(const CString& password) = 0;
    virtual CString GetEngineName() = 0;
    virtual COleDateTime GetDateLastUpdated() = 0;
    virtual COleDateTime GetDateCreated() = 0;
    virtual int IsOpen() = 0;
    // There are no transactions unless an engine has them: the transacted option answers.
    virtual int BeginTrans() { return IsTransacted(); }
    virtual void Commit() {}
    virtual void Rollback() {}
    virtual int DeleteDataset(const CString& name) = 0;
    virtual CVrDataset* CopyDatasetLocal(CVrDataset* source, const CString& name, int showProgress,
                                         int32_t encoding) = 0;
    virtual void SetLogLevel(int level) { m_nLogLevel = level; }
    virtual int GetLogLevel() { return m_nLogLevel; }
    virtual int QueryMetaData(std::vector<CString>& names, std::vector<CString>& values, int flag) = 0;
    virtual int Query(const CVrQueryDef& def, const CString& text) = 0;
    virtual int CloneSelf() = 0;
    virtual int Compact(int showProgress) = 0;
    virtual int HasAbility(VrEngAbility ability) const = 0;
    virtual int IsSupport(VrEngAction action) = 0;
    virtual CString BuildFilter(const CString& field, short type, int op, const COleVariant& value1,
                                const COleVariant& value2) = 0;
    virtual int CompactDatabase(const char* source, const char* destination, const char* unused1,
                                int unused2) = 0;
    virtual int CompactDatabase(const char* source, const char* destination, const char* unused1, int unused2,
                                const char* password) = 0;

    int GetEngineType() const { return m_nEngineType; }
    uint32_t GetOptions() const { return m_nOptions; }
    int IsReadOnly() const { return (m_nOptions & kOptReadOnly) != 0; }
    int IsExclusive() const { return (m_nOptions & kOptExclusive) != 0; }
    int IsTransacted() const { return (m_nOptions & kOptTransacted) != 0; }

    // Change notification: every recordset handed out while it is on tells the main window about each
    // record it changes. Opening a data source turns it off; the host turns it on after opening.
    void SetChangeNotification(bool on);
    bool GetChangeNotification() const { return (m_nOptions & kOptNotify) != 0; }

    const CString& GetName() const { return m_strName; }
    void SetName(const CString& alias) { m_strName = alias; }
    const CString& GetFileName() const { return m_strFileName; }
    const CVrDataSourceConnection& GetConnection() const { return m_Connection; }

    CVrPJCoordSys* GetProjection() { return &m_CoordSys; }
    const CVrPJCoordSys* GetProjection() const { return &m_CoordSys; }
    // Also fills the projection record and marks the data source modified, so that saving keeps it.
    void SetProjection(const CVrPJCoordSys& cs);

    int IsModified() const { return m_bModified ? 1 : 0; }
    void SetModifiedFlag(int modified = 1) { m_bModified = modified != 0; }

    CVrDatasets& GetDatasets() { return m_Datasets; }
    int GetDatasetCount() const { return m_Datasets.GetSize(); }
    CVrDataset* GetDatasetAt(int i) const { return m_Datasets.GetAt(i); }
    // The listed dataset of that name, without case; null when none.
    CVrDataset* GetDataset(const CString& name) const { return m_Datasets.Find(name); }

    // Creates through CreateDataset a dataset shaped like source: of its type, options and bounds, a raster
    // also of its pixel format, size, block side and colours, with the encoding (-1: the source's). Answers
    // it open, or null.
    CVrDataset* CreateDatasetFrom(const CString& name, CVrDataset* source, int32_t encoding);

    // Whether a new dataset may take the name: the rules of object names, at most 54 characters, not the
    // name of a table the engine keeps, not taken (without case) by a listed dataset nor by a name of
    // taken.
    int IsAvailableDatasetName(const CString& name, const std::vector<CString>* taken = nullptr) const;
    // Names of tables the engine keeps, which no dataset may take: the one rule that creation, renaming and
    // the listing of datasets follow, so that no accepted name is ever skipped.
    virtual bool IsReservedDatasetName(const CString& name) const;

    // Stays valid while the data source lives; what refers to a data source without owning it holds this.
    std::weak_ptr<CVrDataSource* const> GetLifetime() const { return m_pLifetime; }

protected:
    int m_nEngineType = 0;
    uint32_t m_nOptions = 0;
    CString m_strName;
    CString m_strFileName;
    CVrDataSourceConnection m_Connection;
    CVrPJCoordSys m_CoordSys;
    int m_nLogLevel = 0;
    CString m_strPassword;  // never logged or shown
    CVrDatasets m_Datasets;
    CElemDataSourceInfo m_DataSourceInfo;
    CElemProjectionInfo m_ProjectionInfo;

private:
    bool m_bModified = false;
    std::shared_ptr<CVrDataSource* const> m_pLifetime;
};
