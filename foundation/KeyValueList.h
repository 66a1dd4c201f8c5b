#pragma once
// A list of (key, value) texts kept sorted by key (case-sensitive, in code point order), each key
// at most once, with a canonical text form "key=value;" per pair: equal sets of pairs always give the
// same text, which names shader variants by their macro definitions.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace foundation {

class TKeyValueList {
public:
    // An empty list; a non-empty text is parsed: cut at every ";", each piece holding "=" gives the
    // key before its first "=" and the value after it; pieces without "=" are skipped.
    TKeyValueList() = default;
    explicit TKeyValueList(std::string_view text);

    // Replaces the value of an existing key, or inserts the pair at its sorted place.
    void SetValue(std::string_view key, std::string_view value);
    // Bisection: true and the lowest index of an equal key, else false and the insertion index.
    bool Find(std::string_view key, int& index) const;
    // The pair's strings (no range check beyond the vector's own debug checks).
    const std::string& GetKey(int index) const { return items_[static_cast<std::size_t>(index)].first; }
    const std::string& GetValue(int index) const { return items_[static_cast<std::size_t>(index)].second; }
    int Count() const { return static_cast<int>(items_.size()); }
    int Capacity() const { return capacity_; }
    // Every pair in order as key=value; (the empty list gives the empty text).
    std::string ToText() const;

private:
    std::vector<std::pair<std::string, std::string>> items_;
    int capacity_ = 0;
};

// The same as TKeyValueList(text).
TKeyValueList ParseKeyValueList(std::string_view text);

} // namespace foundation
