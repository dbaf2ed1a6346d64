#pragma once
// The EiBi schedule download: one GET of the season's file, the eibi table
// replaced in one transaction, each step told as a text to the GUI thread.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "comm/radio_types.hpp"
#include "platform/channel.hpp"

namespace quorvan {

// The public EiBi server, plain HTTP.
inline constexpr const char* kEibiServerAddress = "http://www.eibispace.de";
inline constexpr const char* kEibiSchedulePath = "/dx/sked-a26.csv";

inline constexpr const char* kEibiStatusDownloading = "Téléchargement de la base EiBi (A26)...";
inline constexpr const char* kEibiStatusNetworkError = "Erreur réseau : ";  // + the client's description
inline constexpr const char* kEibiStatusReadError = "Erreur lors de la lecture des données réseau.";
inline constexpr const char* kEibiStatusImporting = "Importation dans SQLite (Transaction)...";
inline constexpr const char* kEibiStatusLocked = "Erreur : memories.db verrouillé.";
inline constexpr const char* kEibiStatusTransaction = "Erreur de transaction SQLite.";
inline constexpr const char* kEibiStatusCommit = "Erreur lors du commit final.";
std::string eibi_success_text(std::uint32_t count);  // "Succès ! {} stations enregistrées."
// Whether a status text ends a run with the schedule stored.
bool eibi_success_status(std::string_view text);

struct EibiDownloadOptions {
    std::string base_address = kEibiServerAddress;  // scheme and host, no path
    std::chrono::milliseconds connect_timeout{15000};
    // Less than a byte a second for this long ends a stalled server.
    std::chrono::seconds low_speed_time{30};
    std::size_t body_limit = 32u << 20;
};

// One schedule line as stored; nullopt for the header, a blank or short
// line, and a frequency that is not a finite, non-negative number that fits.
struct EibiLine {
    std::uint64_t frequency = 0;  // Hz
    std::string time, station, language, target;
    bool operator==(const EibiLine&) const = default;
};
std::optional<EibiLine> parse_eibi_line(std::string_view line);
// Every line of the text (line feeds, a carriage return before one removed).
std::vector<EibiLine> parse_eibi_schedule(std::string_view text);

// Replaces the eibi table of "memories.db" with the lines; the status text
// that ends the run. Nothing is written unless all of it is.
std::string store_eibi_schedule(const std::vector<EibiLine>& lines, const std::atomic<bool>& abort);

// Sends the text; asks for a repaint only when it was delivered.
void send_download_status(const platform::Sender<std::string>& status, const RepaintHandle& repaint,
                          std::string text);

// The body of the download thread. `abort` cuts the transfer and the import
// short (the program is closing); nothing more is sent then.
void download_eibi_schedule(platform::Sender<std::string> status, RepaintHandle repaint,
                            const EibiDownloadOptions& options, const std::atomic<bool>& abort);
inline void download_eibi_schedule(platform::Sender<std::string> status, RepaintHandle repaint) {
    const std::atomic<bool> never{false};
    download_eibi_schedule(std::move(status), std::move(repaint), EibiDownloadOptions{}, never);
}

// Owns one download thread; dropping it aborts the run and joins it, so no
// download outlives the App.
class EibiDownloadThread {
public:
    // Empty when the system gives no thread; the sender is dropped then.
    static std::unique_ptr<EibiDownloadThread> start(platform::Sender<std::string> status, RepaintHandle repaint,
                                                     EibiDownloadOptions options);
    ~EibiDownloadThread();
    EibiDownloadThread(const EibiDownloadThread&) = delete;
    EibiDownloadThread& operator=(const EibiDownloadThread&) = delete;

private:
    EibiDownloadThread() = default;
    std::atomic<bool> abort_{false};
    std::thread thread_;
};

}  // namespace quorvan
