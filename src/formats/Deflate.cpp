#include "formats/Deflate.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "formats/ByteOrder.h"

namespace zorvel::formats {

namespace {

// A block holds at most this many input bytes, so that a stored block
// (limited to 65535 bytes) can always take it, and each block's Huffman code
// follows the picture's content.
constexpr std::size_t kBlockBytes = 65535;
// Shorter repeats cost more as a length and a distance than as literals.
constexpr std::size_t kMinRun = 4;
constexpr std::size_t kMaxRun = 258;
constexpr int kLitLenCodes = 286;
constexpr int kMaxBits = 15;
constexpr int kMaxCodeLengthBits = 7;
// RFC 1951, 3.2.7: the order in which the code length code's lengths are sent.
constexpr int kCodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// The length symbol (257..285) and its extra bits for each run length
// (RFC 1951, 3.2.5).
struct LengthCodes {
    std::array<std::uint16_t, kMaxRun + 1> symbol{};
    std::array<std::uint8_t, kMaxRun + 1> extraBits{};
    std::array<std::uint8_t, kMaxRun + 1> extraValue{};
    LengthCodes()
    {
        static const int kBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
        static const int kExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
        for (int s = 0; s < 29; ++s) {
            const int end = s + 1 < 29 ? kBase[s + 1] : 259;
            for (int length = kBase[s]; length < end && length <= 258; ++length) {
                symbol[length] = static_cast<std::uint16_t>(257 + s);
                extraBits[length] = static_cast<std::uint8_t>(kExtra[s]);
                extraValue[length] = static_cast<std::uint8_t>(length - kBase[s]);
            }
        }
    }
};
const LengthCodes kLengths;

// The length of the run of c that starts at block[i], 0 when shorter than
// kMinRun. Its first kMinRun bytes are tested at once: in filtered
// photographs runs are rare, and a test that seldom passes is predicted well.
inline std::size_t RunAfter(const std::uint8_t* block, std::size_t i, std::size_t n, std::uint8_t c)
{
    static_assert(kMinRun == 4, "the test below reads four bytes");
    std::uint32_t next;
    if (i + kMinRun > n || (std::memcpy(&next, block + i, 4), next != c * 0x01010101u)) return 0;
    const std::size_t limit = std::min(kMaxRun, n - i);
    std::size_t run = kMinRun;
    while (run < limit && block[i + run] == c) ++run;
    return run;
}

// One store of eight bytes, least significant first.
inline void PutLe64(std::uint8_t* p, std::uint64_t v)
{
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    v = __builtin_bswap64(v);
#endif
    std::memcpy(p, &v, 8);
}

// Huffman code lengths of at most maxBits for the frequencies: a complete
// code with at least two symbols (decoders refuse incomplete code length
// codes), longer codes for rarer symbols.
void BuildLengths(const std::uint32_t* frequencies, int count, int maxBits, std::uint8_t* lengths)
{
    struct Leaf {
        std::uint64_t weight;
        int symbol;
    };
    std::vector<Leaf> leaves;
    for (int s = 0; s < count; ++s)
        if (frequencies[s]) leaves.push_back({frequencies[s], s});
    for (int s = 0; s < count && leaves.size() < 2; ++s)
        if (!frequencies[s]) leaves.push_back({1, s});
    std::sort(leaves.begin(), leaves.end(),
              [](const Leaf& a, const Leaf& b) { return a.weight != b.weight ? a.weight < b.weight : a.symbol < b.symbol; });
    const std::size_t n = leaves.size();
    // Huffman's tree by two queues: the leaves in order and the joined
    // nodes, which are made in order of weight too. Nodes 0..n-1 are leaves.
    std::vector<std::uint64_t> weight(2 * n - 1);
    std::vector<std::size_t> parent(2 * n - 1);
    for (std::size_t i = 0; i < n; ++i) weight[i] = leaves[i].weight;
    std::size_t nextLeaf = 0, nextJoined = n;
    const auto takeSmallest = [&](std::size_t made) {
        if (nextLeaf < n && (nextJoined == made || weight[nextLeaf] <= weight[nextJoined])) return nextLeaf++;
        return nextJoined++;
    };
    for (std::size_t made = n; made < 2 * n - 1; ++made) {
        const std::size_t a = takeSmallest(made);
        const std::size_t b = takeSmallest(made);
        weight[made] = weight[a] + weight[b];
        parent[a] = parent[b] = made;
    }
    // Depths from the root down; a parent is always made after its children.
    std::vector<int> depth(2 * n - 1, 0);
    std::vector<int> perLength(std::max<std::size_t>(2 * n, static_cast<std::size_t>(maxBits) + 1), 0);
    for (std::size_t i = 2 * n - 1; i-- > 0;)
        if (i != 2 * n - 2) depth[i] = depth[parent[i]] + 1;
    for (std::size_t i = 0; i < n; ++i) ++perLength[static_cast<std::size_t>(depth[i])];
    // Too long codes: make them maxBits long, then restore Kraft's equality
    // by moving codes one level down (as miniz does).
    for (std::size_t d = static_cast<std::size_t>(maxBits) + 1; d < perLength.size(); ++d) {
        perLength[static_cast<std::size_t>(maxBits)] += perLength[d];
        perLength[d] = 0;
    }
    std::uint64_t total = 0;
    for (int d = 1; d <= maxBits; ++d) total += std::uint64_t(perLength[static_cast<std::size_t>(d)]) << (maxBits - d);
    for (; total > (std::uint64_t{1} << maxBits); --total) {
        --perLength[static_cast<std::size_t>(maxBits)];
        for (int d = maxBits - 1; d > 0; --d)
            if (perLength[static_cast<std::size_t>(d)]) {
                --perLength[static_cast<std::size_t>(d)];
                perLength[static_cast<std::size_t>(d) + 1] += 2;
                break;
            }
    }
    // The shortest codes to the most frequent symbols.
    std::fill(lengths, lengths + count, 0);
    std::size_t leaf = n;
    for (int d = 1; d <= maxBits; ++d)
        for (int k = 0; k < perLength[static_cast<std::size_t>(d)]; ++k) lengths[leaves[--leaf].symbol] = static_cast<std::uint8_t>(d);
}

// The canonical codes of the lengths (RFC 1951, 3.2.2), bit-reversed since
// deflate sends Huffman codes from their first bit on; each entry holds the
// code and, from bit 16 on, its length.
void CanonicalCodes(const std::uint8_t* lengths, int count, std::uint32_t* codes)
{
    int perLength[kMaxBits + 1] = {};
    for (int s = 0; s < count; ++s) ++perLength[lengths[s]];
    perLength[0] = 0;
    int next[kMaxBits + 2] = {};
    for (int bits = 1, code = 0; bits <= kMaxBits; ++bits) {
        code = (code + perLength[bits - 1]) << 1;
        next[bits] = code;
    }
    for (int s = 0; s < count; ++s) {
        const int length = lengths[s];
        if (!length) {
            codes[s] = 0;
            continue;
        }
        const int code = next[length]++;
        std::uint32_t reversed = 0;
        for (int b = 0; b < length; ++b) reversed |= static_cast<std::uint32_t>((code >> b) & 1) << (length - 1 - b);
        codes[s] = reversed | static_cast<std::uint32_t>(length) << 16;
    }
}

struct FixedCodes {
    std::uint32_t litLen[288];
    std::uint32_t distance[30];
    FixedCodes()
    {
        std::uint8_t lengths[288];
        for (int s = 0; s < 288; ++s) lengths[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
        CanonicalCodes(lengths, 288, litLen);
        std::uint8_t distanceLengths[30];
        std::fill(distanceLengths, distanceLengths + 30, 5);
        CanonicalCodes(distanceLengths, 30, distance);
    }
};
const FixedCodes kFixed;

// One symbol of the code length code with its extra bits.
struct CodeLengthItem {
    std::uint8_t symbol;
    std::uint8_t extraBits;
    std::uint8_t extraValue;
};

// The lengths as code length symbols: runs of zeros as 17 and 18, repeats of
// other lengths as 16 (RFC 1951, 3.2.7).
std::vector<CodeLengthItem> RunLengths(const std::uint8_t* lengths, std::size_t count)
{
    std::vector<CodeLengthItem> items;
    for (std::size_t i = 0; i < count;) {
        const std::uint8_t value = lengths[i];
        std::size_t run = 1;
        while (i + run < count && lengths[i + run] == value) ++run;
        i += run;
        if (value == 0) {
            for (; run >= 11; run -= std::min<std::size_t>(run, 138))
                items.push_back({18, 7, static_cast<std::uint8_t>(std::min<std::size_t>(run, 138) - 11)});
            if (run >= 3) {
                items.push_back({17, 3, static_cast<std::uint8_t>(run - 3)});
                run = 0;
            }
        } else {
            items.push_back({value, 0, 0});
            for (--run; run >= 3; run -= std::min<std::size_t>(run, 6))
                items.push_back({16, 2, static_cast<std::uint8_t>(std::min<std::size_t>(run, 6) - 3)});
        }
        for (; run > 0; --run) items.push_back({value, 0, 0});
    }
    return items;
}

}  // namespace

std::size_t DeflatePiece::Bound(std::size_t size)
{
    // A stored block per block of input at worst (five bytes and part of
    // one more before its data), the ending, and the eight bytes the coder
    // stores at once past its last.
    return size + 6 * (size / kBlockBytes + 1) + 6 + 8;
}

inline void DeflatePiece::PutBits(std::uint32_t bits, int count)
{
    bitBuffer_ |= std::uint64_t{bits} << bitCount_;
    bitCount_ += count;
    if (bitCount_ >= 32) {
        // Room for these bytes was made before the block began.
        PutLe32(out_ + size_, static_cast<std::uint32_t>(bitBuffer_));
        size_ += 4;
        bitBuffer_ >>= 32;
        bitCount_ -= 32;
    }
}

void DeflatePiece::FlushBits()
{
    for (; bitCount_ > 0; bitCount_ -= 8, bitBuffer_ >>= 8) out_[size_++] = static_cast<std::uint8_t>(bitBuffer_);
    bitCount_ = 0;
    bitBuffer_ = 0;
}

void DeflatePiece::Add(const std::uint8_t* data, std::size_t size)
{
    for (std::size_t offset = 0; offset < size; offset += kBlockBytes) {
        const std::uint8_t* block = data + offset;
        const std::size_t n = std::min(kBlockBytes, size - offset);

        // Literals, and runs of the byte before as (length, distance 1).
        std::uint32_t litLenFrequencies[kLitLenCodes] = {};
        std::size_t runs = 0, extraBits = 0;
        for (std::size_t i = 0; i < n;) {
            const std::uint8_t c = block[i++];
            ++litLenFrequencies[c];
            if (const std::size_t run = RunAfter(block, i, n, c)) {
                ++litLenFrequencies[kLengths.symbol[run]];
                extraBits += kLengths.extraBits[run];
                ++runs;
                i += run;
            }
        }
        litLenFrequencies[256] = 1;  // the end of the block

        // This block's own code: the literal/length lengths, two distance
        // codes of one bit (only distance 1 is used), and the code length
        // code that sends them.
        std::uint8_t lengths[kLitLenCodes + 2];
        BuildLengths(litLenFrequencies, kLitLenCodes, kMaxBits, lengths);
        int litLenCount = kLitLenCodes;
        while (litLenCount > 257 && lengths[litLenCount - 1] == 0) --litLenCount;
        lengths[litLenCount] = 1;
        lengths[litLenCount + 1] = 1;
        const std::vector<CodeLengthItem> items = RunLengths(lengths, static_cast<std::size_t>(litLenCount) + 2);
        std::uint32_t itemFrequencies[19] = {};
        for (const CodeLengthItem& item : items) ++itemFrequencies[item.symbol];
        std::uint8_t itemLengths[19];
        BuildLengths(itemFrequencies, 19, kMaxCodeLengthBits, itemLengths);
        int itemCodesSent = 19;
        while (itemCodesSent > 4 && itemLengths[kCodeLengthOrder[itemCodesSent - 1]] == 0) --itemCodesSent;

        // The size of each kind of block, in bits.
        std::uint64_t dynamicBits = 3 + 5 + 5 + 4 + 3 * std::uint64_t(itemCodesSent) + extraBits + runs;
        for (const CodeLengthItem& item : items) dynamicBits += itemLengths[item.symbol] + item.extraBits;
        std::uint64_t fixedBits = 3 + extraBits + 5 * std::uint64_t(runs);
        for (int s = 0; s < kLitLenCodes; ++s) {
            dynamicBits += std::uint64_t(litLenFrequencies[s]) * lengths[s];
            fixedBits += std::uint64_t(litLenFrequencies[s]) * (kFixed.litLen[s] >> 16);
        }
        const std::uint64_t storedBits = 3 + (8 - (bitCount_ + 3) % 8) % 8 + 32 + 8 * std::uint64_t(n);

        if (storedBits <= std::min(dynamicBits, fixedBits)) {
            PutBits(0, 3);  // not final, stored
            FlushBits();
            PutLe16(out_ + size_, static_cast<std::uint32_t>(n));
            PutLe16(out_ + size_ + 2, static_cast<std::uint32_t>(~n & 0xFFFF));
            std::memcpy(out_ + size_ + 4, block, n);
            size_ += 4 + n;
            continue;
        }
        std::uint32_t dynamicCodes[kLitLenCodes];
        const std::uint32_t* codes = kFixed.litLen;
        if (dynamicBits < fixedBits) {
            PutBits(2 << 1, 3);  // not final, dynamic Huffman code
            PutBits(static_cast<std::uint32_t>(litLenCount - 257), 5);
            PutBits(1, 5);  // two distance codes
            PutBits(static_cast<std::uint32_t>(itemCodesSent - 4), 4);
            for (int k = 0; k < itemCodesSent; ++k) PutBits(itemLengths[kCodeLengthOrder[k]], 3);
            std::uint32_t itemCodes[19];
            CanonicalCodes(itemLengths, 19, itemCodes);
            for (const CodeLengthItem& item : items) {
                PutBits(itemCodes[item.symbol] & 0xFFFF, static_cast<int>(itemCodes[item.symbol] >> 16));
                if (item.extraBits) PutBits(item.extraValue, item.extraBits);
            }
            // Only the literal/length symbols sent: the distance lengths
            // that follow them in lengths[] are no symbols of this code.
            std::fill(dynamicCodes + litLenCount, dynamicCodes + kLitLenCodes, 0u);
            CanonicalCodes(lengths, litLenCount, dynamicCodes);
            codes = dynamicCodes;
        } else {
            PutBits(1 << 1, 3);  // not final, fixed Huffman code
        }
        // Distance 1 is distance code 0: in the dynamic code the one-bit
        // code 0, in the fixed one five zero bits.
        const int distanceBits = codes == kFixed.litLen ? 5 : 1;
        // The same literals and runs again, now as codes. Eight bytes are
        // stored after every two literals or a run, whatever their number
        // of bits (at most 7 + 15 + 15 + 25 are pending), and the count of
        // whole bytes then moved on: no branch on the buffer's fill.
        std::uint64_t buffer = bitBuffer_;
        int count = bitCount_;
        std::uint8_t* at = out_ + size_;
        const auto store = [&] {
            PutLe64(at, buffer);
            at += count >> 3;
            buffer >>= count & ~7;
            count &= 7;
        };
        const auto literal = [&](std::uint8_t c) {
            buffer |= std::uint64_t{codes[c] & 0xFFFF} << count;
            count += static_cast<int>(codes[c] >> 16);
        };
        const auto repeat = [&](std::size_t run) {
            const std::uint32_t code = codes[kLengths.symbol[run]];
            const int codeBits = static_cast<int>(code >> 16);
            buffer |= std::uint64_t{(code & 0xFFFF) | std::uint32_t{kLengths.extraValue[run]} << codeBits} << count;
            count += codeBits + kLengths.extraBits[run] + distanceBits;
        };
        store();
        for (std::size_t i = 0; i < n;) {
            std::uint8_t c = block[i++];
            literal(c);
            if (const std::size_t run = RunAfter(block, i, n, c)) {
                repeat(run);
                i += run;
            } else if (i < n) {
                c = block[i++];
                literal(c);
                if (const std::size_t again = RunAfter(block, i, n, c)) {
                    repeat(again);
                    i += again;
                }
            }
            store();
        }
        size_ = static_cast<std::size_t>(at - out_);
        bitBuffer_ = buffer;
        bitCount_ = count;
        PutBits(codes[256] & 0xFFFF, static_cast<int>(codes[256] >> 16));
    }
}

std::size_t DeflatePiece::Finish(bool last)
{
    if (last) {
        PutBits(1 | 1 << 1, 3);                                               // final, fixed Huffman code
        PutBits(kFixed.litLen[256] & 0xFFFF, static_cast<int>(kFixed.litLen[256] >> 16));  // and empty
        FlushBits();
    } else {
        // An empty stored block: the piece ends on a byte boundary.
        PutBits(0, 3);
        FlushBits();
        PutLe32(out_ + size_, 0xFFFF0000u);
        size_ += 4;
    }
    return size_;
}

}  // namespace zorvel::formats
