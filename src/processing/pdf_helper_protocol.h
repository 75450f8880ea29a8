// What the program and its PDF helper process (zorvane-pdf) say to each other. One job per
// process: the program writes one line naming the operations, separated by spaces, then
// the PDF bytes until it closes the helper's standard input (or hands it both as a sealed
// memory file positioned at its start, which the helper maps). A stored document is not
// copied: the line alone is the input, and the document's file, open for reading only, is
// the helper's descriptor 3 (`document_descriptor`), which the helper maps in place (read
// only when nothing follows the line). The helper writes one JSON object on its standard
// output and exits 0. The object has one member per operation run,
// each either the operation's result or {"error": text}:
//   "detect": {"classification": text, "pagesNeedingOcr": [n...], "pageCount": n}
//   "layout": {"markdown": text}   (the positioned text rendered as layout Markdown)
//   "plain":  {"text": text}       (the plain text, untrimmed)
//   "xfa":    {"text": text|null}  (the XFA form's field lines, at most 20,000 characters;
//                                   null when the form has none: not an error)
//   "convert": the full conversion (pdf_conversion.h): the members of "detect" and
//              "pagesWithTables": [n...], "pagesWithColumns": [n...], "isComplex": bool,
//              "hasEncodingIssues": bool, "markdown": text|null
//   "pages":  {"count": n, "sizes": [[widthPt, heightPt]...]} (the page count the file
//              declares, and the sizes of its first pages, at most most_page_sizes of them,
//              rotation applied)
// An operation the helper was told to skip has no member.
// One request is answered otherwise: "render:N:W" alone on the line asks for page N
// (1-based) drawn W pixels wide (64..4096); the answer is the PNG file's bytes as they are,
// or {"render": {"error": text}} when the page cannot be drawn (told apart by the PNG
// signature the image begins with); a page past the end adds "pageCount": n to the error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zorvane::processing::pdf_helper_protocol {

inline constexpr std::string_view detect = "detect";
inline constexpr std::string_view layout = "layout";
// The layout, only when detection finds a text-based PDF with no page needing OCR.
inline constexpr std::string_view layout_when_text_based = "layout-when-text-based";
inline constexpr std::string_view plain = "plain";
// The analyser's full conversion.
inline constexpr std::string_view convert = "convert";
inline constexpr std::string_view pages = "pages";
// A file sets its own page count (a few bytes can declare a million pages): the sizes of at
// most this many pages are read and answered.
inline constexpr std::uint32_t most_page_sizes = 10000;
// "render:" followed by the page number, ":" and the width in pixels.
inline constexpr std::string_view render_prefix = "render:";
inline constexpr std::uint32_t min_render_width = 64;
inline constexpr std::uint32_t max_render_width = 4096;
// The first bytes of every PNG file.
inline constexpr std::string_view png_signature = "\x89PNG\r\n\x1a\n";
// Read with qpdf, whether or not MuPDF can open the file.
inline constexpr std::string_view xfa = "xfa";

// The helper ends with this exit status when an allocation fails (its memory limit).
inline constexpr int exit_out_of_memory = 3;
// ... and with this one when its request cannot be read.
inline constexpr int exit_bad_request = 2;
// ... and with this one when it cannot enter its sandbox (it reads nothing then).
inline constexpr int exit_no_sandbox = 4;

// The descriptor on which a job finds a stored document, when it is handed one.
inline constexpr int document_descriptor = 3;

// The longest first line the helper reads.
inline constexpr std::size_t max_request_line = 256;

// The warm helper: started with this one argument, the helper loads itself once and then
// starts a fresh process per job, never running two jobs in one process. Its standard input
// is a SOCK_SEQPACKET socket on which the program sends one `WarmJob` per job with two
// descriptors attached (the job's input, then its output), or three (then the stored
// document the job reads); the helper starts the job's
// process as a child of the program (CLONE_PARENT), so the program waits for it, times it
// and kills it exactly as a helper it started itself.
// Every process the warm helper makes is the program's child, so the program must learn the
// id of each one, even of a process killed before it could say anything, or it could never
// wait for it. The warm helper therefore names each process as soon as it has made it, and
// each process names itself too (so a warm helper that dies right after making one cannot
// leave it unknown). The program takes a job as started at the first `WarmJobStarted` of
// kind `job_process` or `job_answer` that carries the job's number; the other one comes
// later and is passed over. A job whose process could not be started gets one
// `job_answer` with minus the errno instead.
// The job's process sets the limits, ends with its parent, and then runs as one helper
// started for the job would, on those descriptors. The warm helper ends when the
// program closes its end of the socket.
// So that a job pays neither the start of its process nor the first touch of the helper's
// code and heap, the warm helper makes the next job's process ahead: it starts, maps the
// code and a first heap, announces itself on the socket with a `WarmJobStarted` of kind
// `ready` (the warm helper sends the same as it makes it; the program ends and waits for
// it when no job comes, and waits for it as soon as it sees it has ended), and waits for
// the warm helper to hand it one job, or for the warm helper's end. Only then does it take
// a job's descriptors and limits; it runs that one job and no other.
inline constexpr std::string_view warm_argument = "--warm";

struct WarmJob {
    // RLIMIT_CPU in seconds (the hard limit one more) and RLIMIT_AS in bytes, 0: none.
    std::uint64_t processor_seconds = 0;
    std::uint64_t address_space = 0;
    // Counted by the program from 1; the messages about the job carry it.
    std::uint64_t number = 0;
};

// What a `WarmJobStarted` says.
inline constexpr std::int64_t ready = 1;        // a process made ready for a later job
inline constexpr std::int64_t job_process = 2;  // from the warm helper: the job's process
inline constexpr std::int64_t job_answer = 3;   // from the job's process itself, or a failed start

struct WarmJobStarted {
    // The process's id, or minus the errno of a failed start.
    std::int64_t process = 0;
    std::int64_t kind = job_answer;
    // The job's number (`WarmJob::number`); 0 for a process made ready, and when the job
    // could not be read.
    std::uint64_t job = 0;
};

}  // namespace zorvane::processing::pdf_helper_protocol
