#include "keystore/expansion.h"

#include <cwchar>
#include <utility>

#include "common/hresult.h"

namespace corvane {
namespace {

// What one call of ExpandEnvironmentStringsW handles, in code units with the terminating NUL.
// A result that reaches it may be cut (the call then still reports success), so only results
// below it count, and no piece passed in one call is longer than kPieceLength.
constexpr DWORD kCallLimit = 32767;
constexpr UINT kPieceLength = kCallLimit - 2;
// The first buffer, in code units with the terminating NUL.
constexpr DWORD kFirstBuffer = 1024;
// Calls for one text whose expansion keeps growing between them; past that, the text as it is.
constexpr int kRounds = 4;
// Places to split that one piece may try before it gives up.
constexpr int kSplitCandidates = 8;

constexpr UINT kNone = static_cast<UINT>(-1);

// True when the platform stored `needed` code units and the NUL is the last of them: a
// delivered text that is shorter than reported has been cut.
bool Whole(const wchar_t* buffer, DWORD needed) noexcept { return ::wcsnlen(buffer, needed) == needed - 1; }

// A NUL placed after a piece of the text for one call, and the character it covered put back.
class PieceEnd {
public:
    PieceEnd(wchar_t* text, UINT end) noexcept : at_(text + end), saved_(*at_) { *at_ = L'\0'; }
    PieceEnd(const PieceEnd&) = delete;
    PieceEnd& operator=(const PieceEnd&) = delete;
    ~PieceEnd() { *at_ = saved_; }

private:
    wchar_t* at_;
    wchar_t saved_;
};

// A text too long for one call, expanded piece by piece.
//
// The platform reads a reference as a name between two '%'. Wine pairs the signs from the
// start of the text (an unknown name is copied with both its signs); Windows leaves the first
// sign of an unknown name and lets the second open the next reference. A place between two
// signs is a safe end of a piece under both readings when the signs before it are even in
// number (so the last one closes a pair) and the text between the two signs is no variable's
// name (so neither reading joins them). That holds for two signs side by side as well, the end
// of one reference and the start of the next: no variable has an empty name. Before the first
// sign, after the last one, and further on in the gap where the piece began, any place is safe.
class Pieces {
public:
    Pieces(EnvironmentSeam& environment, MemorySeam& memory, wchar_t* text, UINT length) noexcept
        : environment_(environment), memory_(memory), text_(text), length_(length) {}

    // Expands the whole text into `out` (room for `total` characters and a NUL), or, with no
    // `out`, only measures it into `total`. `whole` is false when it cannot be had whole.
    HRESULT Expand(wchar_t* out, UINT& total, bool& whole) noexcept;

    UINT NextPercent(UINT from) noexcept;

private:
    struct Split {
        UINT end = kNone;   // the piece is [start, end)
        UINT percents = 0;  // the '%' signs in it
    };
    HRESULT FindEnd(UINT start, UINT longest, Split& split) noexcept;
    HRESULT IsName(UINT open, UINT close, bool& name) noexcept;
    HRESULT ExpandPiece(UINT start, wchar_t* out, UINT room, UINT& produced, Split& split) noexcept;

    EnvironmentSeam& environment_;
    MemorySeam& memory_;
    wchar_t* text_;
    UINT length_;
    bool evenBefore_ = true;                // an even number of '%' before the current piece
    UINT scannedFrom_ = 0, found_ = kNone;  // no '%' in [scannedFrom_, found_)
};

UINT Pieces::NextPercent(UINT from) noexcept {
    if (found_ != kNone && from >= scannedFrom_ && from <= found_) return found_;
    const wchar_t* p = from < length_ ? std::wmemchr(text_ + from, L'%', length_ - from) : nullptr;
    scannedFrom_ = from;
    found_ = p ? static_cast<UINT>(p - text_) : length_;
    return found_;
}

// Whether the text between the signs at `open` and `close` names a variable: "%name%" alone
// comes back changed.
HRESULT Pieces::IsName(UINT open, UINT close, bool& name) noexcept {
    const UINT length = close - open + 1;
    name = false;
    if (length > kPieceLength) return S_OK;  // longer than any variable's name can be
    SeamBuffer out = AllocateBuffer(memory_, (length + 1) * sizeof(wchar_t));
    CORVANE_RETURN_HR_IF_NULL(E_OUTOFMEMORY, out.get());
    const PieceEnd end(text_, close + 1);
    const DWORD needed = environment_.ExpandEnvironmentStringsW(text_ + open, static_cast<wchar_t*>(out.get()),
                                                                length + 1);
    name = !(needed == length + 1 && std::wmemcmp(static_cast<wchar_t*>(out.get()), text_ + open, length) == 0);
    return S_OK;
}

// The largest safe end of a piece that starts at `start` and holds at most `longest`
// characters; `split.end` stays kNone when there is none.
HRESULT Pieces::FindEnd(UINT start, UINT longest, Split& split) noexcept {
    split = {};
    const UINT limit = length_ - start <= longest ? length_ : start + longest;
    struct Gap {
        UINT open, close, percents;  // the signs around it; the signs in [start, close)
    } gaps[kSplitCandidates];
    int gapCount = 0;
    UINT percents = 0;
    UINT last = kNone;  // the last '%' in [start, limit)
    bool even = evenBefore_;
    UINT p = NextPercent(start);
    for (; p < limit; p = NextPercent(p + 1)) {
        if (last != kNone && even) {
            gaps[gapCount % kSplitCandidates] = {last, p, percents};
            ++gapCount;
        }
        last = p;
        ++percents;
        even = !even;
    }
    // Up to the limit itself: anywhere in the gap the piece starts in, after the text's last
    // sign, or in a gap that is safe.
    bool name = true;
    if (limit == length_ || last == kNone || p == length_) {
        name = false;
    } else if (even) {
        CORVANE_RETURN_IF_FAILED(IsName(last, p, name));
    }
    if (!name) {
        split = {limit, percents};
        return S_OK;
    }
    // Else the end of an earlier safe gap, the latest first, just before its closing sign.
    for (int i = 0; i < kSplitCandidates && i < gapCount; ++i) {
        const Gap& gap = gaps[(gapCount - 1 - i) % kSplitCandidates];
        CORVANE_RETURN_IF_FAILED(IsName(gap.open, gap.close, name));
        if (!name) {
            split = {gap.close, gap.percents};
            return S_OK;
        }
    }
    // Else the end of the gap the piece starts in.
    const UINT first = NextPercent(start);
    if (first > start && first < limit) split = {first, 0};
    return S_OK;
}

// Expands the longest piece from `start` that one call takes into `out` + `produced` (room
// for `room` characters in all), or with no `out` only measures it. `split` says where the
// piece ended, and stays kNone when the text cannot be had whole.
HRESULT Pieces::ExpandPiece(UINT start, wchar_t* out, UINT room, UINT& produced, Split& split) noexcept {
    for (UINT longest = kPieceLength; longest > 0;) {
        CORVANE_RETURN_IF_FAILED(FindEnd(start, longest, split));
        if (split.end == kNone) return S_OK;
        const UINT pieceLength = split.end - start;
        if (split.percents == 0) {  // no reference: the characters as they are
            if (out && room - produced < pieceLength) break;
            if (out) std::wmemcpy(out + produced, text_ + start, pieceLength);
            produced += pieceLength;
            return S_OK;
        }
        const PieceEnd end(text_, split.end);
        const DWORD size = out ? room - produced + 1 : 0;
        const DWORD needed = environment_.ExpandEnvironmentStringsW(text_ + start, out ? out + produced : nullptr,
                                                                    size);
        if (needed == 0) break;
        if (needed < kCallLimit) {
            if (out && (needed > size || !Whole(out + produced, needed))) break;
            produced += needed - 1;
            return S_OK;
        }
        longest = pieceLength / 2;  // too much for one call: a shorter piece
    }
    split = {};
    return S_OK;
}

HRESULT Pieces::Expand(wchar_t* out, UINT& total, bool& whole) noexcept {
    whole = false;
    evenBefore_ = true;
    const UINT room = out ? total : 0;
    UINT produced = 0;
    for (UINT start = 0; start < length_;) {
        Split split;
        CORVANE_RETURN_IF_FAILED(ExpandPiece(start, out, room, produced, split));
        if (split.end == kNone) return S_OK;
        if (split.percents % 2) evenBefore_ = !evenBefore_;
        start = split.end;
    }
    if (out) {
        if (produced != room) return S_OK;  // the environment changed between the two passes
        out[produced] = L'\0';
    }
    total = produced;
    whole = true;
    return S_OK;
}

// A text that fits one call: the first buffer, then the size reported, a few rounds at most.
HRESULT ExpandInOneCall(EnvironmentSeam& environment, MemorySeam& memory, const wchar_t* text, SeamBstr& expanded,
                        bool& tooLong) noexcept {
    tooLong = false;
    DWORD needed = 0;
    {
        SeamBuffer first = AllocateBuffer(memory, kFirstBuffer * sizeof(wchar_t));
        CORVANE_RETURN_HR_IF_NULL(E_OUTOFMEMORY, first.get());
        needed = environment.ExpandEnvironmentStringsW(text, static_cast<wchar_t*>(first.get()), kFirstBuffer);
        if (needed == 0) return S_OK;
        if (needed <= kFirstBuffer) {
            if (!Whole(static_cast<wchar_t*>(first.get()), needed)) return S_OK;
            return AssignText(expanded, static_cast<wchar_t*>(first.get()), needed - 1) ? S_OK : E_OUTOFMEMORY;
        }
    }
    for (int round = 1; round < kRounds; ++round) {
        if (needed >= kCallLimit) {
            tooLong = true;
            return S_OK;
        }
        // The result itself, so that an expansion that fills it needs no copy.
        SeamBstr out(memory);
        if (!AssignText(out, nullptr, needed - 1)) return E_OUTOFMEMORY;
        const DWORD size = needed;
        needed = environment.ExpandEnvironmentStringsW(text, out.get(), size);
        if (needed == 0) return S_OK;
        if (needed <= size) {
            if (!Whole(out.get(), needed)) return S_OK;
            if (needed == size) {
                expanded = std::move(out);
                return S_OK;
            }
            return AssignText(expanded, out.get(), needed - 1) ? S_OK : E_OUTOFMEMORY;
        }
    }
    return S_OK;
}

}  // namespace

HRESULT ExpandReferences(EnvironmentSeam& environment, MemorySeam& memory, wchar_t* text, UINT length,
                         SeamBstr& expanded) noexcept {
    expanded.reset();
    bool tooLong = length > kPieceLength;
    if (!tooLong) CORVANE_RETURN_IF_FAILED(ExpandInOneCall(environment, memory, text, expanded, tooLong));
    if (!tooLong) return S_OK;

    Pieces pieces(environment, memory, text, length);
    if (pieces.NextPercent(0) == length) return S_OK;  // no reference: the text as it is
    UINT total = 0;
    bool whole = false;
    CORVANE_RETURN_IF_FAILED(pieces.Expand(nullptr, total, whole));
    if (!whole) return S_OK;
    SeamBstr out(memory);
    if (!AssignText(out, nullptr, total)) return E_OUTOFMEMORY;
    CORVANE_RETURN_IF_FAILED(pieces.Expand(out.get(), total, whole));
    if (whole) expanded = std::move(out);
    return S_OK;
}

}  // namespace corvane
