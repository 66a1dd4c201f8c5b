#pragma once
// The steps of a test suite that fail today because of a known fault: one name a line of the
// suite's list ("#" starts a comment), or the names given in VALTIRO_KNOWN_FAULTS (separated by
// commas, semicolons or new lines) instead. A listed step that fails is reported and does not fail
// the test; a listed step that passes is reported as passing, to be taken off the list.
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>

namespace testfaults {

inline std::set<std::string> KnownFaults(const std::string& listFile) {
    std::set<std::string> names;
    std::string text;
    if (const char* given = std::getenv("VALTIRO_KNOWN_FAULTS")) {
        text = given;
        for (char& c : text)
            if (c == ',' || c == ';') c = '\n';
    } else {
        std::ifstream in(listFile);
        text.assign(std::istreambuf_iterator<char>(in), {});
    }
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        line = line.substr(0, line.find('#'));
        line.erase(0, line.find_first_not_of(" \t"));
        line.erase(line.find_last_not_of(" \t\r") + 1);
        if (!line.empty()) names.insert(line);
    }
    return names;
}

} // namespace testfaults
