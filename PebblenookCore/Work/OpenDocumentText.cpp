#include "PebblenookCore/Work/OpenDocumentText.hpp"

#include "PebblenookCore/Work/BoundedText.hpp"
#include "PebblenookCore/Work/ZipXml.hpp"

#include <algorithm>
#include <array>
#include <charconv>

namespace pebblenook {

namespace {

using namespace std::string_view_literals;

// The elements from the document's root down to its text.
constexpr std::array bodyPath = {"office:document-content"sv, "office:body"sv, "office:text"sv};

class Content : public ZipXml::Reader {
public:
    explicit Content(std::size_t maxBytes) : text_(maxBytes) {}

    bool foundBody() const { return bodyFound_; }

    bool begin(std::string_view name, const ZipXml::Attributes& attributes) override {
        ++depth_;
        if (!inBody_) {
            // Only the first text body counts, and nothing beside it.
            if (bodyFound_ || depth_ > bodyPath.size() || name != bodyPath[depth_ - 1]) return false;
            inBody_ = depth_ == bodyPath.size();
            bodyFound_ = inBody_;
            return true;
        }
        if (name == "text:s") {
            int count = 1;
            if (const auto value = attributes.find("text:c")) std::from_chars(value->data(), value->data() + value->size(), count);
            text_.append(std::size_t(std::clamp(count, 1, 1024)), ' ');
        } else if (name == "text:tab") {
            text_.append("\t");
        } else if (name == "text:line-break") {
            text_.append("\n");
        }
        return !(name == "text:tracked-changes" || name == "office:annotation" || name == "text:sequence-decls" ||
                 name == "text:variable-decls");
    }
    void end(std::string_view name) override {
        if (inBody_ && depth_ == bodyPath.size()) inBody_ = false;
        else if (inBody_ && (name == "text:p" || name == "text:h")) text_.append("\n");
        else if (inBody_ && name == "table:table-cell") text_.append("\t");
        --depth_;
    }
    void text(std::string_view piece) override {
        if (inBody_) text_.append(piece);
    }
    bool full() const override { return text_.full(); }

    std::string take() { return text_.take(); }

private:
    BoundedText text_;
    std::size_t depth_ = 0;
    bool inBody_ = false;
    bool bodyFound_ = false;
};

} // namespace

std::optional<std::string> OpenDocumentText::read(const std::filesystem::path& file, std::size_t maxBytes,
                                                  std::stop_token stop) {
    Content content(maxBytes);
    if (!ZipXml::read(file, "content.xml", content, stop) || !content.foundBody()) return std::nullopt;
    return content.take();
}

} // namespace pebblenook
