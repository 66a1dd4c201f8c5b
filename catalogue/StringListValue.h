#pragma once
// The list of texts some objects offer to the property panel (the lines of a caption block and the
// like): each line a text and a caption. Found with foundation::Supports<IStringListValue>.
#include <string>

namespace catalogue {

// {C729B0D6-F2FC-405D-94A2-BC102C4B4F46}
class IStringListValue {
public:
    virtual int GetStringCount() = 0;
    virtual std::string GetString(int line) = 0;
    virtual std::string GetStringCaption(int line) = 0;

protected:
    ~IStringListValue() = default;
};

} // namespace catalogue
