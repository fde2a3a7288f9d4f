#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zorvel::formats {

// A fast deflate (RFC 1951) coder for filtered picture rows: literals and
// runs of one repeated byte (matches at distance 1, as zlib's Z_RLE finds
// them), with a Huffman code made for each block, or the fixed code, or a
// stored block, whichever is smallest. Filtered photographs have few longer
// matches, so this gives files close to zlib's fastest level at several
// times its speed.
//
// Pieces deflated apart join into one stream: every piece but the last ends
// on a byte boundary with an empty stored block (as zlib's Z_SYNC_FLUSH), so
// the pieces' bytes are simply laid one after the other. No block refers to
// bytes of an earlier block.
class DeflatePiece {
public:
    // Writes the piece at out, which has room for the sum of Bound(size)
    // over the calls of Add.
    explicit DeflatePiece(std::uint8_t* out) : out_(out) {}

    // The most bytes one call of Add with size bytes and the piece's end take.
    static std::size_t Bound(std::size_t size);

    // One block or more holding the bytes.
    void Add(const std::uint8_t* data, std::size_t size);
    // Ends the piece: the stream's last block when last, else the empty
    // stored block that aligns the piece's end to a byte. Returns the
    // piece's size in bytes.
    std::size_t Finish(bool last);

private:
    void PutBits(std::uint32_t bits, int count);
    void FlushBits();

    std::uint8_t* const out_;
    std::size_t size_ = 0;  // bytes of out_ written
    std::uint64_t bitBuffer_ = 0;
    int bitCount_ = 0;
};

}  // namespace zorvel::formats
