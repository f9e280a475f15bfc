// The engine base keeps its own lists of system fields and reserved tables, below this room; these pin them
// to the names the schema writes, so that the two cannot drift apart.
#include "kvt/format/system_fields.h"

#include <gtest/gtest.h>

#include "kvt/format/store_names.h"
#include "platform/element/dataset_info.h"
#include "platform/engine/field_info.h"
#include "platform/engine/names.h"

namespace {

TEST(SystemFields, EveryFieldTheSchemaWritesIsASystemFieldOfTheEngineBase) {
    for (int32_t type = 0; type <= 255; ++type) {
        for (bool child : {false, true}) {
            for (bool rebuilt : {false, true}) {
                CVrFieldInfos fields;
                kvtfmt::AddSystemFields(fields, type, child, rebuilt);
                for (int i = 0; i < fields.GetSize(); ++i)
                    EXPECT_TRUE(CVrFieldInfo::IsSystemFieldName(fields[i].m_strName))
                        << fields[i].m_strName.str() << " of type " << type;
            }
        }
    }
    for (const char* name : {kvtfmt::kSeqStart, kvtfmt::kSeqEnd, kvtfmt::kSeqState, kvtfmt::kSeqOrgID,
                             kvtfmt::kEditStateField})
        EXPECT_TRUE(CVrFieldInfo::IsSystemFieldName(name)) << name;
    EXPECT_TRUE(VrIsReservedTableName(kvtfmt::kFieldInfoTable));
}

}  // namespace
