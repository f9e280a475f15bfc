#pragma once
// The reasons of refused calls, in the error object: what the engine notes when it refuses a call, a name
// or a new dataset.
#include "platform/base/cstring.h"

namespace vrengine {

// The reason of a refused call, in the error object: Jet's number for code with a text that names what the
// caller gave.
void NoteRefusal(long code, const CString& detail);
// The text of error 13116 for a dataset name a data source refuses: the name and why.
CString RefusedDatasetNameText(const CString& name);
// A name that keeps the rules for dataset names, refused because it is taken.
bool IsTakenDatasetName(const CString& name);
// A new dataset's name refused: error 13116 with the name and why; a taken name is also the log item 13116
// at level 2, as the name of a child is.
void NoteRefusedDatasetName(const CString& name);
// A new dataset refused because its data source is closed (open false) or read-only.
void NoteNoNewDataset(bool open, const CString& dataSource, const CString& name);
// A call refused because its data source is closed (open false) or read-only; what names the call.
void NoteDataSourceRefuses(bool open, const CString& dataSource, const CString& what);

}  // namespace vrengine
