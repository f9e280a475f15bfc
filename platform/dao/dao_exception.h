#pragma once
// Database errors, thrown by value with Jet's error number and message text.
#include "platform/base/exception.h"

// Starts out as error 0 with empty strings. The constructor that takes a code fills in the code,
// source and description; the help fields keep their defaults.
struct CDaoErrorInfo {
    long m_lErrorCode = 0;
    CString m_strSource;
    CString m_strDescription;
    CString m_strHelpFile;
    long m_lHelpContext = 0;
};

class CDaoException : public CException {
public:
    // Carries error 0 and an empty description until someone fills the record through
    // m_pErrorInfo.
    CDaoException() : m_pErrorInfo(&m_info) {}
    // The description is cut to 255 bytes (at a character boundary), as Jet's messages are.
    CDaoException(long code, const CString& description);
    CDaoException(const CDaoException& o) : CException(o), m_scode(o.m_scode), m_info(o.m_info) {
        // Points at the new object's own record. A copied pointer would still lead into o and
        // dangle once o is destroyed, as can happen when an exception is thrown or caught by
        // value.
        m_pErrorInfo = &m_info;
    }
    CDaoException& operator=(const CDaoException& o) {
        m_scode = o.m_scode;
        m_info = o.m_info;
        // Set again for the same reason as in the copy constructor; assigning an object to itself
        // leaves it unchanged.
        m_pErrorInfo = &m_info;
        return *this;
    }

    bool GetErrorMessage(char* buf, UINT max) const override;
    // Gives the description as stored, after the cut to 255 bytes, without the further cut that
    // GetErrorMessage makes for a small buffer.
    CString GetMessageText() const override { return m_info.m_strDescription; }
    long GetErrorCode() const { return m_info.m_lErrorCode; }

    // Refers to m_info of this same object, so it is valid only while the exception lives and must
    // not be deleted.
    CDaoErrorInfo* m_pErrorInfo;
    // Not derived from the error number: it stays 0 unless set from outside, and copies carry it
    // along.
    HRESULT m_scode = 0;

private:
    CDaoErrorInfo m_info;
};

// Jet's error numbers used by this layer.
namespace jet_err {
constexpr long kInvalidArgument = 3001;
constexpr long kTableExists = 3010;
constexpr long kObjectNotFound = 3011;
constexpr long kNoCurrentRecord = 3021;
constexpr long kDuplicateKey = 3022;
constexpr long kFileNotFound = 3024;
constexpr long kReadOnly = 3027;
constexpr long kBadAccount = 3029;
constexpr long kBadPassword = 3031;
constexpr long kDiskError = 3043;
constexpr long kFileInUse = 3045;
constexpr long kIndexNull = 3058;
constexpr long kTooFewParameters = 3061;
constexpr long kSelectExecuted = 3065;
constexpr long kSyntaxExpression = 3075;
constexpr long kInputTableNotFound = 3078;
constexpr long kUndefinedFunction = 3085;
constexpr long kInvalidName = 3125;
constexpr long kUnknownInsertField = 3127;
constexpr long kInvalidStatement = 3129;
constexpr long kSyntaxInsert = 3134;
constexpr long kTextAfterEnd = 3142;
constexpr long kSyntaxUpdate = 3144;
constexpr long kFieldTooSmall = 3163;
constexpr long kFieldDefinedTwice = 3191;
constexpr long kDatabaseExists = 3204;
constexpr long kInvalidOperation = 3219;
constexpr long kLocked = 3260;
constexpr long kNoFieldDefined = 3264;
constexpr long kItemNotFound = 3265;
constexpr long kFieldInIndex = 3280;
constexpr long kPrimaryExists = 3283;
constexpr long kIndexExists = 3284;
constexpr long kSyntaxCreateTable = 3290;
constexpr long kSyntaxFieldDefinition = 3292;
constexpr long kSyntaxAlterTable = 3293;
constexpr long kSyntaxDrop = 3295;
constexpr long kRequired = 3314;
constexpr long kZeroLength = 3315;
constexpr long kUnrecognizedFormat = 3343;
constexpr long kValueCount = 3346;
constexpr long kOverflow = 3349;
constexpr long kChangesLost = 3026;
constexpr long kOpenedExclusively = 3356;
constexpr long kAlreadyExists = 3367;
constexpr long kTableNotExist = 3376;
constexpr long kFieldExists = 3380;
constexpr long kObjectInvalid = 3420;
constexpr long kConversion = 3421;
constexpr long kTypeMismatch = 3464;
constexpr long kCorrupt = 3049;
constexpr long kInvalidFieldType = 3259;
// errors of cursors
constexpr long kNoCurrentIndex = 3019;
constexpr long kNoEditPending = 3020;
constexpr long kFieldNotUpdatable = 3164;
constexpr long kRecordDeleted = 3167;
constexpr long kNotSupported = 3251;
constexpr long kNotAnIndex = 3800;
constexpr long kTooComplex = 3360;
}  // namespace jet_err

// Throws CDaoException with code and Jet's message for it (VrDaoMessage with arg).
[[noreturn]] void VrThrowDao(long code, const CString& arg = CString());
// Jet's message text for code, with %s filled with arg; a message without %s is followed by a non-empty arg,
// so that the text names what failed.
CString VrDaoMessage(long code, const CString& arg = CString());
