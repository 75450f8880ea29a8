#include "src/app/document_file_route.h"

#include <exception>
#include <string>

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
    // The helper is handed the stored file and reads what the page needs: the program reads
    // none of it. (Read or mapped here, each page request held the whole file in the program
    // and copied it to the helper, 25 MiB for a page of the largest document.)
    const auto pdf = documents::open_blob(data_folder, record.sha256);
    if (!pdf) {
        return intake::document_file_failure(500, pdf.error());
    }
    auto png =
        processing::pdf_page_png(context.pdf_helper, pdf->get(), request->page,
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
