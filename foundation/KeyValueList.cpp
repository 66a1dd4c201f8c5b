/*
 * Keeps pairs in a sorted vector, with one bisection serving both lookup and insertion. Parsing
 * goes through SetValue, so input order does not matter and a later duplicate wins: "b=2;a=1;b=3"
 * gives "a=1;b=3;".
 */
#include "foundation/KeyValueList.h"

#include "foundation/Cp1251.h"
#include "foundation/StrUtils.h"

namespace foundation {

TKeyValueList::TKeyValueList(std::string_view text) {
    if (text.empty()) return;
    for (const std::string& piece : SplitString(";", text)) {
        // Only the first "=" separates, so "A=x=y" gives key "A" and value "x=y".
        std::size_t eq = piece.find('=');
        if (eq != std::string::npos)
            SetValue(std::string_view(piece).substr(0, eq), std::string_view(piece).substr(eq + 1));
    }
}

bool TKeyValueList::Find(std::string_view key, int& index) const {
    int lo = 0, hi = Count() - 1;
    bool found = false;
    while (lo <= hi) {
        int mid = lo + (hi - lo) / 2;
        int c = CompareStr(GetKey(mid), key);
        if (c < 0) {
            lo = mid + 1;
        } else {
            // The search goes on to the left after a match, so lo ends at the first key not below
            // the one sought. With keys a, c, e, seeking c ends at 1 with found set; seeking d
            // ends at 2 without.
            hi = mid - 1;
            if (c == 0) found = true;
        }
    }
    index = lo;
    return found;
}

void TKeyValueList::SetValue(std::string_view key, std::string_view value) {
    int index = 0;
    if (Find(key, index)) {
        items_[static_cast<std::size_t>(index)].second = value;
        return;
    }
    if (Count() == capacity_) {
        // Capacity grows 0, 4, 8, 12, 28, 44, 60, 76, then by a quarter, to 95.
        capacity_ += capacity_ > 64 ? capacity_ / 4 : (capacity_ > 8 ? 16 : 4);
        items_.reserve(static_cast<std::size_t>(capacity_));
    }
    items_.insert(items_.begin() + index, {std::string(key), std::string(value)});
}

std::string TKeyValueList::ToText() const {
    std::string text;
    for (const auto& [key, value] : items_) {
        text += key;
        text += '=';
        text += value;
        text += ';';
    }
    return text;
}

TKeyValueList ParseKeyValueList(std::string_view text) {
    return TKeyValueList(text);
}

} // namespace foundation
