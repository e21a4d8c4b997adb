#!/usr/bin/env python3
# Random legal positions of given material sets, classified by the Syzygy
# tables through Debian's libfathom (ctypes), one FEN a line for
# match.js --openings:
#
#   tools/match/syzygy-positions.py TABLES SEED KIND COUNT MATERIALS [MIN_DTZ]
#
# KIND: "win" (the side to move wins within the fifty-move rule, DTZ at least
# MIN_DTZ plies), "tight" (the same, with the fifty-move counter set so that
# the win comes with 1 to 7 plies to spare), "draw", or "any" (not probed:
# for endings with more pieces than the tables). MATERIALS: e.g. KRvK,KQvKR
# (White's pieces, then Black's). Positions whose side to move is in check
# are left out, as are those with no legal move (which match.js refuses).
import ctypes
import random
import sys

FAILED = 0xFFFFFFFF
U64 = ctypes.c_uint64


def load_library(tables):
    lib = ctypes.CDLL("libfathom.so.1")
    lib.tb_init.argtypes = [ctypes.c_char_p]
    lib.tb_init.restype = ctypes.c_bool
    lib.tb_probe_root_impl.argtypes = [U64] * 8 + [ctypes.c_uint, ctypes.c_uint, ctypes.c_bool, ctypes.c_void_p]
    lib.tb_probe_root_impl.restype = ctypes.c_uint
    lib.tb_init(tables.encode())
    return lib


def attacks(square, piece, occupied):
    f, r = square % 8, square // 8
    out = set()

    def ray(df, dr, slide):
        x, y = f + df, r + dr
        while 0 <= x < 8 and 0 <= y < 8:
            out.add(y * 8 + x)
            if not slide or (y * 8 + x) in occupied:
                break
            x, y = x + df, y + dr

    kind = piece.lower()
    if kind == 'k':
        for df in (-1, 0, 1):
            for dr in (-1, 0, 1):
                if df or dr:
                    ray(df, dr, False)
    elif kind == 'n':
        for df, dr in ((1, 2), (2, 1), (-1, 2), (-2, 1), (1, -2), (2, -1), (-1, -2), (-2, -1)):
            ray(df, dr, False)
    elif kind == 'p':
        dr = 1 if piece == 'P' else -1
        ray(1, dr, False)
        ray(-1, dr, False)
    if kind in 'rq':
        for df, dr in ((1, 0), (-1, 0), (0, 1), (0, -1)):
            ray(df, dr, True)
    if kind in 'bq':
        for df, dr in ((1, 1), (1, -1), (-1, 1), (-1, -1)):
            ray(df, dr, True)
    return out


def in_check(board, white):
    king = [s for s, p in board.items() if p == ('K' if white else 'k')][0]
    occupied = set(board)
    return any(king in attacks(s, p, occupied) for s, p in board.items() if p.isupper() != white)


def fen_of(board, white, counter):
    rows = []
    for r in range(7, -1, -1):
        row, empty = "", 0
        for f in range(8):
            p = board.get(r * 8 + f)
            if p:
                row += (str(empty) if empty else "") + p
                empty = 0
            else:
                empty += 1
        rows.append(row + (str(empty) if empty else ""))
    return "/".join(rows) + (" w" if white else " b") + f" - - {counter} 1"


def root_probe(lib, board, white, counter):
    w = b = 0
    sets = dict.fromkeys("kqrbnp", 0)
    for s, p in board.items():
        if p.isupper():
            w |= 1 << s
        else:
            b |= 1 << s
        sets[p.lower()] |= 1 << s
    r = lib.tb_probe_root_impl(w, b, sets['k'], sets['q'], sets['r'], sets['b'], sets['n'], sets['p'], counter, 0, white, None)
    if r == FAILED:
        return None
    return r & 0xF, (r >> 20) & 0xFFF, (r >> 4) & 0xFFF  # wdl, dtz, the suggested move (0: no legal move)


def random_position(material, rng):
    white_pieces, black_pieces = material.split('v')
    while True:
        board = {}
        for p in list(white_pieces) + [c.lower() for c in black_pieces]:
            squares = [s for s in range(64) if s not in board and not (p in 'Pp' and s // 8 in (0, 7))]
            board[rng.choice(squares)] = p
        white = rng.random() < 0.5
        if not in_check(board, not white) and not in_check(board, white):
            return board, white


def main():
    if len(sys.argv) < 6:
        sys.exit("usage: syzygy-positions.py TABLES SEED KIND COUNT MATERIALS [MIN_DTZ]")
    tables, seed, kind, count, materials = sys.argv[1], int(sys.argv[2]), sys.argv[3], int(sys.argv[4]), sys.argv[5].split(',')
    min_dtz = int(sys.argv[6]) if len(sys.argv) > 6 else 0
    lib = load_library(tables) if kind != "any" else None
    rng = random.Random(seed)
    quota = (count + len(materials) - 1) // len(materials)
    made = dict.fromkeys(materials, 0)
    tries = 0
    while sum(made.values()) < count and tries < 200000:
        tries += 1
        material = materials[tries % len(materials)]
        if made[material] >= quota:
            continue
        board, white = random_position(material, rng)
        counter = 0
        if kind != "any":
            probe = root_probe(lib, board, white, 0)
            if probe is None or probe[2] == 0:
                continue
            wdl, dtz, _ = probe
            if kind in ("win", "tight") and (wdl != 4 or dtz < min_dtz):
                continue
            if kind == "draw" and wdl != 2:
                continue
            if kind == "tight":
                # At least a ply to spare: the tables' distance of a win that
                # ends in mate can be a ply short of the mate itself (KBNvK at
                # counter 68 with a distance of 32 is mated on the 33rd ply).
                counter = max(0, 100 - dtz - rng.randrange(1, 8))
                if root_probe(lib, board, white, counter)[0] != 4:
                    continue
        made[material] += 1
        print(fen_of(board, white, counter))


main()
