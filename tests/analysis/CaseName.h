#pragma once

#include <cctype>
#include <string>

// Names a row of a parameterised test after its case, as GoogleTest requires:
// letters, digits and underscores only.
struct CaseName {
    template <class ParamInfo>
    std::string operator()(const ParamInfo& info) const
    {
        std::string name = info.param.name;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return name;
    }
};
