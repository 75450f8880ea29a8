/*
 * Opens a PDF held in memory with MuPDF and turns its pages into coverage figures, positioned runs
 * of text, plain text, page sizes or a PNG picture. One State owns the MuPDF context and document,
 * and the methods go through it. The text methods load a page with page_text, walk its blocks,
 * lines and characters, copy what they need into C++ values and then drop the page text. A failure
 * on one page ends the whole call with an error that names the page, and the results gathered
 * until then are discarded. Running out of memory is not reported as an error: it ends the process
 * with its own exit code.
 */
#include "src/pdf_worker/mupdf_document.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>

#include <unistd.h>

extern "C" {
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
}

#include "src/processing/pdf_conversion.h"
#include "src/processing/pdf_helper_protocol.h"
#include "src/util/text.h"

// MuPDF reports errors with setjmp/longjmp (fz_try, fz_catch). Nothing with a destructor is
// created between fz_try and fz_catch here: the guarded blocks only call MuPDF and store
// plain pointers, and everything C++ happens after the guard has closed.

namespace zorvane::pdf_worker {
namespace {

// _exit runs no destructors or exit handlers, so nothing on the way out asks for more memory.
[[noreturn]] void out_of_memory() { _exit(processing::pdf_helper_protocol::exit_out_of_memory); }

// malloc may return null for size 0, which is no failure. For other sizes MuPDF gets no null from
// here, so its own handling of a failed allocation does not come into play.
void* allocate(void*, size_t size) {
    void* block = std::malloc(size);
    if (block == nullptr && size != 0) {
        out_of_memory();
    }
    return block;
}

void* reallocate(void*, void* old, size_t size) {
    // What realloc does with size 0 differs between C libraries, so the block is freed explicitly.
    if (size == 0) {
        std::free(old);
        return nullptr;
    }
    void* block = std::realloc(old, size);
    if (block == nullptr) {
        out_of_memory();
    }
    return block;
}

void release(void*, void* block) { std::free(block); }

fz_alloc_context exiting_allocator = {nullptr, allocate, reallocate, release};

// MuPDF's warnings and errors go nowhere: the helper's only output is its answer.
void quiet(void*, const char*) {}

// What the detection and the full conversion measure on a page: the characters that are not
// white space, and the share of the page that image boxes cover (clipped to the page; no
// image is decoded). What is decided from that is decided in src/processing/pdf_conversion.cpp.
// Rules of the positioned text: the characters of one MuPDF line form runs; a run ends at a
// white-space character (which it does not include), where the font size changes, and
// where the next character starts more than jump_share of the font size past the previous
// one's right edge or left of its left edge. MuPDF's own spaces for gaps are switched off,
// so the layout converter sees every gap and decides about spaces and segments itself.
constexpr float jump_share = 0.1f;

float area(const fz_rect& rect) {
    // Boxes that do not overlap can intersect to a rectangle with both sides negative, whose
    // product would be a positive area.
    if (fz_is_empty_rect(rect)) {
        return 0;
    }
    return (rect.x1 - rect.x0) * (rect.y1 - rect.y0);
}

void append_character(std::string& out, int character) {
    // Surrogates and values past U+10FFFF have no valid UTF-8 form, so the replacement character
    // stands in for them.
    if (character < 0 || character > 0x10FFFF || (character >= 0xD800 && character <= 0xDFFF)) {
        character = 0xFFFD;
    }
    util::append_utf8(out, static_cast<char32_t>(character));
}

// Zero and negative codes are not text either. coverage_of asks is_undecodable only after this
// test, so a tab does not count as undecodable although it is below 0x20.
bool is_text_character(int character) {
    return character > 0 && !util::is_unicode_whitespace(static_cast<char32_t>(character));
}

// What MuPDF gives for a glyph it cannot map to a character: the replacement character, a
// private-use code point (symbol fonts without a map), or a control character.
bool is_undecodable(int character) {
    return character == 0xFFFD || (character >= 0xE000 && character <= 0xF8FF) ||
           character < 0x20 || (character >= 0x7F && character <= 0x9F) || character > 0x10FFFF ||
           (character >= 0xD800 && character <= 0xDFFF);
}

// Undecodable characters also count as text characters, so their number is at most
// text_characters. They are added to the value already in the counter; a null pointer switches
// this count off.
processing::PageCoverage coverage_of(fz_stext_page* text, const fz_rect& bounds,
                                     std::size_t* undecodable) {
    processing::PageCoverage coverage;
    float image_area = 0;
    for (fz_stext_block* block = text->first_block; block != nullptr; block = block->next) {
        if (block->type == FZ_STEXT_BLOCK_IMAGE) {
            image_area += area(fz_intersect_rect(block->bbox, bounds));
            continue;
        }
        if (block->type != FZ_STEXT_BLOCK_TEXT) {
            continue;
        }
        for (fz_stext_line* line = block->u.t.first_line; line != nullptr; line = line->next) {
            for (fz_stext_char* ch = line->first_char; ch != nullptr; ch = ch->next) {
                if (is_text_character(ch->c)) {
                    ++coverage.text_characters;
                    if (undecodable != nullptr && is_undecodable(ch->c)) {
                        ++*undecodable;
                    }
                }
            }
        }
    }
    const float page_area = area(bounds);
    // Overlapping images are added up separately, hence the cap at 1. One image of 300 by 400 on a
    // page of 600 by 800 gives 120000 / 480000 = 0.25. A page without area gives 0 instead of a
    // division by zero.
    coverage.image_share = page_area > 0 ? std::min(1.0f, image_area / page_area) : 0.0f;
    return coverage;
}

// Appends the runs of one MuPDF line to `items` and, when `converted` is given, fills it with
// the line as a whole: its runs' texts joined by a space where a white-space character or a
// jump parted them, its baseline, extent and largest font size.
void append_line_runs(fz_stext_line* line, const fz_rect& bounds, std::uint32_t page,
                      std::vector<processing::PositionedTextItem>& items,
                      processing::ConversionLine* converted) {
    // Degrees counter-clockwise; MuPDF's y grows downwards.
    const float rotation = static_cast<float>(
        std::atan2(-line->dir.y, line->dir.x) * 180.0 / 3.14159265358979323846);
    // Points at the last element of `items` while a run is open, and is null when the next text
    // character must start a new one.
    processing::PositionedTextItem* run = nullptr;
    float run_left = 0;
    float run_right = 0;
    bool parted = false;
    for (fz_stext_char* ch = line->first_char; ch != nullptr; ch = ch->next) {
        if (!is_text_character(ch->c)) {
            run = nullptr;
            parted = true;
            continue;
        }
        const fz_quad& quad = ch->quad;
        const float left = std::min(quad.ll.x, quad.ul.x);
        const float right = std::max(quad.lr.x, quad.ur.x);
        if (run != nullptr) {
            // With font size 10 and a right edge at 100, a character starting at 100.8 stays in
            // the run and one starting at 101.5 opens a new one. run_left is the left edge of the
            // previous character, while run_right is the furthest right edge in the run.
            const bool jump = left > run_right + jump_share * ch->size || left < run_left;
            if (jump || ch->size != run->font_size) {
                run = nullptr;
                // A change of font size alone ends the run but is no gap: "10" followed at once by
                // a smaller "th" makes two runs, yet the converted line reads "10th".
                parted = parted || jump;
            }
        }
        if (run == nullptr) {
            // Growing the vector may move its elements; no run is open at this point, so no
            // pointer in use goes stale.
            items.push_back({});
            run = &items.back();
            run->x = left;
            // Turns MuPDF's downward y into a height above the page's lower edge: an origin at 100
            // with bounds.y1 at 842 gives 742.
            run->y = bounds.y1 - ch->origin.y;
            run->rotation = rotation;
            run->font_size = ch->size;
            run->page = page;
            run_left = left;
            run_right = right;
        }
        append_character(run->text, ch->c);
        run_left = left;
        run_right = std::max(run_right, right);
        // Measured from the left edge of the run's first character, so gaps within the run are
        // included.
        run->width = run_right - run->x;
        if (converted != nullptr) {
            // The first text character sets the line's baseline and extent. White space before it
            // leaves no leading space, because the space is added only once the text has begun.
            if (converted->text.empty()) {
                converted->y = run->y;
                converted->left = left;
                converted->right = right;
                converted->horizontal = std::fabs(rotation) < 0.5f;
            } else if (parted) {
                converted->text += ' ';
            }
            append_character(converted->text, ch->c);
            converted->left = std::min(converted->left, left);
            converted->right = std::max(converted->right, right);
            converted->font_size = std::max(converted->font_size, ch->size);
        }
        parted = false;
    }
}

}  // namespace

// Makes a failed operator new end the process with the same exit code as a failed MuPDF
// allocation. It covers allocations made after this call.
void install_out_of_memory_exit() { std::set_new_handler(out_of_memory); }

struct MupdfDocument::State {
    fz_context* context = nullptr;
    fz_document* document = nullptr;
    int page_count = 0;

    // The document goes before the context, which is needed to drop it. After a failed open the
    // document may still be null, which MuPDF's drop functions accept.
    ~State() {
        if (context != nullptr) {
            fz_drop_document(context, document);
            fz_drop_context(context);
        }
    }

    // The structured text of one page (the caller drops it), or null with the error.
    fz_stext_page* page_text(int index, int flags, fz_rect& bounds, std::string& error) {
        // An error jumps back with longjmp, after which a changed local that is not volatile has
        // no defined value. The pointers are read after the jump, so they are volatile.
        fz_page* volatile page = nullptr;
        fz_stext_page* volatile text = nullptr;
        const char* volatile failure = nullptr;
        fz_try(context) {
            page = fz_load_page(context, document, index);
            bounds = fz_bound_page(context, page);
            fz_stext_options options{};
            options.flags = flags;
            text = fz_new_stext_page_from_page(context, page, &options);
        }
        // Runs on success and on error alike. The page can go here because the structured text
        // does not need it any more.
        fz_always(context) {
            fz_drop_page(context, page);
        }
        fz_catch(context) {
            failure = fz_caught_message(context);
        }
        if (failure != nullptr) {
            error = "page " + std::to_string(index + 1) + ": " + failure;
            return nullptr;
        }
        return text;
    }

    // Appends MuPDF's plain text of the page to `out` and drops the page; false with the
    // error when MuPDF fails.
    bool append_plain_text(fz_stext_page* text, std::string& out, std::string& error) {
        fz_buffer* volatile buffer = nullptr;
        fz_output* volatile output = nullptr;
        const char* volatile failure = nullptr;
        fz_try(context) {
            buffer = fz_new_buffer(context, 4096);
            output = fz_new_output_with_buffer(context, buffer);
            fz_print_stext_page_as_text(context, output, text);
            // Closing flushes the output into the buffer, so it must come before the buffer is
            // read.
            fz_close_output(context, output);
        }
        fz_always(context) {
            fz_drop_output(context, output);
            // The text is dropped here on both paths, so the caller must not use or drop it again.
            fz_drop_stext_page(context, text);
        }
        fz_catch(context) {
            failure = fz_caught_message(context);
        }
        if (failure != nullptr) {
            fz_drop_buffer(context, buffer);
            error = failure;
            return false;
        }
        // The bytes belong to the buffer and are copied before it is dropped. The copy waits until
        // the guard has closed, since growing a string is C++ work.
        unsigned char* data = nullptr;
        const size_t size = fz_buffer_storage(context, buffer, &data);
        out.append(reinterpret_cast<const char*>(data), size);
        fz_drop_buffer(context, buffer);
        return true;
    }
};

MupdfDocument::MupdfDocument(std::unique_ptr<State> state) : state_(std::move(state)) {}
// The moved-from document has no State left, so its methods must not be called any more.
MupdfDocument::MupdfDocument(MupdfDocument&&) noexcept = default;
// Defined here because deleting the State needs its full type.
MupdfDocument::~MupdfDocument() = default;

// The stream reads straight from `bytes` without copying them, so the caller must keep them alive
// and unchanged as long as the document is in use.
std::expected<MupdfDocument, std::string> MupdfDocument::open(std::span<const std::uint8_t> bytes) {
    auto state = std::make_unique<State>();
    // No lock functions are given, so the context must not be used from several threads at once.
    state->context = fz_new_context(&exiting_allocator, nullptr, FZ_STORE_DEFAULT);
    if (state->context == nullptr) {
        return std::unexpected("the PDF reader could not start");
    }
    fz_context* context = state->context;
    fz_set_warning_callback(context, quiet, nullptr);
    fz_set_error_callback(context, quiet, nullptr);

    fz_stream* volatile stream = nullptr;
    fz_document* volatile document = nullptr;
    volatile int page_count = 0;
    const char* volatile failure = nullptr;
    fz_try(context) {
        stream = fz_open_memory(context, bytes.data(), bytes.size());
        // Opens the bytes as PDF outright, without detecting a format. `super` is the general
        // document inside MuPDF's PDF document.
        document = &pdf_open_document_with_stream(context, stream)->super;
        page_count = fz_count_pages(context, document);
    }
    fz_always(context) {
        // The open document keeps its own reference to the stream; this drops the local one.
        fz_drop_stream(context, stream);
    }
    fz_catch(context) {
        failure = fz_caught_message(context);
    }
    // Handed over before the failure is checked: if counting the pages fails, the document is
    // already open and State must drop it.
    state->document = document;
    if (failure != nullptr) {
        // The message is copied while the context that holds it still exists; the state goes when
        // the function returns.
        return std::unexpected(std::string(failure));
    }
    state->page_count = std::max(0, static_cast<int>(page_count));
    return MupdfDocument(std::move(state));
}

std::expected<PdfDetection, std::string> MupdfDocument::detect() {
    std::vector<processing::PageCoverage> pages;
    pages.reserve(static_cast<std::size_t>(state_->page_count));
    for (int index = 0; index < state_->page_count; ++index) {
        fz_rect bounds{};
        std::string error;
        // Images are kept because their boxes give the image share.
        fz_stext_page* text = state_->page_text(
            index, FZ_STEXT_PRESERVE_IMAGES | FZ_STEXT_INHIBIT_SPACES, bounds, error);
        if (text == nullptr) {
            return std::unexpected(error);
        }
        pages.push_back(coverage_of(text, bounds, nullptr));
        fz_drop_stext_page(state_->context, text);
    }
    return processing::classify_pdf_pages(pages);
}

std::expected<std::vector<processing::PositionedTextItem>, std::string>
MupdfDocument::positioned_text() {
    std::vector<processing::PositionedTextItem> items;
    for (int index = 0; index < state_->page_count; ++index) {
        fz_rect bounds{};
        std::string error;
        // Images are not asked for, since only text blocks are read here.
        fz_stext_page* text = state_->page_text(index, FZ_STEXT_INHIBIT_SPACES, bounds, error);
        if (text == nullptr) {
            return std::unexpected(error);
        }
        // MuPDF counts pages from 0, while the items and the error messages count from 1.
        const auto page = static_cast<std::uint32_t>(index + 1);
        for (fz_stext_block* block = text->first_block; block != nullptr; block = block->next) {
            if (block->type != FZ_STEXT_BLOCK_TEXT) {
                continue;
            }
            for (fz_stext_line* line = block->u.t.first_line; line != nullptr; line = line->next) {
                append_line_runs(line, bounds, page, items, nullptr);
            }
        }
        fz_drop_stext_page(state_->context, text);
    }
    return items;
}

std::expected<std::vector<processing::ConversionPage>, std::string>
MupdfDocument::conversion_pages() {
    std::vector<processing::ConversionPage> pages;
    pages.reserve(static_cast<std::size_t>(state_->page_count));
    for (int index = 0; index < state_->page_count; ++index) {
        fz_rect bounds{};
        std::string error;
        fz_stext_page* text = state_->page_text(
            index, FZ_STEXT_PRESERVE_IMAGES | FZ_STEXT_INHIBIT_SPACES, bounds, error);
        if (text == nullptr) {
            return std::unexpected(error);
        }
        // The reference stays valid through the pass, because `pages` grows only at the start of
        // the next one.
        processing::ConversionPage& page = pages.emplace_back();
        page.coverage = coverage_of(text, bounds, &page.undecodable_characters);
        const auto number = static_cast<std::uint32_t>(index + 1);
        for (fz_stext_block* block = text->first_block; block != nullptr; block = block->next) {
            if (block->type != FZ_STEXT_BLOCK_TEXT) {
                continue;
            }
            auto& lines = page.blocks.emplace_back();
            for (fz_stext_line* line = block->u.t.first_line; line != nullptr; line = line->next) {
                processing::ConversionLine converted;
                // One walk fills both forms of the text: the runs go to page.items and the whole
                // line to `converted`, whose text stays empty for a line of white space.
                append_line_runs(line, bounds, number, page.items, &converted);
                if (!converted.text.empty()) {
                    lines.push_back(std::move(converted));
                }
            }
            // The block was added before its lines were known, so one without text is taken out
            // again.
            if (lines.empty()) {
                page.blocks.pop_back();
            }
        }
        fz_drop_stext_page(state_->context, text);
    }
    return pages;
}

std::expected<std::string, std::string> MupdfDocument::plain_text() {
    std::string plain;
    for (int index = 0; index < state_->page_count; ++index) {
        fz_rect bounds{};
        std::string error;
        // Without flags MuPDF puts in its own spaces for gaps, which plain text needs, as nothing
        // later measures them.
        fz_stext_page* text = state_->page_text(index, 0, bounds, error);
        // The test for null comes first, so append_plain_text always gets a page. The page number
        // is added only to its errors, as those of page_text carry it already.
        if (text == nullptr || !state_->append_plain_text(text, plain, error)) {
            return std::unexpected(text == nullptr ? error
                                                   : "page " + std::to_string(index + 1) + ": " + error);
        }
    }
    return plain;
}

std::uint32_t MupdfDocument::page_count() const {
    return static_cast<std::uint32_t>(state_->page_count);
}

std::expected<std::vector<std::pair<float, float>>, std::string> MupdfDocument::page_sizes(
    std::uint32_t most) {
    // `most` is a limit, not a demand: with 3 pages and a `most` of 10, three sizes are returned.
    const int listed = static_cast<int>(
        std::min<std::uint32_t>(most, static_cast<std::uint32_t>(state_->page_count)));
    std::vector<std::pair<float, float>> sizes;
    sizes.reserve(static_cast<std::size_t>(listed));
    fz_context* context = state_->context;
    for (int index = 0; index < listed; ++index) {
        fz_page* volatile page = nullptr;
        fz_rect bounds{};
        const char* volatile failure = nullptr;
        fz_try(context) {
            page = fz_load_page(context, state_->document, index);
            bounds = fz_bound_page(context, page);
        }
        fz_always(context) {
            fz_drop_page(context, page);
        }
        fz_catch(context) {
            failure = fz_caught_message(context);
        }
        if (failure != nullptr) {
            return std::unexpected("page " + std::to_string(index + 1) + ": " + failure);
        }
        // Bounds turned inside out give 0 instead of a negative size.
        sizes.emplace_back(std::max(0.0f, bounds.x1 - bounds.x0), std::max(0.0f, bounds.y1 - bounds.y0));
    }
    return sizes;
}

std::expected<std::string, std::string> MupdfDocument::render_png(std::uint32_t number,
                                                                  std::uint32_t width) {
    if (number == 0 || number > static_cast<std::uint32_t>(state_->page_count)) {
        return std::unexpected("page " + std::to_string(number) + " is not in the document (" +
                               std::to_string(state_->page_count) + " pages)");
    }
    fz_context* context = state_->context;
    fz_page* volatile page = nullptr;
    fz_pixmap* volatile pixmap = nullptr;
    fz_buffer* volatile png = nullptr;
    const char* volatile failure = nullptr;
    // Carries the result out of the guarded block: a return from inside fz_try would leave MuPDF's
    // error stack out of step.
    volatile bool empty = false;
    fz_try(context) {
        page = fz_load_page(context, state_->document, static_cast<int>(number - 1));
        const fz_rect bounds = fz_bound_page(context, page);
        const float page_width = bounds.x1 - bounds.x0;
        const float page_height = bounds.y1 - bounds.y0;
        // Written as a negated test so that NaN sizes are caught as well, before the division by
        // the width.
        if (!(page_width > 0 && page_height > 0)) {
            empty = true;
        } else {
            float scale = static_cast<float>(width) / page_width;
            // A page of 612 by 792 at width 1224 gets scale 2 and height 1584. Where that height
            // passes the limit, the height decides the scale and the picture comes out narrower
            // than asked.
            if (page_height * scale > static_cast<float>(max_rendered_height)) {
                scale = static_cast<float>(max_rendered_height) / page_height;
            }
            // Opaque RGB, cleared to white: the page is drawn as paper.
            pixmap = fz_new_pixmap_from_page(context, page, fz_scale(scale, scale),
                                             fz_device_rgb(context), 0);
            // This is the last step that can fail, so after an error `png` is still null and there
            // is no buffer to drop.
            png = fz_new_buffer_from_pixmap_as_png(context, pixmap, fz_default_color_params);
        }
    }
    fz_always(context) {
        fz_drop_pixmap(context, pixmap);
        fz_drop_page(context, page);
    }
    fz_catch(context) {
        failure = fz_caught_message(context);
    }
    if (failure != nullptr) {
        return std::unexpected("page " + std::to_string(number) + ": " + failure);
    }
    if (empty) {
        return std::unexpected("page " + std::to_string(number) + " has no area");
    }
    unsigned char* data = nullptr;
    const size_t size = fz_buffer_storage(context, png, &data);
    // A std::string is used as a byte container here: the size is given explicitly, so zero bytes
    // in the PNG are kept.
    std::string bytes(reinterpret_cast<const char*>(data), size);
    fz_drop_buffer(context, png);
    return bytes;
}

}  // namespace zorvane::pdf_worker
