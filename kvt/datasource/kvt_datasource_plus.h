#pragma once
// The library's data source: a store (.kvt) with the folders KvtInfo and Datasets, and an attribute
// database (.kvu) with the table VrFieldInfo, under one base name. The host makes it with new and drives it
// through the virtual operations of CVrDataSource.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kvt/raster/kvt_dataset_raster_plus.h"
#include "kvt/vector/kvt_dataset_vector_plus.h"
#include "platform/base/string_table.h"
#include "platform/dao/dao_database.h"
#include "platform/dao/dao_exception.h"
#include "platform/engine/vr_data_source.h"
#include "platform/storage/storehouse.h"
#include "platform/toolkit/error_msg.h"

class CVrssFolder;
class CVrssFile;
class CKvtPairWorkFolder;
class CKvtDatasetRasterPlus;
class CVrDlgProgress;

// Adds one more resource-chain entry for the library's strings and answers it.
VrResourceHandle InitVreKvtPlusDLL();

class CKvtDataSourcePlus : public CVrDataSource, public CKvtVectorHost, public CKvtRasterHost {
public:
    static constexpr int kEngineType = 14;
    static constexpr int32_t kVersion = 5000;
    // Error numbers recorded with the error object.
    static constexpr LONG kErrWrongPassword = 13167;
    static constexpr LONG kErrNewerVersion = 31341;
    static constexpr UINT kLogNameTaken = 13116;
    // The store and the attribute database were made as parts of different pairs.
    static constexpr LONG kErrForeignPair = 17305;
    // A dataset stays damaged ("the dataset's attributes and geometry disagree: the dataset is damaged"):
    // a repair that kept a dataset it could not mend.
    static constexpr LONG kErrDatasetDamaged = 17305;
    // A write of the files failed ("check the file's attributes and size").
    static constexpr LONG kErrWriteFailed = 17313;
    // Compaction: no room for the new pair; its progress text; log items of a work folder that could not
    // be removed and of a data source that did not open again.
    static constexpr LONG kErrNoRoomToCompact = 17303;
    static constexpr UINT kStrCompacting = 17310;
    static constexpr UINT kLogRemoveTempFailed = 17311;
    static constexpr UINT kLogReopenFailed = 17312;
    // The error-log line of a damaged data source that was not restored from its backup pair.
    static constexpr const char* kBadDataSourceLine = "DataSource Is Bad,Please tel to Quarnel!";

    CKvtDataSourcePlus();
    ~CKvtDataSourcePlus() override;

    // Runs one statement on the attribute database; the engine slot has no result, ExecuteStatement has.
    void Execute(const CString& sql) override;
    // 1 when the statement ran; 0 when it is empty, the data source is closed or the database refused it
    // (its message is then a log item of level 4).
    int ExecuteStatement(const CString& sql);

    int RepairDatabase(const CString& path, const CString& password) override;
    CDatasetVector* CreateDataset(const CString& name, const CElemDatasetInfo& info) override;
    CDatasetVector* CreateDataset(const CString& name, int32_t type, int32_t options,
                                  const CRect2D& bounds) override;
    CDatasetRaster* CreateDataset(const CString& name, int32_t type,
                                  const std::vector<tagPALETTEENTRY>& palette, int32_t pixelFormat,
                                  long width, long height, long blockSide, long options,
                                  int32_t encoding) override;
    int Create(const CString& path, uint32_t options, const CString& password) override;
    int Open(CVrDataSourceConnection* connection) override;
    int Open(const CString& path, int readOnly, int exclusive, int ignored, int encrypt,
             const CString& password) override;
    int Open(const CString& path, uint32_t options, const CString& password) override;
    void Close() override;
    [[nodiscard]] int SaveInfo() override;
    int ChangePassword(const CString& password) override;
    CString GetEngineName() override;
    COleDateTime GetDateLastUpdated() override;
    COleDateTime GetDateCreated() override;
    int IsOpen() override;
    int DeleteDataset(const CString& name) override;
    CVrDataset* CopyDatasetLocal(CVrDataset* source, const CString& name, int showProgress,
                                 int32_t encoding) override;
    int QueryMetaData(std::vector<CString>& names, std::vector<CString>& values, int flag) override;
    int Query(const CVrQueryDef& def, const CString& text) override;
    int CloneSelf() override;
    int Compact(int showProgress) override;
    int HasAbility(VrEngAbility ability) const override;
    int IsSupport(VrEngAction action) override;
    CString BuildFilter(const CString& field, short type, int op, const COleVariant& value1,
                        const COleVariant& value2) override;
    int CompactDatabase(const char* source, const char* destination, const char* unused1,
                        int unused2) override;
    int CompactDatabase(const char* source, const char* destination, const char* unused1, int unused2,
                        const char* password) override;

    // True when path (taken as it is, no extension added) opens as a store whose root holds KvtInfo.
    static int IsKvt5File(const CString& path);
    // 1 when the pair at path (either file, or its base name) needs a password: its store carries a
    // password verifier. 0 for a pair without one and for files that are no readable store. Closes this
    // data source first.
    int HasPassword(const CString& path);
    // Keeps nothing: the data source's own log only holds its level.
    int WriteLog(CString& dataSource, CString& dataset, CString& action, int result, CString& errorText);
    std::unique_ptr<CVrDataSource> NewDataSource() override { return std::make_unique<CKvtDataSourcePlus>(); }
    int WriteVectorLog(CString& dataSource, CString& dataset, CString& action, int result,
                       CString& errorText) override {
        return WriteLog(dataSource, dataset, action, result, errorText);
    }

    // What the vector datasets reach through their data source.
    CDaoDatabase* GetVectorDatabase() override;
    CVrssFolder* GetVectorDatasetsFolder() override;
    [[nodiscard]] bool CommitVectorChange() override { return CommitPair(); }
    [[nodiscard]] bool CommitVectorRename(const CString& from, const CString& to) override;
    long GetEditSave() override;

protected:
    // The store's open mode for an options word: 0 read or 2 read-write, plus 0x10 exclusive, else 0x20
    // when transacted, else 0x40.
    static UINT VrOptToKvtOpt(uint32_t options);
    // Sets (never clears) the attribute database's open flags; a read-only open is also exclusive.
    static void VrOptToMdbOpt(uint32_t options, int& exclusive, int& readOnly);

    // Rebuilds the dataset list from the folders of Datasets; 0 with 13167 recorded when a vector dataset's
    // information does not read or its key does not match the password (the list is then empty).
    int FillDatasets();
    // A folder of Datasets that may hold a dataset: its name keeps the object-name rules and names none of
    // the engine's own tables (folder names become table names in statements).
    bool IsDatasetFolderName(const CString& name) const;
    bool IsReservedDatasetName(const CString& name) const override;

    // --- The commit rule of the pair ---
    struct PairNote {
        std::string from, to;  // a rename the store committed before the database
    };
    // Commits the database, then the store; false when the change did not reach both. Every commit of the
    // store goes through these two and SaveStore (see pair_commit.cpp).
    [[nodiscard]] bool CommitPair();
    // The same, with the Pair stream written as identity and notes.
    [[nodiscard]] bool CommitPair(const std::string& identity, const std::vector<PairNote>& notes);
    // The Pair stream of KvtInfo: the pair's identity and the renames to finish. An older pair without the
    // stream reads as an empty identity; false when the stream does not hold up.
    // It also holds the number of the last save the store committed (0 in a pair that never wrote one).
    bool ReadPair(std::string& identity, std::vector<PairNote>& notes, long* save = nullptr);
    static bool ReadPairStream(CVrssFolder* infoFolder, std::string& identity, std::vector<PairNote>& notes,
                               long* save = nullptr);
    [[nodiscard]] bool WritePair(const std::string& identity, const std::vector<PairNote>& notes,
                                 long save = 0);
    // Commits the store as the next save, with the Pair stream of identity and notes, and then drops the
    // pre-images of that save from the database; false when the store did not commit.
    [[nodiscard]] bool SaveStore(const std::string& identity, const std::vector<PairNote>& notes);
    [[nodiscard]] bool SaveStore();
    // Says why a commit of the store failed, and spoils the data source when the store lost its changes.
    void NoteFailedStoreCommit();
    // CommitPair's first half: the data-source streams into the store and the database's commit; false when
    // either failed or the store is spoiled (the database commits even when the streams fail).
    [[nodiscard]] bool CommitDatabaseFirst();

    // Writes a listed vector dataset's Info with the key of a password (ChangePassword's step for each).
    virtual bool RekeyDataset(CKvtDatasetVectorPlus& dataset,
                              const std::shared_ptr<const CKvtDatasetKey>& key);
    // Reads the data-source information of a KvtInfo/Info stream: its file header and record.
    static bool ReadDataSourceInfo(CVrssFile* stream, CElemDataSourceInfo& info);
    // Opens the store at storePath in mode and reads KvtInfo: Datasets, Info (version, password) and
    // Projection. False with what failed recorded (31341 newer version, 13167 wrong password); the store
    // may be left open.
    bool OpenStoreInfo(const CString& storePath, UINT mode);
    // The answer of the dataset's own Repair; a seam for tests of the data-source repair.
    virtual int RepairDatasetVector(CKvtDatasetVectorPlus* dataset);
    // A raster's turn in the repair: its information read in full is left as it is (1).
    virtual int RepairDatasetRaster(CKvtDatasetRasterPlus* dataset);
    // Reads the raster of a dataset folder as the list does and hands it to RepairDatasetRaster; false when
    // its information does not read.
    bool RepairRasterFolder(CVrssFolder* folder);
    // Whether the data source has a salted verifier and it accepts the password of this open.
    bool PasswordVerified() const;

    CDaoDatabase m_Database;
    long m_nCommittedSave = 0;  // the number of the store's last committed save
    CVrssStorehouse m_Storehouse;
    CVrssFolder* m_pDatasetsFolder = nullptr;
    CVrssFolder* m_pInfoFolder = nullptr;
    CVrssFile* m_pInfoFile = nullptr;
    CVrssFile* m_pProjectionFile = nullptr;
    // The key and mask of the password, derived once when the data source opens or is created.
    std::shared_ptr<const CKvtDatasetKey> m_pDatasetKey;
    // Set when the store's open transaction holds a change that could not be taken back, or when a failed
    // commit took the store back behind the datasets: it is then never committed, closing keeps the store's
    // last commit, and the data source answers as closed.
    bool m_bStoreSpoiled = false;
    // Set when rows were journaled under the next save since the store's last commit.
    bool m_bJournaled = false;

private:
    // Builds the empty pair at the two paths (in a private folder), with the pair's identity; false with
    // what failed recorded.
    bool BuildPair(const CString& storePath, const CString& databasePath, const CString& password,
                   const std::string& identity);
    // The options word and password of a new pair: never read-only or transacted, protected with a password.
    void SetCreateOptions(uint32_t options, const CString& password);
    // Builds an empty pair as the new files of work and opens it there, exclusive and writable.
    bool CreateInWorkFolder(const CKvtPairWorkFolder& work, uint32_t options, const CString& password,
                            const std::string& identity);
    // Writes the data-source information from offset 16 and the projection record of KvtInfo.
    bool WriteInfoStreams();
    // Reads the record that follows offset in stream into element; false when it does not hold up.
    static bool ReadRecord(CVrssFile* stream, LONGLONG offset, CElement& element);
    // Finishes (the new pair was complete) or undoes (it was not) what a killed Create of this target left
    // in its private folder beside the target; folders of a Create still running are left alone.
    static void RecoverInterruptedCreate(const CString& storePath);
    // Lists the raster dataset of a folder of Datasets; a folder whose Info does not hold up is skipped.
    void ListRasterDataset(CVrssFolder* folder);
    // Releases everything Open or Create had taken, committing the database and then the store; false when
    // either commit failed.
    bool ReleaseAll();

    static std::string NewPairIdentity();
    // The identity in the attribute database (empty without one); throws CDaoException.
    void WritePairTable(const std::string& identity);
    std::string ReadPairTable();
    static std::string ReadPairTable(CDaoDatabase& database);
    // True when both files carry the same identity (or neither carries one).
    bool CheckPairIdentity();
    // Finishes the noted renames and removes the tables that no committed folder of Datasets names.
    bool ReconcilePair();
    // --- The backup pair ---
    // 1 when a vector dataset of the list is damaged.
    int IsFileBad();
    // Called by Open on a writable data source found damaged (opened: its list was filled; else the list
    // did not read): restores the pair from a backup pair that is complete and of this pair, keeping the
    // damaged pair in a private temporary folder. Answers what Open answers.
    int RecoverFromBackup(bool opened);
    // True when the backup pair at the two paths opens, belongs to the pair of identity and takes this data
    // source's password.
    bool IsUsableBackup(const CString& storePath, const CString& databasePath, const std::string& identity);
    // Set while Open reopens a restored pair, so that it does not restore again.
    bool m_bRecovering = false;
    // Set while a copy creates its dataset: CreateDataset then leaves the commit to the copy.
    bool m_bCreateUncommitted = false;

    // The raster branch of CopyDatasetLocal.
    CVrDataset* CopyRasterLocal(CVrDataset* source, const CString& name, int showProgress, int32_t encoding);
    // The dataset a copy fills: made by CreateDatasetFrom, but not committed, so that a copy that is cut off
    // leaves nothing in the committed pair; the copy commits it once it is whole.
    CVrDataset* CreateCopyTarget(const CString& name, CVrDataset* source, int32_t encoding);
    // Takes back a copy that failed before it was committed: list entry, folder, tables and rows.
    void DiscardCopy(CVrDataset* made);
    // Copies the encoded block records of source into target unchanged (CopyEncodedRecords); 1, or 0 when
    // either is no raster of this library or the copy failed.
    int CopyZippedRasterLocal(CDatasetRaster* source, CDatasetRaster* target);

    // Whether a new dataset of that name can be made here: the name is available and the data source open
    // for writing; false with the reason recorded.
    bool MayCreateDataset(const CString& name);

    // Drops a table and its VrFieldInfo rows; a table already gone counts as dropped.
    bool DropDatasetTable(const CString& table);
    // Takes back a dataset whose creation did not commit: its folder, tables and rows.
    void DiscardDataset(CKvtDatasetVectorPlus* dataset);

    // --- Compaction ---
    // Writes every dataset of this open data source afresh into a new pair in work under options and this
    // data source's password: its information and projection, every dataset copied with its IDs, and the
    // pyramids built again of each raster that had option 4. True when the new pair is committed, closed,
    // and opened again with every dataset listed. The dialog (may be null) shows each step.
    bool WriteCompactedPair(const CKvtPairWorkFolder& work, uint32_t options, const std::string& identity,
                            CVrDlgProgress* dialog);
    // The compaction's progress dialog, shown with its bar at 0.
    static std::unique_ptr<CVrDlgProgress> OpenCompactionDialog();
    // Writes this open data source, compacted, to the pair at destination, which it replaces once the new
    // pair is complete; 0 for a destination that is this data source or that another open holds.
    int WriteCompactedDestination(const CString& destination);
};
