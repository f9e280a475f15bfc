#pragma once
// The system fields of a dataset table and its primary index: the schema the engine writes into every
// dataset table of the attribute database.
#include <cstdint>

#include "platform/dao/dao_types.h"

class CVrFieldInfos;

namespace kvtfmt {

// The system fields beside the ID field (kIDField), by the dataset types that hold them (VrEditState: of a
// dataset whose records carry an edit state).
constexpr const char* kUserIDField = "VrUserID";
constexpr const char* kNodeIDField = "VrNodeID";
constexpr const char* kLengthField = "VrLength";
constexpr const char* kTopoErrorField = "VrTopoError";
constexpr const char* kFNodeField = "VrFNode";
constexpr const char* kTNodeField = "VrTNode";
constexpr const char* kResistanceAField = "VrResistanceA";
constexpr const char* kResistanceBField = "VrResistanceB";
constexpr const char* kEdgeIDField = "VrEdgeID";
constexpr const char* kAreaField = "VrArea";
constexpr const char* kPerimeterField = "VrPerimeter";
constexpr const char* kPointColorField = "VrPointColor";
constexpr const char* kConjointPointsField = "VrConjointPoints";
constexpr const char* kSlopeField = "VrSlope";
constexpr const char* kAspectField = "VrAspect";
constexpr const char* kEditStateField = "VrEditState";

// The system fields of a new table of a dataset type (a child's, with isChild); rebuilt: of a table that a
// repair makes from the geometry, without the node, edge and colour fields.
void AddSystemFields(CVrFieldInfos& fields, int32_t type, bool isChild, bool rebuilt);
// The columns of VrFieldInfo, which describes the fields of every attribute table.
void AddFieldInfoColumns(CVrFieldInfos& fields);

// The index of a node child's table on its node IDs.
constexpr const char* kNodeIDIndex = "Idx_VrNodeID";

// VrID_Index: primary, unique, on VrID ascending.
CDaoIndexInfo PrimaryIndex();

}  // namespace kvtfmt
