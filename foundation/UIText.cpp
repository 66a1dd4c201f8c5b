/*
 * Keeps the current language index in one process-wide atomic and picks table entries or named
 * texts by it. Setting anything but 1 stores 0, and the entry number is checked before the table
 * is indexed.
 */
#include "foundation/UIText.h"

#include <atomic>

namespace foundation {

namespace {
std::atomic<int> languageIndex{0};
} // namespace

int LanguageIndex() {
    return languageIndex.load(std::memory_order_relaxed);
}

void SetLanguageIndex(int language) {
    languageIndex.store(language == 1 ? 1 : 0, std::memory_order_relaxed);
}

std::string_view UIText(int entry, int language) {
    if (entry < 0 || entry >= kUITextCount) return {};
    return kUITexts[entry].Text(language);
}

std::string_view UIText(int entry) {
    return UIText(entry, LanguageIndex());
}

std::string_view UIText(const TUITextPair& pair) {
    return pair.Text(LanguageIndex());
}

} // namespace foundation
