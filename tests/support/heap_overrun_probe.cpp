// A program for the heap check (heap_check.sh). With CORVANE_PROBE=overrun it writes 8 bytes
// past the end of a 20-byte heap block before freeing it; otherwise it uses the block as
// allocated. Either way it exits with 0, so only Wine's heap checking tells the two apart.
#include <windows.h>

#include <cstdlib>
#include <cstring>

int main() {
    const char* mode = std::getenv("CORVANE_PROBE");
    const bool overrun = mode && std::strcmp(mode, "overrun") == 0;
    const SIZE_T size = 20;
    volatile char* block = static_cast<volatile char*>(::HeapAlloc(::GetProcessHeap(), 0, size));
    if (!block) return 2;
    const SIZE_T written = overrun ? size + 8 : size;
    for (SIZE_T i = 0; i < written; ++i) block[i] = 'x';
    ::HeapFree(::GetProcessHeap(), 0, const_cast<char*>(block));
    return 0;
}
