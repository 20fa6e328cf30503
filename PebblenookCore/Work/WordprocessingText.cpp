/*
 * Pulls a .docx's plain text by streaming word/document.xml through ZipXml into a Body reader.
 * Body appends run text, tabs, breaks and hyphens to a BoundedText capped near maxBytes, and skips
 * deleted revisions, field instructions and properties. A paragraph's end adds a newline and a
 * table cell's end a tab.
 */
#include "PebblenookCore/Work/WordprocessingText.hpp"

#include "PebblenookCore/Work/BoundedText.hpp"
#include "PebblenookCore/Work/ZipXml.hpp"

#include <vector>

namespace pebblenook {

namespace {

class Body : public ZipXml::Reader {
public:
    explicit Body(std::size_t maxBytes) : text_(maxBytes) {}

    bool begin(std::string_view name, const ZipXml::Attributes&) override {
        // Pushed even for a left-out element, because ZipXml still reports its end, so each push
        // meets one pop in end.
        inRunText_.push_back(name == "w:t");
        if (name == "w:tab" || name == "w:ptab") text_.append("\t");
        else if (name == "w:br" || name == "w:cr") text_.append("\n");
        else if (name == "w:noBreakHyphen") text_.append("-");
        // Deleted revisions, field instructions and the properties of runs and paragraphs.
        return !(name == "w:del" || name == "w:instrText" || name == "w:rPr" || name == "w:pPr" || name == "w:sectPr");
    }
    void end(std::string_view name) override {
        if (!inRunText_.empty()) inRunText_.pop_back();
        if (name == "w:p") text_.append("\n");
        else if (name == "w:tc") text_.append("\t");
    }
    void text(std::string_view piece) override {
        // Only text whose innermost open element is w:t is kept; text in other elements is
        // dropped.
        if (!inRunText_.empty() && inRunText_.back()) text_.append(piece);
    }
    // Once true, ZipXml stops inflating the part, so the text ends early.
    bool full() const override { return text_.full(); }

    std::string take() { return text_.take(); }

private:
    BoundedText text_;
    std::vector<bool> inRunText_;  // for each open element, whether it is a run's text
};

} // namespace

std::optional<std::string> WordprocessingText::read(const std::filesystem::path& file, std::size_t maxBytes,
                                                    std::stop_token stop) {
    Body body(maxBytes);
    // A failed or stopped read, or a part holding no element, gives none rather than empty text.
    if (!ZipXml::read(file, "word/document.xml", body, stop)) return std::nullopt;
    return body.take();
}

} // namespace pebblenook
