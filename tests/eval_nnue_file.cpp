// SPDX-License-Identifier: GPL-3.0-or-later
// The network file: the checksum against FNV-1a's published values, a
// round trip, and the refusals of broken and mismatched files, each leaving
// the network as it was.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "eval/nnue/nnue_file.h"

namespace {

// Builds a network with reproducible weights, writes it to bytes and reads it back, then damages
// copies of those bytes to see each one refused. The file ends in a checksum over everything
// before it, so a test aimed at a later check must reseal its altered copy, or the checksum could
// hide the check it is after. A refused read must return false, give the expected reason and leave
// the target network alone.
std::unique_ptr<NnueNetwork> sample_network() {
    auto net = std::make_unique<NnueNetwork>();
    std::mt19937 random(5);
    // Output weights stay small because the reader refuses one whose product with qa leaves 16
    // bits. With qa 255, 60 gives 15300 and fits; 128 gives 32640 and is the last that does.
    std::uniform_int_distribution<int> any(-32768, 32767), output(-60, 60);
    for (auto& row : net->feature_weights)
        for (auto& w : row) w = static_cast<std::int16_t>(any(random));
    for (auto& b : net->feature_bias) b = static_cast<std::int16_t>(any(random));
    for (auto& half : net->output_weights)
        for (auto& w : half) w = static_cast<std::int16_t>(output(random));
    // This value needs more than 16 bits, so a bias cut down to the width of the weights would
    // fail the round trip.
    net->output_bias = -123456789;
    net->activation = NNUE_SQUARED_CLIPPED_RELU;
    net->qa = 255;
    net->qb = 64;
    net->scale = 400;
    return net;
}

void put_u32(std::vector<unsigned char>& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<unsigned char>(value >> (8 * i));
}

// A changed file with its checksum made right again, so that the check
// after the checksum is what refuses it.
void reseal(std::vector<unsigned char>& bytes) {
    // The last 8 bytes hold the sum itself, little-endian, and are left out of what is summed.
    const std::uint64_t sum = nnue_checksum(bytes.data(), bytes.size() - 8);
    for (int i = 0; i < 8; ++i) bytes[bytes.size() - 8 + i] = static_cast<unsigned char>(sum >> (8 * i));
}

TEST(NnueFile, ChecksumIsFnv1a64) {
    const auto sum = [](const char* text) {
        return nnue_checksum(reinterpret_cast<const unsigned char*>(text), std::strlen(text));
    };
    EXPECT_EQ(sum(""), 0xcbf29ce484222325ull);
    // One byte is enough to tell FNV-1a, which xors before it multiplies, from FNV-1, which
    // multiplies first.
    EXPECT_EQ(sum("a"), 0xaf63dc4c8601ec8cull);
    EXPECT_EQ(sum("foobar"), 0x85944171f73967e8ull);
}

TEST(NnueFile, RoundTripKeepsEveryWeight) {
    const auto net = sample_network();
    const std::vector<unsigned char> bytes = nnue_file_write(*net);
    ASSERT_EQ(bytes.size(), NNUE_FILE_BYTES);
    EXPECT_EQ(std::memcmp(bytes.data(), "VELTNNUE", 8), 0);
    // Little-endian: the hidden size at offset 16, the first weight right after the header.
    EXPECT_EQ(bytes[16] | (bytes[17] << 8), NNUE_HIDDEN);
    // The two bytes join to an int from 0 to 65535; the cast brings back the sign, so FF FF reads
    // as -1.
    EXPECT_EQ(static_cast<std::int16_t>(bytes[40] | (bytes[41] << 8)), net->feature_weights[0][0]);
    auto read = std::make_unique<NnueNetwork>();
    std::string error;
    ASSERT_TRUE(nnue_file_read(bytes.data(), bytes.size(), *read, error)) << error;
    EXPECT_EQ(std::memcmp(read->feature_weights, net->feature_weights, sizeof net->feature_weights), 0);
    EXPECT_EQ(std::memcmp(read->feature_bias, net->feature_bias, sizeof net->feature_bias), 0);
    EXPECT_EQ(std::memcmp(read->output_weights, net->output_weights, sizeof net->output_weights), 0);
    EXPECT_EQ(read->output_bias, net->output_bias);
    EXPECT_EQ(read->activation, net->activation);
    EXPECT_EQ(read->qa, 255);
    EXPECT_EQ(read->qb, 64);
    EXPECT_EQ(read->scale, 400);
    // Writing the network again also covers the header and the checksum, which the field
    // comparisons above do not look at.
    EXPECT_EQ(nnue_file_write(*read), bytes);
}

TEST(NnueFile, RefusesBrokenAndMismatchedFiles) {
    const auto net = sample_network();
    const std::vector<unsigned char> good = nnue_file_write(*net);
    struct Case {
        const char* what;
        std::vector<unsigned char> bytes;
        const char* reason;  // the start of the error
    };
    auto changed = [&](auto change, bool resealed) {
        std::vector<unsigned char> bytes = good;
        change(bytes);
        if (resealed) reseal(bytes);
        return bytes;
    };
    std::vector<unsigned char> output_too_large = good;
    // The output weights follow the feature weights and the feature biases, 2 bytes apiece. The
    // std::size_t operand makes the large product use that type instead of int.
    const std::size_t output_at = NNUE_FILE_HEADER_BYTES + 2 * (std::size_t{NNUE_INPUTS} * NNUE_HIDDEN + NNUE_HIDDEN);
    output_too_large[output_at] = 0x90;  // 400: 400 * qa does not fit 16 bits
    output_too_large[output_at + 1] = 0x01;
    reseal(output_too_large);
    // Case keeps bare pointers to its reasons, so this string and the next must be named variables
    // that outlive the table; a temporary's c_str() would dangle.
    const std::string longer =
        std::to_string(NNUE_FILE_BYTES + 1) + " bytes, the header asks for " + std::to_string(NNUE_FILE_BYTES);
    const std::string twice = std::to_string(2 * NNUE_HIDDEN) + " hidden units";
    // The length cases are not resealed and still report the length, so size is judged before the
    // checksum. The two checksum cases are left unsealed on purpose, one with a damaged weight and
    // one with a damaged sum. In the last case 0x0190 is 400, and 400 * 255 = 102000 is beyond 16
    // bits.
    const Case cases[] = {
        {"empty", {}, "short file"},
        {"a header only", std::vector<unsigned char>(good.begin(), good.begin() + NNUE_FILE_HEADER_BYTES), "short file"},
        {"one byte short", std::vector<unsigned char>(good.begin(), good.end() - 1), "short file"},
        {"one byte more", changed([](auto& b) { b.push_back(0); }, false), longer.c_str()},
        {"another magic", changed([](auto& b) { b[0] = 'X'; }, true), "not a network file"},
        {"version 2", changed([](auto& b) { put_u32(b, 8, 2); }, true), "format version 2"},
        {"twice the hidden units", changed([](auto& b) { put_u32(b, 16, 2 * NNUE_HIDDEN); }, true), twice.c_str()},
        {"activation 7", changed([](auto& b) { put_u32(b, 20, 7); }, true), "unknown activation 7"},
        {"qa 0", changed([](auto& b) { put_u32(b, 24, 0); }, true), "qa 0"},
        {"a weight changed", changed([](auto& b) { b[1000] ^= 1; }, false), "checksum mismatch"},
        {"the checksum changed", changed([](auto& b) { b.back() ^= 0x80; }, false), "checksum mismatch"},
        {"an output weight beyond 16 bits with qa", output_too_large, "output weight 400"},
    };
    for (const Case& c : cases) {
        auto target = std::make_unique<NnueNetwork>();
        // A marker the sample does not contain: its bias is -123456789, so even a partly finished
        // read that copied the bias would show.
        target->output_bias = 77;
        std::string error;
        EXPECT_FALSE(nnue_file_read(c.bytes.data(), c.bytes.size(), *target, error)) << c.what;
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test; the rest of the message is free to change.
        EXPECT_EQ(error.rfind(c.reason, 0), 0u) << c.what << ": " << error;
        EXPECT_EQ(target->output_bias, 77) << c.what << ": the network changed";
    }
}

}  // namespace
