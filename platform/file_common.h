#pragma once

// What the code shared by both systems' file layers asks of each one.

#include <iterator>
#include <vector>

#include "file.h"

namespace ferrowind::platform {

// Orders a clearing's pending entries, taken from the back, so that the selector's First ones
// go first; the ones it keeps leave the list. `nameOf` gives an entry's UTF-8 name.
template <typename Entry, typename NameOf>
void OrderTopLevel(std::vector<Entry>& pending, ClearSelector select, NameOf nameOf) {
    std::vector<Entry> first, then;
    for (auto& entry : pending) {
        const ClearOrder order = select(nameOf(entry));
        if (order == ClearOrder::First)
            first.push_back(std::move(entry));
        else if (order == ClearOrder::Then)
            then.push_back(std::move(entry));
    }
    then.insert(then.end(), std::make_move_iterator(first.begin()), std::make_move_iterator(first.end()));
    pending = std::move(then);
}

// False, with `error` set, when `file` is not one to read to its end.
bool CheckWholeReadable(const File& file, SysError* error);

}  // namespace ferrowind::platform
