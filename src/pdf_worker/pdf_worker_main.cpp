// zorvane-pdf: opens one PDF for the program, under the limits the program sets before it
// starts this process (see src/processing/pdf_helper_process.h). The request and the answer
// are described in src/processing/pdf_helper_protocol.h.
#include <cerrno>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <malloc.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#ifdef ZORVANE_PDF_HELPER_SANDBOX_PROBE
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#endif

#include "records/json_writer.h"
#include "src/pdf_worker/helper_sandbox.h"
#include "src/pdf_worker/mupdf_document.h"
#include "src/pdf_worker/warm_helper.h"
#include "src/pdf_worker/xfa_packets.h"
#include "src/processing/layout_markdown.h"
#include "src/processing/pdf_conversion.h"
#include "src/processing/pdf_helper_protocol.h"

namespace {

namespace protocol = zorvane::processing::pdf_helper_protocol;
using zorvane::pdf_worker::MupdfDocument;
using zorvane::pdf_worker::PdfDetection;

// The program never sends more than a stored document may hold; a little room for the
// request line.
constexpr std::size_t max_document = 26'214'400;
constexpr std::size_t max_input = max_document + protocol::max_request_line + 1;

struct Request {
    bool detect = false;
    bool layout = false;
    bool layout_when_text_based = false;
    bool plain = false;
    bool xfa = false;
    bool convert = false;
    bool pages = false;
    // Page number and width of a "render:N:W" request; page 0: none.
    std::uint32_t render_page = 0;
    std::uint32_t render_width = 0;
};

// A decimal number of at most nine digits, nothing else.
std::optional<std::uint32_t> small_number(std::string_view digits) {
    if (digits.empty() || digits.size() > 9 ||
        digits.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    std::uint32_t value = 0;
    for (const char digit : digits) {
        value = value * 10 + static_cast<std::uint32_t>(digit - '0');
    }
    return value;
}

// The request as read: mapped when standard input is a regular file (the program hands a
// job its request in a memory file), else read from the stream.
class Input {
  public:
    Input() = default;
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;
    ~Input() {
        if (mapped_ != nullptr) {
            ::munmap(mapped_, mapped_size_);
        }
    }

    [[nodiscard]] std::string_view bytes() const {
        return mapped_ != nullptr
                   ? std::string_view(static_cast<const char*>(mapped_), mapped_size_)
                   : std::string_view(read_);
    }

    // A file's pages are mapped as they are, never copied: on a virtual machine a fresh page
    // written by the kernel and then read here costs two faults of its own, many times the
    // cost of reading it. `populate`: every page at once (the memory file the program wrote,
    // all of which a job reads), else each page as it is first read (a stored document, of
    // which drawing one page reads a small part).
    bool map(int descriptor, std::size_t size, bool populate) {
        void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | (populate ? MAP_POPULATE : 0),
                              descriptor, 0);
        if (mapped == MAP_FAILED) {
            return false;
        }
        mapped_ = mapped;
        mapped_size_ = size;
        return true;
    }

    // Read straight into one block of the largest input's size, never copied: the block is
    // only address space until its pages are written.
    bool read(int descriptor) {
        bool failed = false;
        read_.resize_and_overwrite(max_input + 1, [&](char* data, std::size_t room) {
            std::size_t size = 0;
            while (size < room) {
                const ssize_t count = ::read(descriptor, data + size, room - size);
                if (count == 0) {
                    return size;
                }
                if (count < 0) {
                    if (errno == EINTR) {
                        continue;
                    }
                    failed = true;
                    return std::size_t{0};
                }
                size += static_cast<std::size_t>(count);
            }
            return size;
        });
        return !failed && read_.size() <= max_input;
    }

  private:
    std::string read_;
    void* mapped_ = nullptr;
    std::size_t mapped_size_ = 0;
};

// Standard input whole: at most the largest input, else nothing.
bool read_input(Input& input) {
    struct stat status {};
    if (::fstat(STDIN_FILENO, &status) == 0 && S_ISREG(status.st_mode)) {
        const auto size = static_cast<std::size_t>(status.st_size);
        return status.st_size > 0 && size <= max_input && input.map(STDIN_FILENO, size, true);
    }
    return input.read(STDIN_FILENO);
}

// The stored document handed as descriptor 3 with a request of its line alone: mapped in
// place. Nothing when the descriptor is not open (the PDF is then empty); false when it is
// open but not a regular file of at most a stored document's size.
[[maybe_unused]] bool read_document(std::optional<Input>& document) {
    struct stat status {};
    if (::fstat(protocol::document_descriptor, &status) != 0) {
        return errno == EBADF;
    }
    const auto size = static_cast<std::size_t>(status.st_size);
    if (!S_ISREG(status.st_mode) || status.st_size <= 0 || size > max_document) {
        return false;
    }
    document.emplace();
    return document->map(protocol::document_descriptor, size, false);
}

std::optional<Request> read_request(std::string_view line) {
    Request request;
    while (!line.empty()) {
        const std::size_t end = line.find(' ');
        const std::string_view word = line.substr(0, end);
        if (word == protocol::detect) {
            request.detect = true;
        } else if (word == protocol::layout) {
            request.layout = true;
        } else if (word == protocol::layout_when_text_based) {
            request.layout_when_text_based = true;
        } else if (word == protocol::plain) {
            request.plain = true;
        } else if (word == protocol::xfa) {
            request.xfa = true;
        } else if (word == protocol::convert) {
            request.convert = true;
        } else if (word == protocol::pages) {
            request.pages = true;
        } else if (word.starts_with(protocol::render_prefix)) {
            const auto rest = word.substr(protocol::render_prefix.size());
            const auto colon = rest.find(':');
            const auto page = small_number(rest.substr(0, colon));
            const auto width = colon == std::string_view::npos
                                   ? std::nullopt
                                   : small_number(rest.substr(colon + 1));
            if (!page || !width || *page == 0 || *width < protocol::min_render_width ||
                *width > protocol::max_render_width || request.render_page != 0) {
                return std::nullopt;
            }
            request.render_page = *page;
            request.render_width = *width;
        } else if (!word.empty()) {
            return std::nullopt;
        }
        line = end == std::string_view::npos ? std::string_view{} : line.substr(end + 1);
    }
    // A drawn page is the whole answer.
    if (request.render_page != 0 && (request.detect || request.layout ||
                                     request.layout_when_text_based || request.plain ||
                                     request.xfa || request.convert || request.pages)) {
        return std::nullopt;
    }
    return request;
}

void begin_member(std::string& out, std::string_view name) {
    out += out.size() > 1 ? "," : "";
    zorvane::records::append_json_string(out, name);
    out += ':';
}

void append_error(std::string& out, std::string_view name, std::string_view error) {
    begin_member(out, name);
    out += "{\"error\":";
    zorvane::records::append_json_string(out, error);
    out += '}';
}

void append_pages(std::string& out, std::string_view key, const std::vector<std::uint32_t>& pages) {
    zorvane::records::append_json_string(out, key);
    out += ":[";
    for (std::size_t index = 0; index < pages.size(); ++index) {
        out += index > 0 ? "," : "";
        zorvane::records::append_unsigned(out, pages[index]);
    }
    out += ']';
}

// The detection's members, without the braces.
void append_detection_members(std::string& out, const PdfDetection& detection) {
    out += "\"classification\":";
    zorvane::records::append_json_string(out, detection.classification);
    out += ',';
    append_pages(out, "pagesNeedingOcr", detection.pages_needing_ocr);
    out += ",\"pageCount\":";
    zorvane::records::append_unsigned(out, detection.page_count);
}

void append_detection(std::string& out, const PdfDetection& detection) {
    begin_member(out, protocol::detect);
    out += '{';
    append_detection_members(out, detection);
    out += '}';
}

void append_conversion(std::string& out, const zorvane::processing::PdfConversion& conversion) {
    begin_member(out, protocol::convert);
    out += '{';
    append_detection_members(out, conversion.detection);
    out += ',';
    append_pages(out, "pagesWithTables", conversion.pages_with_tables);
    out += ',';
    append_pages(out, "pagesWithColumns", conversion.pages_with_columns);
    out += conversion.is_complex ? ",\"isComplex\":true" : ",\"isComplex\":false";
    out += conversion.has_encoding_issues ? ",\"hasEncodingIssues\":true"
                                          : ",\"hasEncodingIssues\":false";
    out += ",\"markdown\":";
    if (conversion.markdown) {
        zorvane::records::append_json_string(out, *conversion.markdown);
    } else {
        zorvane::records::append_null(out);
    }
    out += '}';
}

void append_text(std::string& out, std::string_view name, std::string_view key,
                 std::string_view text) {
    // Room for the text and a line break's escape in every eighth byte, at once: growing
    // step by step copied a long text several times into fresh memory.
    out.reserve(out.size() + text.size() + text.size() / 8 + 64);
    begin_member(out, name);
    out += "{";
    zorvane::records::append_json_string(out, key);
    out += ':';
    zorvane::records::append_json_string(out, text);
    out += '}';
}

// The answer with its closing brace, without a copy of a long text.
std::string closed(std::string answer) {
    answer += '}';
    return answer;
}

void append_page_sizes(std::string& out, std::uint32_t count,
                       const std::vector<std::pair<float, float>>& sizes) {
    begin_member(out, protocol::pages);
    out += "{\"count\":";
    zorvane::records::append_unsigned(out, count);
    out += ",\"sizes\":[";
    for (std::size_t index = 0; index < sizes.size(); ++index) {
        out += index > 0 ? ",[" : "[";
        // Whole hundredths of a point are more than any layout needs.
        const float sides[2] = {sizes[index].first, sizes[index].second};
        for (int side = 0; side < 2; ++side) {
            const auto hundredths = static_cast<std::uint64_t>(sides[side] * 100.0f + 0.5f);
            out += side == 1 ? "," : "";
            zorvane::records::append_unsigned(out, hundredths / 100);
            out += '.';
            out += static_cast<char>('0' + (hundredths / 10) % 10);
            out += static_cast<char>('0' + hundredths % 10);
        }
        out += ']';
    }
    out += "]}";
}

std::string render(const Request& request, std::span<const std::uint8_t> pdf) {
    auto document = MupdfDocument::open(pdf);
    if (document && request.render_page > document->page_count()) {
        // Not a failure of the reader: the page is not there.
        std::string answer = "{";
        begin_member(answer, "render");
        answer += "{\"error\":";
        zorvane::records::append_json_string(
            answer, "page " + std::to_string(request.render_page) + " is not in the document");
        answer += ",\"pageCount\":";
        zorvane::records::append_unsigned(answer, document->page_count());
        answer += '}';
        return closed(std::move(answer));
    }
    auto png = document ? document->render_png(request.render_page, request.render_width)
                        : std::expected<std::string, std::string>(std::unexpected(document.error()));
    if (png) {
        return std::move(*png);
    }
    std::string answer = "{";
    append_error(answer, "render", png.error());
    return closed(std::move(answer));
}

std::string run(const Request& request, std::span<const std::uint8_t> pdf) {
    if (request.render_page != 0) {
        return render(request, pdf);
    }
    std::string answer = "{";
    if (request.xfa) {
        // qpdf reads the form whether or not MuPDF can open the file.
        const auto text = zorvane::pdf_worker::read_xfa_form_fields(
            std::string_view(reinterpret_cast<const char*>(pdf.data()), pdf.size()),
            zorvane::processing::xfa_form_text_limit);
        begin_member(answer, protocol::xfa);
        answer += "{\"text\":";
        if (text) {
            zorvane::records::append_json_string(answer, *text);
        } else {
            zorvane::records::append_null(answer);
        }
        answer += '}';
    }
    if (!request.detect && !request.layout && !request.layout_when_text_based && !request.plain &&
        !request.convert && !request.pages) {
        return closed(std::move(answer));
    }
    auto document = MupdfDocument::open(pdf);
    if (!document) {
        for (const auto& [asked, name] :
             {std::pair{request.detect || request.layout_when_text_based, protocol::detect},
              std::pair{request.layout || request.layout_when_text_based, protocol::layout},
              std::pair{request.plain, protocol::plain},
              std::pair{request.convert, protocol::convert},
              std::pair{request.pages, protocol::pages}}) {
            if (asked) {
                append_error(answer, name, document.error());
            }
        }
        return closed(std::move(answer));
    }
    bool layout = request.layout;
    if (request.detect || request.layout_when_text_based) {
        const auto detection = document->detect();
        if (detection) {
            append_detection(answer, *detection);
            layout = layout || (request.layout_when_text_based &&
                                detection->classification == "text_based" &&
                                detection->pages_needing_ocr.empty());
        } else {
            append_error(answer, protocol::detect, detection.error());
        }
    }
    if (layout) {
        const auto items = document->positioned_text();
        if (items) {
            append_text(answer, protocol::layout, "markdown",
                        zorvane::processing::render_layout_markdown(*items));
        } else {
            append_error(answer, protocol::layout, items.error());
        }
    }
    if (request.convert) {
        const auto pages = document->conversion_pages();
        if (pages) {
            append_conversion(answer, zorvane::processing::convert_pdf_pages(*pages));
        } else {
            append_error(answer, protocol::convert, pages.error());
        }
    }
    if (request.pages) {
        const auto sizes = document->page_sizes(protocol::most_page_sizes);
        if (sizes) {
            append_page_sizes(answer, document->page_count(), *sizes);
        } else {
            append_error(answer, protocol::pages, sizes.error());
        }
    }
    if (request.plain) {
        const auto text = document->plain_text();
        if (text) {
            append_text(answer, protocol::plain, "text", *text);
        } else {
            append_error(answer, protocol::plain, text.error());
        }
    }
    return closed(std::move(answer));
}

bool write_all(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = write(STDOUT_FILENO, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

#ifdef ZORVANE_PDF_HELPER_SANDBOX_PROBE
// A build for the tests only (never the helper the program runs): where the helper would
// parse, it tries what a PDF that took over the reader would try, and answers what
// succeeded ("open socket fork"), or ends with status 65 when everything was refused. The
// request "probe" enters the sandbox first, as the helper does; "probe-unsandboxed" does
// not, to show the attempts work without it. The input after the line is the path of the
// file to create.
constexpr int exit_everything_refused = 65;

int probe_escapes(const std::string& path) {
    std::string succeeded;
    const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (file >= 0) {
        succeeded += "open ";
        ::close(file);
    }
    const int network = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (network >= 0) {
        succeeded += "socket ";
        ::close(network);
    }
    const pid_t child = ::fork();
    if (child == 0) {
        _exit(0);
    }
    if (child > 0) {
        succeeded += "fork ";
        ::waitpid(child, nullptr, 0);
    }
    if (succeeded.empty()) {
        return exit_everything_refused;
    }
    std::string answer = "{";
    append_text(answer, protocol::plain, "text", succeeded);
    answer += "}";
    return write_all(answer) ? 0 : 1;
}

// The request "status": what /proc says of the process inside the sandbox, read through
// descriptors opened before it.
int probe_status(const std::vector<int>& opened) {
    std::string text;
    for (const int file : opened) {
        char buffer[8192];
        ::lseek(file, 0, SEEK_SET);
        for (ssize_t count; (count = ::read(file, buffer, sizeof buffer)) > 0;) {
            text.append(buffer, static_cast<std::size_t>(count));
        }
    }
    std::string answer = "{";
    append_text(answer, protocol::plain, "text", text);
    answer += "}";
    return write_all(answer) ? 0 : 1;
}
#endif

// One job on standard input and output, in a process of its own.
int run_job() {
    Input read;
    if (!read_input(read)) {
        return protocol::exit_bad_request;
    }
    const std::string_view input = read.bytes();
    const std::size_t line_end = input.find('\n');
    if (line_end == std::string::npos || line_end > protocol::max_request_line) {
        return protocol::exit_bad_request;
    }
#ifdef ZORVANE_PDF_HELPER_SANDBOX_PROBE
    const std::string_view probe_line = input.substr(0, line_end);
    std::vector<int> opened;
    if (probe_line == "status") {
        for (const char* path : {"/proc/self/status", "/proc/self/limits"}) {
            opened.push_back(::open(path, O_RDONLY | O_CLOEXEC));
        }
    }
    if (probe_line != "probe-unsandboxed" && !zorvane::pdf_worker::enter_helper_sandbox()) {
        return protocol::exit_no_sandbox;
    }
    if (probe_line == "status") {
        return probe_status(opened);
    }
    return probe_escapes(std::string(input.substr(line_end + 1)));
#else
    const std::optional<Request> request = read_request(input.substr(0, line_end));
    // A request of its line alone reads the stored document handed with it, if any.
    std::optional<Input> document;
    if (!request || (line_end + 1 == input.size() && !read_document(document))) {
        return protocol::exit_bad_request;
    }
    // Everything the helper reads is read: from here on it may only compute and answer.
    if (!zorvane::pdf_worker::enter_helper_sandbox()) {
        return protocol::exit_no_sandbox;
    }
    const std::string_view bytes = document ? document->bytes() : input.substr(line_end + 1);
    const std::span<const std::uint8_t> pdf(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                            bytes.size());
    return write_all(run(*request, pdf)) ? 0 : 1;
#endif
}

}  // namespace

int main(int argc, char** argv) {
    zorvane::pdf_worker::install_out_of_memory_exit();
    // A job's process is short-lived and allocates much: MuPDF's text pools alone took a
    // fifth of a long document's time as blocks mapped and unmapped one by one. The heap
    // instead grows in large steps and is never trimmed; what it holds goes with the process.
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    mallopt(M_TOP_PAD, 16 << 20);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    if (argc == 2 && argv[1] == protocol::warm_argument) {
        return zorvane::pdf_worker::serve_warm_jobs(run_job);
    }
    return run_job();
}
