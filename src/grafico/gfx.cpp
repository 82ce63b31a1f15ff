// The renderer's set-up: the GL function table, the eight shader programs, texture
// creation, read-back and the display scale.
#include "grafico/gfx.hpp"

#include <epoxy/gl.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "nucleo/lib.hpp"
#include "plat/janela.hpp"

namespace gfx {
namespace {

// Reads as 1 until set_display_scale is called. It is a plain float with no synchronisation, so
// setting and reading belong on one thread.
float g_display_scale = 1.0f;

// Loads one function into its typed slot. Only the first failure is recorded and loading goes on,
// so the caller can request a long list and check once at the end.
template <class F>
void want(GlLoader loader, const char* name, F& f, const char*& missing) {
    f = reinterpret_cast<F>(loader(name));
    if (!f && !missing) missing = name;
}

// GetString may return null, for example for a name the context rejects; that becomes an empty
// string, so callers can parse the result without a check.
std::string gl_string(const Gl& gl, std::uint32_t what) {
    const unsigned char* s = gl.GetString(what);
    return s ? lib::utf8_lossy(reinterpret_cast<const char*>(s)) : std::string();
}

// Compares whole space-separated words. A plain substring search would also accept a longer
// extension name that merely begins with the wanted one.
bool has_extension(std::string_view list, std::string_view name) {
    while (!list.empty()) {
        const auto space = list.find(' ');
        // When no space is left, find gives npos and substr takes the rest, so the last word is
        // compared too before the loop breaks.
        if (list.substr(0, space) == name) return true;
        if (space == std::string_view::npos) break;
        list.remove_prefix(space + 1);
    }
    return false;
}

// The major version of a desktop version string ("2.1 Mesa ..."); 0 when unreadable.
int desktop_major(std::string_view version) {
    int major = 0;
    // Parsing stops at the first non-digit, so "2.1 Mesa" gives 2. Text that starts with no digit
    // leaves major at its initial 0.
    std::from_chars(version.data(), version.data() + version.size(), major);
    return major;
}

// ---- Shader bodies ----

// Hemisphere light from dark blue-grey below to white above plus one fixed sun, gamma-lifted.
constexpr std::string_view kLight = R"(
vec3 luz(vec3 n) {
    float h = 0.5 * n.y + 0.5;
    vec3 l = mix(vec3(0.080, 0.080, 0.102), vec3(1.0), h) + 0.6 * max(dot(n, vec3(0.43, 0.86, 0.29)), 0.0);
    return pow(l, vec3(0.4545));
}
)";

// Saturation +35% away from the grey of the colour, then contrast +8% about mid-grey.
constexpr std::string_view kGrade = R"(
vec3 viva(vec3 c) {
    float g = dot(c, vec3(0.299, 0.587, 0.114));
    vec3 s = vec3(g) + 1.35 * (c - vec3(g));
    return clamp((s - 0.5) * 1.08 + 0.5, 0.0, 1.0);
}
)";

// Calls luz, so kLight must come before this body in the joined source. The light is worked out
// per vertex from the normal as stored: uMvp moves only the position, so the mesh's own axes
// decide which way is up.
constexpr std::string_view kStaticVertex = R"(
attribute vec3 aPos;
attribute vec3 aNrm;
attribute vec2 aUv;
attribute vec2 aUv2;
uniform mat4 uMvp;
varying vec2 vUv;
varying vec2 vUv2;
varying vec3 vL;
void main() {
    vUv = aUv;
    vUv2 = aUv2;
    vL = luz(aNrm);
    gl_Position = uMvp * vec4(aPos, 1.0);
}
)";

// Needs kGrade in front for viva. The lightmap is doubled, so a stored 0.5 leaves the surface
// colour unchanged and brighter texels can lift it up to twice. With uAtest at 0 nothing is
// discarded, because alpha is never below 0.
constexpr std::string_view kLightmappedFragment = R"(
uniform sampler2D uTex;
uniform sampler2D uLux;
uniform vec3 uColor;
uniform float uAtest;
varying vec2 vUv;
varying vec2 vUv2;
void main() {
    vec4 t = texture2D(uTex, vUv);
    if (t.a < uAtest) discard;
    gl_FragColor = vec4(viva(t.rgb * uColor * texture2D(uLux, vUv2).rgb * 2.0), t.a);
}
)";

// The same tint, alpha test and grading as the lightmapped body, but the light is the interpolated
// vL of the vertex stage instead of a second texture.
constexpr std::string_view kVertexLitFragment = R"(
uniform sampler2D uTex;
uniform vec3 uColor;
uniform float uAtest;
varying vec2 vUv;
varying vec3 vL;
void main() {
    vec4 t = texture2D(uTex, vUv);
    if (t.a < uAtest) discard;
    gl_FragColor = vec4(viva(t.rgb * uColor * vL), t.a);
}
)";

// Shows the texture's colour as stored, without tint, light or grading, and writes alpha 1
// whatever the texture holds. It calls no helper, so it is compiled without kGrade.
constexpr std::string_view kUnlitFragment = R"(
uniform sampler2D uTex;
uniform vec3 uColor;
uniform float uAtest;
varying vec2 vUv;
void main() {
    gl_FragColor = vec4(texture2D(uTex, vUv).rgb, 1.0);
}
)";

// Bone k's matrix is three rows at uB[3k..3k+2] (translation in their fourth components);
// the weighted rows are blended before use, which equals blending the matrices.
constexpr std::string_view kSkinnedVertex = R"(
attribute vec3 aPos;
attribute vec3 aNrm;
attribute vec2 aUv;
attribute vec4 aIdx;
attribute vec4 aW;
uniform mat4 uMvp;
uniform vec4 uB[96];
varying vec2 vUv;
varying vec2 vUv2;
varying vec3 vL;
// Slots are clamped to the 32 bones the array holds: reading past it is undefined.
vec4 linha(int r) {
    vec4 k = clamp(aIdx, 0.0, 31.0);
    return uB[int(k.x + 0.5) * 3 + r] * aW.x + uB[int(k.y + 0.5) * 3 + r] * aW.y +
           uB[int(k.z + 0.5) * 3 + r] * aW.z + uB[int(k.w + 0.5) * 3 + r] * aW.w;
}
void main() {
    vec4 r0 = linha(0);
    vec4 r1 = linha(1);
    vec4 r2 = linha(2);
    vec4 p = vec4(aPos, 1.0);
    vec3 n = normalize(vec3(dot(r0.xyz, aNrm), dot(r1.xyz, aNrm), dot(r2.xyz, aNrm)));
    vUv = aUv;
    vUv2 = vec2(n.y, 0.0);
    vL = luz(n);
    gl_Position = uMvp * vec4(dot(r0, p), dot(r1, p), dot(r2, p), 1.0);
}
)";

// With a mask, a fixed environment reflection: sky colours on upward faces, ground below.
constexpr std::string_view kSkinnedFragment = R"(
uniform sampler2D uTex;
uniform sampler2D uMask;
uniform vec3 uColor;
uniform float uAtest;
uniform float uCh;
varying vec2 vUv;
varying vec2 vUv2;
varying vec3 vL;
void main() {
    vec4 t = texture2D(uTex, vUv);
    if (t.a < uAtest) discard;
    vec3 c = t.rgb * uColor * vL;
    if (uCh > 0.5) {
        float y = vUv2.x;
        vec3 env = y > 0.0 ? mix(vec3(0.96, 0.97, 0.98), vec3(0.56, 0.64, 0.72), y)
                           : mix(vec3(0.42, 0.43, 0.45), vec3(0.11, 0.11, 0.12), -y);
        c = mix(c, env, texture2D(uMask, vUv).r * 0.85);
    }
    gl_FragColor = vec4(viva(c), t.a);
}
)";

// Pixels of the target, origin top-left, y down.
constexpr std::string_view k2dVertex = R"(
attribute vec2 aPos;
attribute vec2 aUv;
attribute vec4 aCol;
uniform vec2 uScr;
varying vec2 vUv;
varying vec4 vCol;
void main() {
    vUv = aUv;
    vCol = aCol;
    gl_Position = vec4(aPos.x / uScr.x * 2.0 - 1.0, 1.0 - aPos.y / uScr.y * 2.0, 0.0, 1.0);
}
)";

// Rectangles carry uv -9; discs fade out between radius 0.92 and 1.
constexpr std::string_view kShapeFragment = R"(
varying vec2 vUv;
varying vec4 vCol;
void main() {
    float a = vCol.a;
    if (vUv.x > -5.0) {
        float d = length(vUv);
        if (d > 1.0) discard;
        float t = clamp((1.0 - d) / 0.08, 0.0, 1.0);
        a = a * t * t * (3.0 - 2.0 * t);
    }
    gl_FragColor = vec4(vCol.rgb, a);
}
)";

// Only the alpha of the font texture is read, as glyph coverage; the colour comes wholly from the
// vertices.
constexpr std::string_view kGlyphFragment = R"(
uniform sampler2D uFont;
varying vec2 vUv;
varying vec4 vCol;
void main() {
    gl_FragColor = vec4(vCol.rgb, vCol.a * texture2D(uFont, vUv).a);
}
)";

// Multiplies texture by vertex colour, so white vertices show the image unchanged.
// Renderer::create pairs it with both the 2D vertex stage and the 3D one below.
constexpr std::string_view kTexturedFragment = R"(
uniform sampler2D uTex;
varying vec2 vUv;
varying vec4 vCol;
void main() {
    gl_FragColor = texture2D(uTex, vUv) * vCol;
}
)";

// The 3D counterpart of k2dVertex: it has the same attribute names and varyings, but positions
// have three components and go through a matrix instead of the pixel mapping.
constexpr std::string_view kColouredVertex = R"(
attribute vec3 aPos;
attribute vec2 aUv;
attribute vec4 aCol;
uniform mat4 uMvp;
varying vec2 vUv;
varying vec4 vCol;
void main() {
    vUv = aUv;
    vCol = aCol;
    gl_Position = uMvp * vec4(aPos, 1.0);
}
)";

// A name's position in its list becomes its attribute location, so code that sets vertex pointers
// must use the same order. In the static and skinned lists aPos, aNrm and aUv are 0, 1 and 2;
// location 3 is aUv2 in one and aIdx in the other.
constexpr const char* kStaticAttributes[] = {"aPos", "aNrm", "aUv", "aUv2"};
constexpr const char* kSkinnedAttributes[] = {"aPos", "aNrm", "aUv", "aIdx", "aW"};
// Also used by the particle program, whose aPos is a vec3; the list fixes locations, not component
// counts.
constexpr const char* k2dAttributes[] = {"aPos", "aUv", "aCol"};

// Joins the parts with nothing between them, so each header and body has to bring its own line
// breaks. The #version line in particular must end before the next part begins.
std::string concat(std::initializer_list<std::string_view> parts) {
    std::string s;
    for (auto p : parts) s += p;
    return s;
}

// GL answers -1 for a name that is not an active uniform, which includes one the shader declares
// but never uses. Location 0 is valid, hence the comparison with >= 0.
std::optional<std::int32_t> uniform(const Gl& gl, std::uint32_t program, const char* name) {
    const std::int32_t at = gl.GetUniformLocation(program, name);
    return at >= 0 ? std::optional(at) : std::nullopt;
}

// Serves both shaders and programs, since the two pairs of GL functions have the same signatures;
// the flag must match the kind of object passed.
std::string info_log(const Gl& gl, std::uint32_t object, bool program) {
    std::int32_t length = 0;
    (program ? gl.GetProgramiv : gl.GetShaderiv)(object, GL_INFO_LOG_LENGTH, &length);
    // At least one byte keeps the buffer valid when the driver reports no log, and the upper bound
    // of 65536 keeps an odd length from causing a huge allocation.
    std::string text(static_cast<std::size_t>(std::clamp(length, 1, 1 << 16)), '\0');
    std::int32_t written = 0;
    (program ? gl.GetProgramInfoLog : gl.GetShaderInfoLog)(object, static_cast<std::int32_t>(text.size()), &written,
                                                            text.data());
    // The written count leaves out the terminating zero, so this cuts off that byte and any unused
    // tail. The clamp keeps a wrong count from the driver inside the buffer.
    text.resize(static_cast<std::size_t>(std::clamp<std::int32_t>(written, 0, static_cast<std::int32_t>(text.size()))));
    return lib::utf8_lossy(text);
}

// Compiles one stage and attaches it to the program. A failed compile returns the driver's log as
// the error, and nothing is attached.
std::expected<void, std::string> compile_and_attach(const Gl& gl, std::uint32_t program, std::uint32_t kind,
                                                    const std::string& source) {
    const std::uint32_t shader = gl.CreateShader(kind);
    const char* text = source.c_str();
    // The length is passed explicitly, so GL does not look for a terminating zero.
    const auto length = static_cast<std::int32_t>(source.size());
    gl.ShaderSource(shader, 1, &text, &length);
    gl.CompileShader(shader);
    std::int32_t status = 0;
    gl.GetShaderiv(shader, GL_COMPILE_STATUS, &status);
    if (status != 1) return std::unexpected(info_log(gl, shader, false));
    gl.AttachShader(program, shader);
    return {};
}

// Steps shared by every program: compile both stages, bind the attributes by position, link.
std::expected<std::uint32_t, std::string> link_program(const Gl& gl, const std::string& vertex,
                                                       const std::string& fragment,
                                                       std::span<const char* const> attributes) {
    const std::uint32_t program = gl.CreateProgram();
    if (auto r = compile_and_attach(gl, program, GL_VERTEX_SHADER, vertex); !r) return std::unexpected(r.error());
    if (auto r = compile_and_attach(gl, program, GL_FRAGMENT_SHADER, fragment); !r)
        return std::unexpected(r.error());
    // Bindings take effect at the next link, so they must come before LinkProgram; set later, they
    // would leave the locations the linker chose.
    for (std::size_t i = 0; i < attributes.size(); ++i)
        gl.BindAttribLocation(program, static_cast<std::uint32_t>(i), attributes[i]);
    gl.LinkProgram(program);
    std::int32_t status = 0;
    gl.GetProgramiv(program, GL_LINK_STATUS, &status);
    // Mismatched varyings between two stages that each compile show up only here, so the link
    // needs its own status check and log.
    if (status != 1) return std::unexpected(info_log(gl, program, true));
    return program;
}

}  // namespace

// ---- GL function table ----

std::expected<Gl, std::string> Gl::load(GlLoader loader) {
    Gl gl;
    const char* missing = nullptr;
    want(loader, "glClearColor", gl.ClearColor, missing);
    want(loader, "glClear", gl.Clear, missing);
    want(loader, "glViewport", gl.Viewport, missing);
    want(loader, "glGetString", gl.GetString, missing);
    want(loader, "glGetIntegerv", gl.GetIntegerv, missing);
    want(loader, "glEnable", gl.Enable, missing);
    want(loader, "glDisable", gl.Disable, missing);
    want(loader, "glBlendFunc", gl.BlendFunc, missing);
    want(loader, "glDepthFunc", gl.DepthFunc, missing);
    want(loader, "glDepthMask", gl.DepthMask, missing);
    want(loader, "glCullFace", gl.CullFace, missing);
    want(loader, "glFrontFace", gl.FrontFace, missing);
    want(loader, "glScissor", gl.Scissor, missing);
    want(loader, "glPolygonOffset", gl.PolygonOffset, missing);
    want(loader, "glPixelStorei", gl.PixelStorei, missing);
    want(loader, "glReadPixels", gl.ReadPixels, missing);
    want(loader, "glFinish", gl.Finish, missing);
    want(loader, "glGenTextures", gl.GenTextures, missing);
    want(loader, "glDeleteTextures", gl.DeleteTextures, missing);
    want(loader, "glBindTexture", gl.BindTexture, missing);
    want(loader, "glTexImage2D", gl.TexImage2D, missing);
    want(loader, "glTexParameteri", gl.TexParameteri, missing);
    want(loader, "glActiveTexture", gl.ActiveTexture, missing);
    want(loader, "glGenBuffers", gl.GenBuffers, missing);
    want(loader, "glDeleteBuffers", gl.DeleteBuffers, missing);
    want(loader, "glBindBuffer", gl.BindBuffer, missing);
    want(loader, "glBufferData", gl.BufferData, missing);
    want(loader, "glCreateProgram", gl.CreateProgram, missing);
    want(loader, "glCreateShader", gl.CreateShader, missing);
    want(loader, "glShaderSource", gl.ShaderSource, missing);
    want(loader, "glCompileShader", gl.CompileShader, missing);
    want(loader, "glGetShaderiv", gl.GetShaderiv, missing);
    want(loader, "glGetShaderInfoLog", gl.GetShaderInfoLog, missing);
    want(loader, "glAttachShader", gl.AttachShader, missing);
    want(loader, "glBindAttribLocation", gl.BindAttribLocation, missing);
    want(loader, "glLinkProgram", gl.LinkProgram, missing);
    want(loader, "glGetProgramiv", gl.GetProgramiv, missing);
    want(loader, "glGetProgramInfoLog", gl.GetProgramInfoLog, missing);
    want(loader, "glUseProgram", gl.UseProgram, missing);
    want(loader, "glGetUniformLocation", gl.GetUniformLocation, missing);
    want(loader, "glUniform1i", gl.Uniform1i, missing);
    want(loader, "glUniform1f", gl.Uniform1f, missing);
    want(loader, "glUniform2f", gl.Uniform2f, missing);
    want(loader, "glUniform3f", gl.Uniform3f, missing);
    want(loader, "glUniform4fv", gl.Uniform4fv, missing);
    want(loader, "glUniformMatrix4fv", gl.UniformMatrix4fv, missing);
    want(loader, "glEnableVertexAttribArray", gl.EnableVertexAttribArray, missing);
    want(loader, "glDisableVertexAttribArray", gl.DisableVertexAttribArray, missing);
    want(loader, "glVertexAttribPointer", gl.VertexAttribPointer, missing);
    want(loader, "glDrawArrays", gl.DrawArrays, missing);
    want(loader, "glDrawElements", gl.DrawElements, missing);
    // This check must come before anything below, which already calls through the table. The error
    // names the first missing function in the order requested above.
    if (missing) return std::unexpected(std::string("funcao GL ausente: ") + missing);

    const std::string version = gl_string(gl, GL_VERSION);
    // ES contexts are required to begin their version string this way, while desktop ones begin
    // with the number.
    gl.es = version.starts_with("OpenGL ES");
    // A loader may hand out an address for any name; only what the context offers counts.
    const std::string extensions = gl_string(gl, GL_EXTENSIONS);
    // The function is core in ES 2 and desktop GL 3; older desktop contexts offer it through an
    // extension, and the EXT one adds a suffix to the name. A "2.1" context that lists only
    // GL_EXT_framebuffer_object therefore loads glGenerateMipmapEXT. With neither extension the
    // pointer stays null.
    const char* mipmap = nullptr;
    if (gl.es || desktop_major(version) >= 3 || has_extension(extensions, "GL_ARB_framebuffer_object"))
        mipmap = "glGenerateMipmap";
    else if (has_extension(extensions, "GL_EXT_framebuffer_object"))
        mipmap = "glGenerateMipmapEXT";
    if (mipmap) gl.GenerateMipmap = reinterpret_cast<void (*)(std::uint32_t)>(loader(mipmap));
    // Desktop GL can do without it because create_texture falls back to the GL_GENERATE_MIPMAP
    // parameter, which ES 2 does not have.
    if (gl.es && !gl.GenerateMipmap) return std::unexpected(std::string("funcao GL ausente: glGenerateMipmap"));
    return gl;
}

// ---- Shader programs ----

std::string_view shader_header(bool es, Estagio estagio) {
    // The version directive has to come first in the source, so this header goes before every
    // body. The bodies keep to attribute, varying and texture2D, which both GLSL 1.20 and ES 1.00
    // accept. ES fragment shaders have no default float precision, so one must be declared.
    if (!es) return "#version 120\n";
    return estagio == Estagio::Vertice ? "#version 100\nprecision highp float;\n"
                                       : "#version 100\nprecision mediump float;\n";
}

// Adds the header to both bodies, links them, fixes the texture units and records the uniforms
// shared by scene shaders. A uniform the program lacks is left empty in the result. The new
// program stays current on return.
std::expected<SceneProgram, std::string> compile_scene_program(const Gl& gl, bool es, std::string_view vertex_body,
                                                               std::string_view fragment_body,
                                                               std::span<const char* const> attributes) {
    auto program = link_program(gl, concat({shader_header(es, Estagio::Vertice), vertex_body}),
                                concat({shader_header(es, Estagio::Fragmento), fragment_body}), attributes);
    if (!program) return std::unexpected(program.error());
    // Uniform1i writes to the current program, so the program must be in use before its samplers
    // are set.
    gl.UseProgram(*program);
    // uLux and uMask can share unit 1 because no program here declares both. The units are stored
    // in the program, so drawing code only has to bind textures to 0 and 1.
    for (auto [name, unit] : {std::pair{"uTex", 0}, {"uLux", 1}, {"uMask", 1}})
        if (auto at = uniform(gl, *program, name)) gl.Uniform1i(*at, unit);
    SceneProgram p;
    p.program = *program;
    p.mvp = uniform(gl, *program, "uMvp");
    p.color = uniform(gl, *program, "uColor");
    p.alpha_test = uniform(gl, *program, "uAtest");
    return p;
}

// ---- The renderer ----

std::expected<Renderer, std::string> Renderer::create(Gl gl) {
    // Shared by all calls and increased before use, so the first renderer gets 1 and later ones
    // get different numbers, even when created on several threads.
    static std::atomic<std::uint64_t> proximo_serial{0};
    Renderer r(gl);
    r.serial = ++proximo_serial;
    const bool es = gl.es;
    // One vertex source serves the lightmapped, vertex-lit and unlit programs, so all three take
    // the same vertex layout.
    const std::string static_vertex = concat({kLight, kStaticVertex});
    const std::string graded = std::string(kGrade);
    // Compiles a program into the given slot and writes the slot only on success. Each caller
    // below returns at once on an error, so a renderer is handed out only when every program has
    // linked.
    auto scene_program = [&](std::string_view vertex, const std::string& fragment,
                             std::span<const char* const> attributes, SceneProgram& out) -> std::expected<void, std::string> {
        auto p = compile_scene_program(gl, es, vertex, fragment, attributes);
        if (!p) return std::unexpected(p.error());
        out = *p;
        return {};
    };
    if (auto e = scene_program(static_vertex, graded + std::string(kLightmappedFragment), kStaticAttributes,
                               r.lightmapped);
        !e)
        return std::unexpected(e.error());
    if (auto e = scene_program(static_vertex, graded + std::string(kVertexLitFragment), kStaticAttributes,
                               r.vertex_lit);
        !e)
        return std::unexpected(e.error());
    if (auto e = scene_program(static_vertex, std::string(kUnlitFragment), kStaticAttributes, r.unlit); !e)
        return std::unexpected(e.error());

    // White is neutral in a product: a shader that multiplies by its texture passes the other
    // factor through unchanged when this one is bound.
    static constexpr std::uint8_t kWhite[] = {255, 255, 255, 255};
    r.white_texture = r.create_texture(1, 1, kWhite);

    // Both stages of the shape program take the fragment header: on ES its one uniform
    // then has the same precision everywhere.
    const std::string_view shape_header = shader_header(es, Estagio::Fragmento);
    // Linked directly instead of through compile_scene_program, as it has no sampler to assign and
    // none of the scene uniforms to record.
    auto shape = link_program(gl, concat({shape_header, k2dVertex}), concat({shape_header, kShapeFragment}),
                              k2dAttributes);
    if (!shape) return std::unexpected(shape.error());
    r.shape_program = *shape;

    // This only reserves a buffer name; there is no storage until data is uploaded to it.
    gl.GenBuffers(1, &r.stream_buffer);

    if (auto e = scene_program(concat({kLight, kSkinnedVertex}), graded + std::string(kSkinnedFragment),
                               kSkinnedAttributes, r.skinned);
        !e)
        return std::unexpected(e.error());
    // The location of an array uniform is that of its first element, so one Uniform4fv call from
    // here can fill all 96 vectors, three for each of 32 bones.
    r.bones_uniform = uniform(gl, r.skinned.program, "uB");
    r.choose_uniform = uniform(gl, r.skinned.program, "uCh");

    // A scratch result used twice. Only the program number is kept, because the 2D shaders have no
    // uMvp, uColor or uAtest to remember.
    SceneProgram p2d;
    if (auto e = scene_program(k2dVertex, std::string(kGlyphFragment), k2dAttributes, p2d); !e)
        return std::unexpected(e.error());
    r.glyph_program = p2d.program;
    if (auto e = scene_program(k2dVertex, std::string(kTexturedFragment), k2dAttributes, p2d); !e)
        return std::unexpected(e.error());
    r.textured_program = p2d.program;
    if (auto e = scene_program(kColouredVertex, std::string(kTexturedFragment), k2dAttributes, r.particle); !e)
        return std::unexpected(e.error());

    r.shape_ui_ = {uniform(gl, r.shape_program, "uScr"), std::nullopt};
    // uFont is not among the samplers compile_scene_program assigns, so its location is kept here.
    // Until it is set it has the value 0 that linking gives every uniform, which means unit 0. The
    // textured program needs no such entry, as its uTex was already assigned.
    r.glyph_ui_ = {uniform(gl, r.glyph_program, "uScr"), uniform(gl, r.glyph_program, "uFont")};
    r.textured_ui_ = {uniform(gl, r.textured_program, "uScr"), std::nullopt};
    return r;
}

std::string Renderer::gpu() const { return gl_string(gl, GL_RENDERER); }
std::string Renderer::version() const { return gl_string(gl, GL_VERSION); }

// Clearing the lowest set bit leaves zero only when there was just one: 64 & 63 is 0, while 96 &
// 95 is 64. Zero would pass that test too, so it is excluded first.
bool power_of_two(std::uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

// Uploads an RGBA image and returns the GL texture name. Unusable input gives a white 1x1 texture
// instead of an error. The new texture stays bound on the active unit, which register_ui_texture
// relies on.
std::uint32_t Renderer::create_texture(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgba) {
    static constexpr std::uint8_t kWhite[] = {255, 255, 255, 255};
    // Computed in 64 bits because the largest accepted image, 65536 by 65536, needs 2^34 bytes,
    // which would wrap to 0 in 32 bits and let a short buffer pass.
    const std::uint64_t need = std::uint64_t{width} * height * 4;
    if (width == 0 || height == 0 || rgba.size() < need || width > (1u << 16) || height > (1u << 16)) {
        width = height = 1;
        rgba = kWhite;
    }
    std::uint32_t tex = 0;
    gl.GenTextures(1, &tex);
    gl.BindTexture(GL_TEXTURE_2D, tex);
    // ES 2 without extensions allows mipmaps and repeat wrapping only when both sides are powers
    // of two; other textures would count as incomplete and sample as black. So 256x128 gets
    // mipmaps and repeats, while 300x200 is filtered linearly and clamped.
    const bool pot = power_of_two(width) && power_of_two(height);
    // Without glGenerateMipmap (GL 2.1 lacking the extension) the levels follow the upload.
    if (pot && !gl.GenerateMipmap) gl.TexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, GL_TRUE);
    // ES 2 wants the internal format to equal the pixel format, hence GL_RGBA twice. Rows are four
    // bytes per pixel, so they fit GL's default unpack alignment of 4 without padding.
    gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, static_cast<std::int32_t>(width), static_cast<std::int32_t>(height), 0,
                  GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    if (pot) {
        // The levels are built from level 0, so this has to follow the upload.
        if (gl.GenerateMipmap) gl.GenerateMipmap(GL_TEXTURE_2D);
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    } else {
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    return tex;
}

// Returns an index into ui_textures, not a GL name, and release_ui_texture expects that same
// index.
std::uint32_t Renderer::register_ui_texture(std::uint32_t width, std::uint32_t height,
                                            std::span<const std::uint8_t> rgba) {
    const std::uint32_t tex = create_texture(width, height, rgba);
    // These calls act on the texture create_texture left bound. They override its settings for
    // power-of-two images: no mipmap level is sampled, and clamping keeps filtering at one edge
    // from mixing in the opposite edge.
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    ui_textures.push_back(tex);
    return static_cast<std::uint32_t>(ui_textures.size() - 1);
}

void Renderer::release_ui_texture(std::uint32_t handle) {
    // An unknown handle or one already released does nothing, so releasing twice is harmless.
    if (handle >= ui_textures.size() || ui_textures[handle] == 0) return;
    gl.DeleteTextures(1, &ui_textures[handle]);
    // The slot is zeroed, not erased, so the handles after it keep their meaning. Registration
    // always appends, so a released handle is not given out again.
    ui_textures[handle] = 0;
}

// Copies the lower-left width by height pixels of the current read framebuffer and returns them
// with the top row first.
imagem::RgbaImage Renderer::read_pixels(std::uint32_t width, std::uint32_t height) const {
    imagem::RgbaImage img;
    img.width = width;
    img.height = height;
    img.pixels.resize(std::size_t{width} * height * 4);
    // With a zero side there is nothing to read, and height - 1 in the flip below would wrap
    // around.
    if (img.pixels.empty()) return img;
    // Rows of width * 4 bytes are already multiples of 4, so GL writes them with no padding and
    // the buffer size above is exact.
    gl.PixelStorei(GL_PACK_ALIGNMENT, 4);
    gl.ReadPixels(0, 0, static_cast<std::int32_t>(width), static_cast<std::int32_t>(height), GL_RGBA,
                  GL_UNSIGNED_BYTE, img.pixels.data());
    // GL's first row is the bottom one.
    const std::size_t row = std::size_t{width} * 4;
    // Swaps rows from both ends towards the middle: with height 3, rows 0 and 2 change places and
    // row 1 stays; with height 1 the loop does not run.
    for (std::size_t top = 0, bottom = height - 1; top < bottom; ++top, --bottom)
        std::swap_ranges(img.pixels.begin() + static_cast<std::ptrdiff_t>(top * row),
                         img.pixels.begin() + static_cast<std::ptrdiff_t>((top + 1) * row),
                         img.pixels.begin() + static_cast<std::ptrdiff_t>(bottom * row));
    return img;
}

// Blocks until the GL commands issued so far have completed.
void Renderer::finish() const { gl.Finish(); }

// ---- Display scale ----

float dpr_from(const std::optional<std::string>& kv_dpr, float window_scale) {
    // The window's scale stands unless the text turns out to be a complete number; either way the
    // result goes through the same limits at the end.
    float scale = window_scale;
    if (kv_dpr) {
        std::string_view text = *kv_dpr;
        // from_chars does not accept a leading plus sign, so it is removed first and "+1.5" reads
        // as 1.5.
        if (text.starts_with('+')) text.remove_prefix(1);
        const char* end = text.data() + text.size();
        float v = 0;
        auto [p, ec] = std::from_chars(text.data(), end, v);
        // Out of range reads as the number's own limit: zero for a tiny one, else the
        // infinity of its sign; the clamp below bounds both.
        if (ec == std::errc::result_out_of_range && p == end) {
            // from_chars leaves v untouched when out of range, so the exponent's sign tells the
            // two cases apart: "1e-60" becomes 0 and ends at kMinDpr, while "1e60" becomes
            // infinity and ends at kMaxDpr.
            const bool tiny = text.find("e-") != std::string_view::npos || text.find("E-") != std::string_view::npos;
            const float inf = std::numeric_limits<float>::infinity();
            v = tiny ? 0.0f : text.starts_with('-') ? -inf : inf;
            // Clearing the error lets the check below accept the value just substituted.
            ec = std::errc();
        }
        // The number must reach the end of the text: "1.5x" stops at the x and is ignored.
        // from_chars also reads "nan", which is turned down here so the window's scale remains.
        if (!text.empty() && ec == std::errc() && p == end && !std::isnan(v)) scale = v;
    }
    // A zero, negative or endless scale would break every 2D layout.
    if (std::isnan(scale)) scale = 1.0f;
    // The NaN test has to come first: comparisons with NaN are false, so clamp would hand it back
    // unchanged.
    return std::clamp(scale, kMinDpr, kMaxDpr);
}

// The variable is looked up on each call and takes precedence over the window; nothing is cached
// here.
float device_pixel_ratio(const plat::Janela& janela) { return dpr_from(lib::env::get("KV_DPR"), janela.escala()); }

// Keeps the value as given; the limits are applied in dpr_from, not here.
void set_display_scale(float s) { g_display_scale = s; }
float display_scale() { return g_display_scale; }

}  // namespace gfx
