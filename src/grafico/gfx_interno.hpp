// What the renderer's files share and nothing outside them needs.
#pragma once
#include <cstddef>

namespace gfx::interno {

// A vertex attribute's offset into the bound buffer, as GL takes it.
inline const void* byte_offset(std::size_t n) { return reinterpret_cast<const void*>(n); }

}  // namespace gfx::interno
