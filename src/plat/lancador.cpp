// The launcher module ("tarvix_lancador.so"): the launcher's window layer over GTK and
// WebKitGTK, reached by the program only through the table of lancador_modulo.hpp.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <deque>
#include <mutex>

#include <fmt/format.h>

#include "plat/lancador_modulo.hpp"

namespace plat::lancador {
namespace {

// The loop's queue: GTK signals and other threads push, one idle source drains in order.
struct Fila : Proxy::Fila, std::enable_shared_from_this<Fila> {
    // Posting never runs the handler: it only queues the event, so this can be called from any
    // thread. False means the loop has ended and the event was dropped.
    bool postar(Usuario e) override;
    // Guards every field below. The stored function is set and cleared under it but called without
    // it.
    std::mutex m;
    std::deque<Evento> eventos;
    bool agendada = false;                        // an idle source is pending
    bool viva = true;                             // false once the loop has ended
    std::function<void(const Evento&)> entregar;  // main thread only, while the loop runs
};

// The idle source that delivers queued events. Holds its own reference to the queue.
gboolean despachar(gpointer p) {
    // This is the heap-allocated shared_ptr made in agendar. GLib deletes it after this function
    // returns G_SOURCE_REMOVE, so the reference holds for the whole drain.
    auto& f = **static_cast<std::shared_ptr<Fila>*>(p);
    for (;;) {
        Evento e;
        {
            std::lock_guard g(f.m);
            // The flag is cleared under the same lock as the emptiness test, so a concurrent push
            // is either seen by this drain or schedules a new source; no event is left stranded.
            // With no receiver set yet, events stay queued and executar schedules them again.
            if (f.eventos.empty() || !f.entregar || !f.viva) {
                f.agendada = false;
                return G_SOURCE_REMOVE;
            }
            e = std::move(f.eventos.front());
            f.eventos.pop_front();
        }
        // Called with the mutex released, because the handler may post events or trigger signals
        // that push them, and the mutex is not recursive. Events added that way are delivered by
        // this same drain, in order.
        f.entregar(e);
    }
}

// Keeps at most one idle source pending per queue, however many events are pushed before it runs.
void agendar(Fila& f) {
    // Caller holds f.m.
    if (f.agendada) return;
    f.agendada = true;
    // The source owns a reference, so the queue outlives the window if the source is still pending
    // when the window goes. The destroy callback frees that reference once the source is removed.
    g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, despachar, new std::shared_ptr<Fila>(f.shared_from_this()),
                    [](gpointer p) { delete static_cast<std::shared_ptr<Fila>*>(p); });
}

// The single way into the queue, for signals and proxies alike. Testing viva and pushing under one
// lock means nothing enters after the loop has closed the queue.
bool empurrar(Fila& f, Evento e) {
    std::lock_guard g(f.m);
    if (!f.viva) return false;
    f.eventos.push_back(std::move(e));
    agendar(f);
    return true;
}

bool Fila::postar(Usuario e) { return empurrar(*this, std::move(e)); }

// ---- Window ---------------------------------------------------------------------------

struct Impl {
    GtkWidget* janela = nullptr;
    WebKitWebView* web = nullptr;
    // Shared because pending idle sources can outlive this structure.
    std::shared_ptr<Fila> fila = std::make_shared<Fila>();
    // Filled by criar_web before any web signal is connected; the web callbacks read their
    // functions from here.
    OpcoesWeb op;
    bool tela_cheia = false;  // the setting asked for, corrected by the window manager's reports
    bool minimizada = false;
    // Non-null only while executar runs.
    GMainLoop* laco = nullptr;
    // Keeps the first exit request; its code becomes the result of executar.
    Controle fim;

    // Queues a change notice instead of calling the handler inside the signal, so a handler that
    // moves or resizes the window is not re-entered. FALSE lets GTK carry on with its own
    // handling.
    static gboolean ao_configurar(GtkWidget*, GdkEvent*, gpointer p) {
        empurrar(*static_cast<Impl*>(p)->fila, Mudou{});
        return FALSE;
    }
    static gboolean ao_fechar(GtkWidget*, GdkEvent*, gpointer p) {
        empurrar(*static_cast<Impl*>(p)->fila, Fechar{});
        return TRUE;  // the handler decides; the window is never destroyed under it
    }
    static gboolean ao_estado(GtkWidget*, GdkEventWindowState* e, gpointer p) {
        auto* i = static_cast<Impl*>(p);
        // Updated only when this bit changed. After set_tela_cheia(true), a focus report may
        // arrive before the window manager has switched; it still lacks the fullscreen bit, and
        // without the mask test it would reset the field to false.
        if (e->changed_mask & GDK_WINDOW_STATE_FULLSCREEN)
            i->tela_cheia = (e->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
        // No mask test is needed here: nothing else writes this field, and new_window_state
        // carries the full state.
        i->minimizada = (e->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
        return FALSE;
    }

    // ---- web view callbacks ----
    static void ao_mensagem(WebKitUserContentManager*, WebKitJavascriptResult* r, gpointer p) {
        // Runs on the main thread, directly from WebKit rather than through the queue. Messages
        // that are not strings are ignored, and the value still belongs to the result, so it is
        // not released here.
        auto* i = static_cast<Impl*>(p);
        JSCValue* v = webkit_javascript_result_get_js_value(r);
        if (!v || !jsc_value_is_string(v) || !i->op.mensagem) return;
        // This returns a newly allocated copy, which must be released with g_free.
        char* s = jsc_value_to_string(v);
        std::string texto = s ? s : "";
        g_free(s);
        i->op.mensagem(std::move(texto));
    }
    // TRUE tells WebKit the decision was taken here; FALSE leaves it to the default handling, as
    // happens for response decisions.
    static gboolean ao_decidir(WebKitWebView*, WebKitPolicyDecision* d, WebKitPolicyDecisionType tipo, gpointer p) {
        auto* i = static_cast<Impl*>(p);
        if (tipo != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
            tipo != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
            return FALSE;
        auto* acao = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(d));
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(acao));
        const std::string url = uri ? uri : "";
        // A request for a new window never opens one: its address goes to the callback, if set,
        // and the request is dropped.
        if (tipo == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
            if (i->op.janela_nova) i->op.janela_nova(url);
            webkit_policy_decision_ignore(d);
            return TRUE;
        }
        // Without a callback every navigation is allowed; with one, its answer decides.
        if (!i->op.navegacao || i->op.navegacao(url))
            webkit_policy_decision_use(d);
        else
            webkit_policy_decision_ignore(d);
        return TRUE;
    }
    // Returning no widget makes WebKit abandon the creation of a second view.
    static GtkWidget* ao_criar(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }
    // A download goes on only if the callback exists and returns true. A missing address or
    // destination reaches it as an empty string.
    static void ao_baixar(WebKitWebContext*, WebKitDownload* d, gpointer p) {
        auto* i = static_cast<Impl*>(p);
        WebKitURIRequest* req = webkit_download_get_request(d);
        const char* uri = req ? webkit_uri_request_get_uri(req) : nullptr;
        const char* destino = webkit_download_get_destination(d);
        if (!i->op.download || !i->op.download(uri ? uri : "", destino ? destino : "")) webkit_download_cancel(d);
    }

    // Each event gets a fresh Controle, so only a request made during that event counts. Once one
    // asks to exit, the events still waiting in the same drain are discarded, since quitting the
    // main loop does not interrupt despachar.
    void entregar(const std::function<void(const Evento&, Controle&)>& handler, const Evento& e) {
        if (fim.sair) return;
        Controle c;
        handler(e, c);
        if (c.sair) {
            fim = c;
            g_main_loop_quit(laco);
        }
    }
};

// The window with its web view; the signals hold the Impl, which never moves.
class JanelaGtk final : public Janela {
public:
    explicit JanelaGtk(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
    ~JanelaGtk() override;

    Proxy proxy() override;
    Estado estado() const override;
    bool tela_cheia() const override;
    void set_tela_cheia(bool ligada) override;
    void mostrar() override;
    void ocultar() override;
    void trazer_para_frente() override;
    std::expected<void, std::string> criar_web(OpcoesWeb op) override;
    void web_visivel(bool sim) override;
    void focar_web() override;
    std::string url_atual() const override;
    bool executar_script(const std::string& js, std::function<void(std::string)> fim) override;
    bool avaliar(const std::string& js) override;
    void carregar(const std::string& url) override;
    int executar(const std::function<void(const Evento&, Controle&)>& handler) override;

private:
    std::unique_ptr<Impl> impl_;
};

// The queue is closed first, so late posts return false and a pending idle source delivers
// nothing. The widget is destroyed while impl_ still exists, because signals emitted during
// destruction receive a pointer to it.
JanelaGtk::~JanelaGtk() {
    {
        std::lock_guard g(impl_->fila->m);
        impl_->fila->viva = false;
        impl_->fila->entregar = nullptr;
    }
    if (impl_->janela) gtk_widget_destroy(impl_->janela);
}

// GTK is initialised on the first call only; later calls repeat that first result, including a
// failure.
bool iniciar_gtk() {
    static const bool ok = gtk_init_check(nullptr, nullptr);
    return ok;
}

std::vector<Retangulo> monitores_gtk() {
    std::vector<Retangulo> out;
    GdkDisplay* d = gdk_display_get_default();
    if (!d) return out;
    for (int n = 0; n < gdk_display_get_n_monitors(d); ++n) {
        GdkMonitor* m = gdk_display_get_monitor(d, n);
        GdkRectangle r;
        gdk_monitor_get_geometry(m, &r);
        const int s = gdk_monitor_get_scale_factor(m);
        // GDK reports logical pixels, and the callers get physical ones: a 1920x1080 monitor at
        // scale 2 comes out as 3840x2160, and its origin is scaled the same way.
        out.push_back({r.x * s, r.y * s, r.width * s, r.height * s});
    }
    return out;
}

// Blocks until the dialog is dismissed. gtk_dialog_run spins its own loop, so this works before
// executar or without any window.
bool mostrar_erro_gtk(const std::string& titulo, const std::string& texto) {
    if (!iniciar_gtk()) return false;
    // The text goes through "%s" so that percent signs in it are not read as format directives.
    GtkWidget* d =
        gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, "%s", texto.c_str());
    gtk_window_set_title(GTK_WINDOW(d), titulo.c_str());
    gtk_dialog_run(GTK_DIALOG(d));
    // Destruction only takes effect on screen once events are processed, and no main loop may be
    // running, so the pending ones are flushed next.
    gtk_widget_destroy(d);
    while (gtk_events_pending()) gtk_main_iteration();
    return true;
}

// Returns a window that is configured but not yet shown; mostrar makes it visible.
std::expected<std::unique_ptr<Janela>, std::string> criar_janela_gtk(const Atributos& a) {
    if (!iniciar_gtk()) return std::unexpected("sem tela para a janela");
    auto impl = std::make_unique<Impl>();
    GtkWidget* w = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    impl->janela = w;
    GtkWindow* gw = GTK_WINDOW(w);
    gtk_window_set_title(gw, a.titulo.c_str());
    gtk_window_set_resizable(gw, TRUE);
    // The pixbuf reads rows of largura * 4 bytes without checking the buffer, so the size must
    // match exactly: 32x32 needs 4096 bytes. The product is computed in size_t to avoid 32-bit
    // wraparound. An icon that does not match is skipped without failing the window.
    if (a.icone && a.icone->largura > 0 && a.icone->altura > 0 &&
        a.icone->rgba.size() == std::size_t{a.icone->largura} * a.icone->altura * 4) {
        // g_bytes_new copies the pixels, so the icon does not depend on the caller's attributes
        // afterwards.
        GBytes* b = g_bytes_new(a.icone->rgba.data(), a.icone->rgba.size());
        GdkPixbuf* pb =
            gdk_pixbuf_new_from_bytes(b, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(a.icone->largura),
                                      static_cast<int>(a.icone->altura), static_cast<int>(a.icone->largura * 4));
        g_bytes_unref(b);
        if (pb) {
            gtk_window_set_icon(gw, pb);
            g_object_unref(pb);
        }
    }
    // GTK places and sizes in logical pixels: physical ones are divided by the scale of the
    // monitor the window will be on.
    int escala = 1;
    if (GdkDisplay* d = gdk_display_get_default()) {
        GdkMonitor* m = a.posicao ? gdk_display_get_monitor_at_point(d, a.posicao->first, a.posicao->second)
                                  : gdk_display_get_primary_monitor(d);
        // There may be no primary monitor, as on Wayland; the first one then supplies the scale.
        if (!m && gdk_display_get_n_monitors(d) > 0) m = gdk_display_get_monitor(d, 0);
        if (m) escala = std::max(1, gdk_monitor_get_scale_factor(m));
    }
    // Only sizes given in physical pixels are divided: at scale 2, 1280x720 becomes 640x360,
    // otherwise it stays as given. The floor of 1 covers a size such as 1 / 2 = 0.
    const int div = a.tamanho_fisico ? escala : 1;
    gtk_window_set_default_size(gw, std::max(1, static_cast<int>(a.largura) / div),
                                std::max(1, static_cast<int>(a.altura) / div));
    if (a.posicao) gtk_window_move(gw, a.posicao->first / escala, a.posicao->second / escala);
    if (a.maximizada) gtk_window_maximize(gw);
    // The raw pointer stays valid after the move below, since moving a unique_ptr does not move
    // the object it owns.
    g_signal_connect(w, "configure-event", G_CALLBACK(Impl::ao_configurar), impl.get());
    g_signal_connect(w, "delete-event", G_CALLBACK(Impl::ao_fechar), impl.get());
    g_signal_connect(w, "window-state-event", G_CALLBACK(Impl::ao_estado), impl.get());
    return std::make_unique<JanelaGtk>(std::move(impl));
}

Proxy JanelaGtk::proxy() { return Proxy(impl_->fila); }

// Converts GTK's logical values back to physical pixels. The position is that of the outer frame,
// while the size leaves out the window manager's decorations.
Estado JanelaGtk::estado() const {
    Estado e;
    GtkWindow* gw = GTK_WINDOW(impl_->janela);
    int escala = gtk_widget_get_scale_factor(impl_->janela);
    int x = 0, y = 0, w = 0, h = 0;
    // Before the widget is realised there is no GdkWindow, and GTK's own idea of the position is
    // used instead.
    if (GdkWindow* gdk = gtk_widget_get_window(impl_->janela)) {
        GdkRectangle r;
        gdk_window_get_frame_extents(gdk, &r);
        x = r.x;
        y = r.y;
    } else {
        gtk_window_get_position(gw, &x, &y);
    }
    gtk_window_get_size(gw, &w, &h);
    e.x = x * escala;
    e.y = y * escala;
    // Clamped before the cast, since a negative value would become a huge unsigned one.
    e.w = static_cast<std::uint32_t>(std::max(0, w * escala));
    e.h = static_cast<std::uint32_t>(std::max(0, h * escala));
    e.tela_cheia = impl_->tela_cheia;
    e.maximizada = gtk_window_is_maximized(gw);
    e.minimizada = impl_->minimizada;
    return e;
}

bool JanelaGtk::tela_cheia() const { return impl_->tela_cheia; }

void JanelaGtk::set_tela_cheia(bool ligada) {
    // Recorded at once so that tela_cheia() and estado() answer with the request before the window
    // manager replies; ao_estado later corrects it if the outcome differs.
    impl_->tela_cheia = ligada;
    if (ligada)
        gtk_window_fullscreen(GTK_WINDOW(impl_->janela));
    else
        gtk_window_unfullscreen(GTK_WINDOW(impl_->janela));
}

void JanelaGtk::mostrar() { gtk_widget_show(impl_->janela); }
void JanelaGtk::ocultar() { gtk_widget_hide(impl_->janela); }

void JanelaGtk::trazer_para_frente() {
    GtkWindow* gw = GTK_WINDOW(impl_->janela);
    // gtk_window_present would also show a hidden window or restore a minimised one, so both cases
    // are left alone.
    if (!gtk_widget_get_visible(impl_->janela) || impl_->minimizada || gtk_window_is_active(gw)) return;
    gtk_window_present(gw);
}

// Can succeed only once per window. The view pointer is set after the last step that can fail, so
// after an error impl_->web is still null and the other web methods do nothing.
std::expected<void, std::string> JanelaGtk::criar_web(OpcoesWeb op) {
    if (impl_->web) return std::unexpected("a vista web ja existe");
    std::error_code ec;
    std::filesystem::create_directories(op.perfil / "dados", ec);
    std::filesystem::create_directories(op.perfil / "cache", ec);
    if (ec) return std::unexpected(fmt::format("pasta do perfil {}: {}", op.perfil.string(), ec.message()));
    // Must come before the signals are connected: their callbacks, the scripts and the first
    // address are all read from this stored copy.
    impl_->op = std::move(op);
    Impl* i = impl_.get();

    WebKitWebsiteDataManager* dados =
        webkit_website_data_manager_new("base-data-directory", (i->op.perfil / "dados").c_str(), "base-cache-directory",
                                        (i->op.perfil / "cache").c_str(), nullptr);
    // The context holds its own reference to the data manager, so the local one can be dropped.
    WebKitWebContext* ctx = webkit_web_context_new_with_website_data_manager(dados);
    g_object_unref(dados);
    g_signal_connect(ctx, "download-started", G_CALLBACK(Impl::ao_baixar), i);

    WebKitUserContentManager* conteudo = webkit_user_content_manager_new();
    // Connected before the handler is registered, so no message can arrive unheard. The name after
    // "::" must match the registered one and the one used in the script below.
    g_signal_connect(conteudo, "script-message-received::ipc", G_CALLBACK(Impl::ao_mensagem), i);
    if (!webkit_user_content_manager_register_script_message_handler(conteudo, "ipc")) {
        g_object_unref(conteudo);
        g_object_unref(ctx);
        return std::unexpected("canal ipc recusado");
    }
    // Goes first so that the scripts in op can already use window.ipc. String(m) makes every
    // message pass the string test in ao_mensagem: postMessage(5) arrives as "5".
    std::vector<std::string> scripts{
        "window.ipc={postMessage:function(m){window.webkit.messageHandlers.ipc.postMessage(String(m))}};"};
    scripts.insert(scripts.end(), i->op.scripts.begin(), i->op.scripts.end());
    for (const auto& s : scripts) {
        // Runs before the page's own scripts, in the top frame only, so embedded frames do not get
        // window.ipc.
        WebKitUserScript* us = webkit_user_script_new(s.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(conteudo, us);
        webkit_user_script_unref(us);
    }

    WebKitSettings* cfg = webkit_settings_new();
    webkit_settings_set_user_agent(cfg, i->op.user_agent.c_str());
    // The context and the content manager can only be given at construction, hence g_object_new
    // with properties.
    GtkWidget* web = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", ctx, "user-content-manager", conteudo,
                                             "settings", cfg, nullptr));
    g_object_unref(cfg);
    g_object_unref(conteudo);
    g_object_unref(ctx);  // the view keeps its context
    i->web = WEBKIT_WEB_VIEW(web);
    const GdkRGBA preto{0, 0, 0, 1};
    webkit_web_view_set_background_color(i->web, &preto);
    // Connected before the load below, so the first address also goes through the navigation
    // callback.
    g_signal_connect(web, "decide-policy", G_CALLBACK(Impl::ao_decidir), i);
    g_signal_connect(web, "create", G_CALLBACK(Impl::ao_criar), i);
    // The container takes ownership of the view, which is destroyed together with the window.
    gtk_container_add(GTK_CONTAINER(i->janela), web);
    gtk_widget_show(web);
    webkit_web_view_load_uri(i->web, i->op.url.c_str());
    return {};
}

void JanelaGtk::web_visivel(bool sim) {
    if (!impl_->web) return;
    if (sim)
        gtk_widget_show(GTK_WIDGET(impl_->web));
    else
        gtk_widget_hide(GTK_WIDGET(impl_->web));
}

void JanelaGtk::focar_web() {
    if (impl_->web) gtk_widget_grab_focus(GTK_WIDGET(impl_->web));
}

std::string JanelaGtk::url_atual() const {
    const char* u = impl_->web ? webkit_web_view_get_uri(impl_->web) : nullptr;
    return u ? u : "";
}

// True means only that the script was handed to WebKit. The result comes later, on the main
// thread, as JSON: 1+1 gives 2, and a string keeps its quotes. A failed script gives an empty
// string. The callback must not be empty, as it is called unconditionally.
bool JanelaGtk::executar_script(const std::string& js, std::function<void(std::string)> fim) {
    if (!impl_->web) return false;
    using Fim = std::function<void(std::string)>;
    webkit_web_view_evaluate_javascript(
        impl_->web, js.c_str(), static_cast<gssize>(js.size()), nullptr, nullptr, nullptr,
        [](GObject* o, GAsyncResult* r, gpointer p) {
            // Takes back ownership of the function allocated for this call, so it is freed on
            // every way out.
            std::unique_ptr<Fim> f(static_cast<Fim*>(p));
            GError* erro = nullptr;
            // Returns a reference to release, or null with the error set.
            JSCValue* v = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(o), r, &erro);
            std::string json;
            if (v) {
                if (char* j = jsc_value_to_json(v, 0)) {
                    json = j;
                    g_free(j);
                }
                g_object_unref(v);
            }
            if (erro) g_error_free(erro);
            (*f)(std::move(json));
        },
        new Fim(std::move(fim)));
    return true;
}

// Runs a script without reporting its result or errors; false means there is no view yet.
bool JanelaGtk::avaliar(const std::string& js) {
    if (!impl_->web) return false;
    webkit_web_view_evaluate_javascript(impl_->web, js.c_str(), static_cast<gssize>(js.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
    return true;
}

void JanelaGtk::carregar(const std::string& url) {
    if (impl_->web) webkit_web_view_load_uri(impl_->web, url.c_str());
}

// Blocks until the handler asks to exit, then returns its code. It serves one run per window: the
// queue is closed at the end and nothing reopens it.
int JanelaGtk::executar(const std::function<void(const Evento&, Controle&)>& handler) {
    Impl* i = impl_.get();
    i->laco = g_main_loop_new(nullptr, FALSE);
    {
        std::lock_guard g(i->fila->m);
        // Holds the handler by reference, which is sound because the function is cleared before
        // this method returns.
        i->fila->entregar = [i, &handler](const Evento& e) { i->entregar(handler, e); };
        // Events may have arrived earlier, and their idle source may already have run without a
        // receiver, for instance while an error dialog was spinning its loop. Nothing else would
        // wake the queue for them; if a source is still pending, agendar does nothing.
        if (!i->fila->eventos.empty()) agendar(*i->fila);
    }
    g_main_loop_run(i->laco);
    {
        std::lock_guard g(i->fila->m);
        // Closes the queue under the lock, so posts from other threads fail from here on;
        // undelivered events are dropped.
        i->fila->viva = false;
        i->fila->entregar = nullptr;
        i->fila->eventos.clear();
    }
    g_main_loop_unref(i->laco);
    i->laco = nullptr;
    return i->fim.codigo;
}

// ---- The module's table ---------------------------------------------------------------

class ModuloGtk final : public Modulo {
public:
    bool iniciar() override { return iniciar_gtk(); }
    std::vector<Retangulo> monitores() override { return monitores_gtk(); }
    bool mostrar_erro(const std::string& titulo, const std::string& texto) override {
        return mostrar_erro_gtk(titulo, texto);
    }
    // WebKitGTK has no Chromium version to give.
    std::optional<std::string> versao_runtime() override { return std::nullopt; }
    std::expected<std::unique_ptr<Janela>, std::string> criar_janela(const Atributos& a) override {
        return criar_janela_gtk(a);
    }
};

}  // namespace
}  // namespace plat::lancador

// C linkage gives the symbol a plain name that can be looked up at run time. The module is a
// static object, so the caller must not delete it. A different version gets nullptr, because the
// virtual interface is usable only when both sides agree on its layout.
extern "C" __attribute__((visibility("default"))) plat::lancador::Modulo* tarvix_lancador_modulo(int versao) {
    static plat::lancador::ModuloGtk modulo;
    return versao == plat::lancador::VERSAO_MODULO ? &modulo : nullptr;
}
