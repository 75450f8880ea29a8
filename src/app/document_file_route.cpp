#include "src/app/document_file_route.h"

#include <cerrno>
#include <exception>
#include <string>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include "src/documents/blob_store.h"
#include "src/documents/document_queries.h"
#include "src/intake/document_files.h"
#include "src/processing/pdf_pages.h"
#include "src/util/file_descriptor.h"
#include "src/util/system_error.h"

namespace zorvane::app {
namespace {

// A blob's bytes mapped read-only for one job. A page is drawn from a 25 MiB file; read into
// the heap, each such read stayed resident in the arena of whichever thread answered it,
// and the program grew with every thread that had drawn a page. A mapping goes with munmap.
class MappedBlob {
  public:
    MappedBlob(const MappedBlob&) = delete;
    MappedBlob& operator=(const MappedBlob&) = delete;
    ~MappedBlob() {
        if (data_ != nullptr) {
            ::munmap(data_, size_);
        }
    }

    static std::expected<std::unique_ptr<MappedBlob>, std::string> open(
        const std::filesystem::path& data_folder, std::string_view key) {
        const auto path = documents::blob_path(data_folder, key);
        if (!path) {
            return std::unexpected(path.error());
        }
        const util::FileDescriptor file(::open(path->c_str(), O_RDONLY | O_CLOEXEC));
        struct stat status {};
        if (file.get() < 0 || ::fstat(file.get(), &status) != 0) {
            return std::unexpected(util::describe_errno(errno));
        }
        auto mapped = std::unique_ptr<MappedBlob>(new MappedBlob());
        mapped->size_ = static_cast<std::size_t>(status.st_size);
        if (mapped->size_ == 0) {
            return mapped;
        }
        void* data = ::mmap(nullptr, mapped->size_, PROT_READ, MAP_PRIVATE, file.get(), 0);
        if (data == MAP_FAILED) {
            return std::unexpected(util::describe_errno(errno));
        }
        mapped->data_ = data;
        return mapped;
    }

    [[nodiscard]] std::string_view bytes() const {
        return data_ == nullptr ? std::string_view()
                                : std::string_view(static_cast<const char*>(data_), size_);
    }

  private:
    MappedBlob() = default;
    void* data_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace

platform::FileAnswer answer_document_file(AppContext& context, std::string_view path,
                                          std::string_view query) {
    const auto request = intake::read_document_file_request(path, query);
    if (!request || !context.documents || !context.folders) {
        return platform::file_not_found();
    }
    auto document = documents::get_document(*context.documents->pool, request->document_id);
    if (!document) {
        return intake::document_file_failure(500, document.error().message);
    }
    if (!*document) {
        return platform::file_not_found();
    }
    const auto& record = **document;
    const auto& data_folder = context.folders->data;
    if (request->page == 0) {
        auto bytes = documents::read_blob(data_folder, record.sha256);
        if (!bytes) {
            return intake::document_file_failure(500, bytes.error());
        }
        return intake::document_bytes_answer(std::move(*bytes), record.media_type, record.filename,
                                             request->download);
    }
    if (record.media_type != "application/pdf") {
        return platform::file_not_found();
    }
    const auto pdf = MappedBlob::open(data_folder, record.sha256);
    if (!pdf) {
        return intake::document_file_failure(500, pdf.error());
    }
    auto png = processing::pdf_page_png(
        context.pdf_helper, (*pdf)->bytes(), request->page,
        request->width.value_or(processing::default_page_image_width));
    if (!png) {
        return png.error().no_such_page ? platform::file_not_found()
                                        : intake::document_file_failure(422, png.error().reason);
    }
    return intake::document_page_answer(std::move(*png));
}

platform::FileRoute document_file_route(AppContext& context) {
    return [&context](std::string_view path, std::string_view query,
                      platform::FileAnswered answered) {
        context.command_pool.submit([&context, path = std::string(path), query = std::string(query),
                                     answered = std::move(answered)]() mutable {
            platform::FileAnswer answer;
            try {
                answer = answer_document_file(context, path, query);
            } catch (const std::exception& error) {
                answer = intake::document_file_failure(500, error.what());
            } catch (...) {
                answer = intake::document_file_failure(500, "the read failed unexpectedly");
            }
            answered(std::move(answer));
        });
    };
}

}  // namespace zorvane::app
