// Operations this build does not carry out (events): each answers its failure value, so callers take
// the failure path instead of a made-up result.
#include "kvt/vector/kvt_dataset_vector_plus.h"

int CKvtDatasetVectorPlus::DeleteEvent() {
    return 0;
}
int CKvtDatasetVectorPlus::BuildEventGeometry() {
    return 0;
}
int CKvtDatasetVectorPlus::SaveEvent() {
    return 0;
}
