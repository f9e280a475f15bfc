#pragma once
// The rules for names of datasets and fields, which become store folder names, bracketed Jet names and
// quoted literals: Jet's rules for object names. None of . ! ` [ ], no control character, no leading
// blank, valid UTF-8, not empty, and at most a number of characters. Quotes are allowed: every literal
// doubles them.
#include <string_view>

constexpr int kVrMaxFieldNameChars = 64;
// A dataset name leaves room for the longest child suffix, "_TINVertex".
constexpr int kVrMaxDatasetNameChars = 54;

bool VrIsValidObjectName(std::string_view name, int maxChars);

// Names a dataset may never take: its attribute table would fall on a table of the attribute database
// itself (the field-description table, the statistics tables).
bool VrIsReservedTableName(std::string_view name);
