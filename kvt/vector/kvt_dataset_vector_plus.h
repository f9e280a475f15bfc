#pragma once
// The library's vector dataset: its streams in the store (Info, Metadata, Geometry, IndexTree, Index), its
// attribute table with the system fields of its type and their VrFieldInfo rows, the ID/position index and
// the spatial index. Made by the data source when it lists or creates datasets; a network's, a type-6
// dataset's and a TIN's child dataset is held by its parent.
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "kvt/vector/info_stream.h"
#include "kvt/vector/record_store.h"
#include "platform/base/cstring.h"
#include "platform/base/ole_datetime.h"
#include "platform/base/ole_variant.h"
#include "platform/element/dataset_info.h"
#include "platform/engine/dataset_vector.h"
#include "platform/storage/qtree.h"
#include "platform/storage/rtree.h"

class CVrDataSource;
class CVrssFolder;
class CVrssFile;
class CDaoTableDef;
class CDaoDatabase;
class CKvtRecordsetPlus;

// What a vector dataset needs of its data source beyond the engine base. CKvtDataSourcePlus derives from it
// as well as from CVrDataSource; the dataset reaches it by a cast of its data source.
class CKvtVectorHost {
public:
    // The attribute database (.kvu) while the data source is open, else null.
    virtual CDaoDatabase* GetVectorDatabase() = 0;
    // The store's root folder Datasets while open, else null.
    virtual CVrssFolder* GetVectorDatasetsFolder() = 0;
    // Commits a change that wrote the attribute database and the store, by the data source's commit rule;
    // false when it did not reach both.
    [[nodiscard]] virtual bool CommitVectorChange() = 0;
    // Commits a rename of a dataset (folder, tables, rows) from one name to another.
    [[nodiscard]] virtual bool CommitVectorRename(const CString& from, const CString& to) = 0;
    // The number of the save that changes made now belong to; 0 when changes keep no pre-images.
    virtual long GetEditSave() { return 0; }
    // An entry of the data source's own log for an edit of a dataset's records; the data source's answer,
    // 0 when it keeps no log.
    virtual int WriteVectorLog(CString& /*dataSource*/, CString& /*dataset*/, CString& /*action*/,
                               int /*result*/, CString& /*errorText*/) {
        return 0;
    }

protected:
    ~CKvtVectorHost() = default;
};

class CKvtDatasetVectorPlus : public CDatasetVector {
public:
    CKvtDatasetVectorPlus();
    explicit CKvtDatasetVectorPlus(CVrDataSource* dataSource);
    ~CKvtDatasetVectorPlus() override;

    // --- Metadata entries ---
    long GetMetadataDescCount() override;
    int GetMetadataDesc(long index, CString& name, CString& value) override;
    long AddMetadataDesc(CString name, CString value) override;
    void ClearMetadataDesc() override;
    int DeleteMetadataDesc(long index) override;

    // --- Options, abilities, life cycle ---
    int RegisterOption(uint32_t options) override;
    int UnRegisterOption(uint32_t options) override;
    int IsSupport(VrEngAction action) override;
    int Rename(const CString& name) override;
    long GetObjectCount() override;
    // 1 when opened or already open, -1 when opened after the element count was reconciled, 0 on failure.
    int Open() override;
    int IsOpen() override;
    void Close() override;
    [[nodiscard]] int SaveInfo() override;
    COleDateTime GetDateLastUpdated() override;
    COleDateTime GetDateCreated() override;
    int CanUpdate() override;
    int ComputeBounds() override;
    int HasAbility(VrEngAbility ability) override;

    // --- Bulk field updates ---
    int UpdateField(CString field, COleVariant value, CString filter) override;
    int UpdateFieldEx(CString field, CString expression, CString filter) override;
    int CopyField(CString source, CString target) override;

    // --- Spatial index building (this build answers its failure values) ---
    [[nodiscard]] int BuildSpatialIndex(const VrSpatialIndexInfo& settings) override;
    [[nodiscard]] int ReBuildSpatialIndex(int unused) override;
    int UpDateSpatialIndex(int unused) override;
    int DropSpatialIndex() override;
    int IsSpatialIndexDirty() override;
    long GetDirtyRecordCount() override;

    // --- Fields and indexes ---
    int CreateIndex(const CString& fields, const CString& name) override;
    int DropIndex(const CString& name) override;
    int HasGeometry() override;
    CVrRecordset* Query(const CVrQueryDef& def) override;
    CVrRecordset* QueryWithBounds(const CRect2D& bounds, long options, long mode) override;
    CVrRecordset* QueryWithIDs(CString keyField, long* values, long count, long options, long mode) override;
    CVrRecordset* QueryWithIDs(long* ids, long count, long options, long mode) override;
    int CreateFields(const CVrFieldInfos& infos) override;
    int CreateField(const CString& name, short type, long size, long attributes) override;
    int CreateField(const CVrFieldInfo& info) override;
    int DeleteField(long index) override;
    int DeleteField(const CString& name) override;
    int GetFieldInfos(CVrFieldInfos& infos, int noSystemFields, CVrQueryDef::FIOptions level) override;
    int GetFieldInfo(long index, CVrFieldInfo& info, CVrQueryDef::FIOptions level) override;
    int GetFieldInfo(const CString& name, CVrFieldInfo& info, CVrQueryDef::FIOptions level) override;
    int SetFieldInfo(long index, CVrFieldInfo& info) override;
    int SetFieldInfo(const CString& name, CVrFieldInfo& info) override;
    long GetFieldCount() override;
    CVrIndexInfos* GetIndexInfos() override;

    int CalculateExtremum(const CString& field, double& minimum, double& maximum) override;
    int Truncate() override;
    VARIANT Statistic(CString field, long mode) override;
    COleDateTime GetRegistSequenceTime() override;
    COleDateTime GetLUSequenceTime() override;
    CDatasetVector* GetParentDataset() override;
    CString GetFieldNameBySign(FieldSign sign) override;
    int SetFieldSign(CString field, FieldSign sign) override;
    int DeleteEvent() override;
    int BuildEventGeometry() override;
    int SaveEvent() override;
    // A recordset of every record of another dataset of this type, appended to this dataset while it holds
    // none, copies that dataset whole: its fields with every property, indexes and VrFieldInfo rows, every
    // row (retired versions included) and every record under its own ID. Any other recordset is appended
    // record by record by the engine's Append.
    int Append(CVrRecordset* recordset, int showProgress, const CString& unused,
               const CRect2D& unusedBounds) override;

    // --- Bulk-load text exports of the whole dataset; 1, or 0 when nothing could be exported ---
    // The plain form, with the grid cell and the grid numbers of the dataset's bounds (out).
    int Export2Txt(CString path, double& cell, long& left, long& top, long& right, long& bottom,
                   CString separator);
    int ExportSybaseText(CString path, long& count, CRect2D& bounds, CString separator);
    int ExportSqlPlusText(CString path, long& count, CRect2D& bounds, CString separator);
    // An Oracle loader control file and its data file for a line dataset, at the export paths.
    int Export();
    void SetExportPaths(const CString& controlPath, const CString& dataPath) {
        m_strExportControlPath = controlPath;
        m_strExportDataPath = dataPath;
    }
    // The grid cell of the plain form for the bounds (normalised), and their grid numbers; false when no
    // cell numbers them (bounds that are not finite).
    static bool ComputeExportGrid(const CRect2D& bounds, double& cell, long& left, long& top, long& right,
                                  long& bottom);

    // The dataset's name, which also names its folder and its attribute table.
    CString GetTableName() const { return GetName(); }

    // --- What the data source hands a dataset before it creates or lists it ---
    struct CreationParameters {
        // The key and mask of the data source's password, derived once per open; null means no password.
        std::shared_ptr<const CKvtDatasetKey> key;
        // The bounds of a new dataset: its own, its index bounds and its quad tree's.
        CRect2D bounds;
    };
    void SetCreationParameters(const CreationParameters& parameters);
    // Reads the listed dataset of folder (a folder of Datasets, named like the dataset): its Info with the
    // key, and its child for the types that have one. The dataset stays closed.
    enum class ListResult { listed, noInfo, raster, unreadable, childMissing };
    ListResult ReadListed(CVrssFolder* folder);

    // --- The parts a recordset works on; valid while the dataset is open ---
    CKvtDatasetVectorPlus* GetNodeDataset() const { return m_pNodeDataset; }
    CKvtDatasetVectorPlus* GetTinVertexDataset() const { return m_pTinVertexDataset; }
    // The child of this dataset's type (node or vertex child), or null.
    CKvtDatasetVectorPlus* GetChildDataset() const;
    // Links a dataset made without a data source to the parent whose database it uses.
    void SetParentDataset(CKvtDatasetVectorPlus* parent) { m_pParentDataset = parent; }
    CVrssFolder* GetFolder() const { return m_pFolder; }
    CVrssFile* GetGeometryFile() const { return m_pGeometryFile; }
    CVrssFile* GetIndexFile() const { return m_pIndexFile; }
    CVrssFile* GetMetadataFile() const { return m_pMetadataFile; }
    CVrQTreeManager& GetQTreeManager() { return m_QTreeManager; }
    CVrRTree& GetRTree() { return m_RTree; }
    // The attribute table's definition, made and opened on first use; null without a database.
    CDaoTableDef* GetTableDef();
    // Entries of Index, and the running element count (+1 for each appended entry).
    int32_t GetIndexCount() const { return m_nIndexCount; }
    int32_t GetLiveCount() const { return m_nLiveCount; }
    // The in-memory copy of the ID/position index, used when set before the dataset opens.
    int IsIndexInMemory() const { return m_bIndexInMemory; }
    void SetIndexInMemory(int on) { m_bIndexInMemory = on; }
    // Set while the spatial index is being built, so that opening does not load the stored trees.
    void SetRebuildingIndex(int on) { m_bRebuildingIndex = on; }
    // Set when a stored tree did not load: records are missing from the index until it is built again.
    int IsSpatialIndexLost() const { return m_bSpatialIndexLost; }
    // Notes in the database, once per open and ahead of the first row of a new record, that rows may get
    // ahead of the store; the next open for writing then drops rows of IDs the store never gave. Throws
    // CDaoException.
    void NotePendingRecords();
    // Keep the pre-image of the row of id, or of the rows filter selects, once per save, in the database's
    // transaction and ahead of the change. Throw the database's exception.
    void JournalRow(long id);
    void JournalRows(const CString& filter);
    // Notes, in the database's transaction, that the row of id the caller brings back (a restored record)
    // was not there at the last save, so that an open after a crash removes it. Throws the database's
    // exception.
    void JournalAbsentRow(long id);

    // Makes the dataset in folder (the data source's Datasets folder, or the parent's folder for a child):
    // folder, streams, child, attribute table, system fields and their rows, VrID_Index. 1, or 0 with
    // everything it made removed again.
    int Create(CString name, CElemDatasetInfo::Type type, long options, CVrssFolder* folder,
               CKvtDatasetVectorPlus* parent, CElemDataEnc::encType encoding);
    // Writes the Info stream from the dataset information (masked for a listed dataset on a protected data
    // source); false when the store refused the write.
    bool WriteInfo();
    // Gives the dataset the key of another password: the key in its information and the mask its Info is
    // written with, written at once (through datasetsFolder when the dataset is closed). The dataset's
    // other information must be saved. False when Info could not be written.
    bool WriteInfoWithKey(const std::shared_ptr<const CKvtDatasetKey>& key, CVrssFolder* datasetsFolder);

    // Opens folder, streams, spatial index, children and attribute table inside parentFolder.
    int OpenEx(CVrssFolder* parentFolder, int flag);
    // In the data source's list, or the child of a listed type-4, type-6 or type-139 dataset.
    int IsValidDataset();

    // --- ID/position index: entry n belongs to ID n + 1 ---
    // The writes answer false when the entry is out of range or the Index stream refused the write; then
    // the counts and the in-memory copy are as they were.
    [[nodiscard]] bool AddNewIDandPos(long& id, long offset);
    void GetIDandGeoPos(long entry, long& id, long& offset);
    // Entries first .. first + count - 1 as pairs {ID, offset}; an entry that cannot be read is {-1, -1}.
    void GetIDsAndGeoPos(long first, long count, std::vector<int32_t>& pairs);
    long GetGeoPosByIndex(long entry);
    [[nodiscard]] bool SetGeoPosByIndex(long entry, long offset);
    long GetIDByIndex(long entry);
    [[nodiscard]] bool SetIDByIndex(long entry, long id);
    long GetGeoPosByID(long id);
    [[nodiscard]] bool SetGeoPosByID(long id, long offset);
    [[nodiscard]] bool DeleteIDandPos(long id);
    long IdToIndexPos(long id) const { return id - 1; }
    // Capacity, in entries, of the in-memory copy of the index (0 without it).
    int32_t GetIndexCapacity() const { return m_nIndexCapacity; }

    // --- A record's geometry, Index entry and place in the spatial index (records.cpp keeps them agreeing
    // with the live count); the attribute row is the caller's ---
    // Whether a record of ID id can be appended: an ID an entry can hold, and the streams open.
    bool CanAppendRecord(long id) const;
    // Each answers false when the store refused the record or its entry; the live count, the entries and
    // the trees are then as they were (a record appended at the end of Geometry stays there unreferred).
    // Appends record (what is stored) as the record of ID id, placed in the quad tree under the bounds of
    // placed; entries of IDs skipped before it read as deleted.
    [[nodiscard]] bool AppendRecord(long id, const CElemGeometry& record, const CElemGeometry& placed);
    // Writes record over the one of entry, or at the end when it grew (the entry then moves with it). The
    // record leaves the trees under oldBounds (null when it had none) and enters the quad tree under the
    // bounds of placed.
    [[nodiscard]] bool RewriteRecord(long entry, const CElemGeometry& record, const CRect2D* oldBounds,
                                     const CElemGeometry& placed);
    // The live record of entry leaves the trees under bounds (null when they did not read), its entry loses
    // its ID and its header is marked no longer current.
    [[nodiscard]] bool DeleteRecord(long entry, const CRect2D* bounds);
    // The deleted entry becomes the record of id again, in the quad tree under bounds (null: not placed).
    [[nodiscard]] bool RestoreRecord(long entry, long id, const CRect2D* bounds);

    // --- Spatial index streams ---
    int InitialSpatialIndex();
    int LoadSpatialIndex();
    int SaveSpatialIndex();

    // --- VrFieldInfo rows ---
    int InsertField(CString table, CString field, CString caption);
    int InsertField(const CVrFieldInfo& info);
    int DeleteField(CString table, CString field);
    int GetFieldInfo(CString table, CString field, CVrFieldInfo& info);
    int GetFieldCaption(CString table, CString field, CString& caption);
    int SetFieldCaption(CString table, CString field, CString caption);
    int SetFieldCaption(CString table, CString field, CVrFieldInfo& info);

    // Record history (option 8): 1 when the dataset is registered with its four sequence fields, or
    // unregistered without them; 0 with the dataset as it was (a closed or read-only dataset, a failure).
    int RegisterSequence();
    int UnRegisterSequence();

    // --- Repair and consistency check ---
    // Makes Index, Geometry and the attribute table agree again: a missing Metadata is made, a missing
    // table is rebuilt from the geometry (RepairNoProperty), an existing one reconciled (RepairEx). 1 when
    // the dataset is usable afterwards; 0 leaves it for its data source to keep as it is. The dataset need
    // not be open; it is left with its streams open.
    int Repair();
    int RepairNoProperty();
    // Reconciles Index, Geometry and an existing table: records whose geometry is lost or does not read go
    // with their rows, live entries without a row get one, rows without a live entry go. Both counts are
    // left holding what the dataset then has. 0 when the table cannot be opened or the store refused to clear
    // an entry.
    int RepairEx(long& elementCount, long& rowCount);
    // The zero value of a DAO field type; 0 (value empty) for Binary, Long Binary, Memo and others.
    static int InitVariant(COleVariant& value, short type);
    // 1 when Index, Geometry, the spatial index, Metadata and the attribute table disagree or do not read
    // (an error-log line is recorded); 0 when sound, and for an attribute table. Changes nothing; a closed
    // dataset stays closed.
    int IsDatasetBad();

    // --- Event geometry ---
    // Places, moves or removes the geometry of the event of VrID id after its field named field was set to
    // value; the event's other values are read from its stored row. 1 when done (also when the event left
    // its route and lost its geometry), 0 on refusal or a value missing.
    int BuildSingleEventGetmetry(long id, double value, CString& field);
    // Of the last full build: events of the table left without geometry (no such route, a route without
    // measures, a measure off the route, an end before the start, a value missing), and route queries made.
    long GetUnlocatedEventCount() const { return m_nUnlocatedEvents; }
    long GetEventRouteQueryCount() const { return m_nEventRouteQueries; }

    // The attribute database of the data source, or of the parent's for a child without one; null when none.
    CDaoDatabase* GetDatabase() const;

    // Creates an index over the comma-separated fields, ascending, not primary, not unique.
    int AddIndex(const CString& fields, const CString& name);

protected:
    int BuildPointEventGeometry();
    int BuildLineEventGeometry();

private:
    class CopyProgress;
    // Whether Append copies the recordset's dataset whole (see Append).
    bool TakesWholeCopy(CVrRecordset* recordset);
    int CopyWhole(CKvtDatasetVectorPlus& source, int showProgress);
    // The steps of CopyWhole; they throw the database's exceptions and answer false when the source does not
    // hold up, a write failed or the user cancelled.
    bool CopySchema(CKvtDatasetVectorPlus& source);
    bool CopyRows(CKvtDatasetVectorPlus& source, CopyProgress& progress);
    bool CopyRecords(CKvtDatasetVectorPlus& source, CopyProgress& progress);
    // The route dataset of the event settings, opened, with this table open; null when there is none or it
    // holds no measured lines.
    CDatasetVector* EventRoutes();
    int BuildEvents(bool line);
    // Replaces Geometry, Index and IndexTree by empty ones over the routes' bounds.
    bool RenewEventStreams(const CRect2D& routeBounds);
    bool AddLineEventFields();
    // Makes Index hold entries entries, the new ones {-1, -1}; rewriteHeader writes its header first.
    bool SizeEventIndex(int32_t entries, bool rewriteHeader);
    // Puts the event's geometry in its place, moves it, or (placed null) takes it out of the index.
    bool PlaceOneEvent(long id, const CElemGeometry* placed);
    // Geometry, Index and IndexTree are kept: by every type but 0, and by an event table once built.
    bool HasGeometryStreams() const;
    // Gives an opened recordset the data source's measuring values and enters it in the recordset list.
    CVrRecordset* HandOut(std::unique_ptr<CKvtRecordsetPlus> recordset);
    // Reads this dataset's records as its recordsets read them: a TIN's triangles with the vertices of its
    // child. Made by OpenRecordReader over a recordset the dataset keeps to itself.
    class RecordReader {
    public:
        virtual ~RecordReader() = default;
        virtual CGeoRecordFormat Format() const = 0;
        virtual bool ReadBounds(long offset, CRect2D& bounds, double& minZ, double& maxZ) = 0;
        virtual bool Read(long offset, CElemGeometry*& geometry) = 0;
    };
    class RecordsetReader;  // the one kind, in queries.cpp
    // A reader whose recordset is opened on every record when open is set (a TIN's, to reach its vertex
    // child); null when that opening fails.
    std::unique_ptr<RecordReader> OpenRecordReader(bool open);
    // The bounds and z range of the records, walked through a geometry query; false when it does not open.
    bool WalkBounds(CRect2D& bounds, double& minZ, double& maxZ);
    // Every recordset handed out holds no record any more: the dataset was emptied.
    void EmptyHandedOut();
    // The dataset of a recordset of this library, or null for a recordset of any other kind.
    static CKvtDatasetVectorPlus* DatasetOfOwn(CVrRecordset* recordset);
    // Reads this dataset's Info stream from its folder; false when it does not hold up.
    bool ReadInfo(bool listed);
    // The dataset's folder: its own while open, else found in its data source's Datasets.
    CVrssFolder* FindFolder() const;
    // What disagrees in the dataset's streams and table, with m_pFolder set; empty when nothing does.
    std::string FindDamage();
    // Index keeps the entries it holds under a header that holds up; a missing IndexTree is made empty.
    bool MendIndexStreams();
    bool Masked() const { return !m_pParentDataset && m_pKey && m_pKey->IsProtected(); }
    // Creates the missing sequence columns and their rows and stamps every row as current (all four fields,
    // or only those it made); 0 with what it made removed.
    int MakeSequenceFields(bool stampAll);
    // Deletes the rows of retired versions for good; true when none is left.
    bool DeleteRetiredVersions();
    long CountRetiredVersions();
    // Removes what a failed Create made; folder is the one the dataset's folder was made in.
    void Unmake(CVrssFolder* folder, bool tableAppended);
    bool RenameParts(const CString& newName);
    void DropRowsAheadOfStore(CDaoDatabase& db);
    // Whether an earlier session noted that the database may hold rows of this dataset ahead of the store.
    bool HasRowsAheadOfStore(CDaoDatabase& db);
    void Journal(const CString& filter, long id);
    // The number of the save that changes made now belong to (0 when none), with the IDs journaled under
    // it.
    long JournalSave();
    // Frees the in-memory index and sizes it for count entries by blocks of 10000, zeroed.
    void AllocIndexTable(int32_t count);
    void FreeIndexTable();
    void CloseStreams();
    // Commits the change through the data source; result when it committed, else 0.
    int Committed(int result);
    CKvtVectorHost* Host() const;
    // The read-only state of the data source (or of the parent's).
    int IsDataSourceReadOnly() const;

    // Empty: the loader file settings (VR_LOADER_CONTROL_FILE, VR_LOADER_DATA_FILE).
    CString m_strExportControlPath;
    CString m_strExportDataPath;
    CKvtDatasetVectorPlus* m_pNodeDataset = nullptr;       // owned: "_Node" child of types 4 and 6
    CKvtDatasetVectorPlus* m_pTinVertexDataset = nullptr;  // owned: "_TINVertex" child of type 139
    CVrssFolder* m_pFolder = nullptr;                      // the dataset's folder; not owned
    CDaoTableDef* m_pTableDef = nullptr;                   // owned; made on first use
    CVrssFile* m_pInfoFile = nullptr;
    CVrssFile* m_pMetadataFile = nullptr;
    CVrssFile* m_pGeometryFile = nullptr;   // none for type 0 until events are built
    CVrssFile* m_pIndexTreeFile = nullptr;  // none for type 0 until events are built
    CVrssFile* m_pIndexFile = nullptr;      // none for type 0 until events are built
    CVrQTreeManager m_QTreeManager;
    CVrRTree m_RTree;
    CKvtRecordStore m_Records{this};             // the writes of AppendRecord .. RestoreRecord
    CDatasetVector* m_pParentDataset = nullptr;  // of a child; not owned
    int m_bIndexInMemory = 0;
    CVrFieldInfos m_FieldInfos;
    int32_t* m_pIndexTable = nullptr;  // owned: pairs {ID, offset} laid out like the Index entries
    int32_t m_nIndexCount = 0;         // entries of Index
    int32_t m_nLiveCount = 0;          // running element count
    int m_bRebuildingIndex = 0;
    int32_t m_nDirtyCount = 0;  // quad-tree entries at the last close
    int m_bSpatialIndexLost = 0;
    int m_bPendingNoted = 0;
    long m_nJournalSave = 0;               // the save m_Journaled is of
    std::unordered_set<long> m_Journaled;  // IDs whose pre-image that save holds
    int32_t m_nIndexCapacity = 0;
    long m_nUnlocatedEvents = 0;
    long m_nEventRouteQueries = 0;
    std::shared_ptr<const CKvtDatasetKey> m_pKey;
};
