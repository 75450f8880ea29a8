/*
 * Writes a reply to its own file in the "replies" folder and then deletes the files whose names
 * sort lowest. A save builds the path from the stamp and the cleaned label, writes the text, and
 * only then trims, so the new file is already among those counted. No state is held between calls:
 * each trim lists the folder afresh and relies on the names sorting by time.
 */
#include "src/applog/saved_replies.h"

#include <algorithm>
#include <fstream>
#include <vector>

#include "src/util/clock_time.h"
#include "src/util/system_error.h"
#include "src/util/text.h"

namespace zorvane::applog {
namespace {

bool is_label_byte(char byte) {
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
           (byte >= '0' && byte <= '9') || byte == '_' || byte == '-';
}

std::expected<void, std::string> write_reply(const std::filesystem::path& path,
                                             std::string_view text) {
    // Binary mode keeps the bytes as given, with no newline translation on Windows. Truncation
    // means a second save under the same stamp and label replaces the first.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file) {
        return std::unexpected(util::describe_errno(errno));
    }
    file.write(text.data(), static_cast<std::streamsize>(text.size()));
    // Closing flushes what is still buffered, so a full disk may show up only here; the stream is
    // therefore tested after the close.
    file.close();
    if (!file) {
        return std::unexpected(util::describe_errno(errno));
    }
    return {};
}

std::expected<void, std::string> keep_newest_replies(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::directory_iterator entries(folder, error);
    if (error) {
        return std::unexpected(util::describe_system_error(error));
    }
    std::vector<std::filesystem::path> replies;
    for (auto it = entries; it != std::filesystem::directory_iterator(); it.increment(error)) {
        if (error) {
            break;
        }
        if (has_xml_extension(it->path())) {
            replies.push_back(it->path());
        }
    }
    // The stamp follows a fixed prefix and runs from year down to millisecond, so text order of
    // the names is order of local time.
    std::sort(replies.begin(), replies.end(), [](const auto& left, const auto& right) {
        return left.filename().string() < right.filename().string();
    });
    // With 23 files, indexes 0, 1 and 2 are removed and index 3 stops the loop, since 3 + 20 is
    // not below 23. Adding on the left avoids the unsigned wrap that size minus 20 would give in a
    // smaller folder. A file that cannot be removed is passed over.
    for (std::size_t index = 0; index + kept_replies < replies.size(); ++index) {
        std::filesystem::remove(replies[index], error);
    }
    return {};
}

}  // namespace

// Walks the name by character, not by byte: "Año 1/2" becomes "A-o-1-2", with a single "-" for the
// two-byte "ñ". An empty name gives an empty label.
std::string sanitize_reply_name(std::string_view name) {
    const auto first_characters = util::take_chars(name, 60);
    std::string label;
    std::size_t offset = 0;
    while (offset < first_characters.size()) {
        const char byte = first_characters[offset];
        std::size_t length = 1;
        if (static_cast<unsigned char>(byte) >= 0x80) {
            // A character outside ASCII becomes one "-", whatever its byte length.
            length = util::take_chars(std::string_view(first_characters).substr(offset), 1).size();
        }
        label.push_back(length == 1 && is_label_byte(byte) ? byte : '-');
        // The step is at least one byte, so the loop ends even if no character could be taken.
        offset += std::max<std::size_t>(length, 1);
    }
    return label;
}

// A leading dot does not start an extension, so ".xml" is refused, as are "a.XML" and "a.xml.tmp".
bool has_xml_extension(const std::filesystem::path& path) {
    const auto name = path.filename().string();
    const auto dot = name.rfind('.');
    return dot != std::string::npos && dot != 0 && name.substr(dot + 1) == "xml";
}

std::string reply_stamp(std::chrono::system_clock::time_point when) {
    auto stamp = util::rfc3339_local_millis(when);
    // Windows does not allow ":" in file names.
    std::replace(stamp.begin(), stamp.end(), ':', '-');
    std::replace(stamp.begin(), stamp.end(), '.', '-');
    return stamp;
}

std::expected<std::string, std::string> app_log_save_reply(
    const AppLog& log, std::string_view name, std::string_view text,
    std::chrono::system_clock::time_point when) {
    const auto log_folder = log.folder();
    if (!log_folder) {
        return std::unexpected(std::string(log_not_ready_message));
    }
    const auto folder = *log_folder / "replies";
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
        return std::unexpected(util::describe_system_error(error));
    }
    const auto path =
        folder / ("replies-" + reply_stamp(when) + "-" + sanitize_reply_name(name) + ".xml");
    if (auto written = write_reply(path, text); !written) {
        return std::unexpected(written.error());
    }
    if (auto kept = keep_newest_replies(folder); !kept) {
        return std::unexpected(kept.error());
    }
    return path.string();
}

}  // namespace zorvane::applog
