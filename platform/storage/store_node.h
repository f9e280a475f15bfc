#pragma once
// One folder or stream of a store as the store keeps it in memory while open.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CVrssFolder;
class CVrssFile;

namespace vrss {

// A value never handed out before in this process (the library runs on one thread).
inline uint64_t NextStamp() {
    static uint64_t last = 0;
    return ++last;
}

struct Node {
    int64_t id = 0;
    bool isFolder = false;
    std::string name;
    Node* parent = nullptr;
    std::vector<Node*> children;                         // in creation order (ascending id)
    int64_t length = 0;                                  // streams
    bool lengthDirty = false;                            // streams: length differs from the stored row
    uint64_t stamp = NextStamp();                        // streams: new with every change of bytes or length
    std::unique_ptr<CVrssFolder> folder;                 // folders
    std::vector<std::unique_ptr<CVrssFile>> ownHandles;  // streams: handed out by the folder
    std::vector<CVrssFile*> attached;                    // streams: every handle open on it
};

}  // namespace vrss
