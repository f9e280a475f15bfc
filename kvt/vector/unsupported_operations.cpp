// Operations this build does not carry out (repair): each answers its failure value, so callers take
// the failure path instead of a made-up result.
#include "kvt/vector/kvt_dataset_vector_plus.h"

int CKvtDatasetVectorPlus::RepairEx(long, long) {
    return 0;
}
