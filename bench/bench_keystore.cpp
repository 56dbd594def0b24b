// The key object's costs: Value put+get through CStavrel against the same registry calls made
// directly (open, set, close; open, query the size, query the data, close), for a short text
// and for a table of sizes, the peak memory of one call with the largest size, and the
// per-call time of ApplicationName get and put, which never reach the registry.
#include <algorithm>
#include <vector>

#include "bench/bench.h"
#include "common/handles.h"
#include "keystore/stavrel.h"
#include "support/standalone_stavrel.h"

#include <psapi.h>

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

// The same sequence as a caller who wants one BSTR would write it: open, set, close; open, query
// the size, allocate the BSTR for that byte count, query into it, close.
UniqueBstr RawPutGet(BSTR text) {
    {
        UniqueHkey key;
        if (::RegOpenKeyExW(HKEY_CURRENT_USER, kPath, 0, KEY_SET_VALUE, key.put()) == ERROR_SUCCESS)
            ::RegSetValueExW(key.get(), kValueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                             ::SysStringByteLen(text) + sizeof(wchar_t));
    }
    UniqueHkey key;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, kPath, 0, KEY_QUERY_VALUE, key.put()) != ERROR_SUCCESS) return {};
    DWORD type = 0;
    DWORD size = 0;
    if (::RegQueryValueExW(key.get(), kValueName, nullptr, &type, nullptr, &size) != ERROR_SUCCESS || !size) return {};
    UniqueBstr read(::SysAllocStringByteLen(nullptr, size));
    if (read) ::RegQueryValueExW(key.get(), kValueName, nullptr, &type, reinterpret_cast<BYTE*>(read.get()), &size);
    return read;
}

// A caller's text of `length` letters, built in place so that no larger block comes before it.
UniqueBstr Letters(UINT length) {
    UniqueBstr text(::SysAllocStringLen(nullptr, length));
    for (UINT i = 0; text && i < length; ++i) text.get()[i] = static_cast<wchar_t>(L'a' + i % 26);
    return text;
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

// Value put+get against the raw sequence, one row per size of text.
CORVANE_BENCH(keystore_value_sizes) {
    BenchObject b;
    if (!b.Ready()) {
        std::printf("  the application key could not be created\n");
        return;
    }
    const struct {
        UINT length;  // characters
        int rounds, iterations;
        double target;
    } sizes[] = {
        {0, 200, 20, 1.02},        {16, 200, 20, 1.02},       {1024, 200, 20, 1.02},
        {64 * 1024, 100, 4, 1.10}, {512 * 1024, 40, 1, 1.25},
    };
    std::printf("  %10s %10s %12s %12s %8s %8s\n", "characters", "bytes", "object us", "raw us", "ratio", "target");
    for (const auto& size : sizes) {
        UniqueBstr text = Letters(size.length);
        const PairedResult p = Paired(
            size.rounds, size.iterations,
            [&] {
                b.object.put_Value(text.get());
                UniqueBstr read;
                b.object.get_Value(read.put());
            },
            [&] { RawPutGet(text.get()); });
        std::printf("  %10u %10u %12.1f %12.1f %8.3f %8.2f\n", size.length, 2 * size.length + 2, p.first_us,
                    p.second_us, p.ratio, size.target);
        std::fflush(stdout);
    }
    ::RegDeleteTreeW(HKEY_CURRENT_USER, kPath);
}

constexpr UINT kLargest = 512 * 1024;

// The growth of the working set's peak over one put+get of the largest text, in KB, measured
// from a process that has made only a short call before: the field and the result included.
DWORD PeakOfOneCall(bool throughObject) {
    BenchObject b;
    if (!b.Ready()) return ~0u;
    UniqueBstr large = Letters(kLargest);
    const auto call = [&](BSTR text) {
        if (!throughObject) return RawPutGet(text);
        b.object.put_Value(text);
        UniqueBstr read;
        b.object.get_Value(read.put());
        return read;
    };
    call(b.text.get());
    PROCESS_MEMORY_COUNTERS before{}, after{};
    ::GetProcessMemoryInfo(::GetCurrentProcess(), &before, sizeof(before));
    UniqueBstr read = call(large.get());
    ::GetProcessMemoryInfo(::GetCurrentProcess(), &after, sizeof(after));
    if (::SysStringLen(read.get()) < kLargest) return ~0u;
    if (after.PeakWorkingSetSize <= before.PeakWorkingSetSize) return ~1u;  // no new peak: unknown
    return static_cast<DWORD>((after.PeakWorkingSetSize - before.WorkingSetSize) / 1024);
}

CORVANE_BENCH_CHILD(keystore_peak_object) { return PeakOfOneCall(true); }
CORVANE_BENCH_CHILD(keystore_peak_raw) { return PeakOfOneCall(false); }

// Each child measures one call in a fresh process; the highest of a few runs is judged.
CORVANE_BENCH(keystore_value_peak) {
    const double valueKb = (2.0 * kLargest + 2) / 1024;
    const struct {
        const char* label;
        const char* child;
    } runs[] = {{"object", "keystore_peak_object"}, {"raw", "keystore_peak_raw"}};
    std::printf("  one put+get of %u characters (%.0f KB of data), peak working set over the start,\n"
                "  lowest and highest of 3 processes:\n",
                kLargest, valueKb);
    for (const auto& run : runs) {
        DWORD lowest = ~0u, highest = 0;
        for (int i = 0; i < 3; ++i) {
            const DWORD kb = RunChild(run.child);
            if (kb >= ~1u) {
                std::printf("  %-8s not measured (%s)\n", run.label, kb == ~1u ? "no new peak" : "failed");
                highest = ~0u;
                break;
            }
            lowest = std::min(lowest, kb);
            highest = std::max(highest, kb);
        }
        if (highest == ~0u) continue;
        std::printf("  %-8s %6lu-%-6lu KB  %4.2f-%4.2f x the value (target <= 2 x + a constant)\n", run.label,
                    static_cast<unsigned long>(lowest), static_cast<unsigned long>(highest), lowest / valueKb,
                    highest / valueKb);
    }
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
