// What the hybrid launcher's files share; not part of the module's face.
#pragma once
#include <string>
#include <string_view>

namespace hibrido::interno {

inline std::string trim_trailing_slashes(std::string_view s) {
    while (!s.empty() && s.back() == '/') s.remove_suffix(1);
    return std::string(s);
}

}  // namespace hibrido::interno
