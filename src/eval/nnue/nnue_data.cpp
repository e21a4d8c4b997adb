// SPDX-License-Identifier: GPL-3.0-or-later
#include "eval/nnue/nnue_data.h"

#include <cstring>

namespace {

// Bytes 0-7 occupancy, 8-23 a nibble per piece (colour * 8 + kind, in square
// order, low nibble first), 24-25 score, 26 result, 27 side to move, 28 the
// halfmove clock, 29 reserved (0), 30-31 the game's ply.
constexpr int PIECES_AT = 8, SCORE_AT = 24, RESULT_AT = 26, SIDE_AT = 27, CLOCK_AT = 28, RESERVED_AT = 29, PLY_AT = 30;

// Writes the lowest `bytes` bytes of the value, lowest first, and drops the rest: 0x1234 in two
// bytes becomes 34 12. Shifting makes the result independent of the machine's byte order.
void put_le(unsigned char* at, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) at[i] = static_cast<unsigned char>(value >> (8 * i));
}
std::uint64_t get_le(const unsigned char* at, int bytes) {
    std::uint64_t value = 0;
    // Each byte is widened to 64 bits before the shift, since shifting an int by 32 or more is
    // undefined.
    for (int i = 0; i < bytes; ++i) value |= std::uint64_t{at[i]} << (8 * i);
    return value;
}

}  // namespace

void nnue_data_header(unsigned char (&header)[NNUE_DATA_HEADER_BYTES]) {
    std::memcpy(header, NNUE_DATA_MAGIC, sizeof NNUE_DATA_MAGIC);
    put_le(header + 8, NNUE_DATA_VERSION, 4);
    put_le(header + 12, NNUE_RECORD_BYTES, 4);
}

// The checks go from size to magic to fields, so nothing is read before the 16 bytes are known to
// be there. Bytes after the header are not looked at.
std::string nnue_data_check_header(const unsigned char* bytes, std::size_t size) {
    if (size < NNUE_DATA_HEADER_BYTES) return "short file: no data header";
    if (std::memcmp(bytes, NNUE_DATA_MAGIC, sizeof NNUE_DATA_MAGIC) != 0)
        return "not a data file (it does not start with VELTDATA)";
    if (get_le(bytes + 8, 4) != NNUE_DATA_VERSION)
        return "data format version " + std::to_string(get_le(bytes + 8, 4)) + ", expected 1";
    if (get_le(bytes + 12, 4) != NNUE_RECORD_BYTES)
        return "records of " + std::to_string(get_le(bytes + 12, 4)) + " bytes, expected 32";
    return {};
}

NnueRecord nnue_record_pack(const Board& board, std::int16_t score_white, NnueResult result, int game_ply) {
    // The zeroing matters: the piece nibbles are ORed in below, and the reserved byte is never
    // written, yet unpacking demands that it be 0.
    NnueRecord record{};
    unsigned char* r = record.bytes;
    const Bitboard occupied = board.sides[WHITE].occupied | board.sides[BLACK].occupied;
    put_le(r, occupied, 8);
    int index = 0;
    // Clearing the lowest set bit visits the squares in ascending order, which is what lets
    // unpacking match nibbles to squares without storing any square number.
    for (Bitboard b = occupied; b; b &= b - 1, ++index) {
        const int square = bb_lowest(b);
        const int code = (board.sides[BLACK].occupied & bb_square(square) ? 8 : 0) | board.squares[square];
        // Even indices take the low nibble, odd ones the high. A black piece of kind 5 has code
        // 13; as the fourth piece (index 3) it adds 13 << 4 = 208 to byte 9.
        r[PIECES_AT + index / 2] |= static_cast<unsigned char>(index % 2 ? code << 4 : code);
    }
    put_le(r + SCORE_AT, static_cast<std::uint16_t>(score_white), 2);
    r[RESULT_AT] = result;
    r[SIDE_AT] = static_cast<unsigned char>(board.side_to_move);
    r[CLOCK_AT] = static_cast<unsigned char>(board.halfmove_clock < 0     ? 0
                                             : board.halfmove_clock > 255 ? 255
                                                                          : board.halfmove_clock);
    // Clamped rather than wrapped: ply 70000 is stored as 65535, not as 4464.
    put_le(r + PLY_AT, static_cast<std::uint16_t>(game_ply < 0 ? 0 : game_ply > 65535 ? 65535 : game_ply), 2);
    return record;
}

// Reverses nnue_record_pack and checks as it goes. A bad piece code is found midway, when part of
// the sample is already filled, so the sample counts only if the result is true.
bool nnue_record_unpack(const NnueRecord& record, NnueSample& sample, std::string& error) {
    const unsigned char* r = record.bytes;
    const Bitboard occupied = get_le(r, 8);
    // Must precede the loop: 32 pieces are what the sample's arrays and the 16 nibble bytes can
    // hold.
    if (bb_count(occupied) > 32) {
        error = "more than 32 pieces";
        return false;
    }
    if (r[RESULT_AT] > NNUE_WHITE_WINS || r[SIDE_AT] > BLACK || r[RESERVED_AT] != 0) {
        error = "result, side to move or reserved byte out of range";
        return false;
    }
    int index = 0;
    for (Bitboard b = occupied; b; b &= b - 1, ++index) {
        const int code = (r[PIECES_AT + index / 2] >> (index % 2 ? 4 : 0)) & 15;
        // Three bits can hold up to 7 but the kinds end at PAWN, so larger values are refused
        // before the cast to piecetype.
        if ((code & 7) > PAWN) {
            error = "unknown piece code " + std::to_string(code);
            return false;
        }
        sample.squares[index] = static_cast<std::uint8_t>(bb_lowest(b));
        sample.colors[index] = code & 8 ? BLACK : WHITE;
        sample.kinds[index] = static_cast<piecetype>(code & 7);
    }
    sample.piece_count = index;
    // Going through 16 unsigned bits brings the sign back: 0xFF38 becomes -200.
    sample.score = static_cast<std::int16_t>(static_cast<std::uint16_t>(get_le(r + SCORE_AT, 2)));
    sample.result = static_cast<NnueResult>(r[RESULT_AT]);
    sample.side_to_move = static_cast<color>(r[SIDE_AT]);
    sample.halfmove_clock = r[CLOCK_AT];
    sample.game_ply = static_cast<std::uint16_t>(get_le(r + PLY_AT, 2));
    return true;
}

void nnue_record_set_result(NnueRecord& record, NnueResult result) { record.bytes[RESULT_AT] = result; }
