// SPDX-License-Identifier: GPL-3.0-or-later
// Chess960 start positions by their standard number (0 to 959), and the
// castling field of a FEN rewritten between its usual forms: Shredder letters
// (the rook files) and KQkq with a file letter only for an inner rook.
#pragma once

#include <cctype>
#include <sstream>
#include <string>
#include <vector>

namespace chess960 {

// The back rank of start position n: the light-squared bishop on b, d, f or h
// by n mod 4, the dark-squared bishop on a, c, e or g by the next base-4
// digit, the queen on the k-th free square (base 6), the two knights by one
// of ten patterns over the five free squares left, then rook, king, rook on
// the last three. Number 518 is the standard arrangement.
inline std::string back_rank(int n) {
    std::string rank(8, '.');
    rank[2 * (n % 4) + 1] = 'b';
    n /= 4;
    rank[2 * (n % 4)] = 'b';
    n /= 4;
    auto free_square = [&](int k) {
        for (int file = 0; file < 8; ++file)
            if (rank[file] == '.' && k-- == 0) return file;
        return -1;
    };
    rank[free_square(n % 6)] = 'q';
    n /= 6;
    // The knight pairs in the order of the numbering: (0,1) (0,2) (0,3) (0,4) (1,2) ...
    int pattern = 0;
    for (int first = 0; first < 5; ++first) {
        for (int second = first + 1; second < 5; ++second, ++pattern) {
            if (pattern != n) continue;
            rank[free_square(first)] = 'n';
            rank[free_square(second - 1)] = 'n';  // one free square before it is taken now
        }
    }
    const char rest[] = "rkr";
    for (int i = 0; i < 3; ++i) rank[free_square(0)] = rest[i];
    return rank;
}

// The start position's FEN with Shredder castling letters, e.g. "HAha".
inline std::string start_fen(int n) {
    const std::string black = back_rank(n);
    std::string white = black;
    for (char& c : white) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::string castling;
    for (int file = 7; file >= 0; --file)
        if (white[file] == 'R') castling += static_cast<char>('A' + file);
    for (int file = 7; file >= 0; --file)
        if (black[file] == 'r') castling += static_cast<char>('a' + file);
    return black + "/pppppppp/8/8/8/8/PPPPPPPP/" + white + " w " + castling + " - 0 1";
}

inline std::vector<std::string> fields(const std::string& fen) {
    std::istringstream in(fen);
    std::vector<std::string> out;
    for (std::string f; in >> f;) out.push_back(f);
    return out;
}

// The eight squares of one rank of a FEN placement, '.' for empty ones
// (rank 0 is the first rank).
inline std::string rank_of(const std::string& placement, int rank) {
    std::vector<std::string> ranks;
    std::string current;
    for (char c : placement) {
        if (c == '/') {
            ranks.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    ranks.push_back(current);
    std::string squares;
    for (char c : ranks[7 - rank]) {
        if (c >= '1' && c <= '8') squares.append(static_cast<std::size_t>(c - '0'), '.');
        else
            squares += c;
    }
    squares.resize(8, '.');
    return squares;
}

// Rewrites a Shredder castling field as KQkq where the rook is the outermost
// on its side of the king, and as the rook's file letter where it is not.
inline std::string with_kqkq_castling(const std::string& fen) {
    std::vector<std::string> f = fields(fen);
    if (f.size() < 3 || f[2] == "-") return fen;
    std::string castling;
    for (char letter : f[2]) {
        const bool white = std::isupper(static_cast<unsigned char>(letter));
        const std::string rank = rank_of(f[0], white ? 0 : 7);
        const char king = white ? 'K' : 'k', rook = white ? 'R' : 'r';
        const int rook_file = std::tolower(static_cast<unsigned char>(letter)) - 'a';
        const int king_file = static_cast<int>(rank.find(king));
        const bool king_side = rook_file > king_file;
        bool outermost = true;
        for (int file = rook_file + (king_side ? 1 : -1); file >= 0 && file < 8; file += king_side ? 1 : -1)
            if (rank[file] == rook) outermost = false;
        char written = outermost ? (king_side ? 'K' : 'Q') : static_cast<char>('A' + rook_file);
        if (!white) written = static_cast<char>(std::tolower(static_cast<unsigned char>(written)));
        castling += written;
    }
    f[2] = castling;
    std::string out;
    for (const std::string& field : f) out += (out.empty() ? "" : " ") + field;
    return out;
}

}  // namespace chess960
