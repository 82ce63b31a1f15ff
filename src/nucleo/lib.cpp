// The log, the fatal report, the environment view and the clocks.
#include "nucleo/lib.hpp"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fmt/format.h>
#include <thread>
#include <utility>

// Keeps the process-wide log file, environment overrides and clock, each behind its own mutex. A
// log line is first made printable, then written to the file, if one is open, and to standard
// error. The first open_log_file call also installs the crash hooks, after which fatal(), uncaught
// exceptions and the handled signals each leave a PANIC line before the process ends. Environment
// reads consult the overrides before the real environment, and relogio() hands out the installed
// clock or the real one.
extern char** environ;

namespace lib {
namespace {

// ---- log sink ----
// Never destroyed: detached workers may log while the process ends. A closed pipe or a
// full disk loses the rest of a line.
std::mutex g_sink_m;
// Null until a log file has been opened; read and replaced under g_sink_m.
Arquivo* g_sink = nullptr;

void to_stderr(std::string_view s) { (void)Arquivo::erro_padrao().escrever(s); }

// ---- fatal report ----
using Report = void (*)(const std::string&);

void standard_report(const std::string& report) { to_stderr(fmt::format("fatal: {}\n", report)); }

// Starts at the standard report, so fatal() works before any log file is opened; atomic because
// fatal() may read it on one thread while another installs the hook.
std::atomic<Report> g_report{&standard_report};
Report g_previous_report = &standard_report;
std::terminate_handler g_previous_terminate = nullptr;
std::once_flag g_hook_once;

void run_panic_hook(const std::string& report) { panic_hook(report); }

// Rethrows the current exception only to learn its text. Terminate can also be called with no
// exception in flight, which keeps the first message.
void on_terminate() {
    std::string what = "terminate sem excecao";
    if (auto ex = std::current_exception()) {
        try {
            std::rethrow_exception(ex);
        } catch (const std::exception& e) {
            what = fmt::format("excecao nao tratada: {}", e.what());
        } catch (...) {
            what = "excecao nao tratada de tipo desconhecido";
        }
    }
    lib::log(fmt::format("PANIC {}", what));
    // The abort below covers a previous handler that returns, which a terminate handler must not
    // do.
    if (g_previous_terminate) g_previous_terminate();
    std::abort();
}

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};

// The text of each fatal signal, as strsignal gives it in the C locale (which may allocate).
std::string_view signal_name(int sig) {
    switch (sig) {
        case SIGSEGV: return "Segmentation fault";
        case SIGBUS: return "Bus error";
        case SIGFPE: return "Floating point exception";
        case SIGILL: return "Illegal instruction";
        default: return "?";
    }
}

void on_fatal_signal(int sig) {
    // Nothing here allocates: the crash may have come from inside the allocator, whose lock
    // the dying thread then holds. The line is made in a buffer on the stack.
    char buf[96];
    std::size_t n = 0;
    auto put = [&](std::string_view s) {
        // Characters beyond the buffer are dropped. The longest line made here, for SIGFPE, takes
        // about 41 bytes of the 96.
        for (char c : s)
            if (n < sizeof buf) buf[n++] = c;
    };
    char digits[12];
    std::size_t nd = 0;
    // Digits come out lowest first, so 12 is stored as '2', '1' and the loop below reads them
    // backwards; the nd == 0 test makes zero yield one digit.
    for (unsigned v = static_cast<unsigned>(sig); nd == 0 || v > 0; v /= 10) digits[nd++] = static_cast<char>('0' + v % 10);
    put("PANIC sinal ");
    while (nd > 0) put(std::string_view(&digits[--nd], 1));
    put(" (");
    put(signal_name(sig));
    put(")\n");
    const std::string_view line(buf, n);
    // The dying thread may hold the sink lock; then the line goes to standard error alone.
    if (g_sink_m.try_lock()) {
        if (g_sink) (void)g_sink->escrever(line);
        g_sink_m.unlock();
    }
    to_stderr(line);
    // Raising the same signal again under its default action ends the process with the status the
    // original fault would have given, core dump included.
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

void install_panic_hook() {
    // Must come before the store below: loaded afterwards, it would be our own hook, and
    // panic_hook would call itself without end.
    g_previous_report = g_report.load();
    g_report.store(&run_panic_hook);
    g_previous_terminate = std::set_terminate(&on_terminate);
    struct sigaction sa {};
    sa.sa_handler = &on_fatal_signal;
    sigemptyset(&sa.sa_mask);
    // SA_RESETHAND makes a second fault of the same kind inside the handler take the default
    // action instead of re-entering it; SA_NODEFER leaves the signal unblocked, so the raise at
    // the handler's end is delivered at once.
    sa.sa_flags = SA_RESETHAND | SA_NODEFER;
    for (int s : kFatalSignals) sigaction(s, &sa, nullptr);
}

// The environment overrides and the clock are never destroyed: detached workers (the
// fallback fonts loader, the domain probes) may still read them while the process ends.

// ---- environment ----
std::mutex g_env_m;
// An override without a value marks the name as unset and hides the process's own variable; a name
// not in the map is left to the real environment.
std::map<std::string, std::optional<std::string>, std::less<>>& env_over() {
    static auto* m = new std::map<std::string, std::optional<std::string>, std::less<>>;
    return *m;
}

// ---- clock ----
std::mutex g_clock_m;
std::shared_ptr<Relogio>& clock_slot() {
    static auto* c = new std::shared_ptr<Relogio>;
    return *c;
}

class RelogioReal : public Relogio {
public:
    Instante agora() const override { return std::chrono::steady_clock::now(); }
    Parede parede() const override { return std::chrono::system_clock::now(); }
    void dormir(std::chrono::nanoseconds d) const override {
        if (d > std::chrono::nanoseconds::zero()) std::this_thread::sleep_for(d);
    }
};

}  // namespace

std::string log_line(std::string line) {
    const bool limpa = std::none_of(line.begin(), line.end(), [](char ch) {
        const auto c = static_cast<unsigned char>(ch);
        return c < 0x20 || c >= 0x7F;
    });
    // Plain printable ASCII, the common case, is returned without being rebuilt.
    if (limpa) return line;
    // Must precede the loop, which compares bytes: only in valid UTF-8 is 0xC2 sure to be a lead
    // byte followed by its continuation.
    if (!is_utf8(line)) line = utf8_lossy(line);
    std::string out;
    out.reserve(line.size() + 16);
    for (std::size_t i = 0; i < line.size(); ++i) {
        const auto c = static_cast<unsigned char>(line[i]);
        if (c < 0x20 || c == 0x7F) {
            out += fmt::format("\\u{{{:x}}}", c);
        } else if (c == 0xC2 && i + 1 < line.size() && static_cast<unsigned char>(line[i + 1]) <= 0x9F) {
            // U+0080..U+009F: the C1 controls, some of which a terminal obeys.
            out += fmt::format("\\u{{{:x}}}", static_cast<unsigned char>(line[++i]));
        } else {
            out.push_back(line[i]);
        }
    }
    return out;
}

void log(std::string line) {
    line = log_line(std::move(line));
    // Added after log_line, which would have escaped it.
    line.push_back('\n');
    {
        std::lock_guard g(g_sink_m);
        if (g_sink) (void)g_sink->escrever(line);
    }
    to_stderr(line);
}

void open_log_file(const std::filesystem::path& path) {
    if (auto f = Arquivo::criar(path, true)) {
        auto* novo = new Arquivo(std::move(*f));
        std::lock_guard g(g_sink_m);
        // Swapped and deleted under the lock, so no thread in log() is still writing to the old
        // file.
        delete std::exchange(g_sink, novo);
    }
    // Runs even when the file could not be created. A second installation would save our own
    // handlers as the previous ones, and they would then call themselves.
    std::call_once(g_hook_once, install_panic_hook);
}

void panic_hook(const std::string& report) {
    lib::log(fmt::format("PANIC {}", report));
    g_previous_report(report);
}

void fatal(std::string_view text, std::source_location onde) {
    g_report.load()(fmt::format("{} ({}:{})", text, onde.file_name(), onde.line()));
    std::abort();
}

// ---- environment ----

namespace env {

std::optional<std::string> get(std::string_view name) {
    std::lock_guard g(g_env_m);
    if (auto it = env_over().find(name); it != env_over().end()) {
        // An override that is not valid UTF-8 reads as nothing and does not fall back to the
        // process's variable.
        if (it->second && !is_utf8(*it->second)) return std::nullopt;
        return it->second;
    }
    const char* v = ::getenv(std::string(name).c_str());
    if (!v || !is_utf8(v)) return std::nullopt;
    return std::string(v);
}

bool is_set(std::string_view name) {
    std::lock_guard g(g_env_m);
    if (auto it = env_over().find(name); it != env_over().end()) return it->second.has_value();
    // Unlike get(), this makes no UTF-8 check, so it can be true for a name whose value get()
    // withholds.
    return ::getenv(std::string(name).c_str()) != nullptr;
}

void set(std::string_view name, std::string_view value) {
    std::lock_guard g(g_env_m);
    // Only the map changes, not the real environment; a child process sees the override only if it
    // is given snapshot().
    env_over().insert_or_assign(std::string(name), std::string(value));
}

void unset(std::string_view name) {
    std::lock_guard g(g_env_m);
    // Stored as an empty override rather than erased, since erasing would let the process's own
    // value show again.
    env_over().insert_or_assign(std::string(name), std::nullopt);
}

std::vector<std::string> snapshot() {
    std::lock_guard g(g_env_m);
    std::vector<std::string> out;
    for (char** e = environ; e && *e; ++e) {
        std::string_view entry(*e);
        auto eq = entry.find('=');
        // Overridden names are left out here and added below if they have a value: A=1 overridden
        // with 2 appears once, as A=2, and an unset A not at all.
        if (eq == std::string_view::npos || env_over().contains(entry.substr(0, eq))) continue;
        out.emplace_back(entry);
    }
    for (const auto& [k, v] : env_over())
        if (v) out.push_back(k + "=" + *v);
    return out;
}

}  // namespace env

// ---- clocks ----

std::shared_ptr<Relogio> relogio_real() {
    static const auto* real = new std::shared_ptr<Relogio>(std::make_shared<RelogioReal>());
    return *real;
}

std::shared_ptr<Relogio> relogio() {
    std::lock_guard g(g_clock_m);
    const auto& c = clock_slot();
    // Returns a shared copy, so a caller's clock stays alive if another thread replaces it
    // meanwhile.
    return c ? c : relogio_real();
}

void set_relogio(std::shared_ptr<Relogio> r) {
    std::lock_guard g(g_clock_m);
    clock_slot() = std::move(r);
}

RelogioFalso::RelogioFalso()
    : base_(std::chrono::steady_clock::now()), base_parede_(std::chrono::system_clock::now()) {}

Instante RelogioFalso::agora() const {
    std::lock_guard g(m_);
    return base_ + passado_;
}

Parede RelogioFalso::parede() const {
    std::lock_guard g(m_);
    // Both clocks add the same elapsed time, so they move together.
    return base_parede_ + std::chrono::duration_cast<Parede::duration>(passado_);
}

void RelogioFalso::dormir(std::chrono::nanoseconds d) const { avancar(d); }

void RelogioFalso::avancar(std::chrono::nanoseconds d) const {
    std::lock_guard g(m_);
    // Zero and negative steps are ignored, so this clock never runs backwards.
    if (d > std::chrono::nanoseconds::zero()) passado_ += d;
}

RelogioEscalado::RelogioEscalado(double fator)
    : fator_(fator > 0 ? fator : 1),
      base_(std::chrono::steady_clock::now()),
      base_parede_(std::chrono::system_clock::now()) {}

Instante RelogioEscalado::agora() const {
    auto real = std::chrono::steady_clock::now() - base_;
    // With a factor of 10, 2 s of real time since construction read as 20 s, and dormir(20 s)
    // sleeps for 2 s.
    return base_ + std::chrono::duration_cast<std::chrono::nanoseconds>(real * fator_);
}

Parede RelogioEscalado::parede() const {
    // Derived from the scaled monotonic clock, so a change of the system's time after construction
    // does not show here.
    return base_parede_ + std::chrono::duration_cast<Parede::duration>(agora() - base_);
}

void RelogioEscalado::dormir(std::chrono::nanoseconds d) const {
    if (d > std::chrono::nanoseconds::zero()) std::this_thread::sleep_for(real(d));
}

std::chrono::nanoseconds RelogioEscalado::real(std::chrono::nanoseconds d) const {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(d / fator_);
}

}  // namespace lib
