// The key object's costs: Value put+get through CStavrel against the same registry calls made
// directly (open, set, close; open, query the size, query the data, close), and the per-call
// time of ApplicationName get and put, which never reach the registry.
#include <vector>

#include "bench/bench.h"
#include "common/handles.h"
#include "keystore/stavrel.h"
#include "support/standalone_stavrel.h"

namespace corvane::bench {
namespace {

constexpr wchar_t kApplication[] = L"CorvaneBench";
constexpr wchar_t kPath[] = L"Software\\Ombrith\\CorvaneBench";
constexpr wchar_t kValueName[] = L"Setting";
constexpr wchar_t kText[] = L"C:\\Program Files\\Ombrith\\Data\\settings.ini";

using BenchStavrel = test::StandaloneStavrel;

// What a caller would write without the object: the same calls, the text read into a buffer.
void DirectPutGet(const wchar_t* text, DWORD bytes, std::vector<BYTE>& buffer) {
    {
        UniqueHkey key;
        if (::RegOpenKeyExW(HKEY_CURRENT_USER, kPath, 0, KEY_SET_VALUE, key.put()) == ERROR_SUCCESS)
            ::RegSetValueExW(key.get(), kValueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), bytes);
    }
    UniqueHkey key;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, kPath, 0, KEY_QUERY_VALUE, key.put()) != ERROR_SUCCESS) return;
    DWORD type = 0;
    DWORD size = 0;
    if (::RegQueryValueExW(key.get(), kValueName, nullptr, &type, nullptr, &size) != ERROR_SUCCESS || !size) return;
    buffer.resize(size + sizeof(wchar_t));
    ::RegQueryValueExW(key.get(), kValueName, nullptr, &type, buffer.data(), &size);
}

struct BenchObject {
    BenchStavrel object;
    UniqueBstr application{::SysAllocString(kApplication)};
    UniqueBstr valueName{::SysAllocString(kValueName)};
    UniqueBstr text{::SysAllocString(kText)};

    bool Ready() {
        VARIANT_BOOL created = VARIANT_FALSE;
        return object.Initialize() == S_OK && object.put_ApplicationName(application.get()) == S_OK &&
               object.put_KeyName(valueName.get()) == S_OK && object.CreateKey(&created) == S_OK &&
               created == VARIANT_TRUE;
    }
};

}  // namespace

CORVANE_BENCH(keystore_value) {
    BenchObject b;
    if (!b.Ready()) {
        std::printf("  the application key could not be created\n");
        return;
    }
    const DWORD bytes = sizeof(kText);
    std::vector<BYTE> buffer;
    const Pair p = Interleaved(
        20, 100,
        [&] {
            b.object.put_Value(b.text.get());
            UniqueBstr read;
            b.object.get_Value(read.put());
        },
        [&] { DirectPutGet(kText, bytes, buffer); });
    std::printf("  Value put+get, object   %8.2f us\n", p.first_us);
    std::printf("  Value put+get, direct   %8.2f us\n", p.second_us);
    std::printf("  ratio object/direct     %8.3f (target <= 1.05)\n", p.ratio());
    ::RegDeleteTreeW(HKEY_CURRENT_USER, kPath);
}

CORVANE_BENCH(keystore_application_name) {
    BenchObject b;
    if (b.object.Initialize() != S_OK) return;
    const Pair p = Interleaved(
        20, 20000, [&] { b.object.put_ApplicationName(b.application.get()); },
        [&] {
            UniqueBstr name;
            b.object.get_ApplicationName(name.put());
        });
    std::printf("  ApplicationName put     %8.3f us per call\n", p.first_us);
    std::printf("  ApplicationName get     %8.3f us per call (the copy freed again)\n", p.second_us);
}

}  // namespace corvane::bench
