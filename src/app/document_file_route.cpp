#include "src/app/document_file_route.h"

#include <exception>
#include <memory>
#include <string>

#include <sys/stat.h>

#include "src/command_kit/task_gate.h"
#include "src/documents/blob_store.h"
#include "src/documents/document_queries.h"
#include "src/intake/document_files.h"
#include "src/processing/pdf_pages.h"

namespace zorvane::app {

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
    // The stored file is handed on open: the transport reads it as it sends (read whole
    // here, a 25 MiB document took its size in memory, and more, for every request).
    auto file = documents::open_blob(data_folder, record.sha256);
    if (!file) {
        return intake::document_file_failure(500, file.error());
    }
    if (request->page == 0) {
        struct stat status {};
        if (::fstat(file->get(), &status) != 0) {
            return intake::document_file_failure(500, "the stored file could not be read");
        }
        return intake::document_bytes_answer(std::move(*file),
                                             static_cast<std::uint64_t>(status.st_size),
                                             record.media_type, record.filename,
                                             request->download);
    }
    if (record.media_type != "application/pdf") {
        return platform::file_not_found();
    }
    // The helper is handed the stored file and reads what the page needs: the program reads
    // none of it.
    auto png =
        processing::pdf_page_png(context.pdf_helper, file->get(), request->page,
                                 request->width.value_or(processing::default_page_image_width));
    if (!png) {
        return png.error().no_such_page ? platform::file_not_found()
                                        : intake::document_file_failure(422, png.error().reason);
    }
    return intake::document_page_answer(std::move(*png));
}

platform::FileRoute document_file_route(AppContext& context) {
    // Each drawn page is a helper process: about one per processor draws at once and a few
    // more wait without a thread; a burst beyond that is told to ask again, so it neither
    // starts a process per request nor takes the threads commands are answered on.
    auto drawing = std::make_shared<command_kit::TaskGate>(
        context.command_pool, command_kit::tasks_per_processor(), most_waiting_page_drawings);
    return [&context, drawing](std::string_view path, std::string_view query,
                               platform::FileAnswered answered) {
        const auto request = intake::read_document_file_request(path, query);
        auto shared = std::make_shared<platform::FileAnswered>(std::move(answered));
        auto task = [&context, path = std::string(path), query = std::string(query), shared] {
            platform::FileAnswer answer;
            try {
                answer = answer_document_file(context, path, query);
            } catch (const std::exception& error) {
                answer = intake::document_file_failure(500, error.what());
            } catch (...) {
                answer = intake::document_file_failure(500, "the read failed unexpectedly");
            }
            (*shared)(std::move(answer));
        };
        if (!request || request->page == 0) {
            context.command_pool.submit(std::move(task));
        } else if (!drawing->submit(std::move(task))) {
            (*shared)(intake::document_pages_busy());
        }
    };
}

}  // namespace zorvane::app
