// The XFA form reader on a 25 MiB PDF carrying 10 MB of datasets XML: the whole read
// through the helper process (target under 1 s), and the XML walk alone in MB/s.
#include <random>
#include <string>

#include <benchmark/benchmark.h>

#include "src/processing/pdf_text_sources.h"
#include "src/processing/xfa_form_text.h"
#include "tests/support/test_pdf_writer.h"

namespace {

using namespace zorvane;

// Builds one large XML text and a PDF that embeds it, then times reading the PDF through the
// helper and walking the bare XML. Both inputs are function-local statics, built on first use and
// shared by later calls. form_pdf takes its XML from datasets_xml, so the two benchmarks work on
// the same form data.
const std::string& datasets_xml() {
    static const std::string xml = [] {
        std::string out = "<xfa:datasets xmlns:xfa=\"http://www.xfa.org/schema/xfa-data/1.0/\"><xfa:data><form1>";
        // The size is tested before each row, so the text ends up slightly over 10,000,000 bytes.
        for (int row = 0; out.size() < 10'000'000; ++row) {
            const std::string number = std::to_string(row);
            out += "<Director><Name>Director " + number + " of ACME</Name><DIN>0" + number +
                   "</DIN><Address><Line1>" + number + " Residency Road</Line1><City>Bengaluru</City>"
                   "</Address><Script>this.rawValue = " + number + ";</Script></Director>\n";
        }
        return out + "</form1></xfa:data></xfa:datasets>";
    }();
    return xml;
}

const std::string& form_pdf() {
    static const std::string pdf = [] {
        testing::PdfDocumentSpec spec;
        testing::PdfPageSpec page;
        page.runs = {{"Please wait...", 50, 800, 10}};
        spec.pages = {page};
        // References 7 and 8 are fixed numbers for the first two extra objects, the form
        // dictionary and the XML stream, so their order matters.
        spec.catalog_entries = "/AcroForm 7 0 R";
        spec.extra_objects.push_back("<< /Fields [] /XFA [(datasets) 8 0 R] >>");
        const std::string& xml = datasets_xml();
        spec.extra_objects.push_back("<< /Length " + std::to_string(xml.size()) + " >>\nstream\n" + xml +
                                     "\nendstream");
        // Filler up to 25 MiB: an image-like stream nobody reads.
        std::string filler((25u << 20) - xml.size() - 4096, '\0');
        // The filler is about 16.2 million bytes: 26,214,400 less the XML and 4,096. That
        // subtraction is unsigned, so the XML must stay below the difference. The fixed seed
        // yields the same bytes on every run.
        std::mt19937 random(3);
        for (char& byte : filler) {
            byte = static_cast<char>(random());
        }
        spec.extra_objects.push_back("<< /Length " + std::to_string(filler.size()) + " >>\nstream\n" + filler +
                                     "\nendstream");
        return testing::write_test_pdf(spec);
    }();
    return pdf;
}

void BM_XfaFormTextThroughTheHelper(benchmark::State& state) {
    // No PdfHelperJobs is given, the same settings with which pdf_text_bench.cpp starts the helper
    // program for each job.
    const processing::PdfHelperSettings helper{ZORVANE_PDF_HELPER, {}};
    const std::string& pdf = form_pdf();  // built before the clock runs
    for (auto _ : state) {
        const auto outcome = processing::extract_xfa_form_text(helper, pdf);
        if (!outcome.text) {
            state.SkipWithError("no form text");
            return;
        }
        benchmark::DoNotOptimize(outcome.text->data());
    }
    state.counters["pdf_mib"] = static_cast<double>(form_pdf().size()) / (1 << 20);
}
BENCHMARK(BM_XfaFormTextThroughTheHelper)->Unit(benchmark::kMillisecond);

void BM_XfaXmlWalk(benchmark::State& state) {
    const std::string& xml = datasets_xml();
    for (auto _ : state) {
        auto lines = processing::xfa_xml_field_lines(xml);
        benchmark::DoNotOptimize(lines.data());
    }
    // Each iteration counts the whole XML once, so 10 iterations report about 100 MB, which the
    // library turns into a rate.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(xml.size()));
}
BENCHMARK(BM_XfaXmlWalk)->Unit(benchmark::kMillisecond);

}  // namespace
