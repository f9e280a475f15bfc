#pragma once
// The engine's log: the process-wide log manager (items with a level) and the error log (CVrLogFile).
// Both keep their recent entries in memory, where tests and hosts can read them, and append them to the
// files that VR_LOG_FILE and VR_ERROR_LOG name, when set.
#include <cstddef>
#include <deque>
#include <functional>

#include "platform/base/cstring.h"

struct VrLogItem {
    int level = 0;  // 2, 4 or 8
    UINT id = 0;    // the resource id it was stored by, 0 for a text
    CString text;
};

class CVrLogManage {
public:
    using Listener = std::function<void(const VrLogItem&)>;

    // By resource id: the text is that string of the resource chain ("string <id>" when no module has it).
    void StoreItem(UINT id, int level);
    void StoreItem(const char* text, int level);
    // By resource id, with a text of the caller's (the resource's text filled in with what failed).
    void StoreItem(UINT id, int level, const CString& text);

    // The most recent items, oldest first (at most kKeep).
    const std::deque<VrLogItem>& GetItems() const { return m_items; }
    // True when an item of that id (and, when level is not 0, that level) is kept.
    bool HasItem(UINT id, int level = 0) const;
    void Clear() { m_items.clear(); }
    // Called for each item as it is stored; answers the listener it replaces.
    Listener SetListener(Listener listener);

    static constexpr size_t kKeep = 1000;

private:
    void Store(VrLogItem item);

    std::deque<VrLogItem> m_items;
    Listener m_listener;
};

CVrLogManage* VrGetLogManageObj();

class CVrLogFile {
public:
    // Appends one line to the error log; it is also stored as a log item of level 8.
    static void RecordErrorLog(const char* text);
    // Appends one line "<category>.<id>: <text1> <text2>" to the error log (an operation trace, not an
    // error).
    static void FormatLog(UINT category, UINT id, const char* text1 = nullptr, const char* text2 = nullptr);
    // The most recent error-log lines, oldest first.
    static const std::deque<CString>& GetLines();
    static void ClearLines();
};
