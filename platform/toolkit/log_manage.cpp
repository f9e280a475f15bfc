/*
 * Keeps two bounded histories in memory, log items and error lines, and appends each new entry to
 * a text file when its path is set. The StoreItem overloads all end in Store, which writes the
 * file line, keeps the item and then tells the listener. RecordErrorLog feeds both histories,
 * while FormatLog feeds only the error lines.
 */
#include "platform/toolkit/log_manage.h"

#include <cstdio>
#include <ctime>
#include <utility>

#include "platform/base/string_table.h"
#include "platform/toolkit/sys_params.h"

namespace {

// Appends one stamped line to a file named by a setting; a file that cannot be written is passed over, as
// a log must never fail the operation that writes it.
void appendLine(const CString& path, const CString& line) {
    if (path.IsEmpty()) return;
    // Opened and closed for each line, so no handle stays open between calls.
    FILE* f = std::fopen(path.c_str(), "a");
    if (!f) return;
    char stamp[32];
    std::time_t now = std::time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    std::fprintf(f, "%s %s\n", stamp, line.c_str());
    std::fclose(f);
}

std::deque<CString>& errorLines() {
    static std::deque<CString> lines;
    return lines;
}

void recordErrorLine(const CString& line) {
    auto& lines = errorLines();
    lines.push_back(line);
    while (lines.size() > CVrLogManage::kKeep) lines.pop_front();
    appendLine(CVrSysParams::GetErrorLogPath(), line);
}

}  // namespace

void CVrLogManage::StoreItem(UINT id, int level) {
    const char* text = VrFindResourceString(id);
    CString t;
    if (text)
        t = text;
    else
        t.Format("string %u", id);
    Store({level, id, t});
}

void CVrLogManage::StoreItem(UINT id, int level, const CString& text) {
    Store({level, id, text});
}

void CVrLogManage::StoreItem(const char* text, int level) {
    Store({level, 0, CString(text)});
}

void CVrLogManage::Store(VrLogItem item) {
    CString line;
    line.Format("[%d] %s", item.level, item.text.c_str());
    appendLine(CVrSysParams::GetLogFilePath(), line);
    m_items.push_back(std::move(item));
    while (m_items.size() > kKeep) m_items.pop_front();
    // item was moved from above, so the listener gets the stored entry, after the file line and
    // the trimming.
    if (m_listener) m_listener(m_items.back());
}

bool CVrLogManage::HasItem(UINT id, int level) const {
    // A level of 0 matches any level; items already dropped from the front are not found.
    for (const VrLogItem& i : m_items)
        if (i.id == id && (level == 0 || i.level == level)) return true;
    return false;
}

CVrLogManage::Listener CVrLogManage::SetListener(Listener listener) {
    return std::exchange(m_listener, std::move(listener));
}

CVrLogManage* VrGetLogManageObj() {
    static CVrLogManage manager;
    return &manager;
}

void CVrLogFile::RecordErrorLog(const char* text) {
    CString line(text);
    recordErrorLine(line);
    VrGetLogManageObj()->StoreItem(line, 8);
}

void CVrLogFile::FormatLog(UINT category, UINT id, const char* text1, const char* text2) {
    CString line;
    line.Format("%u.%u: %s %s", category, id, text1 ? text1 : "", text2 ? text2 : "");
    // With both texts null, category 3 and id 7 leave "3.7:" without trailing blanks.
    line.TrimRight();
    recordErrorLine(line);
}

const std::deque<CString>& CVrLogFile::GetLines() {
    return errorLines();
}
void CVrLogFile::ClearLines() {
    // Empties only the lines in memory; the error log file keeps its text.
    errorLines().clear();
}
