// SPDX-License-Identifier: GPL-3.0-or-later
// Reading and writing the network file. Every field is read byte by byte
// from a buffer whose size has been checked first, so no file, however
// broken, is read past its end.
#include "eval/nnue/nnue_file.h"

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// Turns a network into file bytes and back. Reader advances a bare pointer without checking
// bounds, so nnue_file_read settles the length, magic, header fields and checksum before it takes
// a single weight. The weights then fill a temporary network, which must pass nnue_check_ranges
// before it replaces the caller's. nnue_file_write emits the same fields in the same order through
// Writer, so a change of layout has to be made on both sides.
struct Reader {
    const unsigned char* at;
    std::uint32_t u32() {
        // The top byte is cast first because, promoted to int, a value of 128 or more shifted by
        // 24 would reach the sign bit.
        const std::uint32_t v = at[0] | (at[1] << 8) | (at[2] << 16) | (static_cast<std::uint32_t>(at[3]) << 24);
        at += 4;
        return v;
    }
    std::int32_t i32() { return static_cast<std::int32_t>(u32()); }
    std::int16_t i16() {
        const auto v = static_cast<std::int16_t>(static_cast<std::uint16_t>(at[0] | (at[1] << 8)));
        at += 2;
        return v;
    }
    std::uint64_t u64() {
        // The low half is read in its own statement: two u32() calls in one expression could run
        // in either order and swap the halves.
        const std::uint64_t low = u32();
        return low | (std::uint64_t{u32()} << 32);
    }
};

struct Writer {
    std::vector<unsigned char>& out;
    void u32(std::uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
    }
    void i32(std::int32_t v) { u32(static_cast<std::uint32_t>(v)); }
    void i16(std::int16_t v) {
        const auto u = static_cast<std::uint16_t>(v);
        out.push_back(static_cast<unsigned char>(u));
        out.push_back(static_cast<unsigned char>(u >> 8));
    }
    void u64(std::uint64_t v) {
        u32(static_cast<std::uint32_t>(v));
        u32(static_cast<std::uint32_t>(v >> 32));
    }
};

// Formats one or two numbers, which the format must take as %lld; the second is ignored when the
// format uses only one. Longer text is cut to fit the buffer.
std::string text(const char* format, long long a, long long b = 0) {
    char buffer[160];
    std::snprintf(buffer, sizeof buffer, format, a, b);
    return buffer;
}

// The header's fields after the magic, checked one by one.
struct Header {
    std::uint32_t version, inputs, hidden, activation;
    std::int32_t qa, qb, scale;
    std::uint32_t payload;
};

// Returns the reason for the first field that fails, or an empty string. Inputs and hidden units
// must equal this build's constants, because the payload size is computed from them.
std::string check_header(const Header& h) {
    if (h.version != NNUE_FILE_VERSION)
        return text("format version %lld, this build reads version %lld", h.version, NNUE_FILE_VERSION);
    if (h.inputs != NNUE_INPUTS) return text("%lld inputs, this build's network has %lld", h.inputs, NNUE_INPUTS);
    if (h.hidden != NNUE_HIDDEN) return text("%lld hidden units, this build's network has %lld", h.hidden, NNUE_HIDDEN);
    if (h.activation > NNUE_SQUARED_CLIPPED_RELU) return text("unknown activation %lld", h.activation);
    if (h.qa < 1 || h.qa > 255) return text("qa %lld outside 1..255", h.qa);
    if (h.qb < 1 || h.qb > 32767) return text("qb %lld outside 1..32767", h.qb);
    if (h.scale < 1 || h.scale > 32767) return text("scale %lld outside 1..32767", h.scale);
    if (h.payload != NNUE_FILE_PAYLOAD_BYTES)
        return text("payload of %lld bytes, expected %lld", h.payload, NNUE_FILE_PAYLOAD_BYTES);
    return {};
}

}  // namespace

std::uint64_t nnue_checksum(const unsigned char* bytes, std::size_t size) {
    std::uint64_t hash = 0xCBF29CE484222325ull;
    // The XOR comes before the multiplication, as FNV-1a requires, and the product wraps modulo
    // 2^64. Empty input returns the starting value.
    for (std::size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 0x100000001B3ull;
    return hash;
}

std::string nnue_check_ranges(const NnueNetwork& net) {
    std::int64_t worst = 0;
    for (const auto& half : net.output_weights) {
        for (const std::int16_t w : half) {
            // Widened to int first, so that -32768 has a magnitude of 32768.
            const std::int64_t magnitude = std::abs(static_cast<int>(w));
            // With qa 255, a weight of 128 gives 32640 and passes, while 129 gives 32895 and is
            // refused. The plain clipped activation has only the sum below to satisfy.
            if (net.activation == NNUE_SQUARED_CLIPPED_RELU && net.qa * magnitude > 32767)
                return text("output weight %lld times qa %lld does not fit 16 bits", w, net.qa);
            // Adds up the case where every unit is at its limit and all products share a sign.
            // With the squared activation and qa 255, each unit of weight costs 65025, so the
            // magnitudes may total at most 33025. The 64-bit sum can pass the 32-bit limit without
            // wrapping.
            worst += magnitude * net.qa * (net.activation == NNUE_SQUARED_CLIPPED_RELU ? net.qa : 1);
        }
    }
    if (worst > INT32_MAX) return text("output weights could overflow the output sum (%lld)", worst);
    return {};
}

bool nnue_file_read(const unsigned char* bytes, std::size_t size, NnueNetwork& net, std::string& error) {
    if (size < NNUE_FILE_HEADER_BYTES) {
        error = text("short file: %lld bytes, a network file of this build has %lld", static_cast<long long>(size),
                     static_cast<long long>(NNUE_FILE_BYTES));
        return false;
    }
    if (std::memcmp(bytes, NNUE_FILE_MAGIC, sizeof NNUE_FILE_MAGIC) != 0) {
        error = "not a network file (it does not start with VELTNNUE)";
        return false;
    }
    Reader in{bytes + sizeof NNUE_FILE_MAGIC};
    Header h;
    // The comma operator fixes the order of these reads. Eight fields of four bytes take the
    // reader from offset 8 to 40, where the weights begin.
    h.version = in.u32(), h.inputs = in.u32(), h.hidden = in.u32(), h.activation = in.u32();
    h.qa = in.i32(), h.qb = in.i32(), h.scale = in.i32(), h.payload = in.u32();
    error = check_header(h);
    if (!error.empty()) return false;
    // Checked after the header, so a full header for another network shape is refused for its
    // shape and not for its length.
    if (size != NNUE_FILE_BYTES) {
        error = text(
            size < NNUE_FILE_BYTES ? "short file: %lld bytes, the header asks for %lld" : "%lld bytes, the header asks for %lld",
            static_cast<long long>(size), static_cast<long long>(NNUE_FILE_BYTES));
        return false;
    }
    // A second reader fetches the trailing checksum, leaving `in` at the first weight.
    const std::uint64_t stored = Reader{bytes + size - 8}.u64();
    if (stored != nnue_checksum(bytes, size - 8)) {
        error = "checksum mismatch: the file is damaged";
        return false;
    }
    // Kept on the heap because the weights take hundreds of kilobytes, and apart from `net`
    // because the range check can still refuse them.
    auto loaded = std::make_unique<NnueNetwork>();
    for (auto& row : loaded->feature_weights)
        for (auto& w : row) w = in.i16();
    for (auto& b : loaded->feature_bias) b = in.i16();
    for (auto& half : loaded->output_weights)
        for (auto& w : half) w = in.i16();
    loaded->output_bias = in.i32();
    loaded->activation = static_cast<NnueActivation>(h.activation);
    loaded->qa = h.qa, loaded->qb = h.qb, loaded->scale = h.scale;
    error = nnue_check_ranges(*loaded);
    if (!error.empty()) return false;
    // Reached only when every check has passed. A bytewise copy requires NnueNetwork to stay plain
    // data that owns no memory.
    std::memcpy(&net, loaded.get(), sizeof net);
    return true;
}

std::vector<unsigned char> nnue_file_write(const NnueNetwork& net) {
    std::vector<unsigned char> bytes(NNUE_FILE_MAGIC, NNUE_FILE_MAGIC + sizeof NNUE_FILE_MAGIC);
    bytes.reserve(NNUE_FILE_BYTES);
    Writer out{bytes};
    out.u32(NNUE_FILE_VERSION);
    out.u32(NNUE_INPUTS);
    out.u32(NNUE_HIDDEN);
    out.u32(net.activation);
    out.i32(net.qa);
    out.i32(net.qb);
    out.i32(net.scale);
    out.u32(static_cast<std::uint32_t>(NNUE_FILE_PAYLOAD_BYTES));
    for (const auto& row : net.feature_weights)
        for (const auto w : row) out.i16(w);
    for (const auto b : net.feature_bias) out.i16(b);
    for (const auto& half : net.output_weights)
        for (const auto w : half) out.i16(w);
    out.i32(net.output_bias);
    // The checksum is computed before u64 appends anything, so it covers the magic, header and
    // payload but not itself.
    out.u64(nnue_checksum(bytes.data(), bytes.size()));
    return bytes;
}
