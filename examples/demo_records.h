#pragma once
// The records part of the demo: adding records with geometry and field values to every vector dataset of a
// data source, and after a reopen walking and querying them back.
class CVrDataSource;

namespace vrdemo {

constexpr int kRecordsPerDataset = 300;

// Adds kRecordsPerDataset records to each vector dataset (fields Label, Weight, Surveyed); answers the
// number of failures.
int AddRecords(CVrDataSource& ds);
// Walks each dataset, checks every record against what AddRecords wrote, runs a filter, an order and an
// ID-list query, and prints counts and a few values; answers the number of failures.
int WalkRecords(CVrDataSource& ds);

}  // namespace vrdemo
