// The deflate coder of the PNG writer: pieces deflated apart and laid one
// after the other inflate, by zlib, to exactly the bytes given, whichever
// kind of block each piece chose.

#include <algorithm>
#include <cstdlib>
#include <random>
#include <sstream>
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


// Generated streams of many kinds and sizes, cut into pieces at random
// places and each piece given in one call of Add or several (as the PNG
// writer gives a band's steps), inflate by zlib to exactly their bytes.
// Seeded: ZORVEL_DEFLATE_SEED=N runs another sweep; a failure names the
// stream's kind, size, pieces and seed.
enum class StreamKind { Random, EveryRunLength, RunsUpTo, Residuals, FewSymbols, RunsInNoise, Zeros };

// longest: the longest run of RunsUpTo.
std::vector<std::uint8_t> Generate(StreamKind kind, std::size_t size, std::size_t longest, std::mt19937& random)
{
    std::vector<std::uint8_t> bytes;
    bytes.reserve(size);
    const auto byte = [&] { return static_cast<std::uint8_t>(random()); };
    switch (kind) {
    case StreamKind::Random:
        while (bytes.size() < size) bytes.push_back(byte());
        break;
    case StreamKind::EveryRunLength: {
        // Runs of 1 to 300 bytes, each length once in a shuffled order and
        // again, no two neighbouring runs of one value: every length symbol.
        std::vector<std::size_t> lengths(300);
        for (std::size_t i = 0; i < lengths.size(); ++i) lengths[i] = i + 1;
        std::uint8_t value = byte();
        while (bytes.size() < size) {
            std::shuffle(lengths.begin(), lengths.end(), random);
            for (const std::size_t length : lengths) {
                value = static_cast<std::uint8_t>(value + 1 + random() % 255);
                bytes.insert(bytes.end(), length, value);
            }
        }
        break;
    }
    case StreamKind::RunsUpTo:
        // Residuals with runs of up to `longest` bytes: the block's greatest
        // length symbol is the one of that run.
        while (bytes.size() < size) {
            if (random() % 8 == 0) {
                bytes.insert(bytes.end(), 1 + random() % longest, byte());
            } else {
                bytes.push_back(static_cast<std::uint8_t>(int(random() % 9) - 4));
            }
        }
        break;
    case StreamKind::Residuals:
        while (bytes.size() < size)
            bytes.push_back(random() % 16 == 0 && !bytes.empty() ? bytes.back()
                                                                  : static_cast<std::uint8_t>(int(random() % 9) - 4));
        break;
    case StreamKind::FewSymbols: {
        const std::uint8_t symbols[3] = {byte(), byte(), byte()};
        while (bytes.size() < size) bytes.push_back(symbols[random() % 3 == 0 ? random() % 3 : 0]);
        break;
    }
    case StreamKind::RunsInNoise:
        while (bytes.size() < size) {
            if (random() % 4 == 0) {
                bytes.insert(bytes.end(), 1 + random() % 600, byte());
            } else {
                bytes.push_back(byte());
            }
        }
        break;
    case StreamKind::Zeros:
        bytes.assign(size, 0);
        break;
    }
    bytes.resize(size);
    return bytes;
}

TEST(Deflate, GeneratedStreamsInflateToTheirBytes)
{
    const char* seedText = std::getenv("ZORVEL_DEFLATE_SEED");
    const std::uint32_t sweepSeed = seedText && *seedText ? static_cast<std::uint32_t>(std::strtoul(seedText, nullptr, 10)) : 1215;
    std::mt19937 sweep(sweepSeed);
    const std::pair<StreamKind, const char*> kinds[] = {
        {StreamKind::Random, "random"},         {StreamKind::EveryRunLength, "runs of every length"},
        {StreamKind::RunsUpTo, "runs up to"},
        {StreamKind::Residuals, "residuals"},   {StreamKind::FewSymbols, "few symbols"},
        {StreamKind::RunsInNoise, "runs in noise"}, {StreamKind::Zeros, "zeros"},
    };
    // The longest runs: around the limits of the length symbols' ranges
    // (the run after a byte's first is one shorter).
    const std::size_t kLongest[] = {5, 12, 20, 36, 68, 132, 228, 240, 258, 259, 260, 400};
    for (const std::size_t longest : kLongest)
        for (const auto& [kind, kindName] : kinds) {
            const std::uint32_t seed = static_cast<std::uint32_t>(sweep());
            std::mt19937 random(seed);
            // Mostly up to a few blocks, sometimes a few bytes.
            const std::size_t size = random() % 4 == 0 ? 1 + random() % 64 : 1 + random() % 250000;
            const std::vector<std::uint8_t> bytes = Generate(kind, size, longest, random);
            std::vector<std::size_t> ends;
            for (std::uint32_t cuts = random() % 6; cuts > 0; --cuts) ends.push_back(random() % size);
            std::sort(ends.begin(), ends.end());
            ends.push_back(size);
            std::ostringstream name;
            name << kindName;
            if (kind == StreamKind::RunsUpTo) name << " " << longest;
            name << ", " << size << " bytes in pieces ending at";
            for (const std::size_t end : ends) name << " " << end;
            name << ", seed " << seed << " (ZORVEL_DEFLATE_SEED=" << sweepSeed << ")";
            SCOPED_TRACE(name.str());

            std::vector<std::uint8_t> stream;
            std::size_t begin = 0;
            for (std::size_t p = 0; p < ends.size(); begin = ends[p++]) {
                // The piece in one call, or in calls of a random size.
                const std::size_t n = ends[p] - begin;
                const std::size_t call = random() % 2 ? n : 1 + random() % 100000;
                std::size_t room = 0;
                for (std::size_t at = 0; at < n; at += call) room += formats::DeflatePiece::Bound(std::min(call, n - at));
                room = std::max(room, formats::DeflatePiece::Bound(0));
                std::vector<std::uint8_t> piece = Guarded(room);
                formats::DeflatePiece deflate(piece.data());
                for (std::size_t at = 0; at < n; at += call) deflate.Add(bytes.data() + begin + at, std::min(call, n - at));
                piece.resize(Unguarded(piece, deflate.Finish(p + 1 == ends.size())));
                stream.insert(stream.end(), piece.begin(), piece.end());
            }
            std::vector<std::uint8_t> out;
            ASSERT_EQ(Inflate(stream, size, out), "");
            ASSERT_TRUE(out == bytes) << "inflated to other bytes";
        }
}
}  // namespace
}  // namespace zorvel::testing
