// The template menu GUI of the online lobby: the screen manager with its seven screens, the
// context every screen call receives (its traffic with the lobby: an outgoing message queue
// and an outbox of command codes, both drained by the App every frame), the per-frame
// `UiFrame` a screen fills, the popup, the resources (layouts, skins, atlases, images, the
// status document) fetched on one bounded loader pool, and the per-frame drawing of it all
// into the overlay's painter and a `QuadBatch`. Main thread only, but for the loader pool's
// workers, which share nothing with the manager but a channel.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "formatos/imagem.hpp"
#include "grafico/gfx.hpp"
#include "grafico/pintor.hpp"
#include "nucleo/lib.hpp"
#include "telas/gui.hpp"
#include "telas/shop_catalog.hpp"

namespace telas {

using gui::QuadBatch;
using gui::TextureStore;
using gui::UiOverrides;
using gui::WidgetRect;

// Command codes of the outbox.
enum class Outbox : std::uint8_t { Opcoes = 0, Menu = 1, Treino = 2, Criar = 3 };
// The command id of an outbox code: "opcoes", "menu", "treino", "criar".
std::string_view outbox_command(Outbox code);

// ---- Screens ------------------------------------------------------------------------------

using ScreenId = std::uint8_t;
inline constexpr ScreenId kHomeScreen = 0;     // "home"
inline constexpr ScreenId kHubScreen = 1;      // "hub"
inline constexpr ScreenId kServersScreen = 2;  // "servidores"
inline constexpr ScreenId kChannelsScreen = 3; // "canais"
inline constexpr ScreenId kRoomsScreen = 4;    // "salas", the root
inline constexpr ScreenId kInventoryScreen = 5;
inline constexpr ScreenId kShopScreen = 6;
inline constexpr ScreenId kNoScreen = 7;
inline constexpr std::size_t kScreens = 7;

// "home" 0, "hub" 1, "servidores" 2, "canais" 3, "salas"/"lista_salas" 4, "inventario"/"inv" 5,
// "loja"/"shop" 6, compared exactly; anything else 7.
ScreenId screen_id_by_name(std::string_view name);

// ---- One frame of the GUI -------------------------------------------------------------------

// Extra items a screen draws over its layouts; rectangles in the reference space.
struct ItemImage {
    std::string texture;                     // "skin/" + name, or an atlas name
    std::array<float, 4> uv{0, 0, 1, 1};     // left, top, right, bottom
    float x = 0, y = 0, w = 0, h = 0;
};
struct ItemClick {
    std::string id;                          // the action is "t:" + id
    float x = 0, y = 0, w = 0, h = 0;
};
struct ItemWindow {
    std::string title;
    float x = 0, y = 0, w = 0, h = 0;
};
struct ItemFrame {
    float x = 0, y = 0, w = 0, h = 0;
};
struct ItemButton {
    std::string id, label;
    float x = 0, y = 0, w = 0, h = 0;
    std::uint8_t style = 0;                  // 0 "skin/btn" "c", 1 "skin/wide_b" "c", 2 "skin/btn" "r"
};
struct ItemText {
    std::string text, style;
    float x = 0, y = 0, w = 0, h = 0;
};
struct ItemFill {
    float x = 0, y = 0, w = 0, h = 0;
    std::array<float, 4> colour{};
};
using UiItem = std::variant<ItemImage, ItemClick, ItemWindow, ItemFrame, ItemButton, ItemText, ItemFill>;

// What one screen draw produces.
struct UiFrame {
    UiOverrides overrides;
    std::vector<std::string> layouts;        // drawing order
    std::vector<UiItem> items;               // drawn after the layouts, in order
    std::uint8_t menu_bar_mode = 0;          // 0 full, 2 none, anything else without sections
    bool background = true;

    void add_button(std::string_view action, std::string_view label, float x, float y, float w, float h,
                    std::uint8_t style);
    void add_text(std::string_view text, std::string_view style, float x, float y, float w, float h);
    void set_text(std::string_view widget, std::string_view text, std::string_view style);
    void set_text_owned(std::string_view widget, std::string text, std::string_view style);
    void set_flag(std::string_view widget, std::uint8_t value);
    void set_value(std::string_view widget, std::int32_t value);
    void set_image(std::string_view widget, std::string_view path);
    void add_fill(float x, float y, float w, float h, const std::array<float, 4>& colour);
    void add_click(std::string_view action, float x, float y, float w, float h);
};

// Draws one item at the scales (sx, sy) of the reference space; buttons and click regions
// record their boxes with "t:" + id.
void draw_item(const UiItem& item, const TextureStore& store, pintor::UiPainter& painter, QuadBatch& batch,
               float sx, float sy);
// A skin button in window pixels: "skin/wide_b" when wide, else "skin/btn_p" when pressed,
// else "skin/btn"; its label, and a box with `action` as given.
void draw_skin_button(const TextureStore& store, float unit, QuadBatch& batch, pintor::UiPainter& painter,
                      std::string_view action, std::string_view label, float x, float y, float w, float h,
                      bool wide, bool pressed);

// A modal dialog: one window of the layout "ready_popup" with its own overrides.
struct Popup {
    std::string window;                      // the overrides name it as their root widget
    UiOverrides overrides;
    std::string tag;                         // names the answer; empty: no answer
    std::string confirm, cancel;             // widget names
};

// ---- What every screen call receives ---------------------------------------------------------

struct ScreenContext {
    shop_catalog::GoodsCatalogue catalogue;  // empty until the catalogue loader delivers it
    std::string nickname;
    lib::Json account;                       // null until a message carries an "acct" object
    lib::Json status;                        // "/home.json", null until loaded
    std::vector<lib::Json> outgoing;         // messages for the lobby server, in order
    std::vector<Outbox> outbox;              // commands for the App, in order
    std::vector<ScreenId> navigation;
    bool back = false;
    std::vector<std::string> image_requests;
    std::optional<Popup> popup;
    std::optional<std::pair<std::string, lib::Instante>> toast;   // drawn for 2.4 s
    std::int64_t now = 0;                    // Unix seconds, written by each draw
    std::uint64_t region = 0, channel = 0;
    std::uint64_t request_counter = 0;

    // Stamps "req" with the counter after adding 1, queues the message, returns the number.
    std::uint64_t send_request(lib::Json message);
    // The account's "cash" / "gold" when a whole number fitting 64 signed bits, else 0.
    std::int64_t cash_balance() const;
    std::int64_t gold_balance() const;
    void show_toast(std::string_view text);
    // The "lbJoinWin" dialog with its caption, message and buttons; replaces an open one
    // without answering it.
    void open_popup(std::string_view message, std::string_view caption, bool two_buttons, std::string_view tag);
};

class Screen {
public:
    virtual ~Screen() = default;
    virtual void draw(ScreenContext& ctx, UiFrame& frame) = 0;
    virtual void on_action(ScreenContext& ctx, std::string_view id) = 0;
    virtual void on_server_message(ScreenContext& /*ctx*/, const lib::Json& /*message*/) {}
    virtual void on_enter(ScreenContext& /*ctx*/) {}
    // False for a screen that is not built yet and draws nothing.
    virtual bool built() const { return true; }
};

// ---- Lobby display tables --------------------------------------------------------------------

// The rooms of the region at `region` (0 "am", 1 "asia", 2 "cf"; past the end: the last);
// a room whose "reg" is absent or no string counts as "am". Copies, in order.
std::vector<lib::Json> filter_rooms_by_region(const std::vector<lib::Json>& rooms, std::uint64_t region);
// The mode's or map's display name; an unknown code comes back unchanged.
std::string mode_display_name(std::string_view mode);
std::string map_display_name(std::string_view map);
// Whether the map is one of the running event's maps.
bool is_event_map(std::string_view map);
// A cell's text of a JSON value: the one reader shared with the native room pages.
using lib::json_cell_text;
// An integer only when a whole JSON number that fits 64 signed bits.
std::optional<std::int64_t> json_integer(const lib::Json* value);

// ---- Resources ------------------------------------------------------------------------------

// A failed fetch is retried after this delay, doubled per failure up to the cap.
inline constexpr double kRetryFirstSeconds = 5, kRetryMaxSeconds = 60;
// Seconds before the next try after `failures` failures in a row (1: the first delay).
double retry_delay(unsigned failures);
inline constexpr std::size_t kLoaderThreads = 6;
inline constexpr double kStatusRefreshSeconds = 15;

// Fetches one path; `text` goes past the file cache. Tests may replace it.
using Fetcher = std::function<std::expected<std::vector<std::uint8_t>, std::string>(const std::string& path, bool text)>;

// Bounds on what one fetched resource may make the client hold: bytes of a body, and the
// side of a decoded image (larger ones are no GUI picture and may exceed a GL texture).
inline constexpr std::size_t kCorpoMax = 32u << 20;
inline constexpr std::uint32_t kImagemLadoMax = 4096;
// Images by path come from the lobby's data (rank marks, item ids): a bound on how many
// distinct ones, and how long a path, the GUI ever asks for.
inline constexpr std::size_t kImagensMax = 2048;
inline constexpr std::size_t kCaminhoMax = 512;

// One fetch's outcome, handed from a loader worker to the main thread. Images (every path
// but layouts and the status document) arrive decoded, so that the main thread only uploads.
struct LoaderResult {
    std::string path;
    std::expected<std::vector<std::uint8_t>, std::string> body;
    std::optional<imagem::RgbaImage> image;
};

// Whether a path's content is a picture the worker decodes.
bool caminho_de_imagem(std::string_view path);
// The worker's part of one fetch: the bytes, and for a picture its decoding (bounded), every
// failure (a throwing fetcher too) as the error of the result.
LoaderResult carregar_recurso(const Fetcher& fetch, std::string path, bool text);

// The content client's fetch from `cache_dir`: one client shared by the pool's workers
// (it lends each request an agent of its own), bodies bounded by `kCorpoMax`.
Fetcher content_fetcher(std::filesystem::path cache_dir);
// That fetch, and the same client's plain fetch past a fresh cache file: a catalogue file
// that came whole but would not read is fetched once more.
struct ContentFetchers {
    Fetcher fetch;
    shop_catalog::Busca refetch;
};
ContentFetchers content_fetchers(std::filesystem::path cache_dir);

// The request queue: each path queued once (the status document excepted), fetched on one
// pool of `kLoaderThreads` workers, at most that many in flight; a failed fetch is logged
// once and queued again after its delay.
class ResourceQueue {
public:
    explicit ResourceQueue(Fetcher fetch);
    ~ResourceQueue();
    ResourceQueue(ResourceQueue&&) noexcept;
    ResourceQueue& operator=(ResourceQueue&&) noexcept;

    // Queues the path unless it was ever queued.
    void push_unique(std::string_view path);
    // Queues a fetch past the file cache, even when queued before.
    void push_text(std::string_view path);
    // Starts waiting fetches and hands over the results that have arrived, in arrival
    // order. Never blocks.
    std::vector<LoaderResult> pump();
    // A fetch that failed (or whose content was no use): logged once per path; a path
    // queued by `push_unique` is queued again after `kRetryFirstSeconds`, doubling per
    // failure up to `kRetryMaxSeconds`. Text fetches are asked again by their caller.
    void falhou(std::string_view path, std::string_view reason);
    // `push_unique` queues the path again (its content was lost).
    void forget(std::string_view path);
    bool queued(std::string_view path) const;
    std::size_t in_flight() const;
    std::size_t waiting() const;
    // Failed paths waiting for their retry time.
    std::size_t aguardando_nova_tentativa() const;

private:
    struct Estado;
    std::unique_ptr<Estado> e_;
};

// ---- The manager ------------------------------------------------------------------------------

class ScreenManager {
public:
    // The seven screens registered as stand-ins that draw nothing (`registro::register_screens`
    // puts the built ones in), root screen 4, and the goods catalogue's loader started with the
    // same fetch (and `refetch` for a document that came but does not read).
    static ScreenManager create(std::filesystem::path cache_dir);
    static ScreenManager create(Fetcher fetch, shop_catalog::Busca refetch = {});

    // ---- From the App ----
    // Root screen 4, history [4], popup closed, the outgoing queue emptied (a new session
    // must not send the last one's messages), `just_reset` set.
    void reset();
    // One GUI id without its "t:" prefix.
    void on_action(std::string_view id);
    // One lobby message for the screens.
    void on_server_message(const lib::Json& message);
    // Scrolls the region under (x, y) by `steps` (-1 up, +1 down).
    void scroll_at(float x, float y, int steps);
    // Per-finger vertical drag scrolling: 40 pixels a step.
    void on_touch_drag(std::uint64_t id, float x, float y);
    // The rectangle of a widget of a loaded layout; none when the layout is not loaded or has
    // no such widget.
    std::optional<WidgetRect> widget_rect(std::string_view layout, std::string_view widget) const;

    // ---- Resources (main thread; the fetches run on the pool) ----
    bool has_layout(std::string_view name);
    bool ensure_texture(std::string_view name, bool skin);
    // Asks for an image by path once; paths beyond `kCaminhoMax` bytes or beyond
    // `kImagensMax` distinct ones are ignored (logged once).
    void ensure_image(std::string_view path);
    void request_layout(std::string_view name);
    // Takes the goods catalogue once it has arrived; turns arrived results into templates,
    // textures and the status document; starts waiting fetches. Never blocks.
    void pump_resources(gfx::Renderer& renderer);
    // The catalogue's hand-over alone (the first step of `pump_resources`): taken once, the
    // loader's channel then dropped; the catalogue is built once per run, an empty one when
    // the goods could not be read. The preview's actions that waited for it run then.
    void take_catalogue();
    // A new renderer holds none of the old one's textures: every skin, atlas, image and the
    // white texture is asked again (from the file cache) and uploaded into the next one.
    void forget_textures();
    // The status refresh of each frame: on the home, server-list and channel-list screens,
    // queues "/home.json" past the file cache when it was never asked or
    // `kStatusRefreshSeconds` have passed since it last was (on any screen).
    void pedir_status_se_devido();

    // ---- Drawing (in the overlay's frame) ----
    // The whole GUI into the painter and `batch`; "Carregando..." while what the frame
    // needs is loading.
    void draw(pintor::UiPainter& painter, float width, float height);
    // One layout by itself over the game (the options window), clicks "op:" + name.
    void draw_popup_layout(pintor::UiPainter& painter, float width, float height, std::string_view layout,
                           UiFrame frame);

    // Whether the GUI takes the online lobby: always once the room list screen can draw
    // (`drawable`); before that only while a built screen other than the room list is current
    // (the shop, reached from the plain room list, hands the lobby back when left).
    bool takes_lobby() const;

    // ---- Screen preview ----
    // Opens the named screen ("home", "salas:lbSlot1,@aviso", ...) with demo data, forces the
    // GUI visible and replays the arguments; false (nothing changed) for no screen's name.
    bool open_preview(std::string_view command);

    // ---- Navigation ----
    void switch_to(ScreenId id);
    void apply_navigation();
    void forward_popup_control(std::string_view id);

    ScreenContext context;
    std::array<std::unique_ptr<Screen>, kScreens> screens;
    ScreenId current = kRoomsScreen;
    std::vector<ScreenId> history{kRoomsScreen};
    bool drawer_open = false;
    bool just_reset = false;
    bool forced_visible = false;             // the screen preview shows the GUI anywhere
    bool waiting = false;                    // the last draw showed only "Carregando..."
    // The screens can take the online lobby from the plain room list: not until the room
    // list screen exists.
    bool drawable = false;
    struct Drag {
        float x = 0, y = 0, remainder = 0;
    };
    std::map<std::uint64_t, Drag> touch_drags;
    std::optional<lib::Instante> status_refreshed_at;
    // The catalogue loader's channel, dropped once the catalogue has arrived.
    std::optional<lib::Canal<shop_catalog::GoodsCatalogue>> catalogue_receiver;
    // Whether the catalogue arrived (an empty one counts).
    bool catalogue_arrived = false;
    // Preview actions waiting for the catalogue, in order (see `open_preview`).
    std::vector<std::string> preview_waiting;

    TextureStore store;
    gui::Mapa<gui::GuiTemplate> layouts_loaded;
    ResourceQueue resources;
    QuadBatch batch;                         // the last draw's quads, for the overlay

private:
    explicit ScreenManager(Fetcher fetch) : resources(std::move(fetch)) {}
    // Runs preview arguments in order; from the first that a screen reading the catalogue
    // would get before the catalogue has arrived, they wait in `preview_waiting`.
    void run_preview_args(std::vector<std::string> args);
    bool imagens_recusadas_ = false;
    std::string chave_textura_;   // "skin/<name>", kept to spare a string a lookup
};

}  // namespace telas
