/*
 * Builds the HUD canvas, moving the given path into it.
 */
#include "hud.hpp"

namespace hud {

Canvas Canvas::create(std::filesystem::path cache_dir) {
    Canvas c;
    c.cache_dir = std::move(cache_dir);
    return c;
}

}  // namespace hud
