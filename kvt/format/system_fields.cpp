#include "kvt/format/system_fields.h"

#include "kvt/format/store_names.h"
#include "platform/element/dataset_info.h"
#include "platform/engine/field_info.h"

namespace kvtfmt {

void AddSystemFields(CVrFieldInfos& f, int32_t type, bool isChild, bool rebuilt) {
    f.AddField(kIDField, dbLong, 4, 0, TRUE, FALSE, "");
    f.AddField("VrUserID", dbLong, 4, 0, TRUE, FALSE, "0");
    switch (type) {
        case CElemDatasetInfo::Point:
            if (isChild && !rebuilt) f.AddField("VrNodeID", dbLong, 4, 0, TRUE, FALSE, "");
            break;
        case CElemDatasetInfo::Line:
            f.AddField("VrLength", dbDouble, 4, 0, TRUE, FALSE, "0");
            f.AddField("VrTopoError", dbLong, 4, 0, TRUE, FALSE, "0");
            break;
        case CElemDatasetInfo::Network:
            f.AddField("VrFNode", dbLong, 4, 0, TRUE, FALSE, "-1");
            f.AddField("VrTNode", dbLong, 4, 0, TRUE, FALSE, "-1");
            f.AddField("VrResistanceA", dbDouble, 4, 0, TRUE, FALSE, "1");
            f.AddField("VrResistanceB", dbDouble, 4, 0, TRUE, FALSE, "1");
            f.AddField("VrLength", dbDouble, 4, 0, TRUE, FALSE, "0");
            f.AddField("VrTopoError", dbLong, 4, 0, TRUE, FALSE, "0");
            if (!rebuilt) f.AddField("VrEdgeID", dbLong, 4, 0, TRUE, FALSE, "0");
            break;
        case CElemDatasetInfo::Region:
            f.AddField("VrArea", dbDouble, 4, 0, TRUE, FALSE, "0");
            f.AddField("VrPerimeter", dbDouble, 4, 0, TRUE, FALSE, "0");
            break;
        case CElemDatasetInfo::LineM:
            f.AddField("VrLength", dbDouble, 4, 0, TRUE, FALSE, "0");
            break;
        case CElemDatasetInfo::TinVertex:
            if (!rebuilt) f.AddField("VrPointColor", dbLong, 4, 0, TRUE, FALSE, "0");
            f.AddField("VrConjointPoints", dbLongBinary, 0, 0, FALSE, FALSE, "");
            break;
        case CElemDatasetInfo::Tin:
            f.AddField("VrSlope", dbDouble, 4, 0, FALSE, FALSE, "0");
            f.AddField("VrAspect", dbDouble, 4, 0, FALSE, FALSE, "0");
            break;
        default:
            break;
    }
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
