#include "kvt/format/system_fields.h"

#include "kvt/format/store_names.h"
#include "platform/element/dataset_info.h"
#include "platform/engine/field_info.h"

namespace kvtfmt {

void AddSystemFields(CVrFieldInfos& f, int32_t type, bool isChild, bool rebuilt) {
    f.AddField(kIDField, dbLong, 4, 0, TRUE, FALSE, "");
    f.AddField(kUserIDField, dbLong, 4, 0, TRUE, FALSE, "0");
    switch (type) {
        case CElemDatasetInfo::Point:
            if (isChild && !rebuilt) f.AddField(kNodeIDField, dbLong, 4, 0, TRUE, FALSE, "");
            break;
        case CElemDatasetInfo::Line:
            f.AddField(kLengthField, dbDouble, 4, 0, TRUE, FALSE, "0");
            f.AddField(kTopoErrorField, dbLong, 4, 0, TRUE, FALSE, "0");
            break;
        case CElemDatasetInfo::Network:
            f.AddField(kFNodeField, dbLong, 4, 0, TRUE, FALSE, "-1");
            f.AddField(kTNodeField, dbLong, 4, 0, TRUE, FALSE, "-1");
            f.AddField(kResistanceAField, dbDouble, 4, 0, TRUE, FALSE, "1");
            f.AddField(kResistanceBField, dbDouble, 4, 0, TRUE, FALSE, "1");
            f.AddField(kLengthField, dbDouble, 4, 0, TRUE, FALSE, "0");
            f.AddField(kTopoErrorField, dbLong, 4, 0, TRUE, FALSE, "0");
            if (!rebuilt) f.AddField(kEdgeIDField, dbLong, 4, 0, TRUE, FALSE, "0");
            break;
        case CElemDatasetInfo::Region:
            f.AddField(kAreaField, dbDouble, 4, 0, TRUE, FALSE, "0");
            f.AddField(kPerimeterField, dbDouble, 4, 0, TRUE, FALSE, "0");
            break;
        case CElemDatasetInfo::LineM:
            f.AddField(kLengthField, dbDouble, 4, 0, TRUE, FALSE, "0");
            break;
        case CElemDatasetInfo::TinVertex:
            if (!rebuilt) f.AddField(kPointColorField, dbLong, 4, 0, TRUE, FALSE, "0");
            f.AddField(kConjointPointsField, dbLongBinary, 0, 0, FALSE, FALSE, "");
            break;
        case CElemDatasetInfo::Tin:
            f.AddField(kSlopeField, dbDouble, 4, 0, FALSE, FALSE, "0");
            f.AddField(kAspectField, dbDouble, 4, 0, FALSE, FALSE, "0");
            break;
        default:
            break;
    }
}

void AddFieldInfoColumns(CVrFieldInfos& fields) {
    fields.AddField(kIDField, dbLong, 4, dbAutoIncrField, TRUE, FALSE, "");
    fields.AddField(kFieldInfoTableColumn, dbText, 64, 0, TRUE, TRUE, "");
    fields.AddField(kFieldInfoFieldColumn, dbText, 64, 0, TRUE, TRUE, "");
    fields.AddField(kFieldInfoCaptionColumn, dbText, 64, 0, TRUE, TRUE, "");
    fields.AddField(kFieldInfoFormatColumn, dbText, 64, 0, TRUE, FALSE, "\"######.#####\"");
    fields.AddField(kFieldInfoSignColumn, dbLong, 4, 0, FALSE, FALSE, "0");
    fields.AddField(kFieldInfoDomainColumn, dbText, 64, 0, TRUE, TRUE, "");
    fields.AddField(kFieldInfoUpdatableColumn, dbBoolean, 1, 0, TRUE, FALSE, "true");
}

CDaoIndexInfo PrimaryIndex() {
    CDaoIndexInfo primary;
    primary.m_strName = kPrimaryIndex;
    primary.SetFields({{kIDField, FALSE}});
    primary.m_bPrimary = TRUE;
    primary.m_bUnique = TRUE;
    return primary;
}

}  // namespace kvtfmt
