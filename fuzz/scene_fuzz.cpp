// The stage document of a map (the "stage" asset): its "stage" object, props with their
// placement and class, and spawn points with their facing and team.
#include "apoio.hpp"
#include "mundo/scene.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* d, std::size_t n) {
    const std::string_view texto = fuzz::texto(d, n);
    auto root = lib::parse_json(texto);
    if (!root) return 0;
    const scene::StageDoc doc = scene::parse_stage_doc(*root);
    for (const auto& p : doc.props) (void)lib::to_lower(p.obj.value_or(""));
    (void)scene::spawn_yaw(lib::member(*root, "quat"));
    return 0;
}
