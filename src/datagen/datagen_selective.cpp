// SPDX-License-Identifier: GPL-3.0-or-later
// The games' search: independent instances of the selective search.
#include "board/require.h"
#include "datagen/datagen.h"
#include "search/selective/selective.h"

namespace {

// Deep enough that the node count always ends the search first.
constexpr int UNLIMITED_DEPTH = 128;

void* create(int hash_mb) {
    SelectiveInstance* instance = selective_instance_create(hash_mb);
    require(instance != nullptr, "datagen: no memory for a search table of %d MiB\n", hash_mb);
    return instance;
}

void destroy(void* instance) { selective_instance_destroy(static_cast<SelectiveInstance*>(instance)); }

void new_game(void* instance) { selective_instance_new_game(*static_cast<SelectiveInstance*>(instance)); }

DatagenPick search(void* instance, const Board& board, std::uint64_t nodes) {
    const SelectivePick pick =
        selective_instance_search(*static_cast<SelectiveInstance*>(instance), board, nodes, UNLIMITED_DEPTH);
    return DatagenPick{pick.move, pick.score};
}

}  // namespace

const DatagenSearch DATAGEN_SELECTIVE{create, destroy, new_game, search};
