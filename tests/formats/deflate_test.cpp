// The deflate coder of the PNG writer: pieces deflated apart and laid one
// after the other inflate, by zlib, to exactly the bytes given, whichever
// kind of block each piece chose.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

#include "formats/Deflate.h"

namespace zorvel::testing {
namespace {

// The raw deflate stream inflated by zlib, or an error text.
std::string Inflate(const std::vector<std::uint8_t>& stream, std::size_t expected, std::vector<std::uint8_t>& out)
{
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK) return "inflateInit2 failed";
    out.assign(expected + 64, 0);
    z.next_in = const_cast<std::uint8_t*>(stream.data());
    z.avail_in = static_cast<uInt>(stream.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int status = inflate(&z, Z_FINISH);
    const std::string error = z.msg ? z.msg : "";
    const std::size_t left = z.avail_in;
    out.resize(out.size() - z.avail_out);
    inflateEnd(&z);
    if (status != Z_STREAM_END) return "inflate: " + std::to_string(status) + " " + error;
    if (left != 0) return std::to_string(left) + " bytes after the stream's end";
    return "";
}

// A buffer of the given room followed by guard bytes, which the coder must
// leave as they are.
constexpr std::size_t kGuard = 64;
std::vector<std::uint8_t> Guarded(std::size_t room) { return std::vector<std::uint8_t>(room + kGuard, 0xA5); }
std::size_t Unguarded(const std::vector<std::uint8_t>& buffer, std::size_t written)
{
    const std::size_t room = buffer.size() - kGuard;
    EXPECT_LE(written, room);
    EXPECT_TRUE(std::all_of(buffer.begin() + static_cast<std::ptrdiff_t>(room), buffer.end(), [](std::uint8_t b) { return b == 0xA5; }))
        << "written past the room Bound gives";
    return written;
}

std::uint32_t Next(std::uint32_t& state)
{
    state = state * 1664525u + 1013904223u;
    return state >> 8;
}

std::vector<std::uint8_t> RandomBytes(std::size_t size)
{
    std::vector<std::uint8_t> bytes(size);
    std::uint32_t state = 7;
    for (auto& b : bytes) b = static_cast<std::uint8_t>(Next(state));
    return bytes;
}

// One block (65535 bytes) of 16 symbols, symbol k appearing 2^k times, and
// no byte twice in a row: Huffman's code would be 16 bits deep for the two
// rarest (the rarest and the block's end), past deflate's limit of 15.
std::vector<std::uint8_t> DeepCodeBytes()
{
    std::vector<std::uint8_t> others;
    for (int k = 0; k < 15; ++k) others.insert(others.end(), std::size_t{1} << k, static_cast<std::uint8_t>(k * 9));
    std::uint32_t state = 3;
    for (std::size_t i = others.size(); i > 1; --i) std::swap(others[i - 1], others[Next(state) % i]);
    // The most frequent symbol (2^15 times) at every even place, the others between.
    std::vector<std::uint8_t> bytes;
    for (const std::uint8_t b : others) bytes.insert(bytes.end(), {200, b});
    bytes.push_back(200);
    return bytes;
}

// Filtered rows in miniature: small residuals around zero, some runs.
std::vector<std::uint8_t> ResidualBytes(std::size_t size)
{
    std::vector<std::uint8_t> bytes(size);
    std::uint32_t state = 11;
    for (std::size_t i = 0; i < size; ++i) {
        const std::uint32_t r = Next(state);
        bytes[i] = (r & 0xF00) == 0 && i > 0 ? bytes[i - 1] : static_cast<std::uint8_t>(static_cast<int>(r % 9) - 4);
    }
    return bytes;
}

// Residuals with runs of 227..257 bytes (length symbol 284) and none of
// 258: the block's code sends 285 literal/length lengths, so the distance
// lengths that follow are not all past the end of the alphabet.
std::vector<std::uint8_t> Symbol284Bytes()
{
    std::vector<std::uint8_t> bytes = ResidualBytes(30000);
    for (std::size_t at = 1000; at + 300 < bytes.size(); at += 5000)
        std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin() + static_cast<std::ptrdiff_t>(at + 240), 3);
    return bytes;
}

TEST(Deflate, JoinedPiecesInflateToTheBytes)
{
    std::vector<std::uint8_t> longRuns(200000, 0);
    for (std::size_t i = 0; i < longRuns.size(); i += 997) longRuns[i] = static_cast<std::uint8_t>(i);
    std::vector<std::uint8_t> twoSymbols(5000);
    for (std::size_t i = 0; i < twoSymbols.size(); ++i) twoSymbols[i] = i % 3 == 0 ? 7 : 9;
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        int firstBlockType;  // 0 stored, 1 fixed code, 2 own code
    } const cases[] = {
        {"one byte", {42}, 1},
        {"a short text", std::vector<std::uint8_t>{'a', 'b', 'c', 'a', 'b', 'c', 'd', 'd', 'd', 'd', 'd', 'd', 'd'}, 1},
        {"random bytes, several blocks", RandomBytes(150000), 0},
        {"residuals with runs, several blocks", ResidualBytes(140001), 2},
        {"zeros with a byte every 997", longRuns, 2},
        {"two symbols, no runs", twoSymbols, 2},
        {"codes deeper than 15 bits", DeepCodeBytes(), 2},
        {"one block exactly", ResidualBytes(65535), 2},
        {"one block and a byte", ResidualBytes(65536), 2},
        {"runs up to length symbol 284", Symbol284Bytes(), 2},
    };
    for (const Case& c : cases) {
        const std::size_t size = c.bytes.size();
        // Whole, in two pieces, and in pieces of 1000 bytes.
        for (const std::size_t pieceSize : {size, size / 2 + 1, std::size_t{1000}}) {
            SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(pieceSize));
            std::vector<std::uint8_t> stream;
            for (std::size_t at = 0; at < size; at += pieceSize) {
                const std::size_t n = std::min(pieceSize, size - at);
                std::vector<std::uint8_t> piece = Guarded(formats::DeflatePiece::Bound(n));
                formats::DeflatePiece deflate(piece.data());
                deflate.Add(c.bytes.data() + at, n);
                piece.resize(Unguarded(piece, deflate.Finish(at + n == size)));
                if (at == 0 && pieceSize == size) {
                    EXPECT_EQ((piece[0] >> 1) & 3, c.firstBlockType);
                }
                stream.insert(stream.end(), piece.begin(), piece.end());
            }
            std::vector<std::uint8_t> out;
            EXPECT_EQ(Inflate(stream, size, out), "");
            EXPECT_TRUE(out == c.bytes);
        }
    }
}

TEST(Deflate, PiecesCompressWhatRepeats)
{
    const std::vector<std::uint8_t> zeros(100000, 0);
    std::vector<std::uint8_t> piece(formats::DeflatePiece::Bound(zeros.size()));
    formats::DeflatePiece deflate(piece.data());
    deflate.Add(zeros.data(), zeros.size());
    EXPECT_LT(deflate.Finish(true), 1000u);
    const std::vector<std::uint8_t> residuals = ResidualBytes(100000);
    formats::DeflatePiece again(piece.data());
    again.Add(residuals.data(), residuals.size());
    // Nine values, some runs: a little over three bits a byte.
    EXPECT_LT(again.Finish(true), 100000u * 7 / 16);
}

TEST(Deflate, EmptyPiecesJoinToo)
{
    const std::vector<std::uint8_t> bytes = ResidualBytes(3000);
    std::vector<std::uint8_t> stream;
    for (int k = 0; k < 3; ++k) {
        std::vector<std::uint8_t> piece = Guarded(formats::DeflatePiece::Bound(k == 1 ? bytes.size() : 0));
        formats::DeflatePiece deflate(piece.data());
        if (k == 1) deflate.Add(bytes.data(), bytes.size());
        piece.resize(Unguarded(piece, deflate.Finish(k == 2)));
        stream.insert(stream.end(), piece.begin(), piece.end());
    }
    std::vector<std::uint8_t> out;
    EXPECT_EQ(Inflate(stream, bytes.size(), out), "");
    EXPECT_TRUE(out == bytes);
}

}  // namespace
}  // namespace zorvel::testing
