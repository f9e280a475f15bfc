#include "platform/base/gbk.h"

#include <iconv.h>

#include <cerrno>
#include <vector>

int VrGbkByteLength(std::string_view utf8) {
    if (utf8.empty()) return 0;
    iconv_t cd = ::iconv_open("GBK", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) return -1;
    // Every GBK character takes at most two bytes and every UTF-8 character at least one.
    std::vector<char> out(utf8.size() * 2 + 4);
    char* in = const_cast<char*>(utf8.data());
    size_t inLeft = utf8.size();
    char* outPtr = out.data();
    size_t outLeft = out.size();
    size_t r = ::iconv(cd, &in, &inLeft, &outPtr, &outLeft);
    bool ok = r != static_cast<size_t>(-1) && inLeft == 0;
    // glibc maps some characters approximately and counts them in r; a name must convert exactly.
    if (ok && r != 0) ok = false;
    ::iconv_close(cd);
    if (!ok) return -1;
    return static_cast<int>(out.size() - outLeft);
}
