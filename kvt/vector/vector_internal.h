#pragma once
// Helpers shared by the files of the vector dataset: stream headers and records, SQL literals, the
// handling of database exceptions.
#include <cstdint>
#include <vector>

#include "kvt/format/store_names.h"
#include "platform/base/cstring.h"
#include "platform/dao/dao_exception.h"
#include "platform/element/element.h"
#include "platform/element/headers.h"
#include "platform/storage/stream.h"

class CDaoDatabase;
class CVrFieldInfos;
struct CDaoIndexInfo;

namespace kvtvec {

constexpr int32_t kRTreeRecord = 2015;
constexpr int32_t kQTreeRecord = 2017;

// A database exception goes to the data source's shared handler.
void CatchDaoError(const CDaoException& e);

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

// 'text' with every single quote doubled.
CString QuoteSingle(const CString& text);
// "text" with every double quote doubled.
CString QuoteDouble(const CString& text);
// [name]; names reaching here passed the object-name rules, which exclude brackets.
CString Bracket(const CString& name);

// Reads exactly 16 bytes at the position into a file header; false on a short read.
bool ReadFileHeader(CVrssFile& file, CElemFileHeader& header);
bool WriteFileHeader(CVrssFile& file, const CElemFileHeader& header);
// Writes the record header and payload of an element at the position.
bool WriteElement(CVrssFile& file, const CElement& element);
// Writes a record of the given type and payload at the position.
bool WriteRecord(CVrssFile& file, int32_t type, const std::vector<uint8_t>& payload);
// Reads a record header and its payload at the position; false when either is short, the size is refused,
// or the payload runs past the stream.
bool ReadRecord(CVrssFile& file, CElemRecordHeader& header, std::vector<uint8_t>& payload);
// Reads the record header at the position and moves past its payload; false when it does not hold up.
bool SkipRecord(CVrssFile& file);

// Moves the VrFieldInfo rows of table from to table to; throws CDaoException.
void RenameFieldInfoRows(CDaoDatabase& db, const CString& from, const CString& to);

bool WriteI32(CVrssFile& file, int32_t value);
bool ReadI32(CVrssFile& file, int32_t& value);

// The system fields of a new table of a dataset type (a child's, with isChild); rebuilt: of a table that a
// repair makes from the geometry, without the node, edge and colour fields.
void AddSystemFields(CVrFieldInfos& fields, int32_t type, bool isChild, bool rebuilt);
// VrID_Index: primary, unique, on VrID ascending.
CDaoIndexInfo PrimaryIndex();

}  // namespace kvtvec
