#include "src/processing/pdf_pages.h"

#include <algorithm>
#include <future>
#include <list>
#include <map>
#include <mutex>

#include "records/arguments.h"
#include "src/processing/pdf_helper_answer.h"
#include "src/processing/pdf_helper_protocol.h"

namespace zorvane::processing {
namespace {

// The sizes of at most this many documents are kept, and of at most this many bytes in
// all: a document names up to 10,000 sizes (160 KB), which a hostile file makes its own.
constexpr std::size_t kept_layouts = 256;
constexpr std::size_t kept_bytes = 2U * 1024U * 1024U;

using PagesAnswer = std::expected<PdfPages, std::string>;

// The sizes by blob key, most recently used last. A reading under way is kept too, so that
// the sizes and the first page asked for together read the file once.
class KeptPages {
  public:
    std::shared_future<PagesAnswer> find_or_start(std::string_view key,
                                                  std::promise<PagesAnswer>& start, bool& started) {
        const std::lock_guard guard(lock_);
        if (const auto found = by_key_.find(key); found != by_key_.end()) {
            order_.splice(order_.end(), order_, found->second.place);
            started = false;
            return found->second.answer;
        }
        started = true;
        auto answer = start.get_future().share();
        order_.emplace_back(key);
        by_key_.emplace(std::string(key), Entry{answer, std::prev(order_.end()), 0});
        trim();
        return answer;
    }

    // A reading has ended with these sizes: they count towards the bytes kept.
    void read(std::string_view key, const PagesAnswer& answer) {
        const std::lock_guard guard(lock_);
        const auto found = by_key_.find(key);
        if (found == by_key_.end() || !answer) {
            return;
        }
        found->second.bytes = answer->pages.size() * sizeof(PdfPageSize);
        bytes_ += found->second.bytes;
        trim();
    }

    [[nodiscard]] std::size_t bytes() const {
        const std::lock_guard guard(lock_);
        return bytes_;
    }

    // A failed reading is not kept: the next request tries again (the helper may have been
    // stopped, or out of time on a loaded machine).
    void forget(std::string_view key) {
        const std::lock_guard guard(lock_);
        if (const auto found = by_key_.find(key); found != by_key_.end()) {
            drop(found);
        }
    }

  private:
    struct Entry {
        std::shared_future<PagesAnswer> answer;
        std::list<std::string>::iterator place;
        std::size_t bytes = 0;
    };

    void drop(std::map<std::string, Entry, std::less<>>::iterator found) {
        bytes_ -= found->second.bytes;
        order_.erase(found->second.place);
        by_key_.erase(found);
    }

    // The least recently used go first; the newest is kept whatever its size.
    void trim() {
        while (by_key_.size() > 1 && (by_key_.size() > kept_layouts || bytes_ > kept_bytes)) {
            drop(by_key_.find(order_.front()));
        }
    }

    mutable std::mutex lock_;
    std::size_t bytes_ = 0;
    std::list<std::string> order_;
    std::map<std::string, Entry, std::less<>> by_key_;
};

KeptPages& kept_pages() {
    static KeptPages kept;
    return kept;
}

PagesAnswer read_pages(
    const PdfHelperSettings& helper,
    const std::function<std::expected<util::FileDescriptor, std::string>()>& open_pdf) {
    const auto pdf = open_pdf();
    if (!pdf) {
        return std::unexpected(pdf.error());
    }
    auto answer = run_pdf_helper_job_on_file(helper, pdf_helper_protocol::pages, pdf->get());
    if (!answer) {
        return std::unexpected(std::move(answer.error().reason));
    }
    if (!answer->page_sizes) {
        return std::unexpected(std::string("the PDF reader answered no page sizes"));
    }
    if (!*answer->page_sizes) {
        return std::unexpected(std::move(answer->page_sizes->error()));
    }
    return std::move(**answer->page_sizes);
}

}  // namespace

std::expected<PdfPages, std::string> pdf_pages_of(
    const PdfHelperSettings& helper, std::string_view content_key,
    const std::function<std::expected<util::FileDescriptor, std::string>()>& open_pdf) {
    std::promise<PagesAnswer> start;
    bool started = false;
    auto answer = kept_pages().find_or_start(content_key, start, started);
    if (started) {
        PagesAnswer read = [&]() -> PagesAnswer {
            try {
                return read_pages(helper, open_pdf);
            } catch (const std::exception& error) {
                return std::unexpected(std::string(error.what()));
            }
        }();
        if (!read) {
            kept_pages().forget(content_key);
        } else {
            kept_pages().read(content_key, read);
        }
        start.set_value(std::move(read));
    }
    return answer.get();
}

std::size_t kept_page_size_bytes() {
    return kept_pages().bytes();
}

std::expected<std::string, PageImageFailure> pdf_page_png(const PdfHelperSettings& helper,
                                                          int pdf_file, std::uint32_t page,
                                                          std::uint32_t width) {
    if (page == 0) {
        return std::unexpected(PageImageFailure{true, "page 0 is not in the document"});
    }
    const auto clamped = std::clamp(width, min_page_image_width, max_page_image_width);
    const std::string request = std::string(pdf_helper_protocol::render_prefix) +
                                std::to_string(page) + ":" + std::to_string(clamped);
    if (helper.before_job) {
        helper.before_job(request);
    }
    auto output = run_pdf_helper_on_file(helper, request, pdf_file);
    if (!output) {
        return std::unexpected(PageImageFailure{false, std::move(output.error().reason)});
    }
    if (output->starts_with(pdf_helper_protocol::png_signature)) {
        return std::move(*output);
    }
    const auto parsed = records::parse_arguments(*output);
    if (parsed && parsed->is_object() && parsed->contains("render") &&
        parsed->at("render").is_object() && parsed->at("render").contains("error") &&
        parsed->at("render").at("error").is_string()) {
        const auto& failure = parsed->at("render");
        return std::unexpected(PageImageFailure{failure.contains("pageCount"),
                                                failure.at("error").get<std::string>()});
    }
    return std::unexpected(
        PageImageFailure{false, "the PDF reader's answer is neither an image nor an error"});
}

}  // namespace zorvane::processing
