// Shared helpers of the whole program: the window placement the launcher hands to the
// game, the log and the fatal report, the environment view, the clock seam, the thread
// channel and the bounded worker pool, lenient JSON readers, UTF-8 text helpers, the debug forms of log lines and the
// strict number readers of the command line.
// Every function here is thread-safe unless it says otherwise.
#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <source_location>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lib {

using Json = nlohmann::ordered_json;

// ---- Window placement ----------------------------------------------------------------

// The launcher's window placement ("janela.txt", KV_JANELA): outer position and client
// size in physical pixels, and the state. Here rather than with the run loop because the
// launcher, which must not pull in the game, hands it to the game through KV_JANELA.
struct WindowGeometry {
    std::int32_t x = 0, y = 0;
    std::uint32_t width = 1, height = 1;
    std::uint8_t state = 0;   // 0 normal, 1 maximised, 2 fullscreen
    bool operator==(const WindowGeometry&) const = default;
};

// ---- Log and fatal report ------------------------------------------------------------

// Writes the line plus "\n" to the open log file (one write, under the sink lock; errors
// ignored), then to standard error. The line goes through `log_line` first.
void log(std::string line);
// A log line stays one line and moves no terminal: control characters (C0, DEL, C1) become
// "\u{..}" escapes and invalid UTF-8 becomes U+FFFD. Texts of the servers reach the log.
std::string log_line(std::string line);
// Opens (creates or empties) the log file and installs it in place of the previous one;
// a file that cannot be created is ignored silently. Installs the fatal report once.
void open_log_file(const std::filesystem::path& path);
// The installed fatal report: logs "PANIC {report}", then runs the previous report.
void panic_hook(const std::string& report);
// Ends the process after the fatal report (with the panic hook when installed, else
// only the standard report on standard error).
[[noreturn]] void fatal(std::string_view text, std::source_location onde = std::source_location::current());

// ---- Environment ---------------------------------------------------------------------

// A mutex-guarded view of the process environment with in-process overrides: threads
// read KV_* values while tests and runs change them.
namespace env {
// The value when set and valid UTF-8; nothing otherwise.
std::optional<std::string> get(std::string_view name);
// True when set, whatever its bytes.
bool is_set(std::string_view name);
void set(std::string_view name, std::string_view value);
void unset(std::string_view name);
// The whole environment as "NAME=value" entries, overrides applied (for child processes).
std::vector<std::string> snapshot();
}  // namespace env

// ---- Clock seam ----------------------------------------------------------------------

using Instante = std::chrono::steady_clock::time_point;
using Parede = std::chrono::system_clock::time_point;

// Monotonic and wall clock, and a way to wait on them. The process uses one clock at a
// time (`relogio()`); tests install a fake or a scaled one.
class Relogio {
public:
    virtual ~Relogio() = default;
    virtual Instante agora() const = 0;
    virtual Parede parede() const = 0;
    // Waits `d` of this clock's time.
    virtual void dormir(std::chrono::nanoseconds d) const = 0;
};

// The process's clock (the real one unless replaced).
std::shared_ptr<Relogio> relogio();
// Replaces the process's clock; nullptr restores the real one.
void set_relogio(std::shared_ptr<Relogio> r);
std::shared_ptr<Relogio> relogio_real();
// A clock that only moves when told; `dormir` moves it forward.
class RelogioFalso : public Relogio {
public:
    RelogioFalso();
    Instante agora() const override;
    Parede parede() const override;
    void dormir(std::chrono::nanoseconds d) const override;
    void avancar(std::chrono::nanoseconds d) const;

private:
    mutable std::mutex m_;
    mutable std::chrono::nanoseconds passado_{0};
    Instante base_;
    Parede base_parede_;
};
// A clock that runs `fator` times faster than real time (for timeouts in tests).
class RelogioEscalado : public Relogio {
public:
    explicit RelogioEscalado(double fator);
    Instante agora() const override;
    Parede parede() const override;
    void dormir(std::chrono::nanoseconds d) const override;
    // Real duration of `d` of this clock's time.
    std::chrono::nanoseconds real(std::chrono::nanoseconds d) const;

private:
    double fator_;
    Instante base_;
    Parede base_parede_;
};

// ---- Channel between threads ---------------------------------------------------------

// Multi-producer channel of owned values. The `Canal` itself is the receiving end; its
// senders are copied freely. It is closed for the receiver once no sender is alive and
// nothing is left; sending after the receiver is gone fails quietly (returns false).
template <class T>
class Canal {
    struct Estado {
        std::mutex m;
        std::condition_variable cv;
        std::deque<T> fila;
        std::size_t remetentes = 0;
        bool receptor_vivo = true;
    };

public:
    class Sender {
    public:
        Sender() = default;
        Sender(const Sender& o) : e_(o.e_) { ligar(); }
        Sender(Sender&& o) noexcept : e_(std::move(o.e_)) {}
        Sender& operator=(Sender o) noexcept {
            std::swap(e_, o.e_);
            return *this;
        }
        ~Sender() { desligar(); }
        // Queues the value; false when the receiver is gone (the value is dropped).
        bool send(T v) const {
            if (!e_) return false;
            {
                std::lock_guard g(e_->m);
                if (!e_->receptor_vivo) return false;
                e_->fila.push_back(std::move(v));
            }
            e_->cv.notify_one();
            return true;
        }
        // True while the receiver exists.
        bool aberto() const {
            if (!e_) return false;
            std::lock_guard g(e_->m);
            return e_->receptor_vivo;
        }

    private:
        friend class Canal;
        explicit Sender(std::shared_ptr<Estado> e) : e_(std::move(e)) { ligar(); }
        void ligar() {
            if (!e_) return;
            std::lock_guard g(e_->m);
            ++e_->remetentes;
        }
        void desligar() {
            if (!e_) return;
            bool ultimo;
            {
                std::lock_guard g(e_->m);
                ultimo = --e_->remetentes == 0;
            }
            if (ultimo) e_->cv.notify_all();
            e_.reset();
        }
        std::shared_ptr<Estado> e_;
    };

    Canal() : e_(std::make_shared<Estado>()) {}
    Canal(const Canal&) = delete;
    Canal& operator=(const Canal&) = delete;
    Canal(Canal&&) = default;
    // The receiver replaced goes away as a dropped one does: its senders see it closed.
    Canal& operator=(Canal&& o) noexcept {
        if (this != &o) {
            fechar_receptor();
            e_ = std::move(o.e_);
        }
        return *this;
    }
    ~Canal() { fechar_receptor(); }

    Sender sender() { return Sender(e_); }
    // The next value without waiting.
    std::optional<T> try_recv() {
        std::lock_guard g(e_->m);
        return tirar();
    }
    // Waits for the next value; nothing once the channel is closed.
    std::optional<T> recv() {
        std::unique_lock g(e_->m);
        e_->cv.wait(g, [&] { return !e_->fila.empty() || e_->remetentes == 0; });
        return tirar();
    }
    // Waits at most `d` (real time) for the next value.
    template <class Rep, class Per>
    std::optional<T> recv_for(std::chrono::duration<Rep, Per> d) {
        std::unique_lock g(e_->m);
        e_->cv.wait_for(g, d, [&] { return !e_->fila.empty() || e_->remetentes == 0; });
        return tirar();
    }
    // No sender alive and nothing queued: nothing will ever arrive.
    bool fechado() const {
        std::lock_guard g(e_->m);
        return e_->remetentes == 0 && e_->fila.empty();
    }

private:
    void fechar_receptor() {
        if (!e_) return;
        std::deque<T> largados;   // values go outside the lock: they may hold senders of their own
        {
            std::lock_guard g(e_->m);
            e_->receptor_vivo = false;
            largados.swap(e_->fila);
        }
    }
    std::optional<T> tirar() {
        if (e_->fila.empty()) return std::nullopt;
        T v = std::move(e_->fila.front());
        e_->fila.pop_front();
        return v;
    }
    std::shared_ptr<Estado> e_;
};

// ---- Bounded worker pool --------------------------------------------------------------

// A few detached worker threads fed from a bounded queue: however many jobs are asked for,
// at most `trabalhadores` run at once and at most `capacidade` wait. A job owns everything
// it uses and hands its result back through a channel. Dropping the pool drops the jobs
// still waiting; a running job ends on its thread, which then ends too; nothing joins them.
class Oficina {
public:
    using Tarefa = std::move_only_function<void()>;
    // Starts the threads (at least one); a thread that cannot be created ends the program
    // with "failed to spawn thread".
    Oficina(std::size_t trabalhadores, std::size_t capacidade);
    ~Oficina();
    Oficina(const Oficina&) = delete;
    Oficina& operator=(const Oficina&) = delete;

    // Queues the job; false, with the job dropped, when `capacidade` jobs already wait.
    bool enviar(Tarefa t);
    std::size_t trabalhadores() const { return trabalhadores_; }
    std::size_t capacidade() const { return capacidade_; }
    // Jobs queued and not yet taken by a worker.
    std::size_t em_espera() const;

private:
    struct Estado;
    static void trabalhar(std::shared_ptr<Estado> e);
    std::shared_ptr<Estado> e_;
    std::size_t trabalhadores_, capacidade_;
};

// Worker threads of every pool that have not ended yet (tests wait for 0).
std::size_t oficina_threads_vivas();

// ---- Lenient JSON --------------------------------------------------------------------

// Deepest nesting of arrays and objects a parsed document may have. The deepest document
// the service sends nests 7 levels; copying or printing a document recurses once a level,
// so a document from outside must not choose how deep that goes.
inline constexpr std::size_t JSON_PROFUNDIDADE_MAX = 64;

// Parses text; the error text names the position, never the data. Text nesting arrays and
// objects deeper than JSON_PROFUNDIDADE_MAX is refused before anything is built. Every
// JSON from outside the program is read here.
std::expected<Json, std::string> parse_json(std::string_view text);
// The member `key` of an object, or nullptr when `j` is no object or lacks it.
const Json* member(const Json& j, std::string_view key);
// Typed reads of a member: a missing or mistyped member gives `def`.
std::string json_str(const Json& j, std::string_view key, std::string_view def = {});
double json_f64(const Json& j, std::string_view key, double def = 0);
float json_f32(const Json& j, std::string_view key, float def = 0);
// A JSON integer that fits 64 signed bits; anything else (fractions, texts) none.
std::optional<std::int64_t> json_int(const Json& v);
// Integer members must be integral JSON numbers in range.
std::int64_t json_i64(const Json& j, std::string_view key, std::int64_t def = 0);
std::uint64_t json_u64(const Json& j, std::string_view key, std::uint64_t def = 0);
bool json_bool(const Json& j, std::string_view key, bool def = false);
// The integers (or texts of an optional sign and digits) of an array that fit 64 signed
// bits, in order; anything but an array gives none.
std::vector<std::int64_t> json_integers(const Json& array);
// The numeric members of an object as floats; anything but an object gives none.
std::map<std::string, float, std::less<>> json_numbers(const Json& object);
// Serialises compactly (no spaces), as the service expects.
std::string json_dump(const Json& j);
// A table cell's text of a JSON value (the template and the native room tables both read
// server rooms through it): empty for null, a string's characters, else its compact JSON
// text (12 gives "12", true "true").
std::string json_cell_text(const Json& value);

// ---- UTF-8 text ----------------------------------------------------------------------

bool is_utf8(std::string_view bytes);
// Decodes lossily: every invalid sequence becomes U+FFFD (one per maximal bad prefix).
std::string utf8_lossy(std::string_view bytes);
// Trims Unicode White_Space from both ends.
std::string_view trim(std::string_view s);
// Full Unicode lower-casing (independent of the locale).
std::string to_lower(std::string_view s);
// Decodes valid UTF-8 into code points (invalid input is decoded lossily first).
std::u32string utf8_to_u32(std::string_view s);
void append_utf8(std::string& out, char32_t c);

// ---- Debug forms of log lines --------------------------------------------------------

// "text" with quotes, backslashes and control characters escaped.
std::string debug_str(std::string_view s);
// Some("text") or None.
std::string debug_opt(const std::optional<std::string>& s);
// Shortest text that reads back as the same float, never in exponent form ("1", "0.1").
std::string float_text(float v);
std::string float_text(double v);
// The same with ".0" on whole numbers and exponent form for very large or small values.
std::string float_debug(float v);

// ---- Strict numbers ------------------------------------------------------------------

// Plain decimal digits with an optional leading "+"; anything else, or overflow, fails.
std::optional<std::uint32_t> parse_u32(std::string_view s);
std::optional<std::uint64_t> parse_u64(std::string_view s);
// The same with an optional "+" or "-".
std::optional<std::int64_t> parse_i64(std::string_view s);
// One step over a comma-separated list: skips empty pieces and pieces that are no
// signed 64-bit number (after trimming), returns the next one and advances `rest`;
// nothing at the end.
std::optional<std::int64_t> next_list_integer(std::string_view& rest);

// ---- Files ---------------------------------------------------------------------------

// An open file written through its descriptor: whole writes that allocate nothing (a signal
// handler may call them) and writes at an offset (a header rewritten as the file grows).
// Closed when dropped; one thread at a time.
class Arquivo {
public:
    // Creates the file or empties it (mode 0644); with `ao_fim` every write goes to its end.
    static std::expected<Arquivo, std::string> criar(const std::filesystem::path& path, bool ao_fim = false);
    // The process's standard error; never closed.
    static Arquivo erro_padrao();
    Arquivo(Arquivo&& o) noexcept;
    Arquivo& operator=(Arquivo&& o) noexcept;
    Arquivo(const Arquivo&) = delete;
    Arquivo& operator=(const Arquivo&) = delete;
    ~Arquivo();

    // Writes all of `bytes` unless the file refuses (a full disk, a closed pipe); the count
    // written.
    std::size_t escrever(std::string_view bytes) const;
    // The same at `offset`, leaving the file's position alone.
    std::size_t escrever_em(std::span<const std::uint8_t> bytes, std::uint64_t offset) const;

private:
    Arquivo(int fd, bool dono) : fd_(fd), dono_(dono) {}
    int fd_ = -1;
    bool dono_ = true;
};

// Writes the bytes to a unique temporary name beside `path` and renames it over `path`,
// so no reader ever sees a torn file. `modo` is the new file's permission bits.
std::expected<void, std::string> write_file_atomic(const std::filesystem::path& path, std::string_view bytes,
                                                   unsigned modo = 0644);
// The whole file; nothing when it is missing, unreadable or larger than `limite`.
std::optional<std::string> read_file(const std::filesystem::path& path, std::size_t limite = 64u << 20);

}  // namespace lib
