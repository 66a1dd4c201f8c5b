/*
 * Turns the bytes of an XML file into a tree of elements with attributes and reads numbers out of
 * attribute texts. Character data between the tags is not kept. Both parsers report failure by
 * returning false, and what they had filled in by then must not be used.
 */
#include "render/Materials.h"

#include <QByteArray>
#include <QXmlStreamReader>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>

namespace render {

// The XML form of material files

const std::string* TXmlElement::Attribute(const std::string& name) const {
    for (const auto& [k, v] : Attributes)
        if (k == name) return &v;
    return nullptr;
}

const TXmlElement* TXmlElement::Child(const std::string& name) const {
    for (const TXmlElement& c : Children)
        if (c.Name == name) return &c;
    return nullptr;
}

// Reading stops at the end tag of the root, so whatever follows it is not looked at.
bool ParseXmlDocument(const std::vector<std::uint8_t>& bytes, TXmlElement& root) {
    QXmlStreamReader reader(
        QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())));
    std::vector<TXmlElement*> stack;
    bool haveRoot = false;
    // Nesting is bounded so that a hostile file cannot exhaust the stack of a later walk.
    constexpr std::size_t maxDepth = 64;
    while (!reader.atEnd()) {
        const auto token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            TXmlElement* e = nullptr;
            if (stack.empty()) {
                if (haveRoot) break;
                haveRoot = true;
                e = &root;
            } else {
                // The root counts as level one: 64 open elements are accepted, a 65th fails the
                // document.
                if (stack.size() >= maxDepth) return false;
                // Only the innermost open element gains children, and its earlier ones are closed
                // by then, so growth here moves no element the stack still points to.
                stack.back()->Children.emplace_back();
                e = &stack.back()->Children.back();
            }
            e->Name = reader.name().toString().toStdString();
            for (const QXmlStreamAttribute& a : reader.attributes())
                e->Attributes.emplace_back(a.name().toString().toStdString(),
                                           a.value().toString().toStdString());
            stack.push_back(e);
        } else if (token == QXmlStreamReader::EndElement) {
            if (!stack.empty()) stack.pop_back();
            if (stack.empty() && haveRoot) break;
        }
    }
    if (reader.hasError() && !(haveRoot && stack.empty())) return false;
    return haveRoot;
}

bool ParseXmlNumber(const std::string& text, double& value) {
    std::string t = text;
    while (!t.empty() && (t.front() == ' ' || t.front() == '\t'))
        t.erase(t.begin());
    while (!t.empty() && (t.back() == ' ' || t.back() == '\t'))
        t.pop_back();
    // Accepts a decimal comma: "+0,75" gives 0.75, while "1,000.5" becomes "1.000.5" and fails
    // because text is left over.
    std::replace(t.begin(), t.end(), ',', '.');
    if (t.empty()) return false;
    const char* first = t.data();
    // from_chars does not take a leading plus sign.
    if (*first == '+') ++first;
    const auto [ptr, ec] = std::from_chars(first, t.data() + t.size(), value);
    return ec == std::errc() && ptr == t.data() + t.size() && std::isfinite(value);
}

} // namespace render
