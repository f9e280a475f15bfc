// Compaction. This build does not carry it out: each refuses with its failure value and changes nothing.
#include "kvt/datasource/kvt_datasource_plus.h"

int CKvtDataSourcePlus::Compact(int) {
    return 0;
}

int CKvtDataSourcePlus::CompactDatabase(const char*, const char*, const char*, int) {
    return 0;
}

int CKvtDataSourcePlus::CompactDatabase(const char*, const char*, const char*, int, const char*) {
    return 0;
}
