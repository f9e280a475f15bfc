#pragma once
// The names, magics and limits of the store tree and of the attribute tables that the engine writes, each
// defined here once: the data source's folders, the streams of vector and raster datasets, the engine's
// own tables and columns, and the child datasets.
#include <cstdint>

#include "platform/base/ole_datetime.h"
#include "platform/element/dataset_info.h"

namespace kvtfmt {

// The pair's two files, and the prefix of its backup pair's title beside it.
constexpr const char* kStoreExtension = ".kvt";
constexpr const char* kDatabaseExtension = ".kvu";
constexpr const char* kBackupPrefix = "#";

// The data source's folders and streams.
constexpr const char* kInfoFolder = "KvtInfo";
constexpr const char* kDatasetsFolder = "Datasets";
constexpr const char* kProjectionStream = "Projection";
constexpr const char* kPairStream = "Pair";
constexpr const char* kDataSourceInfoMagic = "VrSI";
constexpr const char* kPairMagic = "VrPR";

// A vector dataset's streams and the magics of their file headers.
constexpr const char* kInfoStream = "Info";
constexpr const char* kMetadataStream = "Metadata";
constexpr const char* kGeometryStream = "Geometry";
constexpr const char* kIndexTreeStream = "IndexTree";
constexpr const char* kIndexStream = "Index";
constexpr const char* kInfoMagic = "VrDI";
constexpr const char* kMetadataMagic = "VrMD";
constexpr const char* kGeometryMagic = "VrGM";
constexpr const char* kIndexMagic = "VrIN";  // of IndexTree and of Index
// A vector dataset's whole Info stream is at most this long; a longer one is a raster's.
constexpr int64_t kMaxVectorInfoBytes = 192;

// A raster dataset's streams beside Info, Metadata, Geometry and Index (of an encoded raster), and its
// pyramid: a folder of tiers, each a raster dataset folder of its own named "Tier" and its number.
constexpr const char* kColorTableStream = "Color Table";
constexpr const char* kColorTableMagic = "VrCT";
constexpr const char* kPyramidFolder = "Pyramid";
constexpr const char* kTierPrefix = "Tier";
// The metadata entry that holds a raster's description.
constexpr const char* kDescriptionEntry = "Description";

// The table of field descriptions in the attribute database.
constexpr const char* kFieldInfoTable = "VrFieldInfo";
// Its columns beside the ID field: the table and field a row describes, then the description.
constexpr const char* kFieldInfoTableColumn = "VrTableName";
constexpr const char* kFieldInfoFieldColumn = "VrFieldName";
constexpr const char* kFieldInfoCaptionColumn = "VrFieldCaption";
constexpr const char* kFieldInfoFormatColumn = "VrFieldFormat";
constexpr const char* kFieldInfoSignColumn = "VrFieldSign";
constexpr const char* kFieldInfoDomainColumn = "VrFieldDomain";
constexpr const char* kFieldInfoUpdatableColumn = "VrFieldUpdatable";
// The table that holds the pair's identity in the attribute database, and its column.
constexpr const char* kPairTable = "VrPairInfo";
constexpr const char* kPairColumn = "PairID";
// Names the datasets that got rows of new records since they were opened, written in the database's
// transaction ahead of those rows, so that an open knows where rows may be ahead of the store.
constexpr const char* kPendingTable = "VrPendingRecords";
constexpr const char* kPendingColumn = "TableName";

// The ID field of every dataset table and its primary index (names compare without case).
constexpr const char* kIDField = "VrID";
constexpr const char* kPrimaryIndex = "VrID_Index";

// The journal of pre-images: the table naming each dataset table that has a journal and the journal table
// that holds its pre-images, the column of a journal table with the number of the save a pre-image belongs
// to, its index, and the prefix of the journal tables' names.
constexpr const char* kJournalTable = "VrEditJournal";
constexpr const char* kJournalOwnerColumn = "TableName";
constexpr const char* kJournalNameColumn = "JournalName";
constexpr const char* kJournalSaveColumn = "VrJournalSave";
constexpr const char* kJournalIndex = "VrJournal_Index";
constexpr const char* kJournalPrefix = "VrUndo";

// The sequence fields of a dataset that keeps record history (option 8).
constexpr const char* kSeqStart = "VrSequenceStart";  // when the version became current
constexpr const char* kSeqEnd = "VrSequenceEnd";      // when it was retired; the end of time while current
constexpr const char* kSeqState = "VrSequenceState";  // true for the current version
constexpr const char* kSeqOrgID = "VrSequenceOrgID";  // VrID of the record's first version
// VrSequenceEnd of a current version: 9999-12-31 00:00:00.
inline COleDateTime SequenceEndOfTime() {
    return COleDateTime(9999, 12, 31, 0, 0, 0);
}

// Child datasets: networks and type 6 hold a node child, TINs a vertex child.
constexpr const char* kNodeSuffix = "_Node";
constexpr const char* kTinVertexSuffix = "_TINVertex";

// The suffix of the child a dataset of this type holds, or null for a type without a child.
constexpr const char* ChildSuffix(int32_t type) {
    if (type == CElemDatasetInfo::Network || type == CElemDatasetInfo::NodeParent) return kNodeSuffix;
    if (type == CElemDatasetInfo::Tin) return kTinVertexSuffix;
    return nullptr;
}

constexpr bool IsRasterType(int32_t type) {
    return type >= 81 && type <= 85;
}

}  // namespace kvtfmt
