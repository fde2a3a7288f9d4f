// Fuzz target for the PNG writer's deflate coder: any bytes, cut into
// pieces at the input's chosen points, deflated piece by piece and laid one
// after the other, inflate with zlib to exactly those bytes, and no piece
// writes past the room DeflatePiece::Bound gives it.
//
// The input: a byte of mode, a byte of factor, two bytes for each cut, then
// the data. The mode's low three bits are the number of cuts (0..7); its
// next two bits how the data is grown: as it is, each byte repeated factor
// + 1 times (runs of every length), or the data repeated until it holds at
// least (factor + 1) * 512 bytes (several 64 KiB blocks from a short input).
// A cut's two bytes are its place as a fraction of the grown data's size.

#include "FuzzTarget.h"

#include <zlib.h>

#include <algorithm>
#include <vector>

#include "formats/Deflate.h"

namespace {

constexpr std::size_t kGuard = 16;
constexpr std::uint8_t kGuardByte = 0xA5;

[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "deflate breaks a rule: %s\n", what);
    std::abort();
}

std::vector<std::uint8_t> Grow(const std::uint8_t* data, std::size_t size, int mode, int factor)
{
    std::vector<std::uint8_t> bytes;
    if (mode == 1) {
        for (std::size_t i = 0; i < size; ++i) bytes.insert(bytes.end(), static_cast<std::size_t>(factor) + 1, data[i]);
    } else if (mode == 2 && size > 0) {
        const std::size_t want = (static_cast<std::size_t>(factor) + 1) * 512;
        while (bytes.size() < want) bytes.insert(bytes.end(), data, data + size);
    } else {
        bytes.assign(data, data + size);
    }
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2) return 0;
    const int cuts = data[0] & 7;
    const int mode = (data[0] >> 3) & 3;
    const int factor = data[1];
    data += 2;
    size -= 2;
    std::vector<std::size_t> fractions;
    for (int c = 0; c < cuts && size >= 2; ++c, data += 2, size -= 2)
        fractions.push_back(std::size_t{data[0]} << 8 | data[1]);
    const std::vector<std::uint8_t> bytes = Grow(data, size, mode, factor);

    // The pieces' ends, in order; pieces may be empty.
    std::vector<std::size_t> ends;
    for (const std::size_t f : fractions) ends.push_back(bytes.size() * f / 65536);
    std::sort(ends.begin(), ends.end());
    ends.push_back(bytes.size());

    std::vector<std::uint8_t> stream;
    std::size_t begin = 0;
    for (std::size_t p = 0; p < ends.size(); ++p) {
        const std::size_t n = ends[p] - begin;
        const std::size_t room = zorvel::formats::DeflatePiece::Bound(n);
        std::vector<std::uint8_t> piece(room + kGuard, kGuardByte);
        zorvel::formats::DeflatePiece deflate(piece.data());
        // An empty piece has nothing to add, as the writer never adds nothing.
        if (n > 0) deflate.Add(bytes.data() + begin, n);
        const std::size_t written = deflate.Finish(p + 1 == ends.size());
        if (written > room) Fail("a piece larger than its bound");
        for (std::size_t i = room; i < piece.size(); ++i)
            if (piece[i] != kGuardByte) Fail("written past the bound");
        stream.insert(stream.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(written));
        begin = ends[p];
    }

    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK) Fail("inflateInit2 failed");
    std::vector<std::uint8_t> out(bytes.size() + 1);
    z.next_in = stream.data();
    z.avail_in = static_cast<uInt>(stream.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int status = inflate(&z, Z_FINISH);
    if (status != Z_STREAM_END) {
        std::fprintf(stderr, "inflate: %d %s\n", status, z.msg ? z.msg : "");
        Fail("zlib cannot inflate the stream");
    }
    if (z.avail_in != 0) Fail("bytes after the stream's end");
    if (out.size() - z.avail_out != bytes.size()) Fail("inflated to another length");
    if (!std::equal(bytes.begin(), bytes.end(), out.begin())) Fail("inflated to other bytes");
    inflateEnd(&z);
    return 0;
}
