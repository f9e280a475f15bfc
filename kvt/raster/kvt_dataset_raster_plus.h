#pragma once
// The library's raster dataset: images (81), grids (83, 84) and links to MrSID (82) and ECW (85) image files.
// Its folder in Datasets holds the streams Info, Metadata, Color Table, Geometry and, for an encoded raster,
// Index (docs/raster-format.md); its pyramid tiers are rasters of their own in the folder Pyramid.
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "kvt/raster/tier_reduction.h"
#include "platform/element/metadata.h"
#include "platform/engine/dataset_raster.h"

class CVrssFolder;
class CVrssFile;
class CVrDlgProgressEx;
class CVrDataSource;

// What a raster dataset needs of its data source beyond the engine base. CKvtDataSourcePlus derives from it
// as well as from CVrDataSource; the dataset reaches it by a cast of its data source.
class CKvtRasterHost {
public:
    // A new data source of this engine, closed: the private pair of a filtered pyramid build.
    virtual std::unique_ptr<CVrDataSource> NewDataSource() = 0;

protected:
    ~CKvtRasterHost() = default;
};

class CKvtDatasetRasterPlus : public CDatasetRaster {
public:
    // Log items.
    static constexpr UINT kLogNoDiskSpace = 31348;
    static constexpr UINT kLogWriteFailed = 17313;
    static constexpr LONG kErrNameTaken = 13116;
    // A stream of the store holds at most this many bytes.
    static constexpr int64_t kMaxStreamBytes = int64_t(1) << 31;
    // Bytes in front of a block's pixels in Geometry: its record header and its rectangle.
    static constexpr int64_t kBlockRecordHead = 48;

    CKvtDatasetRasterPlus() = default;
    // datasets: the data source's Datasets folder, in which the raster's own folder lies.
    CKvtDatasetRasterPlus(CVrDataSource* dataSource, CVrssFolder* datasets)
        : CDatasetRaster(dataSource), m_pDatasetsFolder(datasets) {}
    ~CKvtDatasetRasterPlus() override;

    long GetMetadataDescCount() override;
    int GetMetadataDesc(long index, CString& name, CString& value) override;
    // Adds the entry behind those there are (an entry of the same name included).
    long AddMetadataDesc(CString name, CString value) override;
    void ClearMetadataDesc() override;
    // Removes the entry; 1 also when there is none of that number.
    int DeleteMetadataDesc(long index) override;
    int RegisterOption(uint32_t options) override;
    int UnRegisterOption(uint32_t options) override;
    int IsSupport(VrEngAction action) override;
    int Rename(const CString& name) override;
    long GetObjectCount() override { return 0; }
    int Open() override;
    int IsOpen() override;
    void Close() override;
    [[nodiscard]] int SaveInfo() override;
    COleDateTime GetDateLastUpdated() override;
    COleDateTime GetDateCreated() override;
    int CanUpdate() override;
    int ComputeBounds() override { return 0; }
    int HasAbility(VrEngAbility) override { return 0; }

    // Pyramid method 0 reduces each tier 2x2 from the one before; 1-5 scale each from this raster with the
    // bilinear, box, Gaussian, Blackman or Hamming filter. 0 when refused, failed or cancelled: then no tier
    // and no temporary file is left.
    int BuildPyramids(int method, int showProgress) override;
    // Releases the tiers, removes the Pyramid folder and clears the pyramid flag and option 4, saved; 1 when
    // there was a folder to remove.
    int RemovePyramids() override;

    int CacheBlocks(int firstColumn, int firstRow, int columns, int rows, int decode) override;
    CGeoImgBlock* LoadBlock(long blockRow, long blockColumn) override;
    int SaveBlock(CGeoImgBlock* block) override;

    // Makes the raster's folder and streams and writes every block (plain) or the index of blocks not yet
    // written (encoded). The requested encoding is in the dataset information. Leaves the raster open.
    int Create(const CString& name, CElemDatasetInfo::Type type, const std::vector<tagPALETTEENTRY>& palette,
               ImgPixelFormat pixelFormat, long width, long height, long blockSide, long options);
    // The block from its record found through Index; an empty block for one never written; null when the
    // record does not hold up (logged) or the block cannot be made.
    CGeoImgBlock* LoadEncodedBlock(long blockRow, long blockColumn);
    // Stores the block's encoded (or, when encoding gains nothing, raw) bytes; 0 when it cannot be written.
    int WriteEncodedBlock(CGeoImgBlock* block);
    // Copies the block records of source, a raster of the same layout and encoding, unchanged to the end of
    // this raster's Geometry, and their index entries; a block the source holds modified is written from
    // its pixels (and stays modified in the source). A record that is not its block's, or whose size is 0 or
    // 10 block sizes or more, arrives as a block never written. 1, or 0 when the layouts differ, the
    // source's index does not read, a write fails or memory runs out.
    int CopyEncodedRecords(CKvtDatasetRasterPlus& source);
    // Reads the Info of the folder named like the raster, as the data source lists it; false when it does not
    // hold up.
    bool ReadListedInfo();
    // A link copied needs its information and its description, never its pixels: reads the description of
    // a closed link from its Metadata, without the image reader that Open needs. True when open already.
    bool ReadLinkDescription();
    // 1 when this object is in its data source's dataset list.
    int IsInDataSource();

    // Settles the requested block encoding for a pixel format and dataset type.
    static int32_t SettleEncoding(int32_t encoding, int32_t pixelFormat, int32_t type);
    // Bytes of one block of side s in the pixel format, 0 for a format without blocks, -1 when it does not
    // fit 32 bits or a block line would not hold s pixels.
    static int64_t BlockBytesOf(int32_t pixelFormat, int64_t side);

    // Pyramid tiers: the tiers a parent holds, and the parent of a tier.
    std::vector<CKvtDatasetRasterPlus*>& GetTiers() { return m_Tiers; }
    CKvtDatasetRasterPlus* GetParentRaster() const { return m_pParent; }
    void SetParentRaster(CKvtDatasetRasterPlus* parent) { m_pParent = parent; }
    CVrssFolder* GetFolder() const { return m_pFolder; }
    CVrssFolder* GetPyramidFolder() const { return m_pPyramidFolder; }
    void SetPyramidFolder(CVrssFolder* folder) { m_pPyramidFolder = folder; }
    // Makes a tier in the pyramid folder, open; null when it cannot be made.
    CKvtDatasetRasterPlus* CreateTier(const CString& name, long width, long height, long blockSide,
                                      long options);
    // Saves every open tier and deletes every tier; always 1.
    [[nodiscard]] int ReleaseTiers();
    // Loads the tier objects of the Pyramid folder, closed; 0 without one.
    int OpenPyramid();
    // Opens this tier in its parent's pyramid folder.
    int OpenTier(CVrssFolder* pyramidFolder);
    // The tier sizes of a raster: each side halved, rounded up, until both are 64 or less; a side of 2 or
    // less is kept.
    static std::vector<std::pair<long, long>> TierSizes(long width, long height);

protected:
    int BuildOpenPyramids(int method, int showProgress);
    // Makes tier number of that size, in the tier list; null when it cannot be made or opened.
    CKvtDatasetRasterPlus* AddTier(int number, long width, long height);
    vrraster::Reduction ReduceTiers(CVrDlgProgressEx* dialog);
    vrraster::Reduction ScaleTiers(int method, CVrDlgProgressEx* dialog);
    // The folder that holds this raster's folder: Datasets, or the parent's pyramid folder for a tier.
    CVrssFolder* HolderFolder() const;
    // Reads the dataset information, image header, clip region and (type 82) link password from an Info
    // stream; false when it does not hold up.
    bool ReadInfo(CVrssFile* info);
    // Closes every stream, clears the folder and drops the blocks.
    void CloseStreams();
    // Reads and writes entry k of Index.
    bool ReadIndexEntry(long k, int32_t& entry);
    bool WriteIndexEntry(long k, int32_t entry);
    // The counted entries of Metadata; false when the stream does not hold up.
    bool ReadMetadata(std::vector<CElemMetadata>& entries);
    bool WriteMetadata(const std::vector<CElemMetadata>& entries);
    // Logs a stored block that does not hold up.
    void LogDamagedBlock(long k, const char* why);
    // Creates the streams with their headers (Info up to the image header).
    bool CreateStreams();
    // Every block of a plain raster, empty, or the index of an encoded one.
    bool WriteBlocks();
    // Opens Index (encoded rasters), checks the layout and loads the colour table.
    bool OpenBlockStreams();
    // The image header's sizes agree with each other and with the streams.
    bool CheckLayout() const;
    // The link file as an absolute path, or empty when it or the data source's name is missing.
    CString LinkPath() const;

    CVrssFolder* m_pDatasetsFolder = nullptr;
    CVrssFolder* m_pFolder = nullptr;
    CVrssFolder* m_pPyramidFolder = nullptr;
    CVrssFile* m_pGeometry = nullptr;
    CVrssFile* m_pIndex = nullptr;
    CVrssFile* m_pInfo = nullptr;
    CVrssFile* m_pMetadata = nullptr;
    CVrssFile* m_pColorTableFile = nullptr;
    int m_nDecode = 1;                    // 0 only inside CacheBlocks asked for the stored bytes
    std::vector<uint8_t> m_StoredRecord;  // an encoded block's stored bytes on their way to its pixels
    std::vector<CKvtDatasetRasterPlus*> m_Tiers;
    CKvtDatasetRasterPlus* m_pParent = nullptr;
};
