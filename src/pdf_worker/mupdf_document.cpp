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

#include "src/processing/pdf_helper_protocol.h"
#include "src/util/text.h"

// MuPDF reports errors with setjmp/longjmp (fz_try, fz_catch). Nothing with a destructor is
// created between fz_try and fz_catch here: the guarded blocks only call MuPDF and store
// plain pointers, and everything C++ happens after the guard has closed.

namespace zorvane::pdf_worker {
namespace {

[[noreturn]] void out_of_memory() { _exit(processing::pdf_helper_protocol::exit_out_of_memory); }

void* allocate(void*, size_t size) {
    void* block = std::malloc(size);
    if (block == nullptr && size != 0) {
        out_of_memory();
    }
    return block;
}

void* reallocate(void*, void* old, size_t size) {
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

// Rules of the detection mode, kept simple on purpose:
// - a page "has text" when MuPDF finds at least min_text_characters characters on it that
//   are not white space;
// - a page "needs OCR" when it has no text and images (their boxes, clipped to the page;
//   no image is decoded) cover at least min_image_share of it;
// - the document is "text_based" when no page needs OCR (a document without pages
//   included), "mixed" when some but not all pages do, and when all do: "scanned" if every
//   page is at least scan_image_share covered by images (page-sized scans), otherwise
//   "image_based".
constexpr std::size_t min_text_characters = 20;
constexpr float min_image_share = 0.1f;
constexpr float scan_image_share = 0.8f;

// Rules of the positioned text: the characters of one MuPDF line form runs; a run ends at a
// white-space character (which it does not include), where the font size changes, and
// where the next character starts more than jump_share of the font size past the previous
// one's right edge or left of its left edge. MuPDF's own spaces for gaps are switched off,
// so the layout converter sees every gap and decides about spaces and segments itself.
constexpr float jump_share = 0.1f;

float area(const fz_rect& rect) {
    if (fz_is_empty_rect(rect)) {
        return 0;
    }
    return (rect.x1 - rect.x0) * (rect.y1 - rect.y0);
}

void append_character(std::string& out, int character) {
    if (character < 0 || character > 0x10FFFF || (character >= 0xD800 && character <= 0xDFFF)) {
        character = 0xFFFD;
    }
    util::append_utf8(out, static_cast<char32_t>(character));
}

}  // namespace

void install_out_of_memory_exit() { std::set_new_handler(out_of_memory); }

struct MupdfDocument::State {
    fz_context* context = nullptr;
    fz_document* document = nullptr;
    int page_count = 0;

    ~State() {
        if (context != nullptr) {
            fz_drop_document(context, document);
            fz_drop_context(context);
        }
    }

    // The structured text of one page (the caller drops it), or null with the error.
    fz_stext_page* page_text(int index, int flags, fz_rect& bounds, std::string& error) {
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
            fz_close_output(context, output);
        }
        fz_always(context) {
            fz_drop_output(context, output);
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
        unsigned char* data = nullptr;
        const size_t size = fz_buffer_storage(context, buffer, &data);
        out.append(reinterpret_cast<const char*>(data), size);
        fz_drop_buffer(context, buffer);
        return true;
    }
};

MupdfDocument::MupdfDocument(std::unique_ptr<State> state) : state_(std::move(state)) {}
MupdfDocument::MupdfDocument(MupdfDocument&&) noexcept = default;
MupdfDocument::~MupdfDocument() = default;

std::expected<MupdfDocument, std::string> MupdfDocument::open(std::span<const std::uint8_t> bytes) {
    auto state = std::make_unique<State>();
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
        document = &pdf_open_document_with_stream(context, stream)->super;
        page_count = fz_count_pages(context, document);
    }
    fz_always(context) {
        fz_drop_stream(context, stream);
    }
    fz_catch(context) {
        failure = fz_caught_message(context);
    }
    state->document = document;
    if (failure != nullptr) {
        return std::unexpected(std::string(failure));
    }
    state->page_count = std::max(0, static_cast<int>(page_count));
    return MupdfDocument(std::move(state));
}

std::expected<PdfDetection, std::string> MupdfDocument::detect() {
    PdfDetection detection;
    detection.page_count = static_cast<std::uint32_t>(state_->page_count);
    std::size_t scans = 0;
    for (int index = 0; index < state_->page_count; ++index) {
        fz_rect bounds{};
        std::string error;
        fz_stext_page* text = state_->page_text(
            index, FZ_STEXT_PRESERVE_IMAGES | FZ_STEXT_INHIBIT_SPACES, bounds, error);
        if (text == nullptr) {
            return std::unexpected(error);
        }
        std::size_t characters = 0;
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
                    if (ch->c > 0 && !util::is_unicode_whitespace(static_cast<char32_t>(ch->c))) {
                        ++characters;
                    }
                }
            }
        }
        fz_drop_stext_page(state_->context, text);
        const float page_area = area(bounds);
        const float image_share = page_area > 0 ? std::min(1.0f, image_area / page_area) : 0.0f;
        if (characters < min_text_characters && image_share >= min_image_share) {
            detection.pages_needing_ocr.push_back(static_cast<std::uint32_t>(index + 1));
            if (image_share >= scan_image_share) {
                ++scans;
            }
        }
    }
    const std::size_t needing_ocr = detection.pages_needing_ocr.size();
    if (needing_ocr == 0) {
        detection.classification = "text_based";
    } else if (needing_ocr < static_cast<std::size_t>(state_->page_count)) {
        detection.classification = "mixed";
    } else {
        detection.classification = scans == needing_ocr ? "scanned" : "image_based";
    }
    return detection;
}

std::expected<std::vector<processing::PositionedTextItem>, std::string>
MupdfDocument::positioned_text() {
    std::vector<processing::PositionedTextItem> items;
    for (int index = 0; index < state_->page_count; ++index) {
        fz_rect bounds{};
        std::string error;
        fz_stext_page* text = state_->page_text(index, FZ_STEXT_INHIBIT_SPACES, bounds, error);
        if (text == nullptr) {
            return std::unexpected(error);
        }
        const auto page = static_cast<std::uint32_t>(index + 1);
        for (fz_stext_block* block = text->first_block; block != nullptr; block = block->next) {
            if (block->type != FZ_STEXT_BLOCK_TEXT) {
                continue;
            }
            for (fz_stext_line* line = block->u.t.first_line; line != nullptr; line = line->next) {
                // Degrees counter-clockwise; MuPDF's y grows downwards.
                const float rotation = static_cast<float>(
                    std::atan2(-line->dir.y, line->dir.x) * 180.0 / 3.14159265358979323846);
                processing::PositionedTextItem* run = nullptr;
                float run_left = 0;
                float run_right = 0;
                for (fz_stext_char* ch = line->first_char; ch != nullptr; ch = ch->next) {
                    if (ch->c <= 0 || util::is_unicode_whitespace(static_cast<char32_t>(ch->c))) {
                        run = nullptr;
                        continue;
                    }
                    const fz_quad& quad = ch->quad;
                    const float left = std::min(quad.ll.x, quad.ul.x);
                    const float right = std::max(quad.lr.x, quad.ur.x);
                    if (run != nullptr &&
                        (ch->size != run->font_size || left > run_right + jump_share * ch->size ||
                         left < run_left)) {
                        run = nullptr;
                    }
                    if (run == nullptr) {
                        items.push_back({});
                        run = &items.back();
                        run->x = left;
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
                    run->width = run_right - run->x;
                }
            }
        }
        fz_drop_stext_page(state_->context, text);
    }
    return items;
}

std::expected<std::string, std::string> MupdfDocument::plain_text() {
    std::string plain;
    for (int index = 0; index < state_->page_count; ++index) {
        fz_rect bounds{};
        std::string error;
        fz_stext_page* text = state_->page_text(index, 0, bounds, error);
        if (text == nullptr || !state_->append_plain_text(text, plain, error)) {
            return std::unexpected(text == nullptr ? error
                                                   : "page " + std::to_string(index + 1) + ": " + error);
        }
    }
    return plain;
}

}  // namespace zorvane::pdf_worker
