// Every stored name and magic as the files spell it: a pair written before a change must open after it, so
// these literals change only with the format, and the rest of the tree names them through the constants.
#include "kvt/format/store_names.h"

#include <gtest/gtest.h>

#include "kvt/format/system_fields.h"

namespace {

TEST(StoreNames, EachNameIsSpelledAsTheFilesHoldIt) {
    struct Name {
        const char* constant;
        const char* stored;
    };
    const Name kNames[] = {
        {kvtfmt::kStoreExtension, ".kvt"},
        {kvtfmt::kDatabaseExtension, ".kvu"},
        {kvtfmt::kBackupPrefix, "#"},
        {kvtfmt::kInfoFolder, "KvtInfo"},
        {kvtfmt::kDatasetsFolder, "Datasets"},
        {kvtfmt::kProjectionStream, "Projection"},
        {kvtfmt::kPairStream, "Pair"},
        {kvtfmt::kDataSourceInfoMagic, "VrSI"},
        {kvtfmt::kPairMagic, "VrPR"},
        {kvtfmt::kInfoStream, "Info"},
        {kvtfmt::kMetadataStream, "Metadata"},
        {kvtfmt::kGeometryStream, "Geometry"},
        {kvtfmt::kIndexTreeStream, "IndexTree"},
        {kvtfmt::kIndexStream, "Index"},
        {kvtfmt::kInfoMagic, "VrDI"},
        {kvtfmt::kMetadataMagic, "VrMD"},
        {kvtfmt::kGeometryMagic, "VrGM"},
        {kvtfmt::kIndexMagic, "VrIN"},
        {kvtfmt::kColorTableStream, "Color Table"},
        {kvtfmt::kColorTableMagic, "VrCT"},
        {kvtfmt::kPyramidFolder, "Pyramid"},
        {kvtfmt::kTierPrefix, "Tier"},
        {kvtfmt::kDescriptionEntry, "Description"},
        {kvtfmt::kFieldInfoTable, "VrFieldInfo"},
        {kvtfmt::kFieldInfoTableColumn, "VrTableName"},
        {kvtfmt::kFieldInfoFieldColumn, "VrFieldName"},
        {kvtfmt::kFieldInfoCaptionColumn, "VrFieldCaption"},
        {kvtfmt::kFieldInfoFormatColumn, "VrFieldFormat"},
        {kvtfmt::kFieldInfoSignColumn, "VrFieldSign"},
        {kvtfmt::kFieldInfoDomainColumn, "VrFieldDomain"},
        {kvtfmt::kFieldInfoUpdatableColumn, "VrFieldUpdatable"},
        {kvtfmt::kPairTable, "VrPairInfo"},
        {kvtfmt::kPairColumn, "PairID"},
        {kvtfmt::kPendingTable, "VrPendingRecords"},
        {kvtfmt::kPendingColumn, "TableName"},
        {kvtfmt::kIDField, "VrID"},
        {kvtfmt::kPrimaryIndex, "VrID_Index"},
        {kvtfmt::kJournalTable, "VrEditJournal"},
        {kvtfmt::kJournalOwnerColumn, "TableName"},
        {kvtfmt::kJournalNameColumn, "JournalName"},
        {kvtfmt::kJournalSaveColumn, "VrJournalSave"},
        {kvtfmt::kJournalIndex, "VrJournal_Index"},
        {kvtfmt::kJournalPrefix, "VrUndo"},
        {kvtfmt::kSeqStart, "VrSequenceStart"},
        {kvtfmt::kSeqEnd, "VrSequenceEnd"},
        {kvtfmt::kSeqState, "VrSequenceState"},
        {kvtfmt::kSeqOrgID, "VrSequenceOrgID"},
        {kvtfmt::kNodeSuffix, "_Node"},
        {kvtfmt::kTinVertexSuffix, "_TINVertex"},
        {kvtfmt::kUserIDField, "VrUserID"},
        {kvtfmt::kNodeIDField, "VrNodeID"},
        {kvtfmt::kLengthField, "VrLength"},
        {kvtfmt::kTopoErrorField, "VrTopoError"},
        {kvtfmt::kFNodeField, "VrFNode"},
        {kvtfmt::kTNodeField, "VrTNode"},
        {kvtfmt::kResistanceAField, "VrResistanceA"},
        {kvtfmt::kResistanceBField, "VrResistanceB"},
        {kvtfmt::kEdgeIDField, "VrEdgeID"},
        {kvtfmt::kAreaField, "VrArea"},
        {kvtfmt::kPerimeterField, "VrPerimeter"},
        {kvtfmt::kPointColorField, "VrPointColor"},
        {kvtfmt::kConjointPointsField, "VrConjointPoints"},
        {kvtfmt::kSlopeField, "VrSlope"},
        {kvtfmt::kAspectField, "VrAspect"},
        {kvtfmt::kEditStateField, "VrEditState"},
        {kvtfmt::kNodeIDIndex, "Idx_VrNodeID"},
    };
    for (const Name& n : kNames) EXPECT_STREQ(n.constant, n.stored);
}

}  // namespace
