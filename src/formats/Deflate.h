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
    // Appends the piece's bytes to out.
    explicit DeflatePiece(std::vector<std::uint8_t>& out) : out_(out), size_(out.size()) {}

    // The most bytes a piece of size bytes can take.
    static std::size_t Bound(std::size_t size);

    // One block or more holding the bytes.
    void Add(const std::uint8_t* data, std::size_t size);
    // Ends the piece: the stream's last block when last, else the empty
    // stored block that aligns the piece's end to a byte.
    void Finish(bool last);

private:
    void PutBits(std::uint32_t bits, int count);
    void FlushBits();
    void MakeRoom(std::size_t bytes);

    std::vector<std::uint8_t>& out_;
    std::size_t size_;  // of out_ in use; out_ has room beyond it
    std::uint64_t bitBuffer_ = 0;
    int bitCount_ = 0;
    std::vector<std::uint16_t> tokens_;
};

}  // namespace zorvel::formats
